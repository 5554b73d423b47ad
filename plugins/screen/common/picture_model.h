// A viewer's picture of the shared area, without any window: applies RC_FORMAT, RC_PALETTE
// and RC_RECTS as they arrive and keeps the pixels in the host's wire format. The viewer
// paints it, the recording export reads it, and tests compare it with the host's screen.
//
// Everything it applies is checked: a format whose picture would be empty or too large is
// refused (the model then has no picture), rectangles before any format are dropped, and a
// rectangle that does not lie within the picture ends its message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "plugins/screen/common/rc_messages.h"

namespace rc {

// The largest picture a format may ask for, in bytes.
inline constexpr std::uint64_t kMaxPictureBytes = 256ull << 20;

// Bytes per pixel of a wire depth (8, 16, 24); 0 for any other.
int BytesPerPixel(std::int32_t bitsPerPixel);

class PictureModel {
  public:
    // Applies one message of the viewer channel. Answers true when the message was one of the
    // picture's (format, palette or rectangles) and changed something.
    bool Apply(std::span<const std::uint8_t> message);

    bool HasPicture() const { return format_.has_value(); }
    const std::optional<ScreenFormat>& Format() const { return format_; }
    const Palette& CurrentPalette() const { return palette_; }
    int PixelBytes() const { return bytesPerPixel_; }
    // Rows top first, each width x bytes per pixel bytes.
    std::span<const std::uint8_t> Pixels() const { return pixels_; }
    std::span<const std::uint8_t> Row(int y) const;

    // The colour of a pixel as 0xRRGGBB: through the palette at 8 bits, the format's masks
    // (each channel scaled to 8 bits) at 16, the bytes at 24. 0 outside the picture.
    std::uint32_t Rgb(int x, int y) const;

    // The rectangles that the last RC_RECTS message painted, in order.
    const std::vector<RectHeader>& LastRects() const { return lastRects_; }
    // Counters since construction.
    std::size_t RectMessages() const { return rectMessages_; }
    std::size_t Formats() const { return formats_; }
    std::size_t Palettes() const { return palettes_; }

  private:
    bool ApplyFormat(std::span<const std::uint8_t> message);
    bool ApplyRects(std::span<const std::uint8_t> message);

    std::optional<ScreenFormat> format_;
    int bytesPerPixel_ = 0;
    std::vector<std::uint8_t> pixels_;
    Palette palette_{};
    std::vector<RectHeader> lastRects_;
    std::size_t rectMessages_ = 0;
    std::size_t formats_ = 0;
    std::size_t palettes_ = 0;
};

}  // namespace rc
