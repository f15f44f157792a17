#include "platform/report/paper.h"

#include <gtest/gtest.h>

#include "platform/report/layout.h"

namespace report {
namespace {

// A page whose drawing lies from x 260 to 8000 and y 300 to 7000: an item
// near each corner and a line.
Page sample() {
  Page p;
  p.items.push_back(place_text(260, 300, 1000, 200, {"Arial", 8, false, 0, 0}, Align::Left, 0, "ARRIBA", true));
  p.items.push_back(place_text(7000, 6800, 1000, 200, {"Arial", 8, false, 0, 0}, Align::Right, 0, "ABAJO", true));
  p.lines.push_back({4000, 6990, 4000, 6995, 10, 0});
  return p;
}

TEST(Paper, TheExtentHoldsEveryBoxTextAndLine) {
  const Extent e = extent_of(sample());
  EXPECT_FALSE(e.empty);
  EXPECT_EQ(e.left, 260);
  EXPECT_EQ(e.top, 300);
  EXPECT_EQ(e.right, 8000);
  EXPECT_EQ(e.bottom, 7000);
  // A text wider than its (fit) box counts as drawn.
  Page wide;
  wide.items.push_back(place_text(100, 100, 10, 10, {"Arial", 8, false, 0, 0}, Align::Left, 0, "WWWW", false));
  EXPECT_GT(extent_of(wide).right, 110);
  EXPECT_TRUE(extent_of(Page()).empty);
}

TEST(Paper, AnOffsetMayMoveThePrintUpToTheEdgesOfThePaper) {
  const struct {
    Offset offset;
    bool landscape, ok;
  } cases[] = {
      {{0, 0}, false, true},       {{-260, -300}, false, true}, {{500, 4000}, false, true},
      {{-260.5, 0}, false, false}, {{500.01, 0}, false, false}, {{0, 4000.5}, false, false},
      {{0, -301}, false, false},   {{3000, 0}, true, true},     {{0, 1600}, true, false},
  };
  for (const auto& c : cases) {
    Page p = sample();
    if (c.landscape) p.width = 11000, p.height = 8500;
    Status st = check_on_paper(p, c.offset);
    EXPECT_EQ(st.ok, c.ok) << c.offset.x << "," << c.offset.y << (c.landscape ? " landscape" : "") << ": "
                           << st.message;
  }
  Status st = check_on_paper(sample(), {9000, 0});
  EXPECT_EQ(st.message,
            "the print would leave the paper: X may be from -260 to 500 and Y from -300 to 4000 thousandths of an "
            "inch (-6.6 to 12.7 mm, -7.6 to 101.6 mm)");
  EXPECT_TRUE(check_on_paper(Page(), {99999, 99999}).ok);  // nothing drawn, nothing to leave the paper
}

}  // namespace
}  // namespace report
