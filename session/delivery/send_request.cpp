#include "session/delivery/send_request.h"

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "session/delivery/connection.h"
#include "session/delivery/hook_delivery.h"
#include "session/delivery/host_role_requests.h"
#include "session/delivery/outgoing.h"
#include "session/delivery/screen_share_requests.h"
#include "session/delivery/send_bodies.h"
#include "session/delivery/start_stop_requests.h"
#include "session/link/link_send.h"
#include "session/util/time_text.h"
#include "session/wire/link_alloc.h"
#include "session/wire/link_parse.h"
#include "session/wire/message_ids.h"

namespace netsession {
namespace {

constexpr std::size_t kQueueSessionIdMax = 255;
// The queue a support-queue request without data joins.
constexpr const char* kDefaultQueueRequest = "ConnectionPoint!";
constexpr std::size_t kPlaybackPrefix = 6;
constexpr std::size_t kPlaybackSlotBodySize = 9;

std::vector<std::string> Strings(std::initializer_list<std::string> list) {
    return list;
}

bool ChannelFits(int slot) {
    return slot >= 0 && slot <= 0xFFFF;
}

// Delivers the chat line's body to the local chat slot as the peers read it.
void EchoChatLine(Connection& connection, std::span<const std::uint8_t> body, bool toEveryone) {
    _CLINK* line = NewClink(&connection, body.size(), kSlotChat, kMsgChatLine, 0, nullptr);
    if (line == nullptr) return;
    std::copy(body.begin(), body.end(), line->body);
    if (ParseLinkBody(line) != 0) {
        xFree(line);
        return;
    }
    if (toEveryone) line->flags |= kClinkPublic;
    DeliverToHook(connection, line, kSlotChat, /*inlineCall=*/false);
}

int SendChatLine(Connection& connection, int slot, const void* data, int count) {
    std::string text;
    std::vector<std::string> recipients;
    if (count == 0) {
        text = DataText(data);
    } else {
        auto strings = DataStrings(data, count);
        if (!strings || strings->size() < 2) return platform::kErrorInvalidParameter;
        text = strings->back();
        strings->pop_back();
        recipients = std::move(*strings);
    }
    const auto body =
        BuildStringsBody(Strings({TimeText(), connection.SessionText(kInfoDisplayName),
                                  connection.SessionText(kInfoUserId), text}));
    if (!body) return platform::kErrorInvalidParameter;
    const bool toEveryone = count == 0;
    const int sent = toEveryone ? SendOne(connection, kSlotChat, kMsgChatLine, *body, nullptr,
                                          kScrambleBoth | kLinkPublic)
                                : RelayTo(connection, recipients, kSlotChat, kMsgChatLine, *body);
    if (slot != 0) EchoChatLine(connection, *body, toEveryone);
    return sent;
}

int SendChatActivity(Connection& connection, int slot, const void* data, int count) {
    const auto strings = Strings({"", connection.SessionText(kInfoDisplayName),
                                  connection.SessionText(kInfoUserId), "Enable"});
    if (count == 0) return SendStrings(connection, slot, kMsgChatActivity, strings, kScrambleBoth);
    const auto users = DataStrings(data, count);
    if (!users) return platform::kErrorInvalidParameter;
    return RelayStrings(connection, *users, slot, kMsgChatActivity, strings);
}

int SendAnswer(Connection& connection, int count) {
    const std::string host = connection.Attendees().HostUserId();
    if (host.empty()) return platform::kErrorHostUnreachable;
    const char* answer = count == 1 ? "Yes" : (count == 0 ? "No" : "Hand");
    const std::string to[] = {host};
    return RelayStrings(connection, to, kSlotControl, kMsgAnswer,
                        Strings({connection.SessionText(kInfoUserId), answer}));
}

int SendStopEverywhere(Connection& connection, int slot) {
    const std::string_view applet = AppletName(slot);
    if (applet.empty()) return platform::kErrorInvalidParameter;
    std::vector<std::string> everyone;
    for (const ClinkPtr& record : connection.Attendees().Snapshot()) {
        if (const char* id = GetString(record.get(), kInfoUserId)) everyone.emplace_back(id);
    }
    if (everyone.empty()) return 0;
    return RelayStrings(connection, everyone, kSlotControl, kMsgStartByName,
                        Strings({std::string(applet), "Stop", "", ""}));
}

int SendPlayback(Connection& connection, int slot, const void* data) {
    if (data != nullptr) {
        const auto body = BuildStringsBody(Strings({DataText(data), ""}), kPlaybackPrefix);
        if (!body) return platform::kErrorInvalidParameter;
        return SendOne(connection, slot, kMsgServerPlayback, *body, nullptr, kScrambleBoth);
    }
    std::vector<std::uint8_t> body(kPlaybackSlotBodySize, 0);
    body[0] = static_cast<std::uint8_t>(slot);
    body[1] = static_cast<std::uint8_t>(slot >> 8);
    return SendOne(connection, kServerChannel, kMsgServerPlayback, body, nullptr, kScrambleHeader);
}

int SendServerRecording(Connection& connection, int slot, const void* data) {
    const auto command = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(data));
    const std::uint8_t body[8] = {static_cast<std::uint8_t>(command),
                                  static_cast<std::uint8_t>(command >> 8)};
    return SendOne(connection, slot, kMsgServerRecording, body, nullptr, kScrambleHeader);
}

int SendSessionControl(Connection& connection, int slot, const std::vector<std::string>& strings) {
    return SendStrings(connection, slot, kMsgSessionControl, strings, kScrambleBoth);
}

int SendEject(Connection& connection, const void* data, int count) {
    const auto users = DataStrings(data, count);
    if (!users) return platform::kErrorInvalidParameter;
    const std::string page = connection.SessionText(kInfoWebBase) + "Error.asp?type=-4";
    const int relayed = RelayStrings(connection, *users, kServerControlChannel, kMsgRoleOrPage,
                                     Strings({"_top", page}));
    if (relayed != 0) return relayed;
    return SendStrings(connection, kServerChannel, kMsgTerminateUsers, *users, kScrambleBoth);
}

int SendAudience(Connection& connection, int slot, bool allow, const void* data, int count) {
    const auto users = DataStrings(data, count);
    if (!users) return platform::kErrorInvalidParameter;
    if (slot == kSlotChat || slot == kSlotPolling || slot == kSlotDocuments) {
        const auto rows = BuildPermissionRows(*users, slot, allow);
        if (!rows) return platform::kErrorInvalidParameter;
        return SendOne(connection, kServerChannel, kMsgPermissions, *rows, nullptr, kScrambleBoth);
    }
    const auto body = BuildAudienceBody(slot, *users);
    if (!body) return platform::kErrorInvalidParameter;
    return SendOne(connection, kServerChannel, allow ? kMsgAudienceAllow : kMsgAudienceFilter,
                   *body, nullptr, kScrambleBoth);
}

int SendFeatureSwitch(Connection& connection, int slot, bool on, const void* data, int count) {
    const auto users = DataStrings(data, count);
    if (!users) return platform::kErrorInvalidParameter;
    const int sent = RelayTo(connection, *users, kServerControlChannel, kMsgFeatureSwitch,
                             BuildSlotFlagBody(slot, on ? 1 : 0));
    // The viewer slot's switch is remote control of this PC: the screen-sharing host takes
    // input only from the users it names. A switch off counts even when it was not sent.
    if (slot == kSlotViewer && (sent == 0 || !on)) {
        for (const std::string& user : *users) connection.ScreenShare().SetRemoteControl(user, on);
    }
    return sent;
}

int SendTimeProbe(Connection& connection, const void* data) {
    const auto body = BuildTimingBody(
        Strings({connection.SessionText(kInfoUserId), DataText(data)}), platform::NowMs1601());
    if (!body) return platform::kErrorInvalidParameter;
    return SendOne(connection, kServerChannel, kMsgTimeProbe, *body, nullptr, kScrambleBoth);
}

int SendFlushedQueue(Connection& connection, int slot, int count) {
    return SendStrings(connection, kServerChannel, kMsgQueueFlushed,
                       Strings({connection.SessionText(kInfoUserId), "0", std::to_string(slot),
                                std::to_string(count)}),
                       kScrambleBoth);
}

int SendTransferSession(Connection& connection, int slot, const void* data, int count) {
    auto strings = DataStrings(data, count);
    if (!strings) return platform::kErrorInvalidParameter;
    if (strings->empty()) {
        strings->emplace_back("TransferSession");
    } else {
        strings->front() = "TransferSession";
    }
    return SendSessionControl(connection, slot, *strings);
}

int SendStartForUser(Connection& connection, int slot, const void* data) {
    if (slot != kSlotFileTransfer && slot != kSlotRecovery && slot != kSlotSysInfo) {
        return platform::kErrorAccessDenied;
    }
    const std::string user = DataText(data);
    if (user.empty()) return platform::kErrorInvalidParameter;
    const std::string to[] = {user};
    return RelayStrings(connection, to, kSlotControl, kMsgStartByName,
                        Strings({std::string(AppletName(slot)), "Start", ".", "Enable"}));
}

int SendEndPoll(Connection& connection, int slot) {
    const std::uint8_t body[8] = {0x90, 0x01, 69, 0, 0xFF, 0xFF, 0, 0};  // 400, 69, 0xFFFF, 0
    return SendOne(connection, slot, kMsgChatLine, body, nullptr, kScrambleHeader);
}

int SendLeave(Connection& connection, int slot, const void* data, int count) {
    const auto body = DataBytes(data, count);
    if (!body) return platform::kErrorInvalidParameter;
    connection.SetCipherOn(false);
    connection.Attendees().Clear();
    return SendOne(connection, slot, kMsgLeave, *body, nullptr, kScrambleHeader);
}

// The text of a queue request up to the first comma, blank or control character.
std::string QueueSessionId(const std::string& request) {
    std::string id;
    for (unsigned char c : request) {
        if (c == ',' || c <= ' ' || c == 0x7F || id.size() == kQueueSessionIdMax) break;
        id += static_cast<char>(c);
    }
    return id;
}

int SendJoinQueue(Connection& connection, int slot, const void* data) {
    const bool first = !connection.QueueRequest().has_value();
    // What goes out is what a reconnect sends again.
    const std::string request = data != nullptr ? DataText(data) : kDefaultQueueRequest;
    connection.SetQueueRequest(request);
    if (first && data != nullptr) connection.SetRebootSessionId(QueueSessionId(request));
    return SendStrings(connection, slot, kMsgJoinQueue, Strings({request, "Enable", "Enable"}),
                       kScrambleBoth);
}

int SendBuilt(Connection& connection, const void* data, int count) {
    const auto frame = DataBytes(data, count);
    if (!frame || frame->empty()) return platform::kErrorInvalidParameter;
    return SendLinkMessage(connection, *frame, StreamSlot::kMain, /*expectReply=*/true,
                           /*connect=*/true);
}

int SendRaw(Connection& connection, int slot, std::uint32_t messageId, const void* data, int count,
            const char* sender, std::uint32_t flags) {
    const auto body = DataBytes(data, count);
    if (!body) return platform::kErrorInvalidParameter;
    return SendOne(connection, slot, messageId, *body, sender, flags);
}

}  // namespace

bool IsHostOnlyCode(int code) {
    return (code >= kSendLock && code <= kSendEject) || code == kSendHandOverHost ||
           code == kSendShareRequest || (code >= kSendTransferSession && code <= kSendStartForUser);
}

int SendRequest(Connection& connection, int slot, int code, const void* data, int count) {
    if (IsHostOnlyCode(code) && !connection.IsHost()) return platform::kErrorAccessDenied;
    // Codes whose slot argument is not a channel (it selects the slot, the document
    // operation or the start answer's slot) check it themselves.
    const bool slotIsChannel = code != kSendAccept && code != kSendDocument &&
                               code != kSendHandOverHost && code != kSendTakeBackHost &&
                               code != kSendShareRequest && code != kSendRebootRequest;
    if (slotIsChannel && !ChannelFits(slot)) return platform::kErrorInvalidParameter;

    switch (code) {
        case kSendData:
            return SendRaw(connection, slot, kMsgSlotData, data, count, nullptr, kScrambleNone);
        case kSendCompressedData:
            return SendRaw(connection, slot, kMsgSlotData, data, count, nullptr, kLinkCompressed);
        case kSendChatLine:
            return SendChatLine(connection, slot, data, count);
        case kSendChatActivity:
            return SendChatActivity(connection, slot, data, count);
        case kSendAnswer:
            return SendAnswer(connection, count);
        case kSendStartQuiet:
        case kSendServes:
        case kSendStop:
            return SendStartStop(connection, slot, code);
        case kSendStart:
            GiveStartNotice(connection, slot);
            return SendStartStop(connection, slot, code);
        case kSendAccept:
            return AcceptStartRequest(connection, slot, data);
        case kSendRefuse:
            return SendOne(connection, kSlotControl, kMsgStartAnswer, BuildSlotFlagBody(slot, 0),
                           nullptr, kScrambleHeader);
        case kSendStopEverywhere:
            return SendStopEverywhere(connection, slot);
        case kSendPlayback:
            return SendPlayback(connection, slot, data);
        case kSendDataWithSender: {
            const std::string self = connection.SessionText(kInfoUserId);
            return SendRaw(connection, slot, kMsgSlotData, data, count, self.c_str(),
                           kScrambleNone);
        }
        case kSendBuiltMessage:
            return SendBuilt(connection, data, count);
        case kSendServerRecording:
            return SendServerRecording(connection, slot, data);
        case kSendExportReply:
            if (!connection.Recorder().ExportReply(data, count)) {
                StartSlotLocally(connection, kSlotServer, false);
            }
            return 0;
        case kSendLock:
            connection.SetLocked(count != 0);
            return SendSessionControl(connection, slot,
                                      Strings({"LockSession", count != 0 ? "Lock" : "UnLock"}));
        case kSendCipher:
            return SendSessionControl(connection, slot,
                                      Strings({"Cipher", count != 0 ? "Enable" : "Disable"}));
        case kSendClearChatHistory:
            return SendSessionControl(connection, slot, Strings({"ClearChatHistory", "", ""}));
        case kSendClearAnswers: {
            const auto users = DataStrings(data, count);
            if (!users) return platform::kErrorInvalidParameter;
            return RelayStrings(connection, *users, kSlotControl, kMsgAnswer,
                                Strings({connection.SessionText(kInfoUserId), "Clear"}));
        }
        case kSendEject:
            return SendEject(connection, data, count);
        case kSendAllowAudience:
        case kSendForbidAudience:
            return SendAudience(connection, slot, code == kSendAllowAudience, data, count);
        case kSendFeatureOn:
        case kSendFeatureOff:
            return SendFeatureSwitch(connection, slot, code == kSendFeatureOn, data, count);
        case kSendDocument:
            return connection.Documents().Request(slot, data, count);
        case kSendPollAnswer:
            return connection.Polls().Answer(slot, data, count);
        case kSendTimeProbe:
            return SendTimeProbe(connection, data);
        case kSendStartNotice:
            GiveStartNotice(connection, slot);
            return 0;
        case kSendStopNotice:
            return 0;
        case kSendHandOverHost:
            return HandOverHost(connection, data);
        case kSendTakeBackHost:
            return TakeBackHost(connection);
        case kSendShareRequest:
            return RequestScreenShare(connection, data, count);
        case kSendFlushedQueue:
            return SendFlushedQueue(connection, slot, count);
        case kSendTransferSession:
            return SendTransferSession(connection, slot, data, count);
        case kSendRebootRequest:
            return RequestReboot(connection, data);
        case kSendStartForUser:
            return SendStartForUser(connection, slot, data);
        case kSendEndPoll:
            return SendEndPoll(connection, slot);
        case kSendLeave:
            return SendLeave(connection, slot, data, count);
        case kSendJoinQueue:
            return SendJoinQueue(connection, slot, data);
        default:
            if (code < 0 || code > 0xFFFF) return platform::kErrorInvalidParameter;
            return SendRaw(connection, slot, static_cast<std::uint32_t>(code), data, count, nullptr,
                           kScrambleHeader);
    }
}

}  // namespace netsession
