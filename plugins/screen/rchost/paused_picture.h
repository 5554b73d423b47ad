// The pictures the scanner paints itself: the pattern (100 x 110 pixels, repeated from the
// screen's top-left corner) that stands for hidden areas, and the paused picture (the pattern
// with "  Screen Sharing is Paused     " centred in one line). The text is drawn by the X
// server in its built-in core font "fixed", so no toolkit is needed.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "plugins/screen/rchost/pixel_format.h"
#include "plugins/screen/rchost/tile_compare.h"
#include "plugins/screen/rchost/x_display.h"

namespace rchost {

inline constexpr int kPatternWidth = 100;
inline constexpr int kPatternHeight = 110;
inline constexpr std::string_view kPausedText = "  Screen Sharing is Paused     ";

// The pattern's colour at a point measured from the screen's top-left corner (0xRRGGBB).
std::uint32_t PatternRgb(int x, int y);

// The pattern in one pixel format, worked out once and copied into pictures row by row.
class PatternTile {
  public:
    explicit PatternTile(const SourceFormat& format);
    // Fills `area` of the picture (whose top-left pixel lies at `originX`, `originY` of the
    // screen) with the pattern; the picture has the tile's pixel format.
    void Paint(const PictureView& picture, const PixelRect& area, int originX, int originY) const;

  private:
    std::size_t pixelBytes_;
    // kPatternHeight rows of two periods each, so that a period starting anywhere in the
    // first one is a single run of bytes.
    std::vector<std::uint8_t> pixels_;
};

// Fills `area` of the picture (whose top-left pixel lies at `originX`, `originY` of the screen)
// with the pattern, in the picture's pixel format.
void PaintPattern(const PictureView& picture, const SourceFormat& format, const PixelRect& area,
                  int originX, int originY);

// Fills `area` of the picture with one colour (0xRRGGBB), in the picture's pixel format.
void PaintSolid(const PictureView& picture, const SourceFormat& format, const PixelRect& area,
                std::uint32_t rgb);

// The pattern over the whole picture with the paused text in its centre.
void PaintPausedPicture(const XDisplay& display, const PictureView& picture,
                        const SourceFormat& format);

}  // namespace rchost
