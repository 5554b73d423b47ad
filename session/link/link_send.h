// Sending one built message over the connection's stream, with the retries of the HTTP
// transports and the reading of the HTTP reply.
#pragma once

#include <cstdint>
#include <span>

#include "platform/waitable.h"
#include "session/wire/link_context.h"

namespace netsession {

inline constexpr int kLinkTries = 3;
// A sender waits this long at most for the previous HTTP exchange to end (its reply read);
// after that it goes on, and the send mutex still keeps the senders apart.
inline constexpr std::uint32_t kHttpExchangeWaitMs = 30000;
// The reply to a request on an HTTP transport is waited for this long (each try).
inline constexpr std::uint32_t kHttpReplyTimeoutSeconds = 30;

// Sends frame (as BuildLinkMessage made it) on the stream in slot and returns 0 or an error:
// - an off-line connection, or one being re-established, drops the message and answers 0;
// - a stopping connection answers kErrorOperationAborted (995);
// - with expectReply on an HTTP transport, waits (up to kHttpExchangeWaitMs) for the end of
//   the previous exchange, then for the send mutex; otherwise for the send mutex alone; the
//   send mutex is waited for up to lockWaitMs (kWaitTimeout (258) after that), and not at
//   all once the connection stops;
// - up to 3 tries: every byte is sent, call after call (a call that sends nothing gives
//   1226, a socket error its code); kinds 2 and 3 reopen the stream and try again, kinds 0
//   and 1 stop at the first error. Kind 3 with a connection id connects a fresh stream
//   first (on the first try only with connect);
// - with expectReply on an HTTP transport, the reply is read on the same stream (which ends
//   the exchange) and routed
//   with DispatchInbound, whose result is answered; a reply without a message becomes the
//   local message 2003 on channel 0.
int SendLinkMessage(LinkContext& connection, std::span<const std::uint8_t> frame, StreamSlot slot,
                    bool expectReply, bool connect,
                    std::uint32_t lockWaitMs = platform::kInfinite);

}  // namespace netsession
