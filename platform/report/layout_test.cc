/*
 * Checks formatting, fit sizes, text placement and page building against figures worked out
 * beforehand. value_field makes a control from a written format through parse_format, so the
 * format and fit cases also depend on the parser. The placement cases call place_text directly
 * with explicit boxes, while small_layout feeds the page cases a text field, an amount field and a
 * label. The expected positions rest on the metrics table, so a change there moves them.
 */
#include "platform/report/layout.h"

#include <gtest/gtest.h>

#include "platform/report/font_metrics.h"

namespace report {
namespace {

// A picture that does not parse is reported but does not stop the test, and the control goes back
// with Format::None.
Control value_field(const char* picture, Font font = {"Arial", 8, false, 0, 0}) {
  Control c;
  EXPECT_TRUE(parse_format(picture, c.fmt, c.fmt_len)) << picture;
  c.font = font;
  c.binding = 0;
  return c;
}

// Covers both kinds of value for each format. A text given to a number format is read as a number
// first, so "05" and "5 " both show as " 5", and "ab" counts as 0 and shows nothing.
TEST(Format, ShowsValuesAsTheLayoutSays) {
  struct Case {
    const char* picture;
    Value value;
    const char* shown;
  } cases[] = {
      {"s3", std::string("ABCDEF"), "ABC"},
      {"s12", std::string(""), ""},
      {"s18", std::string("**** 1,234,567****"), "**** 1,234,567****"},
      {"s25", std::string("ABONO A FAC 77      "), "ABONO A FAC 77"},  // trailing blanks show nothing
      {"s60", std::string("  CASA   "), "  CASA"},                     // leading blanks are kept
      {"s16", std::string("Descripci\xF3n"), "Descripci\xF3n"},
      {"s3", 12.0, "12"},
      {"n2b", std::string("5 "), " 5"},
      {"n2b", std::string("05"), " 5"},
      {"n2b", std::string(" 5"), " 5"},
      {"n2b", std::string("12"), "12"},
      {"n2b", std::string("0"), ""},
      {"n2b", std::string("00"), ""},
      {"n2b", std::string("  "), ""},
      {"n2b", std::string("ab"), ""},
      {"n2b", 5.0, " 5"},
      {"n2b", 4.6, " 5"},
      {"n2b", -5.0, "-5"},
      {"n2b", 123.0, "##"},  // too wide for its positions
      {"n4b", std::string("2024"), "2024"},
      {"n4b", std::string("    "), ""},
      {"n4b", 2024.0, "2024"},
      {"n4b", 12345.0, "####"},
      {"N15.2B", 1234567.0, "   1,234,567.00"},
      {"N15.2B", 0.0, ""},
      {"N15.2B", 0.004, ""},  // zero at two decimals
      {"N15.2B", 0.005, "           0.01"},
      {"N15.2B", 100.0, "         100.00"},
      {"N15.2B", 999.999, "       1,000.00"},
      {"N15.2B", -1234.5, "      -1,234.50"},
      {"N15.2B", 999999999.99, " 999,999,999.99"},
      {"N15.2B", -999999999.99, "-999,999,999.99"},
      {"N15.2B", 1000000000.0, "###############"},
      {"N15.2B", std::string("1500.5"), "       1,500.50"},
      {"N15.2B", std::string(""), ""},
  };
  for (const Case& c : cases) {
    const std::string shown = format_value(value_field(c.picture), c.value);
    EXPECT_EQ(shown, c.shown) << c.picture << " of "
                              << (std::holds_alternative<double>(c.value)
                                      ? std::to_string(std::get<double>(c.value))
                                      : "\"" + std::get<std::string>(c.value) + "\"");
  }
}

TEST(Format, NamesReadAndWriteBack) {
  for (const char* good : {"s3", "s18", "s90", "n4b", "n2b", "N15.2B"}) {
    Format f;
    int n = 0;
    ASSERT_TRUE(parse_format(good, f, n)) << good;
    EXPECT_EQ(format_name(f, n), good);
  }
  // Refused for an empty picture, a missing or zero count, a letter in the count, a missing
  // closing b or B, decimals other than two, the wrong case, or more than three digits.
  for (const char* bad : {"", "s", "s0", "sx", "n4", "nb", "N15.2", "N15.3B", "S18", "s1000"}) {
    Format f;
    int n = 0;
    EXPECT_FALSE(parse_format(bad, f, n)) << bad;
  }
}

// Expected figures are worked out by hand from the Liberation (Arial /
// Times New Roman) metrics: 2048 units to the em, an n-point em is
// n*1000/72 thousandths of an inch.
TEST(Fit, SizesComeFromTheFormatAndTheFontMetrics) {
  struct Case {
    const char* what;
    Control c;
    int width, height;
  } cases[] = {
      // 18 average Arial Bold characters (980 units) at 12 points; line 1854+434 units.
      {"s18 Arial 12 bold", value_field("s18", {"Arial", 12, true, 0, 0}), 1436, 186},
      // 15 digits (1139 units) at 8 points.
      {"N15.2B Arial 8", value_field("N15.2B"), 927, 124},
      {"n4b Arial 11 bold", value_field("n4b", {"Arial", 11, true, 0, 0}), 340, 171},
      {"n2b Arial 11", value_field("n2b", {"Arial", 11, false, 0, 0}), 170, 171},
      // Times New Roman average 822 units; line 1825+443.
      {"s12 Times 9", value_field("s12", {"Times New Roman", 9, false, 0, 0}), 602, 138},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(fit_width(k.c), k.width) << k.what;
    EXPECT_EQ(fit_height(k.c), k.height) << k.what;
  }
  Control label;
  label.is_label = true;
  label.label = "Nit:";  // N 1479 + i 569 + t 682 + : 682 units of Arial Bold, 9 points
  label.font = {"Arial", 9, true, 0, 0};
  // 1479 + 569 + 682 + 682 = 3412 units, at 9 * 1000 / 72 / 2048 = 0.061 each, make 208.25,
  // rounded to 208.
  EXPECT_EQ(fit_width(label), 208);
}

TEST(Fit, FacesAreMeasuredByTheirMetricTwin) {
  EXPECT_EQ(family_of("Arial"), Family::Sans);
  // The trailing blanks keep this name from matching the exact comparison, so it goes through the
  // trimmed, upper-case search.
  EXPECT_EQ(family_of("Times New Roman     "), Family::Serif);
  EXPECT_EQ(family_of("courier new"), Family::Mono);
  EXPECT_EQ(family_of("Tahoma"), Family::Sans);
  // Bold has its own widths: "t" is 569 units regular, 682 bold.
  EXPECT_LT(text_width({"Arial", 10, false, 0, 0}, "ttt"), text_width({"Arial", 10, true, 0, 0}, "ttt"));
  // At 72 points the em is 1000 thousandths, so M's 1821 of 2048 units give 889.16.
  EXPECT_NEAR(text_width({"Times New Roman", 72, false, 0, 0}, "M"), 1000.0 * 1821 / 2048, 0.01);
}

TEST(Place, AlignmentSetsTheTextInItsBox) {
  const Font bold11{"Arial", 11, true, 0, 0};
  // " 5": blank 569 + five 1139 units at 11 points = 127.4.
  struct Case {
    Align align;
    int indent;
    int text_x;
  } cases[] = {
      {Align::Right, 20, 4321},  // ends 20 in from 4239 + 229: 4448 - 127.4
      {Align::Left, 4, 4243},
      {Align::Left, 0, 4239},
      {Align::Center, 0, 4290},  // 4239 + (229 - 127.4) / 2
  };
  for (const Case& c : cases) {
    TextItem t = place_text(4239, 323, 229, 219, bold11, c.align, c.indent, " 5", false);
    EXPECT_EQ(t.text_x, c.text_x) << int(c.align) << "," << c.indent;
    ASSERT_EQ(t.advances.size(), 2u);
    // The exact width is 127.4; start and end are each rounded, and here their difference is 127
    // in all four cases.
    EXPECT_EQ(t.text_width(), 127);
    EXPECT_EQ(t.ascent, 138);  // 1854 units at 11 points
  }
}

TEST(Place, AdvancesAddUpToTheExactEnd) {
  const Font f{"Times New Roman", 9, false, 0, 0};
  const std::string s = "UN MILL\xD3N DOSCIENTOS TREINTA Y CUATRO MIL PESOS M/CTE";
  TextItem t = place_text(1000, 0, 9000, 208, f, Align::Right, 60, s, false);
  // Rounding each advance on its own would drift; the sum lands on the box edge.
  EXPECT_EQ(t.text_x + t.text_width(), 1000 + 9000 - 60);
  // Only the two ends are rounded, each by at most a half, so the sum differs from the exact width
  // by at most 1.
  EXPECT_NEAR(t.text_width(), text_width(f, s), 1.0);
  for (int a : t.advances) EXPECT_GT(a, 0);
}

TEST(Place, ClippingKeepsWholeCharactersInsideTheBox) {
  const Font f{"Arial", 8, false, 0, 0};  // each digit 61.8 wide
  TextItem left = place_text(0, 0, 300, 124, f, Align::Left, 0, "0123456789", true);
  EXPECT_EQ(left.text, "0123");  // a fifth digit would end at 309
  EXPECT_EQ(left.text_x, 0);
  TextItem right = place_text(0, 0, 300, 124, f, Align::Right, 0, "0123456789", true);
  EXPECT_EQ(right.text, "6789");  // right-aligned text loses its front
  EXPECT_EQ(right.text_x, 53);
  // Dropping the front leaves the right edge at 300, where the whole text ended.
  EXPECT_EQ(right.text_x + right.text_width(), 300);
  // With clip off all ten digits stay, although they run to 618.
  TextItem unclipped = place_text(0, 0, 300, 124, f, Align::Left, 0, "0123456789", false);
  EXPECT_EQ(unclipped.text.size(), 10u);
}

// The controls' order sets the order of the page's items, which the tests below address by index.
// No control is given a width, so every box is fitted.
Layout small_layout() {
  Layout l;
  Control a = value_field("s20");
  a.x = 100, a.y = 200, a.binding = 0;
  Control n = value_field("N15.2B");
  n.x = 1000, n.y = 200, n.align = Align::Right, n.indent = 60, n.binding = 1;
  Control lab;
  lab.is_label = true;
  lab.label = "Descripci\xF3n";
  lab.x = 10, lab.y = 20;
  lab.font = {"Arial", 9, true, 0, 0};
  l.controls = {a, n, lab};
  return l;
}

TEST(BuildPage, PlacesControlsOnThePageBodyAndSkipsBlankFields) {
  Page p = build_page(small_layout(), false, {std::string("CUENTA 1"), 1234.5});
  EXPECT_EQ(p.width, 8500);
  EXPECT_EQ(p.height, 11000);
  ASSERT_EQ(p.items.size(), 3u);
  EXPECT_EQ(p.items[0].x, 104 + 100);
  EXPECT_EQ(p.items[0].y, 73 + 200);
  EXPECT_EQ(p.items[0].text_x, 204);
  EXPECT_EQ(p.items[1].text, "       1,234.50");
  // The amount field's box is 15 digits wide, 927, so the text ends at 1000 + 927 - 60 within the
  // body and 104 further on the page, at 1971.
  EXPECT_EQ(p.items[1].text_x + p.items[1].text_width(), 104 + 1000 + 927 - 60);
  EXPECT_EQ(p.items[2].text, "Descripci\xF3n");

  // Three blanks are trimmed to nothing and 0.0 is blank as an amount, so both fields vanish while
  // the label stays.
  Page blank = build_page(small_layout(), false, {std::string("   "), 0.0});
  ASSERT_EQ(blank.items.size(), 1u);  // only the label
  // With no values at all, both bindings lie past the end and are read as an empty text.
  Page missing = build_page(small_layout(), false, {});
  EXPECT_EQ(missing.items.size(), 1u);
}

// Turning swaps the page's width and height only; the body offset and the control positions are
// the same.
TEST(BuildPage, LandscapeTurnsThePageAndKeepsPositions) {
  Page port = build_page(small_layout(), false, {std::string("X"), 1.0});
  Page land = build_page(small_layout(), true, {std::string("X"), 1.0});
  EXPECT_TRUE(land.landscape);
  EXPECT_EQ(land.width, 11000);
  EXPECT_EQ(land.height, 8500);
  ASSERT_EQ(land.items.size(), port.items.size());
  for (size_t i = 0; i < land.items.size(); ++i) {
    EXPECT_EQ(land.items[i].text_x, port.items[i].text_x);
    EXPECT_EQ(land.items[i].y, port.items[i].y);
  }
}

}  // namespace
}  // namespace report
