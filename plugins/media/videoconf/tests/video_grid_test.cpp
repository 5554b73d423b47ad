// The video dialog's grid and layout as pure functions: one table of grids, then the places
// that the layout gives the tiles, the show button and the status line.
#include <gtest/gtest.h>

#include "plugins/media/videoconf/video_grid.h"

namespace {

using videoconf::ComputeGrid;
using videoconf::Grid;
using videoconf::GridInput;
using videoconf::LayOut;
using videoconf::LayoutInput;
using videoconf::Rect;

struct GridCase {
    const char* what;
    int width;
    int height;
    int shown;
    bool collapsedWithEntries;
    std::optional<Grid> wanted;
};

TEST(VideoGrid, TableOfClientAreasAndPanelCounts) {
    const GridCase cases[] = {
        {"one panel in 400 x 400", 400, 400, 1, false, Grid{1, 1, 394, 342}},
        // Wide: the extra column gives the wider tile.
        {"two side by side", 800, 400, 2, false, Grid{1, 2, 395, 343}},
        // Tall: one above the other.
        {"two one above the other", 300, 700, 2, false, Grid{2, 1, 294, 260}},
        {"1 in 800 x 600", 800, 600, 1, false, Grid{1, 1, 679, 577}},
        {"2 in 800 x 600", 800, 600, 2, false, Grid{1, 2, 395, 343}},
        {"3 in 800 x 600", 800, 600, 3, false, Grid{2, 2, 325, 287}},
        {"4 in 800 x 600", 800, 600, 4, false, Grid{2, 2, 325, 287}},
        {"5 in 800 x 600", 800, 600, 5, false, Grid{2, 3, 262, 234}},
        {"6 in 800 x 600", 800, 600, 6, false, Grid{2, 3, 262, 234}},
        {"7 in 800 x 600", 800, 600, 7, false, Grid{3, 3, 207, 190}},
        {"8 in 800 x 600", 800, 600, 8, false, Grid{3, 3, 207, 190}},
        {"9 in 800 x 600", 800, 600, 9, false, Grid{3, 3, 207, 190}},
        // The collapsed list's show button takes 20 pixels of height.
        {"one panel, list collapsed", 363 + 37, 400, 1, true, Grid{1, 1, 394, 342}},
        // Nothing to compute: the caller keeps its grid.
        {"no panel", 400, 400, 0, false, std::nullopt},
        {"2 pixels wide", 2, 400, 1, false, std::nullopt},
        {"3 pixels wide", 3, 400, 1, false, std::nullopt},
        {"no usable height", 400, 20, 1, false, std::nullopt},
        {"negative height", 400, -5, 1, false, std::nullopt},
    };
    for (const GridCase& c : cases) {
        GridInput input;
        input.clientWidth = c.width;
        input.clientHeight = c.height;
        input.shown = c.shown;
        input.listCollapsedWithEntries = c.collapsedWithEntries;
        const auto grid = ComputeGrid(input);
        ASSERT_EQ(grid.has_value(), c.wanted.has_value()) << c.what;
        if (!grid) continue;
        EXPECT_EQ(grid->rows, c.wanted->rows) << c.what;
        EXPECT_EQ(grid->columns, c.wanted->columns) << c.what;
        EXPECT_EQ(grid->tileWidth, c.wanted->tileWidth) << c.what;
        EXPECT_EQ(grid->tileHeight, c.wanted->tileHeight) << c.what;
        // Every tile fits the client area, 3 pixels apart and from the edges.
        EXPECT_LE(grid->columns * (grid->tileWidth + 3) + 3, c.width) << c.what;
        EXPECT_LE(grid->rows * (grid->tileHeight + 3) + 3, c.height - 17) << c.what;
        EXPECT_GE(grid->rows * grid->columns, c.shown) << c.what;
    }
}

TEST(VideoGrid, LayoutPlacesTilesShowButtonAndStatusLine) {
    LayoutInput input;
    input.grid.clientWidth = 800;
    input.grid.clientHeight = 600;
    input.panels = 3;
    const auto layout = LayOut(input, {});
    ASSERT_EQ(layout.tiles.size(), 3u);
    EXPECT_EQ(layout.tiles[0], (Rect{3, 3, 325, 287}));
    EXPECT_EQ(layout.tiles[1], (Rect{331, 3, 325, 287}));
    EXPECT_EQ(layout.tiles[2], (Rect{3, 293, 325, 287}));
    EXPECT_EQ(layout.neededWidth, 2 * (325 + 3) + 3);
    EXPECT_EQ(layout.neededHeight, 2 * (287 + 3) + 20);
    EXPECT_EQ(layout.statusLine, (Rect{3, 583, 794, 17}));
    EXPECT_FALSE(layout.showButton);

    // Entries hidden and the list collapsed: the button 3 pixels below the last tile, and 20
    // more pixels of height needed.
    input.grid.listCollapsedWithEntries = true;
    input.panels = 1;
    const auto collapsed = LayOut(input, {});
    ASSERT_EQ(collapsed.tiles.size(), 1u);
    ASSERT_TRUE(collapsed.showButton);
    EXPECT_EQ(collapsed.showButton->x, 10);
    EXPECT_EQ(collapsed.showButton->y, collapsed.tiles[0].y + collapsed.tiles[0].height + 3);
    EXPECT_EQ(collapsed.neededHeight, collapsed.tiles[0].height + 3 + 20 + 20);

    // No panel: the button at top + 60; the broadcast-status picture at the tile shape.
    input.panels = 0;
    input.statusPicture = true;
    const auto empty = LayOut(input, {});
    EXPECT_TRUE(empty.tiles.empty());
    ASSERT_TRUE(empty.showButton);
    EXPECT_EQ(empty.showButton->y, 60);
    ASSERT_TRUE(empty.statusPicture);
    // 794 wide would be 670 high: too high for 600, so 594 high and (600 - 26) x 1.22 wide.
    EXPECT_EQ(*empty.statusPicture, (Rect{3, 3, 700, 594}));

    // The open hidden-videos list takes the cell after the last panel.
    input.grid.listCollapsedWithEntries = false;
    input.panels = 1;
    input.listShown = true;
    const auto withList = LayOut(input, {});
    ASSERT_TRUE(withList.listTile);
    EXPECT_EQ(withList.listTile->x, withList.tiles[0].x + withList.tiles[0].width + 3);
}

TEST(VideoGrid, AreaFittedToTheGridKeepsItsTiles) {
    // Three panels in 520 x 460, then the area made the needed size: the fitted area keeps the
    // tiles and needs what it was fitted to, though a grid computed afresh for it differs.
    LayoutInput input;
    input.grid.clientWidth = 520;
    input.grid.clientHeight = 460;
    input.panels = 3;
    const auto first = LayOut(input, {});
    input.grid.clientWidth = first.neededWidth;
    input.grid.clientHeight = first.neededHeight;
    input.keepGrid = true;
    const auto fitted = LayOut(input, first.grid);
    EXPECT_EQ(fitted.grid, first.grid);
    EXPECT_EQ(fitted.tiles, first.tiles);
    EXPECT_EQ(fitted.neededWidth, first.neededWidth);
    EXPECT_EQ(fitted.neededHeight, first.neededHeight);
    EXPECT_EQ(fitted.statusLine, (Rect{3, first.neededHeight - 17, first.neededWidth - 6, 17}));
    // A grid too small for the panels is computed afresh all the same.
    input.panels = 5;
    EXPECT_GE(LayOut(input, first.grid).grid.rows * LayOut(input, first.grid).grid.columns, 5);
}

TEST(VideoGrid, SqueezedAreaKeepsThePreviousGrid) {
    LayoutInput input;
    input.grid.clientWidth = 2;
    input.grid.clientHeight = 10;
    input.panels = 2;
    const Grid previous{1, 2, 100, 102};
    const auto layout = LayOut(input, previous);
    EXPECT_EQ(layout.grid, previous);
}

}  // namespace
