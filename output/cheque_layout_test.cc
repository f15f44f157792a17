/*
 * Checks the cheque page from two sides. The ChequeLayout tests compare the controls with numbers
 * written out by hand, so a slip in the layout cannot repeat itself in the expectation. The
 * ChequePage tests fill the layout with one sample cheque, write it as a page image and read the
 * glyphs back, or write it as a print file and extract its text. Expected places on the page are
 * the body offset (104, 73) plus the control's own position, within a few units.
 */
#include "output/cheque_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "platform/report/font_metrics.h"
#include "platform/report/pdf.h"
#include "platform/report/wmf.h"
#include "testing/files.h"
#include "testing/page_image.h"
#include "testing/programs.h"

namespace trv07 {
namespace {

using report::Value;
using testing_support::Glyph;
using testing_support::run_program;
using testing_support::TempDir;

// The values of one cheque as the run binds them: a payment of 1,234,567
// over twelve voucher rows, so both blocks of the grid are used.
std::vector<Value> sample_cheque() {
  // Each value starts as an empty string, so a field not set below, such as the other beneficiary,
  // still has a value at its index. The vector must hold BIND_COUNT entries because fields are
  // matched to values by index.
  std::vector<Value> v(BIND_COUNT, std::string());
  // Pads with blanks to n characters, and would cut a longer text. The payee thus arrives 100
  // characters long at a field whose picture is s65, and the page has to cope with the surplus.
  auto fixed = [](std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
  };
  v[BIND_VLRNET] = std::string("**** 1,234,567****");
  v[BIND_RPT_ANOPAG] = v[BIND_RPT_ANOPAG_2] = std::string("2024");
  v[BIND_RPT_MESPAG] = v[BIND_RPT_MESPAG_2] = std::string("3 ");
  v[BIND_RPT_DIAPAG] = v[BIND_RPT_DIAPAG_2] = std::string("5 ");
  v[BIND_LOC_RAZONSOCIAL] = fixed("*** CONSTRUCCIONES ANDINAS S.A. **********", 100);
  v[BIND_LINMNT1] = fixed("UN MILL\xD3N DOSCIENTOS TREINTA Y CUATRO MIL QUINIENTOS SESENTA Y SIETE PESOS ", 100);
  v[BIND_LINMNT2] = fixed("M/CTE", 100);
  v[BIND_LOC_N_CBTE] = std::string("CE-2024-000123");
  v[BIND_LOC_BCO_DESCRIPCION] = fixed("BANCO DE BOGOT\xC1", 40);
  v[BIND_LOC_CTA_BCO] = std::string("001-234567-89");
  v[BIND_LOC_N_CHEQUE] = std::string("0004567");
  v[BIND_LOC_CUENTA_PRO] = std::string("AHORROS 12345678 BANCOLOMBIA");
  // The literal is split because A is a hexadecimal digit: written together, \xCDA would be read
  // as one escape instead of the byte CD followed by the letter A.
  v[BIND_GLO_USUARIO] = fixed(
      "MGARC\xCD"
      "A",
      20);
  v[BIND_LOC_DSC_TERCERO] = fixed("CONSTRUCCIONES ANDINAS S.A.", 100);
  v[BIND_PRO_NIT] = std::string("900.123.456-7");
  // The amounts that the tests search for (150,000.00, 120,000.00 and 1,234,567.00) each occur in
  // one row, so a match identifies its row. Row 9 has an account but a zero amount and blank
  // texts.
  struct Row {
    const char* account;
    double amount;
    const char* mark;
    const char* description;
  } rows[] = {
      {"22050501", 150000.0, "D", "CANCELA FAC 1001"},
      {"22050501", 250000.0, "D", "CANCELA FAC 1002"},
      {"22050501", 98500.5, "D", "CANCELA FAC 1003"},
      {"22050501", 310250.0, "D", "CANCELA FAC 1004"},
      {"22050501", 75000.0, "D", "ABONO A FAC 1005"},
      {"22050501", 120000.0, "D", "CANCELA FAC 1006"},
      {"22050501", 64816.5, "D", "CANCELA FAC 1007"},
      {"22050501", 190000.0, "D", "CANCELA FAC 1008"},
      {"13551501", 0.0, "", ""},
      {"23654001", 24000.0, "D", "RETENCI\xD3N FAC 1001"},
      {"11100501", 1234567.0, "C", "BANCO DE BOGOT\xC1"},
      {"23654001", 24000.0, "C", "RETENCI\xD3N"},
  };
  for (int r = 0; r < 12; ++r) {
    v[BIND_LOC_CUENTA + r] = std::string(rows[r].account);
    v[BIND_LOC_VR_CUENTA + r] = rows[r].amount;
    v[BIND_LOC_TIPO + r] = std::string(rows[r].mark);
    v[BIND_LOC_DCS_FCT + r] = std::string(rows[r].description);
  }
  // Indices 12 to 19 are rows 13 to 20. Their amounts become the number 0 in place of the empty
  // string, since the amount fields take numbers.
  for (int r = 12; r < kChequeRows; ++r) v[BIND_LOC_VR_CUENTA + r] = 0.0;
  return v;
}

// Looks an item up by its place, item 2 being at index 0. A wrong number at that place is reported
// and the control still returned, while a place past the end throws from at().
const report::Control& item(int n) {
  const report::Control& c = cheque_layout().controls.at(size_t(n - 2));
  EXPECT_EQ(c.item, n);
  return c;
}

TEST(ChequeLayout, HasTheItemsOfThePageInOrder) {
  const report::Layout& l = cheque_layout();
  EXPECT_EQ(l.body_x, 104);
  EXPECT_EQ(l.body_y, 73);
  EXPECT_EQ(l.body_w, 8010);
  EXPECT_EQ(l.body_h, 6927);
  EXPECT_EQ(l.band_h, 6927);
  EXPECT_EQ(l.base_font, (report::Font{"Arial", 8, false, 0, 0}));
  // Fatal on a wrong count, because the lookups that follow go by position in the list.
  ASSERT_EQ(l.controls.size(), 114u);
  for (size_t i = 0; i < l.controls.size(); ++i) EXPECT_EQ(l.controls[i].item, int(i) + 2);

  // Labels, byte for byte.
  const std::vector<std::pair<int, std::string>> labels = {
      {14, "Banco Gira:"},
      {16, "Nit:"},
      {17, "Cheque Nro:"},
      {19, "Cuenta Bco. Prov:"},
      {22, "Cuenta Bco. Gira :"},
      {24, "Otro Beneficiario:"},
      {26, "Beneficiario:"},
      {28, "Cuenta"},
      {29, "Valor"},
      {30, "Tipo"},
      {31, "Descripci\xF3n"},
      {32, "Cuenta"},
      {33, "Valor"},
      {34, "Tipo"},
      {35, "Descripci\xF3n"},
  };
  int label_count = 0;
  for (const report::Control& c : l.controls) label_count += c.is_label;
  EXPECT_EQ(label_count, 15);
  for (const auto& [n, text] : labels) {
    EXPECT_TRUE(item(n).is_label) << n;
    EXPECT_EQ(item(n).label, text) << n;
    // A label must keep -1: a number given to it would shift the value of each field after it.
    EXPECT_EQ(item(n).binding, -1) << n;
  }

  // 99 value fields bound in item order.
  int next = 0;
  for (const report::Control& c : l.controls) {
    if (c.is_label) continue;
    EXPECT_EQ(c.binding, next++) << "item " << c.item;
  }
  EXPECT_EQ(next, BIND_COUNT);
  EXPECT_EQ(l.value_count(), BIND_COUNT);
  // Counting alone would not notice two values swapped, so some items are tied to their names.
  // Item 10 is the day and item 11 the month, the reverse of the cheque face; item 75 is amount
  // row 20, binding 39 + 19 = 58.
  EXPECT_EQ(item(10).binding, BIND_RPT_DIAPAG_2);
  EXPECT_EQ(item(11).binding, BIND_RPT_MESPAG_2);
  EXPECT_EQ(item(27).binding, BIND_PRO_NIT);
  EXPECT_EQ(item(36).binding, BIND_LOC_CUENTA);
  EXPECT_EQ(item(75).binding, BIND_LOC_VR_CUENTA + 19);
  EXPECT_EQ(item(115).binding, BIND_LOC_DCS_FCT + 19);
}

TEST(ChequeLayout, ControlsStandAsDrawn) {
  using report::Align;
  using report::Format;
  // One expected control; w or h of 0 stands for a fitted size, and a label has an empty format.
  // The grid cases include places where the columns part: in row 15 the amount is at y 4802 but
  // the description at 4813, and in row 6 the mark is at 4979.
  struct Case {
    int item;
    const char* format;
    int x, y, w, h;
    const char* face;
    int size;
    bool bold;
    Align align;
    int indent;
  } cases[] = {
      {2, "s18", 5042, 250, 0, 0, "Arial", 12, true, Align::Right, 4},
      {3, "n4b", 3542, 250, 0, 219, "Arial", 11, true, Align::Right, 20},
      {5, "n2b", 4542, 250, 229, 219, "Arial", 11, true, Align::Right, 20},
      {6, "s65", 802, 583, 5448, 208, "Times New Roman", 11, true, Align::Left, 4},
      {8, "s90", 740, 1167, 5813, 208, "Times New Roman", 9, false, Align::Left, 4},
      {11, "n2b", 3104, 3156, 0, 0, "Arial", 11, false, Align::Left, 0},
      {12, "s16", 4135, 3156, 0, 0, "Arial", 10, true, Align::Left, 0},
      {13, "s25", 1313, 3729, 1729, 188, "Arial", 8, false, Align::Left, 1},
      {20, "s80", 1313, 3917, 5156, 167, "Arial", 8, false, Align::Left, 0},
      {21, "s12", 365, 6052, 0, 0, "Arial", 8, false, Align::Left, 0},
      {24, "", 156, 3563, 0, 0, "Arial", 8, true, Align::Left, 0},
      {25, "s60", 1313, 3396, 3823, 177, "Arial", 8, false, Align::Left, 0},
      {36, "s12", 292, 4198, 0, 0, "Arial", 8, false, Align::Left, 0},        // row 1 account
      {55, "s12", 3938, 5583, 0, 0, "Arial", 8, false, Align::Left, 0},       // row 20 account
      {60, "N15.2B", 1115, 4802, 0, 0, "Arial", 8, false, Align::Right, 60},  // row 5 amount
      {70, "N15.2B", 4740, 4802, 0, 0, "Arial", 8, false, Align::Right, 60},  // row 15 amount
      {81, "s3", 2063, 4979, 0, 0, "Arial", 8, false, Align::Left, 0},        // row 6 mark
      {110, "s25", 5885, 4813, 0, 0, "Arial", 8, false, Align::Left, 0},      // row 15 description
      {115, "s25", 5885, 5594, 0, 0, "Arial", 8, false, Align::Left, 0},      // row 20 description
  };
  for (const Case& k : cases) {
    const report::Control& c = item(k.item);
    EXPECT_EQ(report::format_name(c.fmt, c.fmt_len), k.format) << k.item;
    EXPECT_EQ(c.x, k.x) << k.item;
    EXPECT_EQ(c.y, k.y) << k.item;
    EXPECT_EQ(c.w, k.w) << k.item;
    EXPECT_EQ(c.h, k.h) << k.item;
    EXPECT_EQ(c.font, (report::Font{k.face, k.size, k.bold, 0, 0})) << k.item;
    EXPECT_EQ(c.align, k.align) << k.item;
    EXPECT_EQ(c.indent, k.indent) << k.item;
  }
}

// Draws the sample cheque anew for each test. page_ is the page as computed and glyphs_ the same
// page as read back from the image file, so a test can compare the two or measure the glyphs
// against the layout's numbers.
class ChequePage : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = report::build_page(cheque_layout(), false, sample_cheque());
    const std::string wmf = dir_.file("page.wmf");
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a page
    // that was written and has glyphs.
    ASSERT_TRUE(report::write_wmf(page_, wmf).ok);
    std::string error;
    glyphs_ = testing_support::read_page_image(wmf, &error);
    ASSERT_FALSE(glyphs_.empty()) << error;
  }

  // The glyphs of the first run of consecutive glyphs spelling `text`.
  std::vector<Glyph> find(const std::string& text) {
    // The bound is written as a sum because the sizes are unsigned: glyphs_.size() - text.size()
    // would wrap to a huge number for a text longer than the page. Each byte of the text must
    // match one glyph, blanks included.
    for (size_t i = 0; i + text.size() <= glyphs_.size(); ++i) {
      size_t k = 0;
      while (k < text.size() && glyphs_[i + k].text == std::string(1, text[k])) ++k;
      if (k == text.size()) return {glyphs_.begin() + long(i), glyphs_.begin() + long(i + k)};
    }
    ADD_FAILURE() << "\"" << text << "\" not drawn";
    // The failure is already recorded; one default glyph lets the caller use front() and back()
    // without touching an empty vector.
    return {Glyph{}};
  }

  static double top(const Glyph& g) { return g.top(); }
  // Added to the x of a last glyph, this gives the right edge of a text. The font passed must be
  // the one the control is drawn in.
  static double advance(const Glyph& g, const report::Font& f) { return report::text_width(f, g.text); }

  TempDir dir_;
  report::Page page_;
  std::vector<Glyph> glyphs_;
};

TEST_F(ChequePage, PayeeAmountAndLedgerRowsStandAtTheirPositions) {
  // Payee line: item 6 at (802, 583), left 4, on the body at (104, 73).
  auto payee = find("*** CONSTRUCCIONES ANDINAS S.A. **********");
  EXPECT_NEAR(payee.front().x, 104 + 802 + 4, 3);
  EXPECT_NEAR(top(payee.front()), 73 + 583, 3);
  EXPECT_EQ(payee.front().family, "Times");
  EXPECT_EQ(payee.front().weight, "bold");
  // Page units are thousandths of an inch and a point is 1/72 inch, so 11 points come to about
  // 152.8.
  EXPECT_NEAR(payee.front().size, 11 * 1000 / 72.0, 1);

  // Protected amount: item 2 at (5042, 250), fit width 1436, right 4.
  auto amount = find("**** 1,234,567****");
  const report::Font arial12b{"Arial", 12, true, 0, 0};
  // A right-aligned text is pinned by its right edge, here 6578; its left edge would move with the
  // width of the digits.
  EXPECT_NEAR(amount.back().x + advance(amount.back(), arial12b), 104 + 5042 + 1436 - 4, 3);
  EXPECT_NEAR(top(amount.front()), 73 + 250, 3);
  EXPECT_EQ(amount.front().family, "Helvetica");
  EXPECT_EQ(amount.front().weight, "bold");

  // Ledger row 1: account at x 292, amount ending 60 in from 1115 + 927, mark
  // at 2063, description at 2292, all at y 4198.
  const report::Font arial8{"Arial", 8, false, 0, 0};
  // Rows 1 to 8 share this account, and the first match is row 1 because the column is drawn in
  // row order.
  auto account = find("22050501");
  EXPECT_NEAR(account.front().x, 104 + 292, 3);
  EXPECT_NEAR(top(account.front()), 73 + 4198, 3);
  auto row1 = find("150,000.00");
  EXPECT_NEAR(row1.back().x + advance(row1.back(), arial8), 104 + 1115 + 927 - 60, 3);
  EXPECT_NEAR(top(row1.front()), 73 + 4198, 3);
  auto desc = find("CANCELA FAC 1001");
  EXPECT_NEAR(desc.front().x, 104 + 2292, 3);

  // Row 6's mark sits lower than its account (4979 against 4958).
  auto row6 = find("120,000.00");
  // The amount shares the y of the account, so 73 + 4958 = 5031 is expected, not the y of the
  // mark.
  EXPECT_NEAR(top(row6.front()), 73 + 4958, 3);
  // Row 11 opens the right block, level with row 1.
  auto row11 = find("1,234,567.00");
  // The decimals keep this match apart from the protected amount, which goes on with asterisks
  // after 1,234,567. The right edge is 5711.
  EXPECT_NEAR(row11.back().x + advance(row11.back(), arial8), 104 + 4740 + 927 - 60, 3);
  EXPECT_NEAR(top(row11.front()), 73 + 4198, 3);
  auto bank = find("BANCO DE BOGOT\xC1");  // Windows-1252 bytes pass through as they are
  // A failed search returns a single glyph, so more than one means that the text was found.
  EXPECT_GT(bank.size(), 1u);
}

TEST_F(ChequePage, EveryItemOfThePageModelIsDrawnWhereItSays) {
  // Runs on across all items, so the glyphs must come in the order of the page's items with
  // nothing drawn between them.
  size_t g = 0;
  for (const report::TextItem& t : page_.items) {
    // The expected x is summed from the computed advances, one per byte, and compared at each
    // character; spacing errors that add up along a line therefore exceed the tolerance of 2.
    int x = t.text_x;
    for (size_t k = 0; k < t.text.size(); ++k) {
      // Fatal, because the next line would read past the end when glyphs are missing.
      ASSERT_LT(g, glyphs_.size()) << t.text;
      const Glyph& gl = glyphs_[g++];
      EXPECT_EQ(gl.text, std::string(1, t.text[k])) << t.text;
      EXPECT_NEAR(gl.x, x, 2) << t.text << " char " << k;
      EXPECT_NEAR(top(gl), t.y, 2) << t.text;
      EXPECT_NEAR(gl.size, t.font.size * 1000 / 72.0, 1) << t.text;
      EXPECT_EQ(gl.weight, t.font.bold ? "bold" : "normal") << t.text;
      x += t.advances[k];
    }
  }
  // A glyph left over would be something drawn that the page does not list.
  EXPECT_EQ(g, glyphs_.size());
}

TEST_F(ChequePage, PrintFileCarriesTheTextWithAccents) {
  // TRV07_SAMPLE_PDF keeps a copy of this page (docs/cheque-page.png is made from it).
  const char* keep = std::getenv("TRV07_SAMPLE_PDF");
  // An empty variable counts as unset, and the page then goes to the test's own directory.
  const std::string pdf = keep && *keep ? keep : dir_.file("page.pdf");
  ASSERT_TRUE(report::write_pdf({page_}, pdf, 1).ok);
  // Needs the pdftotext program. The final "-" sends the text to standard output, where it is
  // captured, and -layout keeps texts of one line together.
  auto r = run_program({"pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"});
  ASSERT_EQ(r.exit_code, 0);
  // The expected texts are in UTF-8, as requested from pdftotext, while the page was given
  // Windows-1252: the byte D3 must come back as C3 93. They cover values, a column head and a
  // ledger row.
  for (const char* want :
       {"CONSTRUCCIONES ANDINAS S.A.", "UN MILL\xC3\x93N DOSCIENTOS", "Descripci\xC3\xB3n", "BANCO DE BOGOT\xC3\x81",
        "MGARC\xC3\x8D"
        "A",
        "RETENCI\xC3\x93N FAC 1001", "1,234,567****"})
    EXPECT_NE(r.output.find(want), std::string::npos) << want << "\n" << r.output;
}

}  // namespace
}  // namespace trv07
