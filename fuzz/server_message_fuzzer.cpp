// The loopback server's decoding of a client's frame: header, cipher, scrambling, sender
// block, compression, and the string list read from the body.
#include <cstdint>
#include <span>

#include "session/wire/cast128.h"
#include "testserver/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < testserver::kLinkHeaderSize) return 0;
    static const netsession::CCast128 cipher("0123456789abcdef", 16);
    const std::span<const std::uint8_t> frame(data, size);
    (void)testserver::DecodingCost(frame);
    const std::span<const std::uint8_t, testserver::kLinkHeaderSize> header(
        data, testserver::kLinkHeaderSize);
    // The first byte behind the header chooses whether the session's cipher is known.
    const netsession::CCast128* key = (size > testserver::kLinkHeaderSize && (data[16] & 1))
                                          ? &cipher
                                          : nullptr;
    const auto message = testserver::DecodeMessage(
        header, frame.subspan(testserver::kLinkHeaderSize), key, 1u << 20);
    if (!message) return 0;
    const auto offset =
        testserver::StringOffset(message->header.channel, message->header.messageId);
    if (auto strings = testserver::UnpackStrings(message->body, offset))
        for (const auto& text : *strings) (void)text.size();
    return 0;
}
