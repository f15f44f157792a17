/*
 * Turns a layout and a list of values into a page of positioned text. build_page walks the
 * controls in order, formats the bound values with format_value, takes the given box size or the
 * fitted one, and hands the result to place_text, which fixes the start, the ascent and the
 * character advances. parse_format and format_name translate between the written display formats
 * and the Format and length that the other functions work on.
 */
#include "platform/report/layout.h"

#include "platform/text/amounts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/report/font_metrics.h"
#include "platform/text/cp1252.h"

namespace report {

// Labels carry binding -1 and so add nothing; a layout without bound controls takes 0 values.
int Layout::value_count() const {
  int n = 0;
  for (const Control& c : controls)
    if (c.binding + 1 > n) n = c.binding + 1;
  return n;
}

namespace {

// Accepts one to three digits with a value of 1 to 999. On a false return n may already have been
// overwritten.
bool read_count(std::string_view s, int& n) {
  if (s.empty() || s.size() > 3) return false;
  n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n > 0;
}

// A text read as a number: optional blanks, an optional sign, digits and
// optional decimals; reading stops at the first other character. A text that
// does not start with a number reads as 0.
double text_number(std::string_view s) {
  s = text::ltrim(s);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  double v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
  if (i < s.size() && s[i] == '.') {
    double scale = 0.1;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10) v += (s[i] - '0') * scale;
  }
  return negative ? -v : v;
}

double number_of(const Value& v) {
  if (const double* d = std::get_if<double>(&v)) return *d;
  return text_number(std::get<std::string>(v));
}

std::string text_of(const Value& v) {
  if (const std::string* s = std::get_if<std::string>(&v)) return *s;
  double d = std::get<double>(v);
  char buf[40];
  // Whole numbers below 1e15 are written in full, without decimals or an exponent, so 12.0 reads
  // as "12"; other numbers get up to 15 significant digits.
  if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", d);
  else
    std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

std::string right_in(std::string s, int positions) {
  if (int(s.size()) > positions) return std::string(size_t(positions), '#');
  return std::string(size_t(positions) - s.size(), ' ') + s;
}

}  // namespace

bool parse_format(std::string_view p, Format& fmt, int& len) {
  if (p.size() >= 2 && p[0] == 's' && read_count(p.substr(1), len)) {
    fmt = Format::Text;
    return true;
  }
  if (p.size() >= 3 && p[0] == 'n' && p.back() == 'b' && read_count(p.substr(1, p.size() - 2), len)) {
    fmt = Format::Whole;
    return true;
  }
  // For "N15.2B" the count is the 6 - 4 = 2 characters after the N, "15".
  if (p.size() >= 5 && p[0] == 'N' && p.substr(p.size() - 3) == ".2B" && read_count(p.substr(1, p.size() - 4), len)) {
    fmt = Format::Amount;
    return true;
  }
  return false;
}

std::string format_name(Format fmt, int len) {
  switch (fmt) {
    case Format::Text:
      return "s" + std::to_string(len);
    case Format::Whole:
      return "n" + std::to_string(len) + "b";
    case Format::Amount:
      return "N" + std::to_string(len) + ".2B";
    case Format::None:
      break;
  }
  return "";
}

std::string format_value(const Control& c, const Value& v) {
  switch (c.fmt) {
    case Format::None:
      return c.label;
    case Format::Text: {
      std::string s = text_of(v);
      // Cut before trimming, so that a blank left at the end by the cut goes too: "AB CD" in s3
      // becomes "AB " and then "AB".
      if (int(s.size()) > c.fmt_len) s.resize(size_t(c.fmt_len));
      return std::string(text::rtrim(s));
    }
    case Format::Whole: {
      double d = number_of(v);
      // Infinite, NaN and very large values are caught before the rounding to a long long, and
      // fill the field with #.
      if (!std::isfinite(d) || std::fabs(d) >= 1e15) return std::string(size_t(c.fmt_len), '#');
      long long n = text::round_whole(d);
      if (n == 0) return "";
      return right_in(std::to_string(n), c.fmt_len);
    }
    case Format::Amount: {
      double d = number_of(v);
      if (!std::isfinite(d) || std::fabs(d) >= 1e15) return std::string(size_t(c.fmt_len), '#');
      // The test is on the rounded cents, so 0.004 prints blank while 0.005 prints as 0.01.
      if (text::round_cents(d) == 0) return "";
      return right_in(text::amount_text(d), c.fmt_len);
    }
  }
  return "";
}

int fit_width(const Control& c) {
  const Font& f = c.font;
  double w = 0;
  switch (c.fmt) {
    case Format::None:
      w = text_width(f, c.label);
      break;
    case Format::Text:
      w = c.fmt_len * metrics_of(f).avg_width * unit_scale(f);
      break;
    case Format::Whole:
    case Format::Amount:
      w = c.fmt_len * text_width(f, "9");
      break;
  }
  return int(std::lround(w));
}

int fit_height(const Control& c) { return line_height(c.font); }

TextItem place_text(int x, int y, int w, int h, const Font& font, Align align, int indent, std::string text,
                    bool clip) {
  TextItem t;
  t.x = x, t.y = y, t.w = w, t.h = h;
  t.font = font;
  t.align = align;
  t.indent = indent;
  const FaceMetrics& m = metrics_of(font);
  const double scale = font.size * 1000.0 / 72.0 / m.units_per_em;
  t.ascent = int(std::lround(m.ascent * scale));
  std::vector<double> pos(text.size() + 1);  // exact left edge of each character, from the start
  for (size_t i = 0; i < text.size(); ++i) pos[i + 1] = pos[i] + m.widths[static_cast<unsigned char>(text[i])] * scale;
  const double width = pos.back();
  double start = x + indent;
  if (align == Align::Right) start = x + w - indent - width;
  if (align == Align::Center) start = x + indent + (w - width) / 2;

  size_t first = 0, last = text.size();  // the characters kept: [first, last)
  if (clip) {
    // Half a thousandth of slack keeps a character whose exact edge passes the box by no more than
    // rounding.
    const double left = x - 0.5, right = x + w + 0.5;
    // Ten digits of 61.8 right-aligned in a box of 300 start at -318; the first six are dropped,
    // and the seventh begins at 53.
    if (align == Align::Right) {
      while (first < last && start + pos[first] < left) ++first;
    } else {
      while (last > first && start + pos[last] > right) --last;
    }
  }
  t.text = text.substr(first, last - first);
  // Adding pos[first] keeps the remaining characters where they stood before the leading ones were
  // dropped.
  t.text_x = int(std::lround(start + pos[first]));
  t.advances.reserve(last - first);
  // Advances from rounded cumulative positions, so their sum stays exact.
  long prev = t.text_x;
  for (size_t i = first; i < last; ++i) {
    long next = std::lround(start + pos[i + 1]);
    t.advances.push_back(int(next - prev));
    prev = next;
  }
  return t;
}

Page build_page(const Layout& layout, bool landscape, const std::vector<Value>& values) {
  Page page;
  page.landscape = landscape;
  page.width = landscape ? layout.page_h : layout.page_w;
  page.height = landscape ? layout.page_w : layout.page_h;
  page.items.reserve(layout.controls.size());
  static const Value blank = std::string();
  const int ox = layout.body_x + layout.band_x, oy = layout.body_y + layout.band_y;
  for (const Control& c : layout.controls) {
    std::string s;
    if (c.is_label) {
      s = c.label;
    } else {
      bool bound = c.binding >= 0 && size_t(c.binding) < values.size();
      s = format_value(c, bound ? values[size_t(c.binding)] : blank);
    }
    // Blank fields are skipped, so an item's index on the page need not match its control's index.
    if (s.empty()) continue;
    // A width of 0 means fit, and such a box is not clipped below: a text format is sized by
    // average characters, so wide letters may run past it.
    const int w = c.w ? c.w : fit_width(c);
    const int h = c.h ? c.h : fit_height(c);
    page.items.push_back(place_text(ox + c.x, oy + c.y, w, h, c.font, c.align, c.indent, std::move(s), c.w != 0));
  }
  return page;
}

}  // namespace report
