#include "session/recording/export_feed.h"

#include <cstring>

#include "platform/byte_io.h"
#include "session/delivery/hook_table.h"
#include "session/plugin_host/plugin_host.h"
#include "session/recording/recorder.h"
#include "session/wire/message_ids.h"

namespace netsession {
namespace {

constexpr int kChatDisplayName = 1;
constexpr int kChatText = 3;

bool FedChannel(std::uint32_t channel) {
    return channel == kSlotChat || channel == kSlotVoice || channel == kSlotViewer ||
           channel == kSlotVideo;
}

std::vector<std::uint8_t> FeedHeader(std::uint8_t kind, std::uint32_t channel, std::uint64_t timeMs,
                                     const char* sender) {
    platform::ByteWriter header;
    header.PutU8(kind);
    header.PutU8(static_cast<std::uint8_t>(channel));
    header.PutU64(timeMs);
    if (sender != nullptr) header.PutBytes(std::string_view(sender));
    header.PutU8(0);
    return header.Take();
}

void PutText(platform::ByteWriter& writer, const char* text) {
    if (text != nullptr) writer.PutBytes(std::string_view(text));
    writer.PutU8(0);
}

}  // namespace

std::optional<ExportFeedItem> BuildExportFeedItem(const _CLINK& message) {
    if (!IsClink(&message) || message.length < 0) return std::nullopt;
    ExportFeedItem item;
    const auto length = static_cast<std::size_t>(message.length);
    if (message.messageId == kMsgExportPassOneDone) {
        std::uint64_t duration = 0;
        if (length >= 8) {
            platform::ByteReader reader(std::span<const std::uint8_t>(message.body, 8));
            reader.ReadU64(duration);
        }
        item.header = FeedHeader(kFeedPassOneEnd, 0, duration, nullptr);
        item.headerAsData = true;
        return item;
    }
    if (message.messageId == kMsgExportDone) {
        item.header = FeedHeader(kFeedExportEnd, 0, 0, nullptr);
        item.headerAsData = true;
        return item;
    }
    std::uint8_t kind = 0;
    if (message.messageId == kMsgExportPassTwo) {
        kind = kFeedPassTwo;
    } else if (message.messageId == kMsgSlotData || message.messageId == kMsgChatLine) {
        kind = kFeedPassOne;
    } else {
        return std::nullopt;
    }
    if (!FedChannel(message.channel)) return std::nullopt;
    const auto timeMs = static_cast<std::uint64_t>(message.time < 0 ? 0 : message.time);
    if (message.channel == kSlotChat) {
        item.header = FeedHeader(kind, message.channel, timeMs, nullptr);
        platform::ByteWriter data;
        PutText(data, GetString(&message, kChatDisplayName));
        PutText(data, GetString(&message, kChatText));
        item.data = data.Take();
        return item;
    }
    item.header = FeedHeader(kind, message.channel, timeMs, message.sender);
    item.data.assign(message.body, message.body + length);
    return item;
}

void FeedExportPlugin(PluginHost& host, ClinkPtr message) {
    if (!message) return;
    const std::optional<ExportFeedItem> item = BuildExportFeedItem(*message);
    if (!item) return;
    const auto* sender = reinterpret_cast<const char*>(item->header.data());
    if (item->headerAsData) {
        host.CallReceiveMsg(kSlotServer, sender, item->header.data(), 1);
    } else {
        host.CallReceiveMsg(kSlotServer, sender, item->data.data(),
                            static_cast<std::int32_t>(item->data.size()));
    }
}

}  // namespace netsession
