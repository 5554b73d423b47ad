#include "session/wire/string_list.h"

#include <cstring>

#include "platform/errors.h"
#include "session/wire/link_alloc.h"

namespace netsession {

std::optional<std::vector<std::uint8_t>> PackStringList(std::span<const char* const> strings,
                                                        std::size_t prefixSize,
                                                        std::size_t firstIndex, bool countAtZero,
                                                        std::span<const std::uint8_t> tail) {
    const std::size_t count = firstIndex < strings.size() ? strings.size() - firstIndex : 0;
    if (count > kMaxStringListCount) return std::nullopt;

    std::size_t total = prefixSize + 2 + tail.size();
    for (std::size_t i = 0; i < count; ++i) {
        const char* s = strings[firstIndex + i];
        total += (s != nullptr ? std::strlen(s) : 0) + 1;
    }
    std::vector<std::uint8_t> body(total, 0);
    const std::size_t countAt = countAtZero ? 0 : prefixSize;
    body[countAt] = static_cast<std::uint8_t>(count);
    body[countAt + 1] = static_cast<std::uint8_t>(count >> 8);
    std::size_t at = prefixSize + 2;
    for (std::size_t i = 0; i < count; ++i) {
        const char* s = strings[firstIndex + i];
        const std::size_t n = s != nullptr ? std::strlen(s) : 0;
        if (n != 0) std::memcpy(body.data() + at, s, n);
        at += n + 1;  // the terminator is already zero
    }
    if (!tail.empty()) std::memcpy(body.data() + at, tail.data(), tail.size());
    return body;
}

void StringArrayFree::operator()(char** array) const {
    LinkFree(array);
}

int UnpackStringList(std::uint8_t* body, std::size_t length, std::size_t offset, bool copy,
                     StringArray& strings, std::uint32_t& count) {
    strings.reset();
    count = 0;
    if (body == nullptr || offset > length || length - offset < 2) {
        return platform::kErrorInvalidData;
    }
    const std::uint32_t n = std::uint32_t{body[offset]} | (std::uint32_t{body[offset + 1]} << 8);

    // Find every string first: nothing is allocated for a list that runs past the body.
    std::size_t at = offset + 2;
    std::size_t textBytes = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (at >= length) return platform::kErrorInvalidData;
        const void* end = std::memchr(body + at, 0, length - at);
        if (end == nullptr) return platform::kErrorInvalidData;
        const std::size_t size = static_cast<const std::uint8_t*>(end) - (body + at) + 1;
        textBytes += size;
        at += size;
    }

    const std::size_t arrayBytes = sizeof(char*) * (n == 0 ? 1 : n);
    void* block = LinkAlloc(arrayBytes + (copy ? textBytes : 0), /*zero=*/false);
    if (block == nullptr) return platform::kErrorNotEnoughMemory;
    StringArray array(static_cast<char**>(block));

    char* texts = copy ? static_cast<char*>(block) + arrayBytes : nullptr;
    at = offset + 2;
    for (std::uint32_t i = 0; i < n; ++i) {
        char* source = reinterpret_cast<char*>(body + at);
        const std::size_t size = std::strlen(source) + 1;  // bounded: checked above
        if (copy) {
            std::memcpy(texts, source, size);
            array[i] = texts;
            texts += size;
        } else {
            array[i] = source;
        }
        at += size;
    }
    if (n == 0) array[0] = nullptr;
    strings = std::move(array);
    count = n;
    return platform::kErrorSuccess;
}

}  // namespace netsession
