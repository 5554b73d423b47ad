// The panel's pane arithmetic and the frame's panel shares, as tables of cases.
#include "plugins/filexfer/manager/pane_stack.h"

#include <gtest/gtest.h>

namespace ftx::panes {
namespace {

using Spans = std::vector<Span>;

// A span is a top and a height, with a 7-pixel bar between neighbours. A new pane needs its wanted
// height plus 7, taken from the lowest pane first, and no pane is shrunk below 28. In the first
// case the last pane gives 57: 200 becomes 143 and the stack still ends at 307. In the second it
// can give only 32, so the pane above gives the other 55. In the fourth only 22 can be given,
// which leaves 22 - 7 = 15 for the new pane.
TEST(PaneStack, AddingAPaneMakesRoomFromTheBottomUp) {
    struct Case {
        const char* what;
        Spans panes;
        int wanted;
        Spans expected;
    } cases[] = {
        {"the last pane gives what is needed", {{0, 100}, {107, 200}}, 50,
         {{0, 50}, {57, 100}, {164, 143}}},
        {"then the one above it", {{0, 100}, {107, 60}}, 80,
         {{0, 80}, {87, 45}, {139, 28}}},
        {"every pane at 28: the new pane gets only what is left (nothing)",
         {{0, 28}, {35, 28}}, 100, {{0, 0}, {7, 28}, {42, 28}}},
        {"some room: the shortfall comes off the new pane", {{0, 28}, {35, 50}}, 100,
         {{0, 15}, {22, 28}, {57, 28}}},
        {"a pane below 28 gives nothing and is not grown", {{0, 20}, {27, 40}}, 10,
         {{0, 5}, {12, 20}, {39, 28}}},
    };
    for (const auto& c : cases) EXPECT_EQ(AddOnTop(c.panes, 0, c.wanted), c.expected) << c.what;
}

// The bars come off before the height is shared: 407 - 7 = 400, split 1:3 into 100 and 300.
// Flooring 100 / 3 loses a pixel, which goes to the last pane so that the stack ends exactly at
// the bottom.
TEST(PaneStack, RepositioningKeepsTheRatiosAndLaysOutEvenlyWithoutHeights) {
    struct Case {
        const char* what;
        std::vector<int> heights;
        int top, bottom;
        Spans expected;
    } cases[] = {
        {"ratio 1:3 over a taller panel", {50, 150}, 0, 407, {{0, 100}, {107, 300}}},
        {"ratios floored, the last takes the rest", {1, 1, 1}, 10, 124, {{10, 33}, {50, 33}, {90, 34}}},
        {"one pane fills", {5}, 20, 220, {{20, 200}}},
        {"total 0: even", {0, 0}, 0, 207, {{0, 100}, {107, 100}}},
        {"no panes", {}, 0, 100, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Reposition(c.heights, c.top, c.bottom), c.expected) << c.what;
    // The third argument is a height, not a bottom: 300 less two bars is 286, so 95 for each pane,
    // and the odd pixel stays unused.
    EXPECT_EQ(LayoutEvenly(3, 4, 300), (Spans{{4, 95}, {106, 95}, {208, 95}}));
    EXPECT_TRUE(LayoutEvenly(2, 0, 0).empty());
}

// Bar k lies directly above pane k, counted from 0, and a move leaves the stack's end at 421. With
// bar 1 at 300, panes 1 and 2 shrink to 7 and pane 3 keeps 421 - 335 = 86.
TEST(PaneStack, SplittersAreLimitedAndSqueezeToStrips) {
    EXPECT_EQ(SplitterRange(3, 20, 520).low, 62);
    EXPECT_EQ(SplitterRange(3, 20, 520).high, 478);
    const Spans four{{0, 100}, {107, 100}, {214, 100}, {321, 100}};
    struct Case {
        const char* what;
        int k, barTop;
        Spans expected;
    } cases[] = {
        {"not moved", 1, 100, four},
        {"down a little: the pane below shrinks", 1, 150, {{0, 150}, {157, 50}, {214, 100}, {321, 100}}},
        {"far down: the panes below become 7-pixel strips until one has room", 1, 300,
         {{0, 300}, {307, 7}, {321, 7}, {335, 86}}},
        {"up a little: the pane above shrinks", 2, 180, {{0, 100}, {107, 73}, {187, 127}, {321, 100}}},
        {"far up: the panes above become strips", 3, 60, {{0, 32}, {39, 7}, {53, 7}, {67, 354}}},
    };
    for (const auto& c : cases) EXPECT_EQ(MoveSplitter(four, c.k, c.barTop), c.expected) << c.what;
}

// The bar goes with its pane, so the neighbour grows by 107. An index past the end returns the
// panes unchanged and clears the flag.
TEST(PaneStack, RemovingAPaneGivesItsSpaceToANeighbour) {
    const Spans three{{0, 100}, {107, 100}, {214, 100}};
    bool ok = false;
    EXPECT_EQ(Remove(three, 0, &ok), (Spans{{0, 207}, {214, 100}}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Remove(three, 2, &ok), (Spans{{0, 100}, {107, 207}})) << "the one above extends to the bottom";
    EXPECT_EQ(Remove(three, 3, &ok), three);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Remove(Spans{{0, 50}}, 0).empty());
}

TEST(PaneStack, TheStretchEdgeKeepsItsDistances) {
    // frame 0..1000; a left panel 0..385; a right panel 615..1000.
    struct Case {
        int x;
        bool left;
        int expected;
    } cases[] = {
        {10, true, 28},    // 28 from the frame's left
        {15, true, 28},
        {500, true, 500},
        {995, true, 972},  // 28 from the frame's right
        {990, false, 972},
        {700, false, 700},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClampEdge(c.x, 0, 1000, c.left ? 0 : 615, c.left ? 385 : 1000, c.left), c.expected) << c.x;
    // A panel away from the frame's side: 21 from its own outer side.
    EXPECT_EQ(ClampEdge(40, 0, 1000, 30, 400, true), 51);
    // The panel's own side decides here: 960 - 21 = 939 is stricter than 1000 - 28 = 972.
    EXPECT_EQ(ClampEdge(990, 0, 1000, 600, 960, false), 939);
}

// The two shares add up to the width even when rounded: 401 * 3 / 4 = 300.75 becomes 301, which
// leaves 100. Without any widths to compare, the frame is halved.
TEST(PaneStack, TilingKeepsTheRatioOfThePanels) {
    struct Case {
        int right, left, width, expRight, expLeft;
    } cases[] = {
        {385, 385, 1000, 500, 500},
        {300, 100, 1000, 750, 250},
        {300, 100, 401, 301, 100},  // rounded
        {0, 0, 600, 300, 300},
    };
    for (const auto& c : cases) {
        const Shares s = Tile(c.right, c.left, c.width);
        EXPECT_EQ(s.right, c.expRight) << c.right << "/" << c.left;
        EXPECT_EQ(s.left, c.expLeft);
    }
}

// The widths sum to 200, so the 300 left over is split into 100 for each pane. Widths that already
// exceed the total, 600 against 500, are returned as they are.
TEST(PaneStack, StatusPanesShareWhatIsLeft) {
    EXPECT_EQ(FitStatusPanes({100, 50, 50}, 500), (std::vector<int>{200, 150, 150}));
    EXPECT_EQ(FitStatusPanes({300, 200, 100}, 500), (std::vector<int>{300, 200, 100}));
}

}  // namespace
}  // namespace ftx::panes
