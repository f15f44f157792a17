/*
 * Turns a page model into one SVG string: a white sheet, then a text element for each item that
 * has text, in page order. The viewBox is in thousandths of an inch, so item positions go in
 * unchanged, and characters are placed one by one from the model's advances, not by the viewer's
 * font widths.
 */
#include "platform/report/svg.h"

#include <cstdio>

#include "platform/report/font_metrics.h"
#include "platform/text/cp1252.h"

namespace report {
namespace {

const char* family(const Font& f) {
  switch (family_of(f.face)) {
    case Family::Serif:
      return "'Liberation Serif','Times New Roman',serif";
    case Family::Mono:
      return "'Liberation Mono','Courier New',monospace";
    default:
      return "'Liberation Sans',Arial,Helvetica,sans-serif";
  }
}

// Bytes of UTF-8 sequences pass through; without the unsigned cast they would be negative where
// char is signed, and turn into blanks.
void escape(std::string& out, std::string_view utf8) {
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;  // XML holds no control characters
    }
  }
}

}  // namespace

std::string svg_of(const Page& page) {
  std::string out;
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %d %d\" width=\"%d\" height=\"%d\">",
                page.width, page.height, page.width, page.height);
  out += buf;
  std::snprintf(buf, sizeof buf, "<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"#fff\"/>", page.width,
                page.height);
  out += buf;
  for (const TextItem& it : page.items) {
    if (it.text.empty()) continue;
    const Font& f = it.font;
    // A negative colour is drawn black. Red is the low byte, so 0x0000FF becomes ff0000.
    int rgb = f.color < 0 ? 0 : f.color;
    // The y written is the baseline, one ascent below the item's top. Points become thousandths of
    // an inch: size 8 gives 111.11.
    std::snprintf(buf, sizeof buf, "<text y=\"%d\" font-size=\"%.2f\" fill=\"#%02x%02x%02x\"", it.y + it.ascent,
                  f.size * 1000.0 / 72.0, rgb & 0xff, (rgb >> 8) & 0xff, (rgb >> 16) & 0xff);
    out += buf;
    out += " font-family=\"";
    out += family(f);
    out += "\"";
    if (f.bold) out += " font-weight=\"bold\"";
    if (f.style & kItalic) out += " font-style=\"italic\"";
    if (f.style & (kUnderline | kStrikeout))
      out += (f.style & kUnderline) && (f.style & kStrikeout) ? " text-decoration=\"underline line-through\""
             : (f.style & kUnderline)                         ? " text-decoration=\"underline\""
                                                              : " text-decoration=\"line-through\"";
    // One x per character: the positions the writers of paper use.
    out += " xml:space=\"preserve\" x=\"";
    // Counted over the Windows-1252 bytes, one per character, not over the longer UTF-8 text. From
    // 100 with advances 60 and 50, three characters get 100 160 210; a missing advance counts as
    // 0.
    int x = it.text_x;
    for (size_t i = 0; i < it.text.size(); ++i) {
      if (i) out += ' ';
      out += std::to_string(x);
      x += i < it.advances.size() ? it.advances[i] : 0;
    }
    out += "\">";
    escape(out, text::to_utf8(it.text));
    out += "</text>";
  }
  out += "</svg>";
  return out;
}

}  // namespace report
