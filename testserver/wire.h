// The server's side of the message coding: undoing a client's cipher, scrambling and
// compression, taking the sender block apart, and building the messages the server sends.
// Header, scrambling and cipher are netsession's own; this file only puts them together.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "session/wire/cast128.h"
#include "session/wire/wire_header.h"

namespace testserver {

using netsession::kLinkHeaderSize;
using Bytes = std::vector<std::uint8_t>;

// A message whose coding has been undone.
struct PlainMessage {
    netsession::LINK_HEADER header;  // unscrambled; flags as they came
    Bytes clearPayload;  // deciphered and unscrambled payload, still compressed, with the block
    Bytes body;          // the body alone: inflated, without the sender block
    std::string sender;  // user id of the sender block, empty without one
    bool hasSenderBlock = false;
};

// Undoes the coding of one message. `header` is the 16 bytes as received. Nothing when the
// message cannot be decoded: a cipher without key or with bad padding, a broken sender block,
// or a compressed body that does not inflate to exactly its announced size (at most maxPlain).
std::optional<PlainMessage> DecodeMessage(std::span<const std::uint8_t, kLinkHeaderSize> header,
                                          std::span<const std::uint8_t> payload,
                                          const netsession::CCast128* cipher, std::size_t maxPlain);

// How the server codes a message it builds.
struct Coding {
    bool scrambleHeader = true;
    bool scrambleBody = true;
    const netsession::CCast128* cipher = nullptr;  // a keyed cipher: a non-empty body is enciphered
};

struct OutgoingMessage {
    std::uint16_t channel = 0;
    std::uint16_t messageId = 0;
    std::uint16_t connectionId = 0;
    std::uint16_t flags = 0;  // extra flags (0x0040 public, 0x0080 replayed)
    std::uint32_t aux = 0;
    Bytes body;
};

// Header and payload of the message, coded as asked.
Bytes EncodeMessage(const OutgoingMessage& message, const Coding& coding);

// Enciphers the payload of a finished frame (header and payload, no cipher yet) when the
// cipher is keyed and the payload not empty; clears the scrambling of the payload first.
Bytes EncipherFrame(std::span<const std::uint8_t> frame, const netsession::CCast128& cipher);

// String-list bodies: `prefix` bytes the caller writes, a 16-bit count, NUL-terminated strings.
Bytes PackStrings(const std::vector<std::string>& strings,
                  std::span<const std::uint8_t> prefix = {});
// The strings whose count word sits at `offset`; nothing when a string runs past the body.
// Bytes behind the last string (a tail) are allowed.
std::optional<std::vector<std::string>> UnpackStrings(std::span<const std::uint8_t> body,
                                                      std::size_t offset);
// Where the string count sits in a body of this channel and id, as the server reads them.
std::size_t StringOffset(std::uint16_t channel, std::uint16_t messageId);

// What taking a whole frame in costs: its bytes, and for a compressed one the plain length its
// header declares (a small frame may declare megabytes).
std::size_t DecodingCost(std::span<const std::uint8_t> frame);

// A whole frame's header fields after unscrambling a copy of its 16 bytes.
netsession::LINK_HEADER ReadPlainHeader(std::span<const std::uint8_t, kLinkHeaderSize> header);

}  // namespace testserver
