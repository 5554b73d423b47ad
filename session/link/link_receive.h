// Receiving one message from the connection's stream: the raw header of kinds 0 and 1 or the
// HTTP reply head of kinds 2 and 3, the body, and its decoding.
#pragma once

#include <cstdint>
#include <span>

#include "session/wire/link_context.h"
#include "session/wire/link_message.h"

namespace netsession {

// Reads one message from the stream in slot into message and returns 0 or an error:
// 24 for a bad magic, a length field below 11 or a body that cannot be read completely;
// 13 for a body that cannot be decoded; 258 when timeoutSeconds (0: no limit) pass without
// data; 1244 for HTTP statuses 401 and 407 (and 1244 from the proxy step); 995 when the
// connection was stopped; 1226 when the stream ended; other socket errors.
//
// Up to 3 tries while the connection is not stopping. Kinds 2 and 3 reopen the stream and try
// again after any error (a 504 status starts the count again); with poll they first send the
// stored poll request. On kinds 0 and 1 only a time-out is tried again: after anything else
// the stream is out of step or gone, and the error ends the link. request is what was sent,
// for the proxy's authentication step to repeat.
int ReceiveLinkMessage(LinkContext& connection, StreamSlot slot, ClinkPtr& message,
                       std::span<const std::uint8_t> request, bool poll,
                       std::uint32_t timeoutSeconds);

}  // namespace netsession
