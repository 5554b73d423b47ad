#include "session/link/inbound.h"

#include <cstring>

#include "platform/errors.h"
#include "session/wire/link_decode.h"
#include "session/wire/link_http_reply.h"
#include "session/wire/scramble.h"
#include "session/wire/wire_header.h"

namespace netsession {
namespace {

void Route(LinkContext& connection, ClinkPtr message, int slot) {
    if (slot >= 0) {
        connection.DeliverToSlot(message.release(), slot);
    } else if (message->channel == 0) {
        connection.RouteControl(message.release());
    } else {
        const int channel = static_cast<int>(message->channel);
        connection.DeliverToSlot(message.release(), channel);
    }
}

}  // namespace

int DispatchInbound(LinkContext& connection, ClinkPtr message, int slot) {
    if (!IsClink(message.get())) return platform::kErrorInvalidParameter;
    if (connection.IsHttp() && message->messageId != kEmptyReplyMessageId) {
        connection.ReplyArrived().Set();
    }
    if (message->channel == kLinkBatchChannel)
        return UnpackBatch(connection, std::move(message), slot);
    Route(connection, std::move(message), slot);
    return platform::kErrorSuccess;
}

int UnpackBatch(LinkContext& connection, ClinkPtr batch, int slot) {
    if (!IsClink(batch.get()) || batch->length < 0) return platform::kErrorInvalidParameter;
    const std::uint8_t* at = batch->body;
    std::size_t left = static_cast<std::size_t>(batch->length);
    for (std::uint32_t entry = 0; entry < batch->aux; ++entry) {
        // Each entry may inflate to megabytes: a stop is not kept waiting for the rest.
        if (connection.Stopping()) return platform::kErrorOperationAborted;
        if (left < kLinkHeaderSize) return platform::kErrorInvalidData;
        std::uint8_t header[kLinkHeaderSize];
        std::memcpy(header, at, kLinkHeaderSize);
        if (!HasLinkMagic(header)) return platform::kErrorInvalidData;
        ScrambleHeader(header, false);
        const LINK_HEADER fields = ReadLinkHeader(header);
        if (fields.length < kLinkLengthBias ||
            fields.length - kLinkLengthBias > left - kLinkHeaderSize) {
            return platform::kErrorInvalidData;
        }
        const std::size_t payloadLength = fields.length - kLinkLengthBias;
        ClinkPtr message(NewClink(&connection, payloadLength, fields.channel, fields.messageId, 0,
                                  header, /*zeroBody=*/false));
        if (!message) return platform::kErrorNotEnoughMemory;
        if (payloadLength != 0) {
            std::memcpy(message->body, at + kLinkHeaderSize, payloadLength);
        }
        at += kLinkHeaderSize + payloadLength;
        left -= kLinkHeaderSize + payloadLength;
        if (DecodeReceivedMessage(connection, message) != 0) continue;  // dropped
        Route(connection, std::move(message), slot);
    }
    return platform::kErrorSuccess;
}

}  // namespace netsession
