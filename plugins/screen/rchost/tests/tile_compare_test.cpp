// Tile comparison on pictures in memory: which tiles count as changed, what is copied into the
// previous picture, and how the changed tiles merge.
#include "plugins/screen/rchost/tile_compare.h"

#include <gtest/gtest.h>

#include <vector>

namespace rchost {
namespace {

struct Pictures {
    Pictures(int w, int h, int bpp)
        : stride((static_cast<std::size_t>(w) * bpp + 3) / 4 * 4),
          current(stride * h, 0),
          previous(stride * h, 0),
          cur{current.data(), stride, bpp, w, h},
          prev{previous.data(), stride, bpp, w, h} {}
    void Touch(int x, int y) { current[stride * y + static_cast<std::size_t>(x) * cur.pixelBytes] ^= 1; }
    std::size_t stride;
    std::vector<std::uint8_t> current, previous;
    PictureView cur, prev;
};

TEST(TileCompare, ChangedTilesMergeAsARegionAndArePickedUpOnce) {
    struct Case {
        const char* name;
        int width, height, bpp;
        std::vector<std::pair<int, int>> touched;
        std::vector<PixelRect> expected;
    };
    for (const Case& c : {
             Case{"nothing", 100, 70, 3, {}, {}},
             Case{"edge tile", 100, 70, 3, {{99, 69}}, {{96, 64, 4, 6}}},
             Case{"side by side", 100, 70, 2, {{1, 1}, {40, 31}}, {{0, 0, 64, 32}}},
             Case{"a column", 100, 70, 3, {{33, 0}, {33, 40}}, {{32, 0, 32, 64}}},
             // An L: the top band has two tiles, the next one; they stay apart.
             Case{"an L", 100, 70, 1, {{0, 0}, {32, 0}, {0, 32}},
                  {{0, 0, 64, 32}, {0, 32, 32, 32}}},
             Case{"two spans in two equal bands", 200, 64, 3, {{0, 0}, {100, 0}, {0, 40}, {100, 40}},
                  {{0, 0, 32, 64}, {96, 0, 32, 64}}},
         }) {
        Pictures p(c.width, c.height, c.bpp);
        for (auto [x, y] : c.touched) p.Touch(x, y);
        EXPECT_EQ(MergeTiles(CompareTiles(p.cur, p.prev)), c.expected) << c.name;
        // The previous picture now holds the change: a second compare finds nothing.
        EXPECT_TRUE(CompareTiles(p.cur, p.prev).empty()) << c.name;
        EXPECT_EQ(p.current, p.previous) << c.name;
    }
}

}  // namespace
}  // namespace rchost
