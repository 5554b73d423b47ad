// The fixed byte sequences that client and collaboration server share: the scramble
// table and the greeting with its answer. Defined once, in wire_constants.cpp; the
// loopback server uses the same definitions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace netsession {

// XOR table for header bytes 11-15 (entries 0-4) and payload byte i (entry (i + 5) % 26).
inline constexpr std::size_t kScrambleTableSize = 26;
extern const std::array<std::uint8_t, kScrambleTableSize> kScrambleTable;

// The opening a raw transport sends; bytes kGreetingHelloOffset.. +16 carry the hello's header.
inline constexpr std::size_t kGreetingSize = 95;
inline constexpr std::size_t kGreetingHelloOffset = 47;
extern const std::array<std::uint8_t, kGreetingSize> kGreeting;

// What the server answers to the greeting, compared byte for byte.
inline constexpr std::size_t kGreetingAnswerSize = 79;
extern const std::array<std::uint8_t, kGreetingAnswerSize> kGreetingAnswer;

}  // namespace netsession
