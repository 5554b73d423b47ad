/*
 * Works out how many equal tiles a client area holds and where each one goes. LayOut asks
 * ComputeGrid for rows, columns and tile size, falls back on the previous grid when there is no
 * answer, and passes each cell to Place, which also widens the needed size. Nothing is kept
 * between calls: the earlier grid comes in as an argument.
 */
#include "plugins/media/videoconf/video_grid.h"

#include <algorithm>
#include <cmath>

namespace videoconf {

namespace {

// Picture height over width; its inverse, 1.22, turns a height back into a width.
constexpr double kTileShape = 0.819672131147541;
constexpr double kShortShape = 0.8197;
constexpr double kWidthPerHeight = 1.22;

// The bar is taken off before the shape is applied, and both conversions truncate, so a round trip
// can lose a pixel: width 176 gives height 164, and height 164 gives width 175.
int WidthOfHeight(int height) { return static_cast<int>((height - kTileBar) * kWidthPerHeight); }
int HeightOfWidth(int width) { return static_cast<int>(width * kShortShape + kTileBar); }

void Place(Layout& out, const LayoutInput& input, int column, int row, int width, int height,
           Rect& rect) {
    rect = {(width + kTileGap) * column + kTileGap, (height + kTileGap) * row + kTileGap, width,
            height};
    // Grows to the far edge of the furthest tile plus a gap: two columns of 176 need 2 * 179 + 3 =
    // 361.
    out.neededWidth = std::max(out.neededWidth, (column + 1) * (width + kTileGap) + kTileGap);
    const int strip = input.grid.listCollapsedWithEntries ? kShowButtonStrip : 0;
    out.neededHeight = std::max(out.neededHeight, (row + 1) * (height + kTileGap) + kTileBar + strip);
}

}  // namespace

std::optional<Grid> ComputeGrid(const GridInput& input) {
    const int n = input.shown;
    int width = input.clientWidth;
    int usable = input.clientHeight - kStatusLineHeight;
    if (input.listCollapsedWithEntries) usable -= kShowButtonStrip;
    // A squeezed pane or no panel: nothing to compute (the square root would be of a negative).
    if (n < 1 || usable - kTileGap <= 0 || width - kTileGap <= 0) return std::nullopt;

    int w = 0;
    int h = 0;
    int rows = 0;
    int columns = 0;
    if (input.docked || n == 1 || input.fit || input.last.tileWidth < 1 || input.last.tileHeight < 1) {
        // First guess: each tile gets an equal share of the area. For 800 x 617 and four tiles,
        // usable is 600, h becomes 312 and w 356, which gives two columns but only one row, so the
        // loop below has to add cells.
        h = static_cast<int>(std::sqrt(static_cast<double>(usable - kTileGap) * (width - kTileGap) /
                                       n * kTileShape));
        w = WidthOfHeight(h);
    } else {
        w = input.last.tileWidth;
        h = input.last.tileHeight;
        if (input.last.rows * input.last.columns < n) {
            // A floating grid that has run out of cells is computed for an area one tile larger,
            // so the tiles stay near their old size. The result may then be larger than the client
            // area, which LayOut reports through neededWidth and neededHeight.
            if (n == 2 || input.last.rows > 1) {
                usable += h + kTileGap;
            } else {
                width += w + kTileGap;
            }
        }
    }
    if (w < 1 || h < 1) return std::nullopt;
    columns = width / w;
    rows = usable / h;
    while (rows * columns < n) {
        // Compares the tile that one more column would leave (wc, hc) with the one that one more
        // row would leave (wr, hr) and takes the wider. In the 800 x 617 example wc is 262 and wr
        // is 335, so a second row is added and four cells are reached.
        const int wc = (width - kTileGap * columns - 6) / (columns + 1);
        const int hc = HeightOfWidth(wc);
        const int hr = (usable - kTileGap * rows - 6) / (rows + 1);
        const int wr = WidthOfHeight(hr);
        if (wc < 1 || hc < 1 || wr < 1 || hr < 1) break;
        if (wc <= wr) {
            ++rows;
            w = wr;
            h = hr;
        } else {
            ++columns;
            w = wc;
            h = hc;
        }
    }
    if (columns < 1 || rows < 1) return std::nullopt;
    // The cell count is now fixed, so the tile is stretched to the full width and cut back to the
    // height if the rows do not fit. In the example 395 x 343 is too high for two rows, and 335 x
    // 295 is the result.
    w = (width - kTileGap * columns - kTileGap) / columns;
    h = HeightOfWidth(w);
    if ((h + kTileGap) * rows > usable - kTileGap) {
        h = (usable - kTileGap * rows - kTileGap) / rows;
        w = WidthOfHeight(h);
    }
    if (w < 1 || h < 1) return std::nullopt;
    return Grid{rows, columns, w, h};
}

Rect StatusPictureRect(int width, int height) {
    int w = width - 6;
    int h = HeightOfWidth(w);
    if (h + kTileGap > height - kTileGap) {
        h = height - 6;
        // 26 is the margin of 6 plus the 20-pixel bar, so this is the same width that
        // WidthOfHeight(h) gives.
        w = static_cast<int>((height - 26) * kWidthPerHeight);
    }
    return {kTileGap, kTileGap, std::max(w, 0), std::max(h, 0)};
}

Layout LayOut(const LayoutInput& input, const Grid& previous) {
    Layout out;
    out.grid = previous;
    const int width = input.grid.clientWidth;
    const int height = input.grid.clientHeight;
    const int shown = input.panels + (input.listShown ? 1 : 0);
    int lastBottom = -1;
    if (shown == 0) {
        if (input.statusPicture) {
            Rect rect = StatusPictureRect(width, height);
            // The sizes go in by value, so Place can write its answer into the same rect.
            Place(out, input, 0, 0, rect.width, rect.height, rect);
            out.statusPicture = rect;
        }
    } else {
        GridInput grid = input.grid;
        grid.shown = shown;
        grid.last = previous;
        // Even with keepGrid set, a previous grid with too few cells for the shown panels is
        // computed anew.
        if (!input.keepGrid || previous.rows * previous.columns < shown) {
            if (auto computed = ComputeGrid(grid)) out.grid = *computed;
        }
        const Grid& g = out.grid;
        if (g.columns >= 1 && g.rows >= 1) {
            for (int i = 0; i < shown; ++i) {
                Rect rect;
                Place(out, input, i % g.columns, i / g.columns, g.tileWidth, g.tileHeight, rect);
                if (i < input.panels) {
                    out.tiles.push_back(rect);
                } else {
                    out.listTile = rect;
                }
                lastBottom = rect.y + rect.height;
            }
        }
    }
    if (input.grid.listCollapsedWithEntries) {
        const int top = lastBottom < 0 ? kShowButtonTopWithoutPanels : lastBottom + kTileGap;
        out.showButton = Rect{kShowButtonLeft, top, 0, 0};
    }
    out.statusLine = {kTileGap, height - kStatusLineHeight, width - 6, kStatusLineHeight};
    return out;
}

}  // namespace videoconf
