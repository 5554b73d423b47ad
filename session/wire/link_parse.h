// The parse step after decoding: by channel and message id a received body becomes a string
// list, a text or stays raw; channel 8 is read as 0, and the chat ids are renamed.
//
//   channel 0   3000 3004 3011 4004 4014 4020   string list, no sender
//               3007 4010                        string list, sender = string 0
//               3008                             text (NUL-terminated in place)
//               4017                             string list after a 6-byte prefix
//   channel 1   0, 3                             id 3, string list, sender = string 2
//               1                                chat history, id 3
//               2                                channel 0, id 1008, string list, sender = 2
//   channel 8   1106 3001 3012 3015 4024 4025 5000   channel 0, string list
//               others                           channel 0, raw
//   channel 14  all                              string list after 6 bytes, sender = string 0
//   anything else stays raw.
#pragma once

#include "session/wire/link_message.h"

namespace netsession {

inline constexpr std::uint32_t kChatChannel = 1;
inline constexpr std::uint32_t kPollingChannel = 14;
inline constexpr std::uint32_t kChatLineId = 3;
inline constexpr std::uint32_t kChatActivityId = 1008;

// Parses message's body in place. Returns 0, kErrorInvalidData (13) when a string list or the
// chat history does not fit the body, or kErrorNotEnoughMemory (8).
int ParseLinkBody(_CLINK* message);

}  // namespace netsession
