// The send thread's pull from a plug-in: SendMsg in a loop with a 4096-byte buffer that the
// size query grows, never above the largest message a plug-in may hand over.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "plugins/common/plugin_api.h"

namespace netsession {

// The first capacity of the send thread's buffer.
inline constexpr std::int32_t kSendBufferSize = 4096;

// Calls sendMsg until it answers 0 (or less) and hands each whole message to deliver; stops
// when deliver answers false. The flag word is 0 before every call. An answer above the
// capacity makes the buffer that size, capped at plugin::kMaxMessageSize; a plug-in that asks
// for more than that once the buffer has the largest size ends the pull.
void PullPluginMessages(plugin::SendMsgFn sendMsg,
                        const std::function<bool(std::span<const std::uint8_t>)>& deliver);

}  // namespace netsession
