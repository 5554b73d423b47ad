#include "session/delivery/send_bodies.h"

#include "platform/byte_io.h"
#include "session/wire/string_list.h"

namespace netsession {
namespace {

constexpr std::size_t kMax16 = 0xFFFF;

void PutIds(platform::ByteWriter& writer, std::span<const std::string> userIds) {
    for (const std::string& id : userIds) {
        writer.PutBytes(std::string_view(id.c_str()));  // up to an embedded NUL, if any
        writer.PutU8(0);
    }
}

std::size_t IdsLength(std::span<const std::string> userIds) {
    std::size_t length = 0;
    for (const std::string& id : userIds) length += std::string_view(id.c_str()).size() + 1;
    return length;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> BuildRelayBody(std::span<const std::string> userIds,
                                                        std::span<const std::uint8_t> enclosed) {
    const std::size_t offset = 4 + IdsLength(userIds);
    if (userIds.size() > kMax16 || offset > kMax16) return std::nullopt;
    platform::ByteWriter writer;
    writer.PutU16(static_cast<std::uint16_t>(userIds.size()));
    writer.PutU16(static_cast<std::uint16_t>(offset));
    PutIds(writer, userIds);
    writer.PutBytes(enclosed);
    return writer.Take();
}

std::optional<std::vector<std::uint8_t>> BuildPermissionRows(std::span<const std::string> userIds,
                                                             int slot, bool allow) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= kPermissionRowSize) return std::nullopt;
    const std::size_t rowsAt = 8 + IdsLength(userIds);
    if (userIds.size() > kMax16 || rowsAt > kMax16) return std::nullopt;
    platform::ByteWriter writer;
    writer.PutU16(static_cast<std::uint16_t>(userIds.size()));
    writer.PutU16(static_cast<std::uint16_t>(userIds.size()));
    writer.PutU16(static_cast<std::uint16_t>(kPermissionRowSize));
    writer.PutU16(static_cast<std::uint16_t>(rowsAt));
    PutIds(writer, userIds);
    for (std::size_t row = 0; row < userIds.size(); ++row) {
        for (std::size_t i = 0; i < kPermissionRowSize; ++i) {
            writer.PutU8(i == static_cast<std::size_t>(slot) ? (allow ? 1 : 0) : 'x');
        }
    }
    return writer.Take();
}

std::optional<std::vector<std::uint8_t>> BuildTimingBody(std::span<const std::string> strings,
                                                         std::uint64_t timeMs) {
    const std::size_t tailAt = 8 + IdsLength(strings);
    if (strings.size() > kMax16 || tailAt > kMax16) return std::nullopt;
    platform::ByteWriter writer;
    writer.PutU16(static_cast<std::uint16_t>(strings.size()));
    writer.PutU16(1);
    writer.PutU16(static_cast<std::uint16_t>(kTimingTailSize));
    writer.PutU16(static_cast<std::uint16_t>(tailAt));
    PutIds(writer, strings);
    writer.PutU64(timeMs);
    for (std::size_t i = 8; i < kTimingTailSize; ++i) writer.PutU8(0);
    return writer.Take();
}

std::optional<std::vector<std::uint8_t>> BuildAudienceBody(int slot,
                                                           std::span<const std::string> userIds) {
    if (userIds.size() > kMax16) return std::nullopt;
    platform::ByteWriter writer;
    writer.PutU16(static_cast<std::uint16_t>(slot));
    writer.PutU16(static_cast<std::uint16_t>(userIds.size()));
    PutIds(writer, userIds);
    return writer.Take();
}

std::vector<std::uint8_t> BuildSlotFlagBody(int slot, int flag) {
    platform::ByteWriter writer;
    writer.PutU16(static_cast<std::uint16_t>(slot));
    writer.PutU16(static_cast<std::uint16_t>(flag));
    return writer.Take();
}

std::optional<std::vector<std::uint8_t>> BuildStringsBody(std::span<const std::string> strings,
                                                          std::size_t prefixSize) {
    std::vector<const char*> pointers;
    pointers.reserve(strings.size());
    for (const std::string& s : strings) pointers.push_back(s.c_str());
    return PackStringList(pointers, prefixSize, 0, false);
}

}  // namespace netsession
