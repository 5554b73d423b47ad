#include "session/plugin_host/plugin_host_blocks.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_io.h"
#include "session/delivery/hook_table.h"
#include "session/delivery/session_info.h"
#include "session/plugin_host/plugin_routing.h"

namespace netsession {
namespace {

constexpr std::intptr_t kDefaultSize = 100;
constexpr std::intptr_t kVideoSizeBit = 0x10;
constexpr std::size_t kVideoSizeBodyLength = 6;
constexpr std::size_t kVideoSizeByte = 5;
constexpr std::size_t kViewerCaptionOffset = 4;

constexpr int kRoleString = 33;

std::string StringOr(const _CLINK* record, int index) {
    const char* text = GetString(record, index);
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

InitValues DefaultInitValues(int slot, bool host) {
    const std::intptr_t hostFlag = host ? 1 : 0;
    if (slot == kSlotScreenHost) {
        const ScreenSettings settings = CurrentScreenSettings();
        return {hostFlag, settings.initWidth, settings.initHeight, 0};
    }
    return {hostFlag, kDefaultSize, kDefaultSize, 0};
}

InitValues InitValuesFromBlock(int slot, const PluginInitBlock& block,
                               std::span<const std::uint8_t> startBody) {
    InitValues values = {block.values[0], block.values[1], block.values[2], block.values[3]};
    if (slot == kSlotVideo && startBody.size() == kVideoSizeBodyLength) {
        if (startBody[kVideoSizeByte] == 1) {
            values[0] |= kVideoSizeBit;
        } else {
            values[0] &= ~kVideoSizeBit;
        }
    }
    if (slot == kSlotViewer && startBody.size() > kViewerCaptionOffset && values[3] != 0) {
        char* caption = *reinterpret_cast<char* const*>(values[3]);
        if (caption != nullptr) {
            const std::size_t count =
                std::min(startBody.size() - kViewerCaptionOffset, kViewerCaptionMax);
            std::memcpy(caption, startBody.data() + kViewerCaptionOffset, count);
            caption[count] = '\0';
        }
    }
    return values;
}

std::optional<PluginAttendee> AttendeeFromRecord(const _CLINK* record) {
    const char* id = GetString(record, kInfoUserId);
    if (id == nullptr) return std::nullopt;
    const char* role = GetString(record, kRoleString);
    return PluginAttendee{role != nullptr && std::strcmp(role, "Host") == 0,
                          StringOr(record, kInfoDisplayName), id};
}

std::vector<std::uint8_t> BuildAttendeeListBlock(const std::vector<PluginAttendee>& attendees) {
    platform::ByteWriter writer;
    writer.PutU32(static_cast<std::uint32_t>(attendees.size()));
    for (const PluginAttendee& attendee : attendees) {
        writer.PutU8(attendee.host ? 1 : 0);
        writer.PutBytes(attendee.name);
        writer.PutU8(0);
        writer.PutBytes(attendee.userId);
        writer.PutU8(0);
    }
    return writer.Take();
}

std::vector<std::uint8_t> BuildRemovedAttendeeBlock(const std::string& userId) {
    std::vector<std::uint8_t> block(userId.begin(), userId.end());
    block.push_back(0);
    return block;
}

std::optional<FeatureSwitchCall> FeatureSwitchFor(std::span<const std::uint8_t> body) {
    platform::ByteReader reader(body);
    std::uint16_t slot = 0, value = 0;
    if (!reader.ReadU16(slot) || !reader.ReadU16(value)) return std::nullopt;
    const auto byte = static_cast<std::uint8_t>(value > 0xFF ? 0xFF : value);
    switch (slot) {
        case kSlotViewer:
            return FeatureSwitchCall{kSlotViewer, 1, byte};
        case kSlotWhiteboard:
            return FeatureSwitchCall{kSlotViewer, 2, byte};
        case kSlotVideo:
            return FeatureSwitchCall{kSlotVideo, value != 0 ? 5 : 4, byte};
        case kSlotVoice:
            return FeatureSwitchCall{kSlotVideo, value != 0 ? 3 : 2, byte};
        default:
            return std::nullopt;
    }
}

}  // namespace netsession
