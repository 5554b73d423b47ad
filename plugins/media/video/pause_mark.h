// The pause mark drawn into the local picture while the local video is paused: two bars in
// the bottom-right corner, each 7 pixels wide and 15 rows high, 3 pixels apart, the right one
// ending 3 pixels from the right edge, their bottom row 3 rows above the bottom edge; a white
// rim of 2 pixels around a black inside of 3 x 11.
#pragma once

#include <cstdint>
#include <span>

namespace video {

inline constexpr int kPauseBarWidth = 7;
inline constexpr int kPauseBarHeight = 15;
inline constexpr int kPauseBarGap = 3;
inline constexpr int kPauseMargin = 3;
inline constexpr int kPauseRim = 2;

// Left column of the left bar and top row of both bars, for a picture of that size.
int PauseMarkLeft(int width);
int PauseMarkTop(int height);

// Draws the mark into a raw picture (24 bits, rows top-down, width x 3 bytes a row). A
// picture too small for the mark or its buffer is left alone.
void DrawPauseMark(std::span<std::uint8_t> picture, int width, int height);

}  // namespace video
