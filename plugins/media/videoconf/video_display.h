// CVideoDisplay: the kept picture of one panel, with its lock. Read threads and the capture
// draw into it; the panel's view paints it. The picture is the raw picture of the current
// size mode, cleared to black when it is made or resized.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace videoconf {

class CVideoDisplay {
  public:
    CVideoDisplay(int width, int height) { Resize(width, height); }
    CVideoDisplay(const CVideoDisplay&) = delete;
    CVideoDisplay& operator=(const CVideoDisplay&) = delete;

    // Copies a frame into the kept picture (at most the picture's size), then asks for a
    // repaint.
    void DrawFrame(std::span<const std::uint8_t> bits);
    // A new kept picture of the size, cleared to black; asks for a repaint.
    void Resize(int width, int height);

    // What asks the view for a repaint: called under the lock, so it must only queue (the view
    // clears it, under the same lock, before it goes).
    void SetRepaint(std::function<void()> repaint);

    // Calls `use` (width, height, rows top-down, 3 bytes a pixel) under the lock.
    template <typename Use>
    void WithPicture(Use&& use) const {
        std::lock_guard guard(lock_);
        use(width_, height_, std::span<const std::uint8_t>(picture_));
    }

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
    std::function<void()> repaint_;
};

}  // namespace videoconf
