// Decoding a received message: cipher, scrambling, compression, the sender block, then the
// parse step.
#pragma once

#include "session/wire/link_context.h"
#include "session/wire/link_message.h"

namespace netsession {

// message must hold the received header copy (unscrambled) and its payload. In this order:
// decipher (flag 0x1000, pad count with 0x2000), unscramble (0x0020) and clear those flags in
// the header copy, inflate (0x0002) into a new message of the plain length in aux, mark a
// replayed message (0x0080), take the sender block apart (0x0400; a replayed sender gets one
// '*'), take sender connection, aux and the public flag (0x0040) from the header, parse the
// body, pass a channel-14 message through the poll hook, and offer every message but a batch
// to the recorder. Returns the message (possibly a new one), or null with error set to
// kErrorInvalidData (13) or kErrorNotEnoughMemory (8); a message that fails is released.
ClinkPtr DecodeLinkMessage(LinkContext& connection, ClinkPtr message, int& error);

// What the receive path does with a freshly read message: a non-empty body is decoded, an
// empty one on channel 8 is relabelled channel 0. 0 or DecodeLinkMessage's error.
int DecodeReceivedMessage(LinkContext& connection, ClinkPtr& message);

// The user id of a decoded message's sender block, which stays between the header copy and
// the inner header in front of the body (the parse step may point `sender` elsewhere). Null
// when the message had none, or its name is empty.
const char* SenderBlockUserId(const _CLINK* message);

}  // namespace netsession
