// A sequence of viewer-channel messages into the picture model: each input is split into
// messages by a 2-byte length before each; the first message usually sets a small format so
// that rectangles reach the picture.
#include <cstddef>
#include <cstdint>
#include <span>

#include "plugins/screen/common/picture_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rc::PictureModel model;
    if (size > 0 && (data[0] & 1) == 0) {
        const std::int32_t bits = (data[0] & 6) == 0 ? 8 : (data[0] & 6) == 2 ? 16 : 24;
        model.Apply(rc::WriteFormat(rc::ScreenFormat{37, 23, 37, 23, bits}));
    }
    std::size_t pos = size > 0 ? 1 : 0;
    while (size - pos >= 2) {
        const std::size_t length = data[pos] | (std::size_t{data[pos + 1]} << 8);
        pos += 2;
        const std::size_t take = length < size - pos ? length : size - pos;
        model.Apply(std::span<const std::uint8_t>(data + pos, take));
        pos += take;
        for (int y = 0; y < 23; ++y) model.Rgb(y, y);
    }
    return 0;
}
