#include "session/wire/wire_header.h"

namespace netsession {
namespace {

std::uint32_t Load(const std::uint8_t* p, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) value |= std::uint32_t{p[i]} << (8 * i);
    return value;
}

void Store(std::uint8_t* p, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

LINK_HEADER ReadLinkHeader(const std::uint8_t* header) {
    LINK_HEADER value;
    value.magic = static_cast<std::uint16_t>(Load(header, 2));
    value.length = Load(header + kLinkOffsetLength, 3);
    value.channel = static_cast<std::uint16_t>(Load(header + kLinkOffsetChannel, 2));
    value.flags = static_cast<std::uint16_t>(Load(header + kLinkOffsetFlags, 2));
    value.connectionId = static_cast<std::uint16_t>(Load(header + kLinkOffsetConnection, 2));
    value.messageId = static_cast<std::uint16_t>(Load(header + kLinkOffsetMessageId, 2));
    value.aux = Load(header + kLinkOffsetAux, 3);
    return value;
}

void WriteLinkHeader(const LINK_HEADER& value, std::uint8_t* header) {
    Store(header, value.magic, 2);
    Store(header + kLinkOffsetLength, value.length, 3);
    Store(header + kLinkOffsetChannel, value.channel, 2);
    Store(header + kLinkOffsetFlags, value.flags, 2);
    Store(header + kLinkOffsetConnection, value.connectionId, 2);
    Store(header + kLinkOffsetMessageId, value.messageId, 2);
    Store(header + kLinkOffsetAux, value.aux, 3);
}

bool HasLinkMagic(const std::uint8_t* header) {
    return Load(header, 2) == kLinkMagic;
}

std::uint16_t LinkHeaderFlags(const std::uint8_t* header) {
    return static_cast<std::uint16_t>(Load(header + kLinkOffsetFlags, 2));
}

void SetLinkHeaderFlags(std::uint8_t* header, std::uint16_t flags) {
    Store(header + kLinkOffsetFlags, flags, 2);
}

std::uint32_t LinkHeaderLength(const std::uint8_t* header) {
    return Load(header + kLinkOffsetLength, 3);
}

void SetLinkHeaderLength(std::uint8_t* header, std::uint32_t length) {
    Store(header + kLinkOffsetLength, length, 3);
}

std::uint16_t LinkHeaderChannel(const std::uint8_t* header) {
    return static_cast<std::uint16_t>(Load(header + kLinkOffsetChannel, 2));
}

void SetLinkHeaderAux(std::uint8_t* header, std::uint32_t aux) {
    Store(header + kLinkOffsetAux, aux, 3);
}

}  // namespace netsession
