/*
 * Turns received frames into plain messages and plain messages into frames. Decoding works on a
 * copy of the payload in a fixed order: decipher, unscramble, take off the sender block, inflate.
 * Encoding writes a plain frame first and then either enciphers it or scrambles it, never both for
 * the payload. String-list bodies are packed and unpacked separately, with the place of the count
 * word depending on channel and id.
 */
#include "testserver/wire.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "session/wire/scramble.h"
#include "session/wire/string_list.h"

namespace testserver {
namespace nl = netsession;
namespace {

// Flags that describe how a frame is coded. EncodeMessage strips them from the caller's flags, so
// they appear only when the coding step itself has been done.
constexpr std::uint16_t kCodingFlags =
    nl::kLinkHeaderScrambled | nl::kLinkBodyScrambled | nl::kLinkEnciphered | nl::kLinkPadded;

// The sender block: 16-bit 1, 16-bit offset L of the inner header, the user id and its NUL,
// then the 16-byte inner header.
bool SplitSenderBlock(std::span<const std::uint8_t> payload, std::string& sender,
                      std::size_t& bodyStart) {
    if (payload.size() < 4) return false;
    const std::uint16_t one = static_cast<std::uint16_t>(payload[0] | (payload[1] << 8));
    const std::size_t offset = static_cast<std::size_t>(payload[2] | (payload[3] << 8));
    // The smallest offset is 5: two words and the NUL of an empty name. The whole inner header
    // must also fit, so offset 11 needs at least 27 bytes.
    if (one != 1 || offset < 5 || offset + kLinkHeaderSize > payload.size()) return false;
    if (payload[offset - 1] != 0) return false;
    const auto name = payload.subspan(4, offset - 5);
    // The NUL before the inner header must be the only one, otherwise the name would have two
    // possible ends.
    if (std::find(name.begin(), name.end(), 0) != name.end()) return false;
    sender.assign(reinterpret_cast<const char*>(name.data()), name.size());
    bodyStart = offset + kLinkHeaderSize;
    return true;
}

}  // namespace

nl::LINK_HEADER ReadPlainHeader(std::span<const std::uint8_t, kLinkHeaderSize> header) {
    std::array<std::uint8_t, kLinkHeaderSize> copy{};
    std::copy(header.begin(), header.end(), copy.begin());
    // Only the local copy is unscrambled, so the caller's bytes stay as they were received.
    nl::ScrambleHeader(copy.data(), false);
    return nl::ReadLinkHeader(copy.data());
}

std::size_t DecodingCost(std::span<const std::uint8_t> frame) {
    if (frame.size() < kLinkHeaderSize) return frame.size();
    const nl::LINK_HEADER header =
        ReadPlainHeader(std::span<const std::uint8_t, kLinkHeaderSize>(frame.data(), kLinkHeaderSize));
    // A compressed frame of 40 bytes that announces 1000 costs 1040. The figure comes from the
    // header alone, before anything is inflated.
    return frame.size() + ((header.flags & nl::kLinkCompressed) ? header.aux : 0);
}

std::optional<PlainMessage> DecodeMessage(std::span<const std::uint8_t, kLinkHeaderSize> header,
                                          std::span<const std::uint8_t> payload,
                                          const nl::CCast128* cipher, std::size_t maxPlain) {
    PlainMessage message;
    message.header = ReadPlainHeader(header);
    const std::uint16_t flags = message.header.flags;
    message.clearPayload.assign(payload.begin(), payload.end());
    Bytes& clear = message.clearPayload;

    if (flags & nl::kLinkEnciphered) {
        // DecryptBuffer takes its length as an int, so a larger payload has to be refused before
        // the cast.
        if (cipher == nullptr || !cipher->HasKey() || clear.size() > INT32_MAX) return std::nullopt;
        const int plain = cipher->DecryptBuffer(clear.data(), static_cast<int>(clear.size()),
                                                (flags & nl::kLinkPadded) != 0);
        if (plain < 0) return std::nullopt;
        // The deciphered text is shorter when padding was removed: 9 bytes received become 7.
        clear.resize(static_cast<std::size_t>(plain));
    }
    if (flags & nl::kLinkBodyScrambled) nl::ScramblePayloadBytes(clear);

    // This view points into clearPayload, which must not be resized from here on.
    std::span<const std::uint8_t> rest(clear);
    if (flags & nl::kLinkSenderBlock) {
        std::size_t bodyStart = 0;
        if (!SplitSenderBlock(rest, message.sender, bodyStart)) return std::nullopt;
        message.hasSenderBlock = true;
        rest = rest.subspan(bodyStart);
    }
    if (flags & nl::kLinkCompressed) {
        const std::size_t plainLength = message.header.aux;
        // The size is whatever the sender wrote in the header, so it is checked before memory is
        // reserved for it.
        if (plainLength > maxPlain) return std::nullopt;
        message.body.resize(plainLength);
        uLongf produced = static_cast<uLongf>(plainLength);
        const int rc = uncompress(message.body.data(), &produced, rest.data(),
                                  static_cast<uLong>(rest.size()));
        // A stream that ends early still gives Z_OK. If 1001 is announced and 1000 bytes come out,
        // only the comparison of the sizes catches it.
        if (rc != Z_OK || produced != plainLength) return std::nullopt;
    } else {
        message.body.assign(rest.begin(), rest.end());
    }
    return message;
}

Bytes EncodeMessage(const OutgoingMessage& message, const Coding& coding) {
    Bytes frame(kLinkHeaderSize + message.body.size());
    nl::LINK_HEADER header;
    header.length = static_cast<std::uint32_t>(message.body.size() + nl::kLinkLengthBias);
    header.channel = message.channel;
    header.flags = static_cast<std::uint16_t>(message.flags & ~kCodingFlags);
    header.connectionId = message.connectionId;
    header.messageId = message.messageId;
    header.aux = message.aux;
    nl::WriteLinkHeader(header, frame.data());
    std::copy(message.body.begin(), message.body.end(), frame.begin() + kLinkHeaderSize);

    // An empty body has nothing to encipher, so even with a keyed cipher such a message goes on to
    // the header scrambling below.
    if (coding.cipher != nullptr && coding.cipher->HasKey() && !message.body.empty())
        return EncipherFrame(frame, *coding.cipher);
    if (coding.scrambleHeader) nl::ScrambleHeader(frame.data(), true);
    if (coding.scrambleBody && !message.body.empty())
        nl::ScrambleBody(frame.data(), frame.data() + kLinkHeaderSize, message.body.size(), true);
    return frame;
}

Bytes EncipherFrame(std::span<const std::uint8_t> frame, const nl::CCast128& cipher) {
    Bytes plain(frame.begin(), frame.end());
    if (plain.size() <= kLinkHeaderSize || !cipher.HasKey()) return plain;
    // Both scramblings are taken off before enciphering, because the receiver would otherwise find
    // them still flagged after deciphering.
    nl::ScrambleHeader(plain.data(), false);
    nl::ScrambleBody(plain.data(), plain.data() + kLinkHeaderSize, plain.size() - kLinkHeaderSize,
                     false);
    bool padded = false;
    // Encryption starts behind the header, which stays readable. A 7-byte payload grows to 9, and
    // padded reports that to the flags below.
    Bytes sealed = cipher.EncryptBuffer(plain, kLinkHeaderSize, &padded);
    if (sealed.size() < kLinkHeaderSize) return plain;
    std::uint16_t flags = nl::LinkHeaderFlags(sealed.data());
    flags |= nl::kLinkEnciphered;
    if (padded) flags |= nl::kLinkPadded;
    nl::SetLinkHeaderFlags(sealed.data(), flags);
    // The length field holds payload plus 11, which is the frame size minus 16 plus 11. A frame of
    // 25 bytes gives 20.
    nl::SetLinkHeaderLength(sealed.data(), static_cast<std::uint32_t>(sealed.size() - 5));
    return sealed;
}

Bytes PackStrings(const std::vector<std::string>& strings, std::span<const std::uint8_t> prefix) {
    std::vector<const char*> texts;
    texts.reserve(strings.size());
    for (const std::string& s : strings) texts.push_back(s.c_str());
    auto body = nl::PackStringList(texts, prefix.size(), 0, false);
    // With too many strings the body falls back to an empty list, so there is always a body for
    // the prefix to be copied into.
    if (!body) body = nl::PackStringList({}, prefix.size(), 0, false);  // over 65535 strings
    std::copy(prefix.begin(), prefix.end(), body->begin());
    return std::move(*body);
}

std::optional<std::vector<std::string>> UnpackStrings(std::span<const std::uint8_t> body,
                                                      std::size_t offset) {
    Bytes copy(body.begin(), body.end());
    nl::StringArray array;
    std::uint32_t count = 0;
    if (nl::UnpackStringList(copy.data(), copy.size(), offset, false, array, count) != 0)
        return std::nullopt;
    // The vector makes its own strings, so the result does not depend on copy or array once they
    // are gone.
    return std::vector<std::string>(array.get(), array.get() + count);
}

// The offset equals the length of the prefix before the count word. Channel 14 has 6 bytes
// whatever the id; elsewhere the id decides, so 4018 gives 6 and 4004 gives 0.
std::size_t StringOffset(std::uint16_t channel, std::uint16_t messageId) {
    if (channel == 14) return 6;
    switch (messageId) {
        case 4017:
        case 4018:
        case 4022:
            return 6;
        default:
            return 0;
    }
}

}  // namespace testserver
