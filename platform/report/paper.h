// Where the drawing of a page lies on its paper, and whether an offset keeps
// it there: an offset that would push an item off the paper is refused
// before anything is printed.
#pragma once
#include "platform/report/page.h"

namespace report {

// A box on the page, in thousandths of an inch.
struct Extent {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool empty = true;
};

// The smallest box holding every item (its box and its text as drawn) and
// every line of the page.
Extent extent_of(const Page& page);

// OK when everything on the page, moved by `offset`, stays on the page's
// paper. Else the message says how far each way the print may move on this
// page, e.g. "the print would leave the paper: X may be from -260 to 386 and
// Y from -323 to 5162 thousandths of an inch (-6.6 to 9.8 mm, -8.2 to
// 131.1 mm)".
Status check_on_paper(const Page& page, Offset offset);

}  // namespace report
