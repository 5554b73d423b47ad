// The camera frame adapter with the format, both sizes and the byte count taken from the
// input: whatever they say, nothing outside the two buffers is read or written.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "plugins/media/video/frame_adapter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 7) return 0;
    const auto format = static_cast<video::PixelFormat>(data[0] % 5);
    const int sw = data[1] | ((data[2] & 0x03) << 8);
    const int sh = data[3] | ((data[4] & 0x03) << 8);
    const int dw = 1 + data[5];
    const int dh = 1 + data[6];
    const std::span<const std::uint8_t> frame(data + 7, size - 7);
    std::vector<std::uint8_t> destination(video::FrameBytes(format, dw, dh));
    video::AdaptFrame(format, frame, sw, sh, destination, dw, dh);
    return 0;
}
