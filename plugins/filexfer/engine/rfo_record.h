// One remote-file-operation record (SRfoMsg) in memory: a zeroed block of at least 1392 bytes
// (a listing reply is longer: 28 bytes and its entries), the length it travels with, and the
// sender's node name that a reply kept for the user interface gets.
#pragma once

#include <vector>
#include <cstdint>
#include <span>
#include <string>

#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/engine/records.h"

namespace ftx {

struct RfoRecord {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kRfoRecordMax, 0);
    std::size_t length = kRfoHeadSize;
    std::string senderNode;

    std::span<std::uint8_t> Span() { return bytes; }
    std::span<const std::uint8_t> Span() const { return bytes; }
    std::uint32_t U32(std::size_t offset) const { return GetU32(bytes, offset); }
    void SetU32(std::size_t offset, std::uint32_t v) { PutU32(bytes, offset, v); }
    std::uint64_t U64At(std::size_t offset) const { return GetU64(bytes, offset); }
    std::uint32_t Status() const { return U32(kRfoStatusOffset); }
    std::uint32_t Type() const { return U32(kRfoTypeOffset); }
    // The text of a field; false when no NUL ends it inside the field.
    bool Text(std::size_t offset, std::size_t width, std::string& out) const {
        return GetText(bytes, offset, width, out);
    }
    bool SetText(std::size_t offset, std::size_t width, std::string_view text) {
        return PutText(bytes, offset, width, text);
    }
};

// The text fields a record of the type carries: offset and width.
struct TextField {
    std::size_t offset;
    std::size_t width;
};
std::span<const TextField> RfoTextFields(std::uint32_t type);
// The failure status of a request type (the status its executor answers with).
std::uint32_t RfoFailureStatus(std::uint32_t requestType);

}  // namespace ftx
