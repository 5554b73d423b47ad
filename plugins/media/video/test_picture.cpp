/*
 * Draws numbered synthetic pictures and measures what is left of them after coding or placing.
 * DrawTestPicture writes the marks that ReadTestPictureNumber and HasRedBand look for, so the band
 * and block constants must stay shared by all three. PicturePsnrDb compares any two byte buffers
 * and knows nothing of the marks.
 */
#include "plugins/media/video/test_picture.h"

#include <cmath>
#include <cstddef>

namespace video {

namespace {

// The weights add up to 256, so the shift by 8 brings the result back to 0 to 255: white gives 255
// * 256 >> 8 = 255.
int Luma(const std::uint8_t* bgr) { return (29 * bgr[0] + 150 * bgr[1] + 77 * bgr[2]) >> 8; }

}  // namespace

void DrawTestPicture(std::span<std::uint8_t> picture, int width, int height, int frameNumber) {
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    if (picture.size() < stride * height) return;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.data() + stride * y;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = row + x * 3;
            if (y < kRedBandRows) {
                p[0] = 0;
                p[1] = 0;
                p[2] = 255;
                continue;
            }
            // Blue and green stay within 64 to 191 and red within 64 to 159. Each new frame shifts
            // the blue pattern 3 pixels left and the green one 2 rows up, so consecutive frames
            // differ.
            p[0] = static_cast<std::uint8_t>(64 + ((x + frameNumber * 3) % 128));
            p[1] = static_cast<std::uint8_t>(64 + ((y + frameNumber * 2) % 128));
            p[2] = static_cast<std::uint8_t>(64 + (((x + y) / 2) % 96));
        }
    }
    // The blocks are drawn last because they overwrite the gradient in the bottom 16 rows.
    const int top = height - kNumberBlockSize;
    for (int bit = 0; bit < kNumberBlocks; ++bit) {
        // Frame 5 is 00000101, so blocks 5 and 7, counted from 0 at the left, are white. Only the
        // low eight bits are drawn: frame 256 looks like frame 0.
        const bool one = (frameNumber >> (kNumberBlocks - 1 - bit)) & 1;
        const std::uint8_t value = one ? 255 : 0;
        for (int y = top; y < height; ++y) {
            std::uint8_t* row = picture.data() + stride * y;
            for (int x = bit * kNumberBlockSize; x < (bit + 1) * kNumberBlockSize; ++x) {
                row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = value;
            }
        }
    }
}

std::optional<int> ReadTestPictureNumber(std::span<const std::uint8_t> picture, int width,
                                         int height, int left, int top, int areaHeight) {
    // A negative height means that the area reaches down to the picture's bottom edge.
    if (areaHeight < 0) areaHeight = height - top;
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    if (picture.size() < stride * height) return std::nullopt;
    const int blockTop = top + areaHeight - kNumberBlockSize;
    if (blockTop < 0 || left + kNumberBlocks * kNumberBlockSize > width) return std::nullopt;
    int number = 0;
    for (int bit = 0; bit < kNumberBlocks; ++bit) {
        // The block's middle, away from edges that coding smears.
        long sum = 0;
        int count = 0;
        // Only the inner 8 x 8 of each 16 x 16 block is averaged, 64 pixels.
        for (int y = blockTop + 4; y < blockTop + 12; ++y) {
            for (int x = left + bit * kNumberBlockSize + 4; x < left + bit * kNumberBlockSize + 12;
                 ++x) {
                sum += Luma(picture.data() + stride * y + x * 3);
                ++count;
            }
        }
        const long average = sum / count;
        // An average from 96 to 160 is undecided and rejects the whole number. Otherwise the bit
        // is appended at the low end, so bits 1, 0, 1 build up 1, 2, 5.
        if (average > 160) {
            number = number * 2 + 1;
        } else if (average < 96) {
            number = number * 2;
        } else {
            return std::nullopt;
        }
    }
    return number;
}

bool HasRedBand(std::span<const std::uint8_t> picture, int width, int height, int left, int top,
                int areaWidth) {
    if (areaWidth < 0) areaWidth = width - left;
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    if (picture.size() < stride * height || top + kRedBandRows > height) return false;
    long blue = 0, green = 0, red = 0, count = 0;
    // Two pixels are left out on every side, where coding or a neighbouring area may blur the red;
    // 12 of the 16 rows count.
    for (int y = top + 2; y < top + kRedBandRows - 2; ++y) {
        for (int x = left + 2; x < left + areaWidth - 2; ++x) {
            const std::uint8_t* p = picture.data() + stride * y + x * 3;
            blue += p[0];
            green += p[1];
            red += p[2];
            ++count;
        }
    }
    // An area at most 4 pixels wide leaves nothing to average, and the divisions below need a
    // count above zero.
    if (count == 0) return false;
    return red / count > 200 && blue / count < 60 && green / count < 60;
}

double PicturePsnrDb(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double squared = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        squared += d * d;
    }
    // Equal pictures would divide by zero below, so 99 stands for a perfect match. Otherwise, a
    // difference of 10 in every byte gives a mean square of 100 and about 28.1 dB.
    if (squared == 0) return 99;
    const double mse = squared / a.size();
    return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace video
