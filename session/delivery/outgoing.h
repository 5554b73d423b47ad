// Building and sending the messages that Send makes: one message on a channel, a relay to a
// list of users, and the readers of Send's data argument.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "session/wire/wire_header.h"

namespace netsession {

class Connection;

// Scrambling requests.
inline constexpr std::uint32_t kScrambleNone = 0;
inline constexpr std::uint32_t kScrambleHeader = kLinkHeaderScrambled;
inline constexpr std::uint32_t kScrambleBoth = kLinkHeaderScrambled | kLinkBodyScrambled;

// Builds one message (encoded, framed for the transport) and sends it on the main stream.
// 0, kErrorInvalidParameter for a channel or body that does not fit, or the link's error.
int SendOne(Connection& connection, int channel, std::uint32_t messageId,
            std::span<const std::uint8_t> body, const char* sender, std::uint32_t flags);

// The same with a string-list body.
int SendStrings(Connection& connection, int channel, std::uint32_t messageId,
                std::span<const std::string> strings, std::uint32_t flags);

// Builds the message unscrambled and unframed and sends it enclosed in a relay (4001 on
// channel 6, scrambled) to the users.
int RelayTo(Connection& connection, std::span<const std::string> userIds, int channel,
            std::uint32_t messageId, std::span<const std::uint8_t> body);
int RelayStrings(Connection& connection, std::span<const std::string> userIds, int channel,
                 std::uint32_t messageId, std::span<const std::string> strings);

// Send's data argument read as count bytes; none for null data with a positive count or a
// negative count.
std::optional<std::span<const std::uint8_t>> DataBytes(const void* data, int count);

// Send's data argument read as an array of count texts (a null entry reads as empty); none
// for null data with a positive count or a negative count.
std::optional<std::vector<std::string>> DataStrings(const void* data, int count);

// Send's data argument read as one text; empty for null.
std::string DataText(const void* data);

}  // namespace netsession
