/*
 * Checks region arithmetic and the covered-area rules by counting pixels, so a result does not
 * depend on how a region happens to be cut into rectangles. The region test works on a RectRegion
 * directly. The CoveredArea tests build small window stacks, bottom first, pass the anchor's index
 * and the masked rectangles, and compare the covered pixel count. No display is needed, since the
 * stacks are plain data.
 */
#include "plugins/screen/rchost/masking.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace rchost {
namespace {

// The number of pixels of the region inside r, and the region's total.
long Inside(const RectRegion& region, const PixelRect& r) {
    long n = 0;
    for (const PixelRect& e : region.Rects()) {
        // Half-open edges: rectangles that only touch give a width or height of 0 and add nothing.
        // Both must be positive, or two negative values would multiply to a positive area.
        const int w = std::min(e.x + e.width, r.x + r.width) - std::max(e.x, r.x);
        const int h = std::min(e.y + e.height, r.y + r.height) - std::max(e.y, r.y);
        if (w > 0 && h > 0) n += static_cast<long>(w) * h;
    }
    return n;
}
// The probe spans -100000 to 100000 on both axes, so test rectangles must stay inside it.
long Area(const RectRegion& region) { return Inside(region, {-100000, -100000, 200000, 200000}); }

// The sum counts a pixel once per rectangle holding it, so overlapping pieces would show up as
// 20000 instead of 17500 after the second Add.
TEST(RectRegion, AddAndSubtractKeepDisjointRectangles) {
    RectRegion r;
    r.Add({0, 0, 100, 100});
    r.Add({50, 50, 100, 100});  // overlaps by 50 x 50
    EXPECT_EQ(Area(r), 100 * 100 * 2 - 50 * 50);
    // The hole spans 25 to 75 on both axes, wholly inside the first square, so exactly 2500 pixels
    // go and 15000 remain.
    r.Subtract({25, 25, 50, 50});  // a hole inside the union
    EXPECT_EQ(Area(r), 100 * 100 * 2 - 50 * 50 - 50 * 50);
    EXPECT_EQ(Inside(r, {25, 25, 25, 25}), 0);
}

StackedWindow W(int x, int y, int w, int h) {
    StackedWindow s;
    s.rect = {x, y, w, h};
    s.viewable = true;
    return s;
}

TEST(CoveredArea, FollowsTheStackingOrderAboveTheAnchor) {
    const PixelRect maskedRect{100, 100, 200, 100};
    struct Case {
        const char* what;
        StackedWindow above;  // one window above the anchor, over the masked one
        long covered;         // covered pixels within maskedRect
    };
    // Covers x 150 to 200 over the full height of maskedRect, a quarter of it; the variants below
    // change flags only, so the geometry stays equal.
    StackedWindow plain = W(150, 100, 50, 100);
    StackedWindow maskedAbove = plain;
    maskedAbove.masked = true;
    StackedWindow ownedChat = plain;
    ownedChat.ownedByMasked = true;
    ownedChat.privateChat = true;
    StackedWindow ownedOther = plain;
    ownedOther.ownedByMasked = true;
    StackedWindow ownedWithChildren = ownedOther;
    ownedWithChildren.hasChildren = true;
    StackedWindow ownedWithMaskedInner = ownedWithChildren;
    // A masked window inside it, then an unmasked one over half of it, then an unmasked one
    // with a masked one inside it again.
    ownedWithMaskedInner.inner = {InnerWindow{{160, 120, 20, 20}, true},
                                  InnerWindow{{160, 130, 20, 20}, false},
                                  InnerWindow{{160, 160, 30, 30}, false},
                                  InnerWindow{{165, 165, 10, 10}, true}};
    StackedWindow ownedTooltip = ownedOther;
    ownedTooltip.tooltip = true;
    ownedTooltip.masked = true;
    StackedWindow hidden = plain;
    hidden.viewable = false;
    // 20000 pixels when all stays covered, 15000 when the upper window shows through. The inner
    // windows add back 20 x 10, the upper half of the first one, and 10 x 10, giving 15300.
    const long all = 200 * 100, hole = all - 50 * 100;
    for (const Case& c : {Case{"a foreign window shows through", plain, hole},
                          Case{"a masked one covers", maskedAbove, all},
                          Case{"an owned private chat covers", ownedChat, all},
                          Case{"an owned window without children changes nothing", ownedOther, all},
                          Case{"an owned window with children shows", ownedWithChildren, hole},
                          Case{"the masked windows inside an owned one stay covered",
                               ownedWithMaskedInner, hole + 20 * 10 + 10 * 10},
                          Case{"an owned masked tooltip covers", ownedTooltip, all},
                          Case{"an unmapped one changes nothing", hidden, all}}) {
        SCOPED_TRACE(c.what);
        StackedWindow masked = W(100, 100, 200, 100);
        masked.masked = true;
        // The anchor's rectangle does not touch maskedRect, so it cannot affect the count.
        const std::vector<StackedWindow> stack = {W(0, 0, 50, 50), masked, c.above};
        // The anchor (index 0) lies below both.
        EXPECT_EQ(Inside(CoveredArea(stack, 0, {maskedRect}), maskedRect), c.covered);
    }
}

TEST(CoveredArea, NothingWhileTheAnchorIsNotViewable) {
    StackedWindow anchor = W(0, 0, 50, 50);
    anchor.viewable = false;
    EXPECT_TRUE(CoveredArea({anchor}, 0, {{100, 100, 200, 100}}).Empty());
    // An anchor index beyond the end of the stack, here 3 in an empty one, must also give an empty
    // region.
    EXPECT_TRUE(CoveredArea({}, 3, {{100, 100, 200, 100}}).Empty());
}

}  // namespace
}  // namespace rchost
