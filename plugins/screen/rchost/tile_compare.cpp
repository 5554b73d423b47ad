#include "plugins/screen/rchost/tile_compare.h"

#include <algorithm>
#include <cstring>

namespace rchost {

std::vector<PixelRect> CompareTiles(const PictureView& current, const PictureView& previous) {
    std::vector<PixelRect> changed;
    const int columns = (current.width + kTileSize - 1) / kTileSize;
    std::vector<int> firstDiff(static_cast<std::size_t>(columns));
    for (int top = 0; top < current.height; top += kTileSize) {
        const int bottom = std::min(top + kTileSize, current.height);
        std::fill(firstDiff.begin(), firstDiff.end(), -1);
        int open = columns;  // tiles of the band still without a difference
        for (int y = top; y < bottom && open > 0; ++y) {
            const std::uint8_t* cur = current.bits + static_cast<std::size_t>(y) * current.stride;
            const std::uint8_t* prev =
                previous.bits + static_cast<std::size_t>(y) * previous.stride;
            for (int c = 0; c < columns; ++c) {
                if (firstDiff[c] >= 0) continue;
                const int left = c * kTileSize;
                const int width = std::min(kTileSize, current.width - left);
                const std::size_t at = static_cast<std::size_t>(left) * current.pixelBytes;
                if (std::memcmp(cur + at, prev + at,
                                static_cast<std::size_t>(width) * current.pixelBytes) != 0) {
                    firstDiff[c] = y;
                    --open;
                }
            }
        }
        for (int c = 0; c < columns; ++c) {
            if (firstDiff[c] < 0) continue;
            const int left = c * kTileSize;
            const int width = std::min(kTileSize, current.width - left);
            CopyArea(current, previous,
                     PixelRect{left, firstDiff[c], width, bottom - firstDiff[c]});
            changed.push_back(PixelRect{left, top, width, bottom - top});
        }
    }
    return changed;
}

std::vector<PixelRect> MergeTiles(const std::vector<PixelRect>& tiles) {
    // Spans of each band, tiles side by side joined.
    std::vector<PixelRect> bands;
    for (const PixelRect& t : tiles) {
        if (!bands.empty() && bands.back().y == t.y && bands.back().height == t.height &&
            bands.back().x + bands.back().width == t.x) {
            bands.back().width += t.width;
        } else {
            bands.push_back(t);
        }
    }
    // A band whose spans equal those of the band right above it extends that band's
    // rectangles downwards, as a region coalesces its bands.
    std::vector<PixelRect> out;
    std::size_t prevStart = 0, prevEnd = 0;  // the last band's rectangles in `out`
    std::size_t i = 0;
    while (i < bands.size()) {
        std::size_t j = i;
        while (j < bands.size() && bands[j].y == bands[i].y) ++j;
        bool same = (j - i) == (prevEnd - prevStart) && prevEnd > prevStart &&
                    out[prevStart].y + out[prevStart].height == bands[i].y;
        for (std::size_t k = 0; same && k < j - i; ++k)
            same = out[prevStart + k].x == bands[i + k].x &&
                   out[prevStart + k].width == bands[i + k].width;
        if (same) {
            for (std::size_t k = 0; k < j - i; ++k) out[prevStart + k].height += bands[i].height;
        } else {
            prevStart = out.size();
            out.insert(out.end(), bands.begin() + static_cast<std::ptrdiff_t>(i),
                       bands.begin() + static_cast<std::ptrdiff_t>(j));
            prevEnd = out.size();
        }
        i = j;
    }
    return out;
}

void CopyArea(const PictureView& current, const PictureView& previous, const PixelRect& area) {
    const std::size_t bytes = static_cast<std::size_t>(area.width) * current.pixelBytes;
    const std::size_t at = static_cast<std::size_t>(area.x) * current.pixelBytes;
    for (int y = area.y; y < area.y + area.height; ++y)
        std::memcpy(previous.bits + static_cast<std::size_t>(y) * previous.stride + at,
                    current.bits + static_cast<std::size_t>(y) * current.stride + at, bytes);
}

}  // namespace rchost
