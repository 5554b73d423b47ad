#include "session/wire/scramble.h"

#include <array>

#include "session/wire/wire_constants.h"
#include "session/wire/wire_header.h"

namespace netsession {
namespace {

constexpr std::size_t kPayloadTableStart = 5;
constexpr std::size_t kHeaderScrambleOffset = 11;
constexpr std::size_t kHeaderScrambleBytes = 5;

// The payload key stream repeats every 26 bytes; 208 bytes (the least common multiple of 26
// and 16) lets the XOR run over whole 16-byte vectors with the stream in step.
constexpr std::size_t kStreamPeriod = 208;
static_assert(kStreamPeriod % kScrambleTableSize == 0 && kStreamPeriod % 16 == 0);

const std::array<std::uint8_t, kStreamPeriod>& PayloadKeyStream() {
    static const std::array<std::uint8_t, kStreamPeriod> stream = [] {
        std::array<std::uint8_t, kStreamPeriod> s{};
        for (std::size_t i = 0; i < kStreamPeriod; ++i) {
            s[i] = kScrambleTable[(i + kPayloadTableStart) % kScrambleTableSize];
        }
        return s;
    }();
    return stream;
}

}  // namespace

void ScrambleHeaderBytes(std::uint8_t* header) {
    for (std::size_t i = 0; i < kHeaderScrambleBytes; ++i) {
        header[kHeaderScrambleOffset + i] ^= kScrambleTable[i];
    }
}

void ScramblePayloadBytes(std::span<std::uint8_t> payload) {
    const std::uint8_t* key = PayloadKeyStream().data();
    std::uint8_t* p = payload.data();
    std::size_t left = payload.size();
    // Whole periods: a fixed-length loop the compiler turns into vector XORs.
    while (left >= kStreamPeriod) {
        for (std::size_t j = 0; j < kStreamPeriod; ++j) p[j] ^= key[j];
        p += kStreamPeriod;
        left -= kStreamPeriod;
    }
    for (std::size_t j = 0; j < left; ++j) p[j] ^= key[j];
}

void ScrambleHeader(std::uint8_t* header, bool wanted) {
    const std::uint16_t flags = LinkHeaderFlags(header);
    const bool scrambled = (flags & kLinkHeaderScrambled) != 0;
    if (scrambled == wanted) return;
    // The flags lie outside bytes 11-15, so they stay readable in either state.
    ScrambleHeaderBytes(header);
    SetLinkHeaderFlags(header, static_cast<std::uint16_t>(flags ^ kLinkHeaderScrambled));
}

void ScrambleBody(std::uint8_t* header, std::uint8_t* payload, std::size_t length, bool wanted) {
    const std::uint16_t flags = LinkHeaderFlags(header);
    const bool scrambled = (flags & kLinkBodyScrambled) != 0;
    if (scrambled == wanted) return;
    ScramblePayloadBytes(std::span<std::uint8_t>(payload, length));
    SetLinkHeaderFlags(header, static_cast<std::uint16_t>(flags ^ kLinkBodyScrambled));
}

}  // namespace netsession
