// Routing of received messages: batches on channel 68 are split, channel 0 goes to the
// control router, every other channel to the slot of its number.
#pragma once

#include "session/wire/link_context.h"
#include "session/wire/link_message.h"

namespace netsession {

inline constexpr int kNoSlot = -1;

// Routes one message (its reference passes on). On an HTTP transport every message but 2003
// sets the reply-arrived event. With slot >= 0 everything goes to that slot. Returns 0, or
// UnpackBatch's result for a batch.
int DispatchInbound(LinkContext& connection, ClinkPtr message, int slot = kNoSlot);

// Splits a batch: the body holds aux entries back to back, each a 16-byte header and its
// payload; each becomes a message, is decoded and routed (channel 0 to the control router,
// the others to their slot, or all to the given slot). An entry that fails to decode is
// dropped. Returns 0, or kErrorInvalidData (13) when an entry runs past the end or has no
// magic (the entries before it were delivered), kErrorOperationAborted when the connection
// stops between two entries (the rest are released), or kErrorNotEnoughMemory.
int UnpackBatch(LinkContext& connection, ClinkPtr batch, int slot = kNoSlot);

}  // namespace netsession
