// String-list bodies: an optional binary prefix of a fixed size, a 16-bit little-endian count,
// that many NUL-terminated strings, then an optional binary tail. A null string is written as
// an empty one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace netsession {

inline constexpr std::size_t kMaxStringListCount = 0xFFFF;

// Builds a body of strings[firstIndex, strings.size()). The count word stands at offset
// prefixSize, or at offset 0 with countAtZero (the caller then writes its own prefix of
// prefixSize bytes behind it); the prefix bytes are zero. The tail is copied as it is.
// Empty when more than 65535 strings are given.
std::optional<std::vector<std::uint8_t>> PackStringList(std::span<const char* const> strings,
                                                        std::size_t prefixSize,
                                                        std::size_t firstIndex, bool countAtZero,
                                                        std::span<const std::uint8_t> tail = {});

struct StringArrayFree {
    void operator()(char** array) const;
};
// A pointer array allocated with LinkAlloc, as the link message keeps it (flag 0x01).
using StringArray = std::unique_ptr<char*[], StringArrayFree>;

// Reads the count at offset and the strings behind it. Without copy the pointers point into
// body; with copy the result is one block holding the pointer array followed by copies of the
// strings (it outlives the body). Every string must end inside body[0, length).
// Returns 0, kErrorInvalidData (13) when the count or a string runs past the body, or
// kErrorNotEnoughMemory (8).
int UnpackStringList(std::uint8_t* body, std::size_t length, std::size_t offset, bool copy,
                     StringArray& strings, std::uint32_t& count);

}  // namespace netsession
