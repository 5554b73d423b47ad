// The export feed's record header as the plug-in reads it: kind, channel, the 64-bit time and
// the sender's user id up to its NUL (at most 256 bytes of it are kept). The feed always
// builds the 10 fixed bytes, the text and the NUL.
#pragma once

#include <cstdint>
#include <string>

namespace recexport {

inline constexpr std::uint8_t EXPORT_SCAN = 0;
inline constexpr std::uint8_t EXPORT_RENDER = 1;
inline constexpr std::uint8_t EXPORT_SCAN_END = 2;
inline constexpr std::uint8_t EXPORT_RENDER_END = 3;

inline constexpr std::size_t kExportHeaderFixedSize = 10;
inline constexpr std::size_t kMaxSenderText = 256;

struct ExportRecordHeader {
    std::uint8_t kind = 0;
    std::uint8_t channel = 0;
    std::uint64_t time = 0;
    std::string sender;
};

// Reads the header at raw, which holds the 10 fixed bytes and a NUL-terminated text.
ExportRecordHeader ReadExportRecordHeader(const char* raw);

}  // namespace recexport
