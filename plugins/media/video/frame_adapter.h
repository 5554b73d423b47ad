// Fitting a camera frame to the encoder's picture size without changing its pixel format. On
// each axis separately, a source smaller than the destination is placed in the middle of a
// black destination, and a larger one has its middle cut out; the offsets are half the
// differences. Every length is checked against the buffers: nothing outside either is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace video {

// The pixel formats a camera frame can have here.
enum class PixelFormat {
    kBgr24,  // uncompressed RGB, 24 bits: blue, green, red; rows top-down
    kI420,   // Y plane, then U and V planes subsampled 2 x 2
    kYvu9,   // Y plane, then V and U planes subsampled 4 x 4
    kYuy2,   // packed Y U Y V per two pixels
    kUyvy,   // packed U Y V Y per two pixels
};

int BitsPerPixel(PixelFormat format);
const char* PixelFormatName(PixelFormat format);

// Bytes of one frame of the format: its planes for the planar formats, else
// width x bits per pixel / 8 x height.
std::size_t FrameBytes(PixelFormat format, int width, int height);

// Fits `source` (sourceWidth x sourceHeight) into `destination` (destinationWidth x
// destinationHeight) in the same format. False, with the destination untouched, when either
// buffer is smaller than its frame.
bool AdaptFrame(PixelFormat format, std::span<const std::uint8_t> source, int sourceWidth,
                int sourceHeight, std::span<std::uint8_t> destination, int destinationWidth,
                int destinationHeight);

}  // namespace video
