#include "session/link/link_receive.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/errors.h"
#include "session/link/link_send.h"
#include "session/wire/link_decode.h"
#include "session/wire/link_http_reply.h"
#include "session/wire/scramble.h"
#include "session/wire/wire_header.h"

namespace netsession {
namespace {

constexpr int kStatusGatewayTimeout = 504;
// Payloads up to this size are read straight into the message.
constexpr std::size_t kDirectBodyLimit = 64 * 1024;

bool NeedsCredentials(int result) {
    return result == 401 || result == 407 || result == platform::kErrorNotAuthenticated;
}

// Reads the payload into a new message. A large payload is read into a buffer that grows
// with what arrives, so that a length field alone cannot make the client allocate 16 MB.
int ReadBody(LinkContext& connection, LinkStream& stream, const std::uint8_t* header,
             const LINK_HEADER& fields, ClinkPtr& received) {
    const std::size_t payloadLength = fields.PayloadLength();  // at most 16 MB: a 3-byte field
    std::vector<std::uint8_t> staged;
    if (payloadLength > kDirectBodyLimit) {
        try {
            std::size_t have = 0;
            while (have < payloadLength) {
                const std::size_t next =
                    std::min(payloadLength, std::max(kDirectBodyLimit, 2 * have));
                staged.resize(next);
                if (ReadExact(stream, std::span(staged).subspan(have)) != 0) {
                    return platform::kErrorBadLength;
                }
                have = next;
            }
        } catch (const std::bad_alloc&) {
            return platform::kErrorNotEnoughMemory;
        }
    }
    received.reset(NewClink(&connection, payloadLength, fields.channel, fields.messageId, 0, header,
                            /*zeroBody=*/false));
    if (!received) return platform::kErrorNotEnoughMemory;
    if (!staged.empty()) {
        std::memcpy(received->body, staged.data(), payloadLength);
    } else if (payloadLength != 0 &&
               ReadExact(stream, std::span(received->body, payloadLength)) != 0) {
        return platform::kErrorBadLength;
    }
    return platform::kErrorSuccess;
}

int ReceiveOnce(LinkContext& connection, StreamSlot slot, bool http, ClinkPtr& message,
                std::span<const std::uint8_t> request, bool poll, std::uint32_t timeoutSeconds) {
    std::vector<std::uint8_t> pollRequest;
    if (poll && http) {
        if (connection.Kind() == TransportKind::kHttp) {
            const int connected = connection.ConnectRequestStream(slot);
            if (connected != 0) return connected;
        }
        pollRequest = connection.PollRequest();
        const std::shared_ptr<LinkStream> stream = connection.Stream(slot);
        if (!stream) return platform::kWsaNotSocket;
        const int sent = SendAll(*stream, pollRequest);
        if (sent != 0) return sent;
        request = pollRequest;
    }

    std::shared_ptr<LinkStream> stream = connection.Stream(slot);
    if (!stream) return platform::kWsaNotSocket;
    if (timeoutSeconds > 0) {
        const std::uint64_t ms = std::uint64_t{timeoutSeconds} * 1000;
        const int ready = stream->WaitReadable(
            static_cast<std::uint32_t>(ms < platform::kInfinite ? ms : platform::kInfinite - 1));
        if (ready != 0) return ready;
    }

    std::uint8_t header[kLinkHeaderSize];
    const int head =
        http ? ReadHttpReplyHead(connection, slot, request, header) : ReadExact(*stream, header);
    if (head != 0) return head;
    if (!HasLinkMagic(header)) return platform::kErrorBadLength;
    ScrambleHeader(header, false);
    const LINK_HEADER fields = ReadLinkHeader(header);
    if (fields.length < kLinkLengthBias) return platform::kErrorBadLength;

    stream = connection.Stream(slot);  // the proxy step may have put a new one there
    if (!stream) return platform::kWsaNotSocket;
    ClinkPtr received;
    const int body = ReadBody(connection, *stream, header, fields, received);
    if (body != 0) return body;
    const int decoded = DecodeReceivedMessage(connection, received);
    if (decoded != 0) return decoded;
    message = std::move(received);
    return platform::kErrorSuccess;
}

}  // namespace

int ReceiveLinkMessage(LinkContext& connection, StreamSlot slot, ClinkPtr& message,
                       std::span<const std::uint8_t> request, bool poll,
                       std::uint32_t timeoutSeconds) {
    message.reset();
    const TransportKind kind = connection.Kind();
    const bool http = kind == TransportKind::kProxy || kind == TransportKind::kHttp;
    int result = platform::kErrorOperationAborted;
    for (int tries = 0; tries < kLinkTries && !connection.Stopping(); ++tries) {
        result = ReceiveOnce(connection, slot, http, message, request, poll, timeoutSeconds);
        if (result == 0) break;
        if (NeedsCredentials(result)) {
            result = platform::kErrorNotAuthenticated;
            break;
        }
        if (!http) {
            // Nothing was read on a time-out; anything else leaves the stream out of step.
            if (result == platform::kWaitTimeout) continue;
            break;
        }
        if (result == kStatusGatewayTimeout) tries = -1;
        if (connection.ReopenRequestStream(slot, result) != 0) break;
    }
    if (result == 0 && kind == TransportKind::kHttp) connection.ReleaseRequestStream(slot);
    if (result == 0 && connection.Stopping()) {
        message.reset();
        result = platform::kErrorOperationAborted;
    }
    return result;
}

}  // namespace netsession
