// String-list bodies: unpacked with and without copies at an offset from the input, then
// packed again and unpacked to the same strings.
#include <cstdint>
#include <cstring>
#include <vector>

#include "session/wire/string_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t offset = data[0] % 8;
    std::vector<std::uint8_t> body(data + 1, data + size);
    for (const bool copy : {false, true}) {
        netsession::StringArray strings;
        std::uint32_t count = 0;
        if (netsession::UnpackStringList(body.data(), body.size(), offset, copy, strings, count) !=
            0) {
            return 0;
        }
        std::vector<const char*> texts(strings.get(), strings.get() + count);
        const auto packed = netsession::PackStringList(texts, offset, 0, false);
        if (!packed) __builtin_trap();
        std::vector<std::uint8_t> again = *packed;
        netsession::StringArray reread;
        std::uint32_t recount = 0;
        if (netsession::UnpackStringList(again.data(), again.size(), offset, false, reread,
                                         recount) != 0 ||
            recount != count) {
            __builtin_trap();
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            if (std::strcmp(reread[i], texts[i]) != 0) __builtin_trap();
        }
    }
    return 0;
}
