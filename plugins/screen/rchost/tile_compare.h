// Change detection between two pictures of the shared area: tiles of 32 x 32 pixels compared
// byte by byte, the changed ones copied into the previous picture, and the changed tiles
// merged into the rectangles a region of them would hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rchost {

inline constexpr int kTileSize = 32;

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

// One picture in memory: rows top first, `stride` bytes apart, `pixelBytes` per pixel.
struct PictureView {
    std::uint8_t* bits = nullptr;
    std::size_t stride = 0;
    int pixelBytes = 0;
    int width = 0;
    int height = 0;
};

// Compares `current` with `previous` (same size and layout) tile by tile. Rows are walked in
// order within each band of 32 rows, so both pictures are read front to back. A tile with a
// difference gets the rows from its first differing one to the band's end copied into
// `previous`. Answers the changed tiles, band by band, left to right.
std::vector<PixelRect> CompareTiles(const PictureView& current, const PictureView& previous);

// The rectangles of the region made of `tiles` (as CompareTiles answers them): tiles side by
// side in a band join, and bands of equal spans that touch join into one taller rectangle.
// Non-overlapping, top to bottom, left to right.
std::vector<PixelRect> MergeTiles(const std::vector<PixelRect>& tiles);

// Copies `area` of current into previous (a full frame).
void CopyArea(const PictureView& current, const PictureView& previous, const PixelRect& area);

}  // namespace rchost
