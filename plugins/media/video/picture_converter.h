// Conversion between a camera's pixel format and the raw picture (24 bits, blue-green-red,
// rows top-down) with libswscale, BT.601 both ways. One object per format and size: the
// context is made once and reused for every frame.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "plugins/media/video/frame_adapter.h"

struct SwsContext;

namespace video {

class PictureConverter {
  public:
    enum class Direction { kToRaw, kFromRaw };
    PictureConverter(PixelFormat format, int width, int height, Direction direction);
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    bool IsReady() const { return context_ != nullptr; }
    PixelFormat Format() const { return format_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Converts one frame; false when a buffer is smaller than its frame.
    bool Convert(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination);

  private:
    PixelFormat format_;
    int width_;
    int height_;
    Direction direction_;
    SwsContext* context_ = nullptr;
};

}  // namespace video
