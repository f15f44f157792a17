/*
 * Finds the box that holds all drawing on a page and tests whether an offset keeps that box on the
 * paper. extent_of grows the box one item and line at a time; check_on_paper turns its edges into
 * the range of allowed offsets and either accepts or reports that range.
 */
#include "platform/report/paper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace report {

namespace {

void add(Extent& e, double left, double top, double right, double bottom) {
  if (e.empty) {
    e = {left, top, right, bottom, false};
    return;
  }
  e.left = std::min(e.left, left);
  e.top = std::min(e.top, top);
  e.right = std::max(e.right, right);
  e.bottom = std::max(e.bottom, bottom);
}

}  // namespace

Extent extent_of(const Page& page) {
  Extent e;
  for (const TextItem& t : page.items) {
    add(e, t.x, t.y, t.x + t.w, t.y + t.h);
    if (!t.text.empty()) add(e, t.text_x, t.y, t.text_x + t.text_width(), t.y + t.h);
  }
  for (const Line& l : page.lines) {
    // A line's thickness lies half on each side, so one 10 thick at y 6995 reaches 7000.
    const double half = l.thickness / 2.0;
    add(e, std::min(l.x1, l.x2) - half, std::min(l.y1, l.y2) - half, std::max(l.x1, l.x2) + half,
        std::max(l.y1, l.y2) + half);
  }
  return e;
}

Status check_on_paper(const Page& page, Offset offset) {
  const Extent e = extent_of(page);
  if (e.empty) return Status::OK();
  // The whole thousandths the print may move each way and stay on the paper.
  const double min_x = -e.left, max_x = page.width - e.right, min_y = -e.top, max_y = page.height - e.bottom;
  if (offset.x >= min_x && offset.x <= max_x && offset.y >= min_y && offset.y <= max_y) return Status::OK();
  // Rounded inward, so that the whole numbers in the message are themselves allowed: a limit of
  // 386.5 is given as 386.
  const double lo_x = std::ceil(min_x), hi_x = std::floor(max_x), lo_y = std::ceil(min_y), hi_y = std::floor(max_y);
  const double mm = 25.4 / 1000;
  char msg[256];
  std::snprintf(msg, sizeof msg,
                "the print would leave the paper: X may be from %.0f to %.0f and Y from %.0f to %.0f thousandths "
                "of an inch (%.1f to %.1f mm, %.1f to %.1f mm)",
                lo_x, hi_x, lo_y, hi_y, lo_x * mm, hi_x * mm, lo_y * mm, hi_y * mm);
  return Status::Error(msg);
}

}  // namespace report
