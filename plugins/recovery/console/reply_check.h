// The check of every message that reaches the recovery sheet: only a reply that fits its
// layout, addressed to one of the sheet's tags, is handed on; the rest is dropped before any
// handler sees it. Slot-9 data on the host's PC can come from any attendee.
//
// A 4-byte status reply whose type is that of one of the sheet's requests (the agent's answer
// to a request it could not carry out) is read as that request's reply, with its status and
// no record.
#pragma once

#include <optional>
#include <vector>

#include "plugins/recovery/protocol/recovery_messages.h"

namespace recovery::console {

using protocol::ByteSpan;
using protocol::Bytes;

// Page tags: the `from` of each request, returned as the `to` of its reply.
inline constexpr std::uint8_t kSheetTag = 2;
inline constexpr std::uint8_t kRestoreTag = 5;
inline constexpr std::uint8_t kManageTag = 6;
inline constexpr std::uint8_t kConfig98Tag = 16;
inline constexpr std::uint8_t kConfigNtTag = 17;

struct Reply {
    // The reply's header; for a status reply of a request type, `type` is the reply type that
    // request gets.
    protocol::SMsgHeader header;
    bool statusOnly = false;
    // The list of a list or undo reply; the one record of a record reply.
    std::vector<protocol::SConfigRecord> records;
    protocol::SAutoSaveMsg autoSave;
    protocol::SFileListMsg files;
    protocol::SHelloReply hello;
};

// The reply, or nothing when the message does not fit.
std::optional<Reply> CheckReply(ByteSpan message);

}  // namespace recovery::console
