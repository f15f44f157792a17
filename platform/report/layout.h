// A report layout: one detail band of positioned controls (value fields and
// labels), their display formats, and how a page is built from the values the
// bound variables hold when the band is printed.
#pragma once
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/report/page.h"

namespace report {

// A bound variable's value at print time: a text (Windows-1252) or a number.
using Value = std::variant<std::string, double>;

enum class Format {
  None,    // a label
  Text,    // sN: the first N characters of the value
  Whole,   // nNb: a whole number right-aligned in N positions, blank when zero
  Amount,  // NN.2B: N positions, two decimals, thousands commas, blank when zero
};

struct Control {
  int item = 0;  // item number in the report; the band is item 1
  bool is_label = false;
  std::string label;  // Windows-1252
  Format fmt = Format::None;
  int fmt_len = 0;   // N of the format
  int x = 0, y = 0;  // top-left corner, from the band's top-left corner
  int w = 0, h = 0;  // 0 = fit
  Font font;
  Align align = Align::Left;
  int indent = 0;    // "right, n" / "left, n"
  int binding = -1;  // index into the band's values, -1 for labels
};

struct Layout {
  // Paper the pages are printed on (portrait; landscape turns it).
  int page_w = 8500, page_h = 11000;
  // The page body, where the band prints, on the page.
  int body_x = 104, body_y = 73, body_w = 8010, body_h = 6927;
  // The detail band, within the body.
  int band_x = 0, band_y = 0, band_w = 8010, band_h = 6927;
  Font band_font{"Arial", 8, false, 0, 0};
  Font base_font{"Arial", 8, false, 0, 0};
  std::vector<Control> controls;

  // Number of values a band print takes (highest binding + 1).
  int value_count() const;
};

// Reads a display format as written in a layout ("s18", "n4b", "N15.2B").
// Returns false for anything else.
bool parse_format(std::string_view picture, Format& fmt, int& len);
// The format written back ("s18", "n4b", "N15.2B"; "" for a label).
std::string format_name(Format fmt, int len);

// The text a value field shows for a value. Texts are cut to N and lose
// their trailing blanks; numbers that do not fit their positions print as
// that many "#", so a wrong figure is never printed.
std::string format_value(const Control& c, const Value& v);

// Fit sizes: a text format is N average characters of the font wide, a
// number format N digits wide (digits are the widest characters a number
// shows); a label is as wide as its text. One line of the font high.
int fit_width(const Control& c);
int fit_height(const Control& c);

// Sets a text in a box: computes where it starts and each character's
// advance. With `clip`, characters that would stand outside the box are left
// out (the trailing ones for left and centred text, the leading ones for
// right-aligned text).
TextItem place_text(int x, int y, int w, int h, const Font& font, Align align, int indent, std::string text, bool clip);

// One page: every control with its value (or label) placed on the page.
// Fields that show nothing leave no item. Values missing from `values` are
// blank.
Page build_page(const Layout& layout, bool landscape, const std::vector<Value>& values);

}  // namespace report
