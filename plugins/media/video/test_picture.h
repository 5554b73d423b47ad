// The picture of the test camera: a red band over the top 16 rows, a gradient that moves with
// the frame number, and the frame number itself in eight black or white 16 x 16 blocks at the
// bottom left (most significant bit first), so that a receiver can tell which frame it shows
// and that it is upright. The blocks survive H.263 coding at every quality.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace video {

inline constexpr int kRedBandRows = 16;
inline constexpr int kNumberBlockSize = 16;
inline constexpr int kNumberBlocks = 8;

// Fills a 24-bit picture (blue-green-red, rows top-down, width x 3 bytes a row) of at least
// 128 x 32 pixels.
void DrawTestPicture(std::span<std::uint8_t> picture, int width, int height, int frameNumber);

// The frame number read from the blocks of a picture as above (within a placed area when
// left/top are given); nothing when a block is neither clearly black nor clearly white.
std::optional<int> ReadTestPictureNumber(std::span<const std::uint8_t> picture, int width,
                                         int height, int left = 0, int top = 0,
                                         int areaHeight = -1);

// True when the band's rows (from row `top` on) are clearly red.
bool HasRedBand(std::span<const std::uint8_t> picture, int width, int height, int left = 0,
                int top = 0, int areaWidth = -1);

// Peak signal-to-noise ratio in dB between two pictures of equal size (all three colours).
double PicturePsnrDb(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace video
