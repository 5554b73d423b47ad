// Scrambling of the header and the payload with the shared 26-byte table: header bytes 11-15
// are XORed with table entries 0-4, payload byte i with entry (i + 5) mod 26. The same step
// undoes it; the header flags 0x0010 and 0x0020 record which state a message is in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace netsession {

// XORs header bytes 11-15 with the table; does not look at or change the flags.
void ScrambleHeaderBytes(std::uint8_t* header);

// XORs payload byte i with table entry (i + 5) mod 26; does not look at any flag.
void ScramblePayloadBytes(std::span<std::uint8_t> payload);

// Brings the header into the wanted state (true: scrambled) and sets or clears flag 0x0010 to
// match; asking for the state it already has changes nothing.
void ScrambleHeader(std::uint8_t* header, bool wanted);

// Brings the payload into the wanted state and sets or clears flag 0x0020 in header to match.
void ScrambleBody(std::uint8_t* header, std::uint8_t* payload, std::size_t length, bool wanted);

}  // namespace netsession
