/*
 * Holds one picture buffer that drawing threads fill and a view reads. Each method takes the same
 * mutex, so no call sees a resize or a frame half done. Drawing and resizing finish by calling the
 * repaint hook while the lock is still held.
 */
#include "plugins/media/videoconf/video_display.h"

#include <algorithm>
#include <cstring>

namespace videoconf {

void CVideoDisplay::DrawFrame(std::span<const std::uint8_t> bits) {
    std::lock_guard guard(lock_);
    // The shorter length wins, so a frame larger than the picture is cut off and a shorter one
    // leaves the older bytes after it.
    std::memcpy(picture_.data(), bits.data(), std::min(bits.size(), picture_.size()));
    ++framesDrawn_;
    if (repaint_) repaint_();
}

void CVideoDisplay::SetRepaint(std::function<void()> repaint) {
    std::lock_guard guard(lock_);
    repaint_ = std::move(repaint);
}

void CVideoDisplay::Resize(int width, int height) {
    std::lock_guard guard(lock_);
    width_ = width;
    height_ = height;
    // The cast comes first so that the product is formed in size_t; 176 x 144 gives 76032 bytes.
    picture_.assign(static_cast<std::size_t>(width) * height * 3, 0);
    if (repaint_) repaint_();
}

int CVideoDisplay::Width() const {
    std::lock_guard guard(lock_);
    return width_;
}

int CVideoDisplay::Height() const {
    std::lock_guard guard(lock_);
    return height_;
}

std::uint64_t CVideoDisplay::FramesDrawn() const {
    std::lock_guard guard(lock_);
    return framesDrawn_;
}

bool CVideoDisplay::CopyPicture(std::span<std::uint8_t> out) const {
    std::lock_guard guard(lock_);
    if (out.size() < picture_.size()) return false;
    std::memcpy(out.data(), picture_.data(), picture_.size());
    return true;
}

}  // namespace videoconf
