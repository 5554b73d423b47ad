#include "session/wire/link_parse.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/errors.h"
#include "session/wire/link_alloc.h"
#include "session/wire/scramble.h"
#include "session/wire/string_list.h"
#include "session/wire/wire_header.h"

namespace netsession {
namespace {

constexpr int kNoSender = -1;
constexpr std::size_t kPrefixedListOffset = 6;
constexpr std::size_t kHistoryTimeSize = 8;

enum class Shape { kRaw, kList, kText, kChatHistory };

struct Rule {
    Shape shape = Shape::kRaw;
    std::size_t offset = 0;  // where the string count stands
    int sender = kNoSender;  // string index that becomes the sender
};

bool IsOneOf(std::uint32_t id, std::initializer_list<std::uint32_t> ids) {
    for (const std::uint32_t candidate : ids) {
        if (candidate == id) return true;
    }
    return false;
}

// Decides what the body is, relabelling channel and id as the table says.
Rule Classify(_CLINK* message) {
    const std::uint32_t id = message->messageId;
    switch (message->channel) {
        case 0:
            if (IsOneOf(id, {3000, 3004, 3011, 4004, 4014, 4020}))
                return {Shape::kList, 0, kNoSender};
            if (IsOneOf(id, {3007, 4010})) return {Shape::kList, 0, 0};
            if (id == 3008) return {Shape::kText, 0, kNoSender};
            if (id == 4017) return {Shape::kList, kPrefixedListOffset, kNoSender};
            return {};
        case kChatChannel:
            if (id == 0 || id == 3) {
                message->messageId = kChatLineId;
                return {Shape::kList, 0, 2};
            }
            if (id == 1) {
                message->messageId = kChatLineId;
                return {Shape::kChatHistory, 0, kNoSender};
            }
            if (id == 2) {
                message->channel = 0;
                message->messageId = kChatActivityId;
                return {Shape::kList, 0, 2};
            }
            return {};
        case 8:
            message->channel = 0;
            if (IsOneOf(id, {1106, 3001, 3012, 3015, 4024, 4025, 5000})) {
                return {Shape::kList, 0, kNoSender};
            }
            return {};
        case kPollingChannel:
            return {Shape::kList, kPrefixedListOffset, 0};
        default:
            return {};
    }
}

void Adopt(_CLINK* message, StringArray strings, std::uint32_t count, int sender) {
    message->kind = kClinkStringList;
    message->count = count;
    message->strings.list = strings.release();
    message->flags |= kClinkOwnsStrings;
    if (sender >= 0 && static_cast<std::uint32_t>(sender) < count) {
        char* name = message->strings.list[sender];
        if (name != nullptr && name[0] != '\0') message->sender = name;
    }
}

// A sequence of recorded messages (8-byte time, 16-byte header, payload); the string lists of
// those on channel 1 make up one list.
int ParseChatHistory(_CLINK* message) {
    std::uint8_t* body = message->body;
    const std::size_t length = static_cast<std::size_t>(message->length);
    std::vector<char*> lines;
    std::size_t at = 0;
    while (at < length) {
        if (length - at < kHistoryTimeSize + kLinkHeaderSize) return platform::kErrorInvalidData;
        std::uint8_t* header = body + at + kHistoryTimeSize;
        if (!HasLinkMagic(header)) return platform::kErrorInvalidData;
        const std::uint32_t field = LinkHeaderLength(header);
        const std::size_t room = length - at - kHistoryTimeSize - kLinkHeaderSize;
        if (field < kLinkLengthBias || field - kLinkLengthBias > room) {
            return platform::kErrorInvalidData;
        }
        const std::size_t payloadLength = field - kLinkLengthBias;
        std::uint8_t* payload = header + kLinkHeaderSize;
        if (LinkHeaderChannel(header) == kChatChannel) {
            ScrambleBody(header, payload, payloadLength, false);
            StringArray strings;
            std::uint32_t count = 0;
            const int unpacked = UnpackStringList(payload, payloadLength, 0, false, strings, count);
            if (unpacked != 0) return unpacked;
            lines.insert(lines.end(), strings.get(), strings.get() + count);
        }
        at += kHistoryTimeSize + kLinkHeaderSize + payloadLength;
    }
    void* block = LinkAlloc(sizeof(char*) * (lines.empty() ? 1 : lines.size()), /*zero=*/true);
    if (block == nullptr) return platform::kErrorNotEnoughMemory;
    StringArray all(static_cast<char**>(block));
    if (!lines.empty()) std::memcpy(all.get(), lines.data(), sizeof(char*) * lines.size());
    Adopt(message, std::move(all), static_cast<std::uint32_t>(lines.size()), kNoSender);
    message->flags |= kClinkPublic;
    return platform::kErrorSuccess;
}

}  // namespace

int ParseLinkBody(_CLINK* message) {
    const Rule rule = Classify(message);
    const std::size_t length = static_cast<std::size_t>(message->length);
    switch (rule.shape) {
        case Shape::kRaw:
            return platform::kErrorSuccess;
        case Shape::kText:
            message->body[length] = 0;  // the spare byte behind the body
            message->kind = kClinkText;
            message->strings.text = reinterpret_cast<char*>(message->body);
            return platform::kErrorSuccess;
        case Shape::kList: {
            StringArray strings;
            std::uint32_t count = 0;
            const int unpacked =
                UnpackStringList(message->body, length, rule.offset, false, strings, count);
            if (unpacked != 0) return unpacked;
            Adopt(message, std::move(strings), count, rule.sender);
            return platform::kErrorSuccess;
        }
        case Shape::kChatHistory:
            try {
                return ParseChatHistory(message);
            } catch (const std::bad_alloc&) {
                return platform::kErrorNotEnoughMemory;
            }
    }
    return platform::kErrorSuccess;
}

}  // namespace netsession
