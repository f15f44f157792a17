// A page image read back by an independent reader: wmf2svg (libwmf) turns
// the metafile into SVG, one text element per character drawn.
#pragma once
#include <string>
#include <vector>

namespace testing_support {

// One character drawn: libwmf writes every character drawn with advances as
// its own text element at its origin, the top of the line one font size
// above the y it gives. Units: thousandths of an inch from the page's corner.
struct Glyph {
  std::string family, weight;
  double size, x, y;
  std::string text;
  double top() const { return y - size; }
};

// The characters of an SVG that wmf2svg wrote, in drawing order.
std::vector<Glyph> svg_glyphs(const std::string& svg);

// Reads a page image of a Letter page (8.5 × 11 in) through wmf2svg; on
// failure *error says why and the result is empty.
std::vector<Glyph> read_page_image(const std::string& wmf_path, std::string* error);

}  // namespace testing_support
