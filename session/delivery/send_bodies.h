// The binary bodies that Send builds: the relay body (4001), the permission rows (4008), the
// timing body (3006, 4003), the audience body (4012, 4013) and the small slot bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace netsession {

// Relay (4001): 16-bit count n, 16-bit offset of the enclosed message from the body's start,
// n user ids (NUL-terminated), then the enclosed message as built. Empty when the count or
// the offset does not fit 16 bits.
std::optional<std::vector<std::uint8_t>> BuildRelayBody(std::span<const std::string> userIds,
                                                        std::span<const std::uint8_t> enclosed);

// Permission rows (4008): 16-bit count n, n again, the row size 68, the 16-bit offset of the
// rows, n user ids, then n rows of 68 bytes, each 'x' but for the byte at the slot's index,
// which is 1 to allow and 0 to forbid. Empty when the slot is outside the row or the
// counts do not fit 16 bits.
inline constexpr std::size_t kPermissionRowSize = 68;
std::optional<std::vector<std::uint8_t>> BuildPermissionRows(std::span<const std::string> userIds,
                                                             int slot, bool allow);

// Timing body (3006, 4003): 16-bit string count, 16-bit 1, 16-bit tail size 40, 16-bit tail
// offset, the strings, then a 40-byte tail whose first 8 bytes are timeMs (little-endian).
inline constexpr std::size_t kTimingTailSize = 40;
std::optional<std::vector<std::uint8_t>> BuildTimingBody(std::span<const std::string> strings,
                                                         std::uint64_t timeMs);

// Audience (4012, 4013): 16-bit slot, 16-bit count, the user ids.
std::optional<std::vector<std::uint8_t>> BuildAudienceBody(int slot,
                                                           std::span<const std::string> userIds);

// Two 16-bit values (slot and flag: 2001, 2002, 3009, 3010, 4011).
std::vector<std::uint8_t> BuildSlotFlagBody(int slot, int flag);

// A string-list body from offset 0 (null entries are written empty).
std::optional<std::vector<std::uint8_t>> BuildStringsBody(std::span<const std::string> strings,
                                                          std::size_t prefixSize = 0);

}  // namespace netsession
