// CVideoDisplay: the kept picture of one panel, with its lock. Read threads and the capture
// draw into it; the panel's view paints it. The picture is the raw picture of the current
// size mode, cleared to black when it is made or resized.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace videoconf {

class CVideoDisplay {
  public:
    CVideoDisplay(int width, int height) { Resize(width, height); }

    // Copies a frame into the kept picture (at most the picture's size).
    void DrawFrame(std::span<const std::uint8_t> bits);
    void Resize(int width, int height);

    int Width() const;
    int Height() const;
    std::uint64_t FramesDrawn() const;
    // Copies the kept picture; false when the buffer is too small.
    bool CopyPicture(std::span<std::uint8_t> out) const;

  private:
    mutable std::mutex lock_;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> picture_;
    std::uint64_t framesDrawn_ = 0;
};

}  // namespace videoconf
