// The page model: positioned text items, each with its font, box and
// alignment, in thousandths of an inch on the page. All layout arithmetic
// (fit sizes, alignment, body offset, landscape, font override) is done once
// when a page is built; the writers (page image, PDF) only draw what is here.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace report {

// Outcome of a report operation: ok, or not ok with a message.
using Status = platform::Status;

// Style flags of a font, beside its weight (which `bold` carries).
constexpr int kItalic = 0x1000;
constexpr int kUnderline = 0x2000;
constexpr int kStrikeout = 0x4000;

struct Font {
  std::string face;  // typeface name, e.g. "Arial", "Times New Roman"
  int size = 8;      // points
  bool bold = false;
  int color = 0;  // 0x00BBGGRR; negative means the default, black
  int style = 0;  // kItalic | kUnderline | kStrikeout
  bool operator==(const Font&) const = default;
};

enum class Align { Left, Right, Center };

struct TextItem {
  // The control's box and how the text is set in it, as laid out.
  int x = 0, y = 0, w = 0, h = 0;
  Font font;
  Align align = Align::Left;
  int indent = 0;
  std::string text;  // Windows-1252 bytes, exactly what is drawn
  // Where the text is drawn, computed once from the box, the alignment and
  // the font's metrics: the left x of its first character, the distance from
  // the box top to the baseline, and the advance of each character (the
  // advances add up to the text's width). The writers draw from these.
  int text_x = 0;
  int ascent = 0;
  std::vector<int> advances;

  int text_width() const {
    int s = 0;
    for (int a : advances) s += a;
    return s;
  }
};

// A straight line, from (x1, y1) to (x2, y2), `thickness` wide. The cheque
// page has none; the alignment test page draws its crosshairs with them.
struct Line {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int thickness = 5;
  int color = 0;  // 0x00BBGGRR
  bool operator==(const Line&) const = default;
};

struct Page {
  int width = 8500;  // thousandths of an inch; Letter, portrait
  int height = 11000;
  bool landscape = false;
  std::vector<TextItem> items;
  std::vector<Line> lines;
};

// How far everything is moved on the paper, to meet a pre-printed form, in
// thousandths of an inch (fractions kept: 5 mm is 196.85): positive x to the
// right, positive y down the page. It applies to what goes to paper only,
// never to the page model or the page images.
struct Offset {
  double x = 0, y = 0;
  bool zero() const { return x == 0 && y == 0; }
  bool operator==(const Offset&) const = default;
};

// Pages handed over one at a time (read back from their page images, say),
// so that whoever draws them holds one page model at a time.
class PageSource {
 public:
  virtual ~PageSource() = default;
  virtual size_t count() const = 0;
  // Page i, from 0.
  virtual Status page(size_t i, Page* out) const = 0;
};

// The pages of a list, as a source.
class PageList : public PageSource {
 public:
  explicit PageList(const std::vector<Page>& pages) : pages_(pages) {}
  size_t count() const override { return pages_.size(); }
  Status page(size_t i, Page* out) const override {
    *out = pages_.at(i);
    return Status::OK();
  }

 private:
  const std::vector<Page>& pages_;
};

}  // namespace report
