// The argument records that the plug-in host hands to plug-ins: the hook entry's Init and
// DispatchMsg blocks (in-memory records between the caller and netsession), the default Init
// values, what a start message changes in an Init block, the attendee list of DispatchMsg
// kinds 0 and 1, and the DispatchMsg call that a feature switch (3009) makes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plugins/common/plugin_blocks.h"
#include "session/wire/link_message.h"

namespace netsession {

// The hook entry's Init block (four values passed to Init as they are) and DispatchMsg block
// (one DispatchMsg call at start), as the callers that fill them and the plug-ins define them.
using PluginInitBlock = plugin::InitBlock;
using PluginDispatchBlock = plugin::DispatchBlock;

using InitValues = std::array<std::intptr_t, 4>;

// Init without a block: (1 for a host else 0, 100, 100, null); for the screen-sharing host the
// width and height of the process-wide screen-sharing settings.
InitValues DefaultInitValues(int slot, bool host);

// The Init values from a hook's block, with the start message applied: for the video slot a
// 6-byte body sets bit 0x10 of the first value when body byte 5 is 1 and clears it otherwise;
// for the viewer, when the fourth value points to a pointer to a caption buffer (at least 33
// bytes) and the body is longer than 4 bytes, body bytes 4 onward (at most 32) are copied into
// that buffer and NUL-terminated.
InitValues InitValuesFromBlock(int slot, const PluginInitBlock& block,
                               std::span<const std::uint8_t> startBody);

// Caption bytes copied into the viewer's caption buffer at most.
inline constexpr std::size_t kViewerCaptionMax = 32;

// One attendee of the list: host flag, display name (string 25) and user id (string 0).
struct PluginAttendee {
    bool host = false;
    std::string name;
    std::string userId;
};

// From an attendee record (string 33 "Host" is a host); none for a record without a user id.
std::optional<PluginAttendee> AttendeeFromRecord(const _CLINK* record);

// DispatchMsg kind 0: a 32-bit little-endian count, then per attendee the host flag byte, the
// display name and the user id, each NUL-terminated.
std::vector<std::uint8_t> BuildAttendeeListBlock(const std::vector<PluginAttendee>& attendees);

// DispatchMsg kind 1: the user id with its NUL.
std::vector<std::uint8_t> BuildRemovedAttendeeBlock(const std::string& userId);

// The DispatchMsg call of a feature switch (3009: body 16-bit slot s, 16-bit value v): which
// running plug-in gets it, and the kind; data is one byte holding v.
struct FeatureSwitchCall {
    int pluginSlot = 0;
    std::int32_t kind = 0;
    std::uint8_t value = 0;

    bool operator==(const FeatureSwitchCall&) const = default;
};

// None for a body shorter than 4 bytes or a slot that no plug-in takes switches for. The
// caller makes the call only when the plug-in runs (for s = 2: while video runs).
std::optional<FeatureSwitchCall> FeatureSwitchFor(std::span<const std::uint8_t> body);

// DispatchMsg kinds.
inline constexpr std::int32_t kDispatchAttendees = 0;
inline constexpr std::int32_t kDispatchAttendeeRemoved = 1;

}  // namespace netsession
