// Building one message for the wire: header, optional sender block, body, compression,
// cipher or scrambling, and the HTTP framing of the proxy transports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "session/wire/link_context.h"

namespace netsession {

// Builds one message into out (replacing its contents) and returns 0, or
// kErrorInvalidParameter (87) when the body or the sender name does not fit the wire's
// fields, kErrorInvalidData (13) when the cipher is on without a key, or
// kErrorNotEnoughMemory (8).
//
// flags are header flags, of which three are requests: kLinkCompressed (deflate the body when
// it halves; never with a sender), kLinkHeaderScrambled and kLinkBodyScrambled (applied with
// encode when the cipher does not take over). With sender (not null) the payload begins with
// a sender block. With encode the connection's cipher enciphers a non-empty body. With http
// and a request head on the connection, the message is preceded by the head and
// "<total>\r\n\r\n", written once the final length is known. The message, still in clear, is
// offered to the connection's recorder.
int BuildLinkMessage(LinkContext& connection, std::uint16_t channel, std::uint16_t messageId,
                     std::span<const std::uint8_t> body, const char* sender, std::uint32_t flags,
                     bool encode, bool http, std::vector<std::uint8_t>& out);

}  // namespace netsession
