#include "session/delivery/outgoing.h"

#include "platform/errors.h"
#include "session/delivery/connection.h"
#include "session/delivery/send_bodies.h"
#include "session/link/link_send.h"
#include "session/wire/link_build.h"
#include "session/wire/message_ids.h"

namespace netsession {
namespace {

bool ChannelFits(int channel) {
    return channel >= 0 && channel <= 0xFFFF;
}

}  // namespace

int SendOne(Connection& connection, int channel, std::uint32_t messageId,
            std::span<const std::uint8_t> body, const char* sender, std::uint32_t flags) {
    if (!ChannelFits(channel) || messageId > 0xFFFF) return platform::kErrorInvalidParameter;
    std::vector<std::uint8_t> frame;
    const int built = BuildLinkMessage(connection, static_cast<std::uint16_t>(channel),
                                       static_cast<std::uint16_t>(messageId), body, sender, flags,
                                       /*encode=*/true, /*http=*/true, frame);
    if (built != 0) return built;
    return SendLinkMessage(connection, frame, StreamSlot::kMain, /*expectReply=*/true,
                           /*connect=*/true);
}

int SendStrings(Connection& connection, int channel, std::uint32_t messageId,
                std::span<const std::string> strings, std::uint32_t flags) {
    const auto body = BuildStringsBody(strings);
    if (!body) return platform::kErrorInvalidParameter;
    return SendOne(connection, channel, messageId, *body, nullptr, flags);
}

int RelayTo(Connection& connection, std::span<const std::string> userIds, int channel,
            std::uint32_t messageId, std::span<const std::uint8_t> body) {
    if (!ChannelFits(channel) || messageId > 0xFFFF) return platform::kErrorInvalidParameter;
    std::vector<std::uint8_t> enclosed;
    const int built = BuildLinkMessage(connection, static_cast<std::uint16_t>(channel),
                                       static_cast<std::uint16_t>(messageId), body, nullptr, 0,
                                       /*encode=*/false, /*http=*/false, enclosed);
    if (built != 0) return built;
    const auto relay = BuildRelayBody(userIds, enclosed);
    if (!relay) return platform::kErrorInvalidParameter;
    return SendOne(connection, kServerChannel, kMsgRelay, *relay, nullptr, kScrambleBoth);
}

int RelayStrings(Connection& connection, std::span<const std::string> userIds, int channel,
                 std::uint32_t messageId, std::span<const std::string> strings) {
    const auto body = BuildStringsBody(strings);
    if (!body) return platform::kErrorInvalidParameter;
    return RelayTo(connection, userIds, channel, messageId, *body);
}

std::optional<std::span<const std::uint8_t>> DataBytes(const void* data, int count) {
    if (count < 0 || (data == nullptr && count > 0)) return std::nullopt;
    if (count == 0) return std::span<const std::uint8_t>();
    return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data),
                                         static_cast<std::size_t>(count));
}

std::optional<std::vector<std::string>> DataStrings(const void* data, int count) {
    if (count < 0 || (data == nullptr && count > 0)) return std::nullopt;
    std::vector<std::string> strings;
    const auto* texts = static_cast<const char* const*>(data);
    for (int i = 0; i < count; ++i) strings.emplace_back(texts[i] != nullptr ? texts[i] : "");
    return strings;
}

std::string DataText(const void* data) {
    return data != nullptr ? std::string(static_cast<const char*>(data)) : std::string();
}

}  // namespace netsession
