// The cheque page at its longest, the offset check and the alignment test
// page, read back with the independent PDF readers.
#include "output/test_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <set>

#include "output/cheque_layout.h"
#include "platform/report/pdf.h"
#include "platform/report/report.h"
#include "testing/files.h"
#include "testing/programs.h"

namespace trv07 {
namespace {

using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;

TEST(SamplePage, EveryFieldIsAtItsLongest) {
  const std::vector<report::Value> values = sample_values();
  ASSERT_EQ(values.size(), size_t(BIND_COUNT));
  for (const report::Control& c : cheque_layout().controls) {
    if (c.is_label) continue;
    const std::string shown = report::format_value(c, values[size_t(c.binding)]);
    SCOPED_TRACE("item " + std::to_string(c.item) + ": \"" + shown + "\"");
    EXPECT_EQ(shown.find('#'), std::string::npos) << "a figure too wide for its format";
    if (c.fmt == report::Format::Amount) {
      EXPECT_EQ(shown, " 999,999,999.99");  // the widest amount its 15 positions hold
    } else if (c.binding == BIND_LINMNT1 || c.binding == BIND_LINMNT2) {
      EXPECT_EQ(shown.size(), 80u);  // a line of the amount in words breaks at 80
    } else {
      EXPECT_EQ(shown.size(), size_t(c.fmt_len));
      EXPECT_NE(shown.front(), ' ');
    }
  }
}

TEST(SamplePage, AnOffsetIsCheckedAgainstThePageAsTheRunLaysItOut) {
  const report::Layout& l = cheque_layout();
  // The items nearest the edges: "Cuenta Bco. Prov:" at 115 + 104 from the
  // left, the cheque's date and amount at 250 + 73 from the top.
  EXPECT_TRUE(check_offset({0, 0}, l, false).ok);
  EXPECT_TRUE(check_offset({-219, -323}, l, false).ok);
  EXPECT_FALSE(check_offset({-220, 0}, l, false).ok);
  EXPECT_FALSE(check_offset({0, -324}, l, false).ok);
  EXPECT_TRUE(check_offset({0, 3000}, l, false).ok);
  EXPECT_FALSE(check_offset({0, 3000}, l, true).ok) << "landscape paper is 8500 high";
  EXPECT_TRUE(check_offset({2500, 0}, l, true).ok) << "and 11000 wide";
  const report::Status st = check_offset({900, 0}, l, false);
  ASSERT_FALSE(st.ok);
  EXPECT_NE(st.message.find("X may be from -219 to "), std::string::npos) << st.message;

  // A larger font widens the fields: less room to move.
  report::Report big(l);
  EXPECT_TRUE(check_offset({200, 0}, big.layout(), false).ok);
  big.override_font("Courier New", 14, -1, 700);
  EXPECT_FALSE(check_offset({200, 0}, big.layout(), false).ok);
}

// A page of pdftoppm -gray output (PGM), one byte a pixel.
struct Gray {
  int w = 0, h = 0;
  std::string px;
  int at(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 255 : uint8_t(px[size_t(y) * w + x]); }
  // The darkest pixel within `r` of (x, y).
  int darkest(int x, int y, int r) const {
    int d = 255;
    for (int j = -r; j <= r; ++j)
      for (int i = -r; i <= r; ++i) d = std::min(d, at(x + i, y + j));
    return d;
  }
};

constexpr int kDpi = 400;

Gray render(const std::string& pdf, const TempDir& dir) {
  auto r = run_program({"pdftoppm", "-r", std::to_string(kDpi), "-gray", "-singlefile", pdf, dir.file("page")});
  Gray g;
  const std::string b = read_file(dir.file("page.pgm"));
  int maxval = 0, consumed = 0;
  if (r.exit_code != 0 || std::sscanf(b.c_str(), "P5 %d %d %d%n", &g.w, &g.h, &maxval, &consumed) != 3) return g;
  g.px = b.substr(size_t(consumed) + 1);
  return g;
}

// The positions the page states beside its crosshairs ("X 104  Y 73").
std::set<std::pair<int, int>> stated_positions(const std::string& pdf) {
  const std::string text = run_program({"pdftotext", "-raw", pdf, "-"}).output;
  std::set<std::pair<int, int>> out;
  std::regex re(R"(X (\d+)\s+Y (\d+))");
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
    out.insert({std::stoi((*it)[1]), std::stoi((*it)[2])});
  return out;
}

TEST(TestPage, ReadsBackWithItsTextsAndCrosshairsWhereItSays) {
  TempDir dir;
  const struct {
    const char* text;
    report::Offset offset;
  } cases[] = {{"0,0", {0, 0}}, {"5mm,2mm", {196.8503937, 78.7401575}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string pdf = dir.file("test.pdf");
    ASSERT_TRUE(report::write_pdf({alignment_test_page("Caja", c.text, c.offset)}, pdf, 1, c.offset).ok);
    const std::string text = run_program({"pdftotext", "-enc", "UTF-8", "-raw", pdf, "-"}).output;
    for (const std::string& want :
         {std::string(kVoidStamp), std::string("EN PAPEL BLANCO, NUNCA EN UN FORMATO DE CHEQUE"),
          std::string("No es un cheque"), "Impresora: Caja. Desplazamiento aplicado: " + std::string(c.text),
          std::string("* 999,999,999,999*"), std::string("999,999,999.99")})
      EXPECT_NE(text.find(want), std::string::npos) << want << " not in:\n" << text;

    std::set<std::pair<int, int>> want;
    for (const Crosshair& h : test_page_crosshairs()) want.insert({h.x, h.y});
    EXPECT_EQ(want.size(), 8u);
    EXPECT_EQ(stated_positions(pdf), want);

    // Each crosshair stands at its stated position, moved by the offset: its
    // strokes cross there and the corners between them are blank.
    const Gray g = render(pdf, dir);
    ASSERT_GT(g.w, 0);
    const double px = kDpi / 1000.0;
    for (const auto& [x, y] : want) {
      SCOPED_TRACE("crosshair at " + std::to_string(x) + "," + std::to_string(y));
      const int cx = int(std::lround((x + c.offset.x) * px)), cy = int(std::lround((y + c.offset.y) * px));
      const int arm = int(50 * px);
      EXPECT_LT(g.darkest(cx, cy, 1), 100);
      for (int s : {-arm, arm}) {
        EXPECT_LT(g.darkest(cx + s, cy, 1), 100);
        EXPECT_LT(g.darkest(cx, cy + s, 1), 100);
        EXPECT_GT(g.darkest(cx + s, cy + s, 2), 200);
        EXPECT_GT(g.darkest(cx - s, cy + s, 2), 200);
      }
    }
  }
}

}  // namespace
}  // namespace trv07
