/*
 * Computes the exported picture's geometry. LayOut joins screen, video area and chat band into one
 * canvas, with Wr fixing the widths; VideoGrid and TileCellOf divide the video area into tiles.
 */
#include "plugins/media/recexport/export_layout.h"

#include <algorithm>

namespace recexport {

int Wr(int width) {
    if (width <= 0) return 0;
    // Only widths of the form 4n + 3 grow: 3 pixels need 9 bytes, padded to 12, which hold 4.
    const std::int64_t row = (static_cast<std::int64_t>(width) * 24 + 31) / 32 * 4;
    return static_cast<int>(row / 3);
}

Grid VideoGrid(int users) {
    if (users <= 0) return {0, 0};
    if (users == 1) return {1, 1};
    if (users == 2) return {1, 2};
    if (users <= 4) return {2, 2};
    if (users <= 6) return {3, 2};
    if (users <= 9) return {3, 3};
    if (users <= 12) return {4, 3};
    return {4, 4};
}

TileCell TileCellOf(int tile) {
    // Tiles follow the order in which VideoGrid grows, so adding users moves no earlier tile: 5
    // and 6 open column 2, 7 to 9 row 2.
    static constexpr int kX[kMaxVideoTiles] = {0, 0, 1, 1, 2, 2, 0, 1, 2, 3, 3, 3, 0, 1, 2, 3};
    static constexpr int kY[kMaxVideoTiles] = {0, 1, 0, 1, 0, 1, 2, 2, 2, 0, 1, 2, 3, 3, 3, 3};
    if (tile < 1 || tile > kMaxVideoTiles) return {};
    return {kX[tile - 1], kY[tile - 1]};
}

CanvasLayout LayOut(const LayoutInput& in) {
    CanvasLayout out;
    int w = 0;
    int h = 0;
    if (in.screen) {
        w = Wr(in.screenWidth);
        h = in.screenHeight;
    }
    if (in.video) {
        if (in.overlap) {
            if (w < in.videoWidth) w = Wr(in.videoWidth);
        } else {
            w = Wr(w + in.videoWidth);
        }
        h = std::max(h, in.videoHeight);
        out.videoX = w - in.videoWidth;
    }
    // Comes after videoX is set, so the padding falls right of the video: 993 becomes 996, videoX
    // stays.
    if ((in.screen || in.video) && in.roundToFour) w = (w + 3) / 4 * 4;
    if (in.chat) {
        if (in.screen || in.video) {
            out.bandWidth = w;
            out.bandHeight = kChatBandHeight;
            h += kChatBandHeight;
        } else {
            w = kChatOnlyWidth;
            h = kChatOnlyHeight;
            out.bandWidth = w;
            out.bandHeight = h;
        }
    }
    // A canvas beyond the bound is no canvas.
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 3 > kMaxCanvasBytes) {
        // All zeros, so a caller's size test catches this too: 10000 x 9000 needs 270,000,000
        // bytes, above 268,435,456.
        return CanvasLayout{};
    }
    out.width = w;
    out.height = h;
    return out;
}

}  // namespace recexport
