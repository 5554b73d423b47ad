// Little-endian access to fields at fixed offsets of the engines' records. Every access is
// checked against the record's size: a read outside it gives 0, a write outside it is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ftx {

inline std::uint32_t GetU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4) return 0;
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
           std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

inline std::uint64_t GetU64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::uint64_t(GetU32(bytes, offset)) | std::uint64_t(GetU32(bytes, offset + 4)) << 32;
}

inline void PutU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t v) {
    if (offset > bytes.size() || bytes.size() - offset < 4) return;
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void PutU64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t v) {
    PutU32(bytes, offset, static_cast<std::uint32_t>(v));
    PutU32(bytes, offset + 4, static_cast<std::uint32_t>(v >> 32));
}

// The NUL-terminated text of a fixed field; nullopt-like false when no NUL ends it inside
// the field (or the field lies outside the record).
inline bool GetText(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width,
                    std::string& out) {
    if (offset > bytes.size() || bytes.size() - offset < width) return false;
    for (std::size_t i = 0; i < width; ++i) {
        if (bytes[offset + i] == 0) {
            out.assign(reinterpret_cast<const char*>(bytes.data() + offset), i);
            return true;
        }
    }
    return false;
}

// Writes the text and its NUL into a zeroed field; false (nothing written) when it does not fit.
inline bool PutText(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t width,
                    std::string_view text) {
    if (offset > bytes.size() || bytes.size() - offset < width || text.size() + 1 > width)
        return false;
    for (std::size_t i = 0; i < width; ++i)
        bytes[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
    return true;
}

}  // namespace ftx
