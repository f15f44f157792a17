/*
 * Turns a font into the figures that text is measured with. The typeface name picks a family,
 * family and style pick one entry of the metrics table, and unit_scale turns that entry's font
 * units into thousandths of an inch for width, height and ascent.
 */
#include "platform/report/font_metrics.h"

#include <cmath>

#include "platform/text/cp1252.h"

namespace report {

Family family_of(std::string_view face) {
  // The faces of our layouts, without upper-casing a copy for every measure.
  if (face == "Arial") return Family::Sans;
  if (face == "Times New Roman") return Family::Serif;
  if (face == "Courier New") return Family::Mono;
  std::string f = text::upper(text::ltrim(text::rtrim(face)));
  auto has = [&](const char* w) { return f.find(w) != std::string::npos; };
  if (has("TIMES") || has("SERIF") || has("TINOS") || has("ROMAN")) return Family::Serif;
  if (has("COURIER") || has("MONO") || has("COUSINE")) return Family::Mono;
  return Family::Sans;
}

const FaceMetrics& metrics_of(const Font& font) {
  int v = (font.bold ? 1 : 0) + ((font.style & kItalic) ? 2 : 0);
  // Each family holds four entries, regular, bold, italic and bold italic, so bold Times New Roman
  // is 1 * 4 + 1 = 5.
  return kFaceMetrics[int(family_of(font.face)) * 4 + v];
}

double unit_scale(const Font& font) {
  // The em of an n-point font is n/72 inch.
  return font.size * 1000.0 / 72.0 / metrics_of(font).units_per_em;
}

double text_width(const Font& font, std::string_view text) {
  const FaceMetrics& m = metrics_of(font);
  long units = 0;
  // Bytes above 0x7F must index the table unsigned; as plain char they could be negative.
  for (unsigned char c : text) units += m.widths[c];
  return units * unit_scale(font);
}

int line_height(const Font& font) {
  const FaceMetrics& m = metrics_of(font);
  return int(std::lround((m.ascent + m.descent) * unit_scale(font)));
}

int ascent_of(const Font& font) { return int(std::lround(metrics_of(font).ascent * unit_scale(font))); }

}  // namespace report
