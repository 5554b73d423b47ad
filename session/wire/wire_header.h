// The 16-byte header (LINK_HEADER) in front of every message on the wire, its flag bits, and
// explicit little-endian reading and writing of it.
//
//   offset 0  2 bytes  magic 0x0410 (bytes 0x10 0x04)
//          2  3 bytes  length of everything behind this field: payload length + 11
//          5  2 bytes  channel (slot 0-16, 68 batch, 0xFFFF poll request)
//          7  2 bytes  flags
//          9  2 bytes  connection id
//         11  2 bytes  message id
//         13  3 bytes  aux (plain length of a compressed body, batch entry count, ...)
#pragma once

#include <cstddef>
#include <cstdint>

namespace netsession {

inline constexpr std::size_t kLinkHeaderSize = 16;
inline constexpr std::uint16_t kLinkMagic = 0x0410;
// The length field counts the header bytes behind it (11) plus the payload.
inline constexpr std::uint32_t kLinkLengthBias = 11;
// The length field has three bytes, which bounds a payload.
inline constexpr std::uint32_t kMaxLinkLengthField = 0xFFFFFF;
inline constexpr std::size_t kMaxLinkPayload = kMaxLinkLengthField - kLinkLengthBias;
inline constexpr std::uint32_t kMaxLinkAux = 0xFFFFFF;

// Byte offsets inside the header.
inline constexpr std::size_t kLinkOffsetLength = 2;
inline constexpr std::size_t kLinkOffsetChannel = 5;
inline constexpr std::size_t kLinkOffsetFlags = 7;
inline constexpr std::size_t kLinkOffsetConnection = 9;
inline constexpr std::size_t kLinkOffsetMessageId = 11;
inline constexpr std::size_t kLinkOffsetAux = 13;

// Header flags.
inline constexpr std::uint16_t kLinkCompressed = 0x0002;       // zlib body; aux = plain length
inline constexpr std::uint16_t kLinkHeaderScrambled = 0x0010;  // header bytes 11-15 scrambled
inline constexpr std::uint16_t kLinkBodyScrambled = 0x0020;    // payload scrambled
inline constexpr std::uint16_t kLinkPublic = 0x0040;           // meant for everyone
inline constexpr std::uint16_t kLinkReplayed = 0x0080;         // replayed from a recording
inline constexpr std::uint16_t kLinkSenderBlock = 0x0400;      // payload begins with a sender block
inline constexpr std::uint16_t kLinkEnciphered = 0x1000;       // payload enciphered
inline constexpr std::uint16_t kLinkPadded = 0x2000;  // enciphered payload ends in a pad count

// Channels with a meaning of their own on the wire.
inline constexpr std::uint16_t kLinkBatchChannel = 68;
inline constexpr std::uint16_t kLinkPollChannel = 0xFFFF;

struct LINK_HEADER {
    std::uint16_t magic = kLinkMagic;
    std::uint32_t length = kLinkLengthBias;  // 24 bits
    std::uint16_t channel = 0;
    std::uint16_t flags = 0;
    std::uint16_t connectionId = 0;
    std::uint16_t messageId = 0;
    std::uint32_t aux = 0;  // 24 bits

    // Payload length that the length field announces; 0 when the field is below 11.
    std::size_t PayloadLength() const {
        return length >= kLinkLengthBias ? length - kLinkLengthBias : 0;
    }
};

// Reads the 16 bytes at header as they stand (no unscrambling).
LINK_HEADER ReadLinkHeader(const std::uint8_t* header);

// Writes the 16 bytes; length and aux keep their low 24 bits.
void WriteLinkHeader(const LINK_HEADER& value, std::uint8_t* header);

bool HasLinkMagic(const std::uint8_t* header);

// Single fields of a header held as bytes.
std::uint16_t LinkHeaderFlags(const std::uint8_t* header);
void SetLinkHeaderFlags(std::uint8_t* header, std::uint16_t flags);
std::uint32_t LinkHeaderLength(const std::uint8_t* header);
void SetLinkHeaderLength(std::uint8_t* header, std::uint32_t length);
std::uint16_t LinkHeaderChannel(const std::uint8_t* header);
void SetLinkHeaderAux(std::uint8_t* header, std::uint32_t aux);

}  // namespace netsession
