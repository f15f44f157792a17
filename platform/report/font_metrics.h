// Font metrics for measuring text: advance widths of the Windows-1252 bytes
// and the vertical metrics of metric-compatible faces (Liberation Sans has
// Arial's metrics, Liberation Serif those of Times New Roman, Liberation Mono
// those of Courier New). Tables are generated from the TrueType files by
// gen_font_metrics into font_data.cc.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/report/page.h"

namespace report {

struct FaceMetrics {
  const char* name;
  int units_per_em;
  int ascent;            // above the baseline, font units (the face's Windows ascent)
  int descent;           // below the baseline, font units
  int avg_width;         // average character width, font units
  uint16_t widths[256];  // advance of each Windows-1252 byte, font units
};

// Regular, Bold, Italic, BoldItalic of Sans, Serif, Mono, in that order.
extern const FaceMetrics kFaceMetrics[12];

enum class Family { Sans, Serif, Mono };

// The family whose metrics stand in for a typeface name. Times and Courier
// faces are recognised by name; any other face is measured as Arial.
Family family_of(std::string_view face);

const FaceMetrics& metrics_of(const Font& font);

// Thousandths of an inch per font unit of the font at its size.
double unit_scale(const Font& font);

// Width of a text in the font, in thousandths of an inch (unrounded).
double text_width(const Font& font, std::string_view text);

// Height of one line of the font (ascent plus descent), thousandths of an inch.
int line_height(const Font& font);

// Distance from the top of a line to its baseline, thousandths of an inch.
int ascent_of(const Font& font);

}  // namespace report
