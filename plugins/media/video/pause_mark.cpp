/*
 * Draws the paused sign straight into the caller's raw picture. DrawPauseMark checks the buffer
 * first, then takes the mark's corner from PauseMarkLeft and PauseMarkTop, whose negative results
 * mean that the mark does not fit.
 */
#include "plugins/media/video/pause_mark.h"

#include <cstddef>
#include <cstring>

namespace video {

// At width 176 this gives 176 - 3 - 14 - 3 = 156: the bars cover columns 156 to 162 and 166 to
// 172, leaving 173 to 175 free.
int PauseMarkLeft(int width) {
    return width - kPauseMargin - 2 * kPauseBarWidth - kPauseBarGap;
}

int PauseMarkTop(int height) { return height - kPauseMargin - kPauseBarHeight; }

void DrawPauseMark(std::span<std::uint8_t> picture, int width, int height) {
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    if (width <= 0 || height <= 0 || picture.size() < stride * height) return;
    const int left = PauseMarkLeft(width);
    const int top = PauseMarkTop(height);
    if (left < 0 || top < 0) return;
    for (int bar = 0; bar < 2; ++bar) {
        const int barLeft = left + bar * (kPauseBarWidth + kPauseBarGap);
        for (int y = 0; y < kPauseBarHeight; ++y) {
            std::uint8_t* row = picture.data() + stride * (top + y) + barLeft * 3;
            for (int x = 0; x < kPauseBarWidth; ++x) {
                const bool rim = y < kPauseRim || y >= kPauseBarHeight - kPauseRim ||
                                 x < kPauseRim || x >= kPauseBarWidth - kPauseRim;
                std::memset(row + x * 3, rim ? 255 : 0, 3);
            }
        }
    }
}

}  // namespace video
