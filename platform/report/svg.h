// Pages as SVG, for the clerk's screen: the page model drawn at its positions
// in thousandths of an inch (the viewBox is the page), every character placed
// at the x the page model computed, with the metric-compatible Liberation
// faces named first so the screen shows what the paper gets.
#pragma once
#include <string>

#include "platform/report/page.h"

namespace report {

std::string svg_of(const Page& page);

}  // namespace report
