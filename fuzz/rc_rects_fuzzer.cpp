// Arbitrary RC_RECTS messages through the rectangle chain reader, at every pixel size; every
// rectangle it hands out must lie inside the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "plugins/screen/common/rc_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> message(data, size);
    for (int bpp = 1; bpp <= 3; ++bpp) {
        for (const auto& rect : rc::ReadRects(message, bpp)) {
            if (rect.rows.data() < data || rect.rows.data() + rect.rows.size() > data + size)
                std::abort();
        }
    }
    return 0;
}
