// The Win32 find-data record (320 bytes) that listings, new folders and moves return.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "plugins/filexfer/engine/file_ops.h"

namespace ftx {

struct FindEntry {
    std::uint32_t attributes = 0;
    std::uint64_t creation = 0, access = 0, write = 0;  // FILETIME
    std::uint64_t size = 0;
    std::uint32_t reserved0 = 0, reserved1 = 0;
    std::uint32_t sizeHigh = 0;  // used instead of size's high word when sizeHighSet
    bool sizeHighSet = false;
    std::string wirePath;  // the full path in the name field (at most 259 characters)
};

// Attributes of a local entry: 0x10 folder, 0x1 when the owner has no write bit, 0x2 for a
// name that starts with a dot, else 0x80.
std::uint32_t AttributesOf(const FileFacts& facts, const std::string& localName);
FindEntry FindEntryFromFacts(const FileFacts& facts, const std::string& localName,
                             const std::string& wirePath);
// Writes the 320-byte record into `out` (which must hold 320 bytes).
void WriteFindData(std::span<std::uint8_t> out, const FindEntry& entry);
FindEntry ReadFindData(std::span<const std::uint8_t> in);

// The by-handle file information (52 bytes) of a local file.
void WriteFileInformation(std::span<std::uint8_t> out, const FileFacts& facts,
                          std::uint32_t attributes);

}  // namespace ftx
