#include "plugins/filexfer/host/attendee_blocks.h"

#include <cstring>

#include "platform/byte_io.h"

namespace ftx {
namespace {

// The text up to the next NUL, which must lie inside the block.
bool ReadText(platform::ByteReader& reader, std::string& out) {
    std::string text;
    std::uint8_t c = 0;
    while (reader.ReadU8(c)) {
        if (c == 0) {
            out = std::move(text);
            return true;
        }
        text.push_back(static_cast<char>(c));
    }
    return false;
}

}  // namespace

std::optional<std::vector<Attendee>> ReadAttendeeList(std::span<const std::uint8_t> block) {
    platform::ByteReader reader(block);
    std::uint32_t count = 0;
    if (!reader.ReadU32(count)) return std::nullopt;
    // Every entry takes at least three bytes: the flag and two NULs.
    if (count > reader.Remaining() / 3) return std::nullopt;
    std::vector<Attendee> attendees;
    attendees.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t host = 0;
        Attendee a;
        if (!reader.ReadU8(host) || !ReadText(reader, a.displayName) || !ReadText(reader, a.userId))
            return std::nullopt;
        a.host = host != 0;
        attendees.push_back(std::move(a));
    }
    return attendees;
}

std::optional<std::string> ReadRemovedAttendee(std::span<const std::uint8_t> block) {
    if (block.empty()) return std::nullopt;
    platform::ByteReader reader(block);
    std::string userId;
    if (!ReadText(reader, userId)) return std::nullopt;
    return userId;
}

}  // namespace ftx
