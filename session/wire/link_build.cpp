#include "session/wire/link_build.h"

#include <zlib.h>

#include <cstring>
#include <new>
#include <string>

#include "platform/errors.h"
#include "session/wire/scramble.h"
#include "session/wire/wire_header.h"

namespace netsession {
namespace {

constexpr std::uint16_t kSenderBlockMark = 1;
constexpr std::size_t kSenderBlockFixed = 5;  // the two words and the name's terminator
constexpr std::uint16_t kRequestFlags = kLinkCompressed | kLinkHeaderScrambled | kLinkBodyScrambled;

void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The deflated body when it is at most half as long and inflates back to the same bytes.
bool CompressHalving(std::span<const std::uint8_t> body, std::vector<std::uint8_t>& packed) {
    if (body.empty()) return false;
    uLongf packedLength = compressBound(static_cast<uLong>(body.size()));
    packed.resize(packedLength);
    if (compress2(packed.data(), &packedLength, body.data(), static_cast<uLong>(body.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        return false;
    }
    packed.resize(packedLength);
    if (body.size() < 2 * static_cast<std::size_t>(packedLength)) return false;

    std::vector<std::uint8_t> check(body.size());
    uLongf checkLength = static_cast<uLongf>(check.size());
    if (uncompress(check.data(), &checkLength, packed.data(), packedLength) != Z_OK) return false;
    return checkLength == body.size() && std::memcmp(check.data(), body.data(), body.size()) == 0;
}

int Build(LinkContext& connection, std::uint16_t channel, std::uint16_t messageId,
          std::span<const std::uint8_t> body, const char* sender, std::uint32_t flags, bool encode,
          bool http, std::vector<std::uint8_t>& out) {
    const std::size_t nameLength = sender != nullptr ? std::strlen(sender) : 0;
    const std::size_t blockLength = sender != nullptr ? nameLength + kSenderBlockFixed : 0;
    if (blockLength > 0xFFFF) return platform::kErrorInvalidParameter;
    const std::size_t senderBytes = sender != nullptr ? blockLength + kLinkHeaderSize : 0;
    if (body.size() > kMaxLinkPayload || senderBytes > kMaxLinkPayload - body.size()) {
        return platform::kErrorInvalidParameter;
    }

    LINK_HEADER head;
    head.channel = channel;
    head.messageId = messageId;
    head.flags = static_cast<std::uint16_t>(flags & ~std::uint32_t{kRequestFlags});
    head.connectionId = connection.ConnectionId();
    head.length = static_cast<std::uint32_t>(body.size()) + kLinkLengthBias;

    // Compression only without a sender block, and only when it halves the body.
    std::vector<std::uint8_t> packed;
    const bool compressed =
        (flags & kLinkCompressed) != 0 && sender == nullptr && CompressHalving(body, packed);
    const std::span<const std::uint8_t> carried = compressed ? std::span(packed) : body;

    std::vector<std::uint8_t> message(kLinkHeaderSize + senderBytes + carried.size());
    std::uint8_t* header = message.data();
    WriteLinkHeader(head, header);
    std::size_t at = kLinkHeaderSize;
    if (sender != nullptr) {
        Put16(header + at, kSenderBlockMark);
        Put16(header + at + 2, static_cast<std::uint16_t>(blockLength));
        std::memcpy(header + at + 4, sender, nameLength);  // the terminator is already zero
        at += blockLength;
        // The inner header is the header as it stood before the block was added.
        std::memcpy(header + at, header, kLinkHeaderSize);
        at += kLinkHeaderSize;
        head.flags |= kLinkSenderBlock;
    }
    if (!carried.empty()) std::memcpy(header + at, carried.data(), carried.size());
    if (compressed) {
        head.flags |= kLinkCompressed;
        head.aux = static_cast<std::uint32_t>(body.size());
    }
    const std::size_t payloadLength = message.size() - kLinkHeaderSize;
    head.length = static_cast<std::uint32_t>(payloadLength) + kLinkLengthBias;
    WriteLinkHeader(head, header);

    connection.OfferBuiltToRecorder(message);

    if (encode && connection.CipherOn() && !body.empty()) {
        // Never fall back to clear text when the session asks for the cipher.
        const std::shared_ptr<const CCast128> cipher = connection.Cipher();
        if (!cipher || !cipher->HasKey()) return platform::kErrorInvalidData;
        bool padded = false;
        std::vector<std::uint8_t> enciphered =
            cipher->EncryptBuffer(message, kLinkHeaderSize, &padded);
        if (enciphered.size() < kLinkHeaderSize) return platform::kErrorInvalidData;
        const std::size_t encipheredPayload = enciphered.size() - kLinkHeaderSize;
        if (encipheredPayload > kMaxLinkPayload) return platform::kErrorInvalidParameter;
        message = std::move(enciphered);
        header = message.data();
        head.flags |= kLinkEnciphered;
        if (padded) head.flags |= kLinkPadded;
        head.length = static_cast<std::uint32_t>(encipheredPayload) + kLinkLengthBias;
        WriteLinkHeader(head, header);
    } else if (encode) {
        if ((flags & kLinkBodyScrambled) != 0) {
            ScrambleBody(header, header + kLinkHeaderSize, payloadLength, true);
        }
        if ((flags & kLinkHeaderScrambled) != 0) ScrambleHeader(header, true);
    }

    const std::string headText = http ? connection.RequestHead() : std::string();
    if (headText.empty()) {
        out = std::move(message);
        return platform::kErrorSuccess;
    }
    // The head is written once the final length is known: enciphering can add a digit.
    const std::string framing = headText + std::to_string(message.size()) + "\r\n\r\n";
    out.clear();
    out.reserve(framing.size() + message.size());
    out.insert(out.end(), framing.begin(), framing.end());
    out.insert(out.end(), message.begin(), message.end());
    return platform::kErrorSuccess;
}

}  // namespace

int BuildLinkMessage(LinkContext& connection, std::uint16_t channel, std::uint16_t messageId,
                     std::span<const std::uint8_t> body, const char* sender, std::uint32_t flags,
                     bool encode, bool http, std::vector<std::uint8_t>& out) {
    try {
        return Build(connection, channel, messageId, body, sender, flags, encode, http, out);
    } catch (const std::bad_alloc&) {
        return platform::kErrorNotEnoughMemory;
    }
}

}  // namespace netsession
