// Printer offsets: how they are written, kept per printer and read back.
#include "services/alignment.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/fixture.h"

namespace {

using testing_support::Host;

// Each accepted text is paired with its offset in thousandths of an inch, a millimetre figure
// being multiplied by 1000/25.4: 12.25 mm gives 482.2834646. The unit belongs to each number
// separately, so "5mm,197" mixes both; "MM", a leading plus and blanks before the unit are
// accepted too.
TEST(Alignment, AreReadInMillimetresOrThousandthsOfAnInch) {
  const struct {
    const char* text;
    double x, y;
  } good[] = {
      {"5mm,-3mm", 196.8503937, -118.1102362}, {"197,-118", 197, -118},
      {" 2.5 mm , +0 ", 98.4251969, 0},        {"0,0", 0, 0},
      {"-0.5,12.25MM", -0.5, 482.2834646},     {"5mm,197", 196.8503937, 197},
  };
  for (const auto& c : good) {
    report::Offset o;
    std::string error;
    ASSERT_TRUE(services::parse_offset(c.text, &o, &error)) << c.text << ": " << error;
    EXPECT_NEAR(o.x, c.x, 1e-6) << c.text;
    EXPECT_NEAR(o.y, c.y, 1e-6) << c.text;
  }
  // Near misses: one number or three, an empty side, a unit other than mm, a blank inside the
  // unit, a doubled sign, and the exponent and hexadecimal forms that strtod would accept.
  for (const char* bad : {"", "5", "5mm", "5,3,1", "5cm,3", "a,b", "5mm,", ",3", "1e3,0", "5 m m,0", "--5,0", "5.5.5,0",
                          "0x10,0", "1234567890,0", "5mm,3in"}) {
    // Starting from 7,7 rather than zero also exposes a refusal that resets the offset to 0,0.
    report::Offset o{7, 7};
    std::string error;
    EXPECT_FALSE(services::parse_offset(bad, &o, &error)) << bad;
    // The refused text must appear whole and in quotes, which for the empty text means a bare pair
    // of quotes.
    EXPECT_NE(error.find(std::string("\"") + bad + "\""), std::string::npos) << error;
    EXPECT_EQ(o, (report::Offset{7, 7})) << "a refused offset changes nothing";
  }
}

TEST(Alignment, AreKeptPerPrinterAndReadBack) {
  Host h;
  std::string error;
  services::Alignment a;
  // A printer with nothing stored is a successful read, told apart only by `stored`.
  ASSERT_TRUE(services::read_alignment(*h.database, "Caja", &a, &error)) << error;
  EXPECT_FALSE(a.stored);
  EXPECT_TRUE(a.offset.zero());

  ASSERT_TRUE(services::store_alignment(*h.database, "Caja", " 5mm , -3mm", &error)) << error;
  ASSERT_TRUE(services::store_alignment(*h.database, "Oficina 2", "197,-118", &error)) << error;
  ASSERT_TRUE(services::read_alignment(*h.database, "Caja", &a, &error)) << error;
  EXPECT_TRUE(a.stored);
  // The blanks passed to store_alignment are gone from the text read back.
  EXPECT_EQ(a.text, "5mm,-3mm");
  EXPECT_NEAR(a.offset.x, 196.85, 0.01);
  EXPECT_EQ(services::describe_offset(a.text, a.offset), "5mm,-3mm (X 196.85, Y -118.11 thousandths of an inch)");
  std::string value;
  // Reading the variable directly pins its name, with the blank inside the printer name kept.
  ASSERT_TRUE(services::get_variable(*h.database, "ALN:Oficina 2", &value, &error));
  EXPECT_EQ(value, "197,-118");

  // Setting again replaces; a bad offset or a name too long stores nothing.
  ASSERT_TRUE(services::store_alignment(*h.database, "Caja", "0,0", &error)) << error;
  ASSERT_TRUE(services::read_alignment(*h.database, "Caja", &a, &error));
  // A stored 0,0 still counts as stored, unlike a printer that was never set.
  EXPECT_TRUE(a.stored && a.offset.zero());
  // The count shows that no row was added; it cannot show an overwritten one, so Caja's offset is
  // read again after the refusals.
  const int before = h.count("VARSIS");
  EXPECT_FALSE(services::store_alignment(*h.database, "Caja", "9cm,0", &error));
  // One character past the limit of 36.
  EXPECT_FALSE(services::store_alignment(*h.database, std::string(37, 'P'), "1,1", &error));
  EXPECT_NE(error.find("at most 36 characters"), std::string::npos) << error;
  EXPECT_FALSE(services::store_alignment(*h.database, "", "1,1", &error));
  EXPECT_EQ(h.count("VARSIS"), before);
  ASSERT_TRUE(services::read_alignment(*h.database, "Caja", &a, &error));
  EXPECT_TRUE(a.offset.zero());

  // What the host holds under the name must be an offset.
  ASSERT_TRUE(services::set_variable(*h.database, "ALN:Caja", "mucho", &error));
  // set_variable bypasses the check in store_alignment, so the read itself has to refuse the text,
  // and its error names the variable.
  EXPECT_FALSE(services::read_alignment(*h.database, "Caja", &a, &error));
  EXPECT_NE(error.find("ALN:Caja"), std::string::npos) << error;
}

TEST(Alignment, ARunTakesItsOwnOffsetBeforeThePrintersOwn) {
  Host h;
  std::string error, used;
  ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);  // no print system to ask: the name is taken as given
  ASSERT_TRUE(services::store_alignment(*h.database, "Caja", "10,20", &error));
  services::Alignment a;
  ASSERT_TRUE(services::run_alignment(*h.database, "Caja", "", &a, &used, &error)) << error;
  EXPECT_EQ(used, "Caja");
  EXPECT_EQ(a.offset, (report::Offset{10, 20}));
  // Caja still has 10,20 stored, so -1,2 can only come from the given text.
  ASSERT_TRUE(services::run_alignment(*h.database, "Caja", "-1,2", &a, &used, &error)) << error;
  EXPECT_EQ(a.offset, (report::Offset{-1, 2}));
  EXPECT_EQ(a.text, "-1,2");
  // A bad given offset fails the call instead of falling back to the stored 10,20.
  EXPECT_FALSE(services::run_alignment(*h.database, "Caja", "x", &a, &used, &error));
  ASSERT_TRUE(services::run_alignment(*h.database, "Otra", "", &a, &used, &error)) << error;
  EXPECT_TRUE(a.offset.zero());
  ASSERT_TRUE(services::run_alignment(*h.database, "", "", &a, &used, &error)) << error;  // no default: none
  EXPECT_TRUE(a.offset.zero());
  ::unsetenv("CUPS_SERVER");
}

}  // namespace
