#include "session/lifecycle/control_router.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "session/delivery/attendee_list.h"
#include "session/delivery/connection.h"
#include "session/delivery/hook_delivery.h"
#include "session/delivery/outgoing.h"
#include "session/delivery/screen_share_requests.h"
#include "session/delivery/send_request.h"
#include "session/delivery/start_stop_requests.h"
#include "session/lifecycle/connection_lifecycle.h"
#include "session/lifecycle/connection_search.h"
#include "session/lifecycle/join.h"
#include "session/wire/cast128.h"
#include "session/wire/link_alloc.h"
#include "session/wire/message_ids.h"

namespace netsession {
namespace {

constexpr std::size_t kNoticeBodySize = 16;
constexpr int kInfoCipherSwitch = 28;  // "Enable" when the session is enciphered
constexpr int kInfoCipherKey = 29;
constexpr std::uint16_t kSpeedTestTailOffset = 12;
constexpr std::size_t kTimingHeadSize = 8;       // count, 1, tail size, tail offset
constexpr std::size_t kTimingTailOffsetAt = 6;   // where the tail offset stands
constexpr std::size_t kTimingEchoAt = 16;        // the echoing attendee's time in the tail
constexpr std::size_t kStartAnswerAcceptAt = 2;  // 3010: the accept byte
constexpr std::uint32_t kRecorderStatusStopped = 1105;
constexpr std::uint16_t kServerRecordingStop = 1;
constexpr std::uint16_t kServerRecordingPlayback = 4;
constexpr int kFirstNamedSlot = 2;
constexpr int kRoleTransferPartsFrom = 3;
constexpr std::uint16_t kTessivoStartSlots[] = {kSlotFileTransfer, kSlotRecovery, kSlotSysInfo};

bool Is(const char* text, const char* expected) {
    return text != nullptr && std::strcmp(text, expected) == 0;
}

std::span<const std::uint8_t> Body(const _CLINK* message) {
    if (message->length <= 0) return {};
    return {message->body, static_cast<std::size_t>(message->length)};
}

// The 16-bit value at the start of the body.
std::optional<std::uint16_t> LeadingSlot(const _CLINK* message) {
    platform::ByteReader reader(Body(message));
    std::uint16_t slot = 0;
    if (!reader.ReadU16(slot)) return std::nullopt;
    return slot;
}

std::string UserIdOf(const _CLINK* message) {
    const char* id = GetString(message, kInfoUserId);
    return id != nullptr ? std::string(id) : std::string();
}

void Drop(_CLINK* message, const char* why) {
    platform::DebugLine(std::string("control: message ") + std::to_string(message->messageId) +
                        " from connection " + std::to_string(message->senderConnection) +
                        " dropped: " + why);
    xFree(message);
}

// The sender's user id as the attendee list knows it; empty when not listed.
std::string SenderUserId(Connection& connection, const _CLINK* message) {
    if (message->senderConnection == 0) return {};
    const ClinkPtr record =
        connection.Attendees().FindBySenderConnection(message->senderConnection);
    return UserIdOf(record.get());
}

// A viewer start or stop announced by the server for the attendee this host asked to share
// its screen: it comes with that attendee's connection.
bool FromCurrentSharer(Connection& connection, const _CLINK* message) {
    const std::string sharer = connection.ScreenShare().CurrentSharer();
    return !sharer.empty() && SenderUserId(connection, message) == sharer;
}

// A role hand-over from an attendee who held the host role earlier in the session.
bool FromFormerHost(Connection& connection, const _CLINK* message) {
    const std::string sender = SenderUserId(connection, message);
    return !sender.empty() && connection.HandedOverHosts().Contains(sender);
}

// A user in a "Tessivo" session takes a start of slots 7, 9 and 12 only while the session's
// host runs the Win32 client or is alone in the list.
bool StartRuleAllows(Connection& connection, std::uint16_t slot) {
    if (connection.IsHost() || connection.SessionText(kInfoApplication) != "Tessivo") return true;
    bool restricted = false;
    for (std::uint16_t each : kTessivoStartSlots) restricted = restricted || each == slot;
    if (!restricted) return true;
    const ClinkPtr host = connection.Attendees().FirstHost();
    if (!host) return false;
    return Is(GetString(host.get(), kInfoPlatform), "Win32") || connection.Attendees().Count() <= 1;
}

void ToSlot(Connection& connection, _CLINK* message, int slot) {
    DeliverToHook(connection, message, slot, /*inlineCall=*/false);
}

// Whether a start of the slot waits for the user: the slot's hook has neither notice bit 1
// nor 2, and the control hook is there to ask.
bool StartAsksConsent(Connection& connection, int slot) {
    const SlotHook hook = connection.Slots().Hook(slot);
    return (hook.noticeBits & (kHookNoticeStartStop | kHookNoticeNoConsent)) == 0 &&
           connection.Slots().Hook(kSlotControl).HasTarget();
}

// A start message that would start the slot's plug-in here: the slot serves a plug-in that
// has no start thread yet (a start for a running one is only offered to it).
bool StartsPlugin(Connection& connection, int slot) {
    return connection.Slots().Hook(slot).kind == kHookPlugin &&
           !connection.Plugins().StartThreadExists(slot);
}

void RouteStartStop(Connection& connection, _CLINK* message) {
    const auto slot = LeadingSlot(message);
    if (!slot || *slot >= kCallerHookCount) return xFree(message);
    if (message->messageId == kMsgStartSlot) {
        const bool allowed = FromServerOrHost(connection, message) ||
                             (*slot == kSlotViewer && FromCurrentSharer(connection, message));
        if (!allowed) return Drop(message, "a start from an attendee who is no host");
        if (!StartRuleAllows(connection, *slot)) return xFree(message);
        // Like a start by name, a start message for a slot that asks goes to the user first.
        if (StartsPlugin(connection, *slot) && StartAsksConsent(connection, *slot)) {
            message->channel = *slot;
            return ToSlot(connection, message, kSlotControl);
        }
    }
    message->channel = *slot;
    ToSlot(connection, message, *slot);
}

void RouteTimeProbe(Connection& connection, _CLINK* message) {
    const auto body = Body(message);
    platform::ByteReader reader(body.size() >= kTimingHeadSize ? body.subspan(kTimingTailOffsetAt)
                                                               : body.subspan(0, 0));
    std::uint16_t tail = 0;
    if (!reader.ReadU16(tail)) return xFree(message);
    if (tail == kSpeedTestTailOffset) {
        CountSpeedTestAnswer(connection, message);
        return xFree(message);
    }
    if (!connection.IsHost()) return ToSlot(connection, message, kSlotSession);
    // The echo of this host's probe: the round trip, and the attendee it went to.
    platform::ByteReader timeReader(tail <= body.size() ? body.subspan(tail) : body.subspan(0, 0));
    std::uint64_t sent = 0;
    if (!timeReader.ReadU64(sent)) return xFree(message);
    message->time = static_cast<std::int64_t>(platform::NowMs1601() - sent);
    // The first string: NUL-terminated, inside the strings part before the tail.
    const std::size_t end = std::min<std::size_t>(tail, body.size());
    if (end > kTimingHeadSize) {
        const auto* first = body.data() + kTimingHeadSize;
        const void* nul = std::memchr(first, 0, end - kTimingHeadSize);
        if (nul != nullptr) {
            const std::size_t length = static_cast<const std::uint8_t*>(nul) - first;
            auto* copy = static_cast<char*>(LinkAlloc(length + 1, false));
            if (copy == nullptr) return xFree(message);
            std::memcpy(copy, first, length);
            copy[length] = '\0';
            message->senderCopy = copy;
            message->sender = copy;
        }
    }
    ToSlot(connection, message, kSlotControl);
}

void RouteStartAnswer(Connection& connection, _CLINK* message) {
    const auto slot = LeadingSlot(message);
    if (!slot) return xFree(message);
    message->channel = *slot;
    const auto body = Body(message);
    if (*slot == kSlotScreenHost && body.size() > kStartAnswerAcceptAt &&
        body[kStartAnswerAcceptAt] == 0) {
        connection.ScreenShare().ForgetSharer();
    }
    ToSlot(connection, message, kSlotControl);
}

void RouteStartByName(Connection& connection, _CLINK* message) {
    const char* applet = GetString(message, 0);
    const auto slot = applet != nullptr ? SlotByAppletName(applet, kFirstNamedSlot) : std::nullopt;
    if (!slot) return xFree(message);
    const bool start = Is(GetString(message, 1), "Start");
    message->messageId = start ? kMsgStartSlot : kMsgStopSlot;
    message->channel = static_cast<std::uint32_t>(*slot);
    if (!start) return ToSlot(connection, message, *slot);
    if (StartAsksConsent(connection, *slot)) return ToSlot(connection, message, kSlotControl);
    if (*slot == kSlotScreenHost) ScreenShareAudienceStep(connection, message);
    ToSlot(connection, message, *slot);
}

void RouteRoleOrPage(Connection& connection, _CLINK* message) {
    if (Is(GetString(message, 1), "TransferControl")) {
        return ToSlot(connection, message, kSlotSession);
    }
    // A page to open: the server closes the session.
    connection.SetClosing(true);
    connection.SetLastError(platform::kErrorConnectionClosed);
    if (!connection.Session()) connection.SessionReady().Set();
    ToSlot(connection, message, kSlotControl);
}

void RouteSessionControl(Connection& connection, _CLINK* message) {
    const char* keyword = GetString(message, 0);
    if (Is(keyword, "Cipher")) {
        connection.SetCipherOn(Is(GetString(message, 1), "Enable"));
        return xFree(message);
    }
    if (Is(keyword, "TransferSession")) return ToSlot(connection, message, kSlotSession);
    xFree(message);
}

void RouteServerRecording(Connection& connection, _CLINK* message) {
    const auto value = LeadingSlot(message);
    if (value == kServerRecordingStop) return ToSlot(connection, message, kSlotSession);
    if (value == kServerRecordingPlayback) {
        message->messageId = kRecorderStatusStopped;
        return ToSlot(connection, message, kSlotRecorderBar);
    }
    xFree(message);
}

// ---- The session handler ----

void StopFeatures(Connection& connection, bool wait) {
    connection.Plugins().StopAll(wait);
    connection.Recorder().Stop(/*quiet=*/false);
}

void OnSessionInformation(Connection& connection, _CLINK* message) {
    AddLinkReference(message);
    auto info = SessionInfo::FromMessage(ClinkPtr(message));
    if (!info) return;
    const char* key = info->String(kInfoCipherKey);
    const int keyLength = key != nullptr ? static_cast<int>(std::strlen(key)) : 0;
    // Replaced under the link's lock: a send in progress keeps the object it started with.
    connection.SetCipher(std::make_shared<const CCast128>(key, keyLength));
    connection.SetCipherOn(Is(info->String(kInfoCipherSwitch), "Enable"));
    const char* queue = info->String(kInfoQueueMark);
    const bool queued = Is(queue, "QUEUE");
    connection.SetSessionInformation(std::move(info));
    connection.SessionReady().Set();
    const std::uint32_t notice = queued ? kMsgSessionQueued : kMsgSessionJoined;
    PostLocalMessage(connection, kSlotControl, notice, kSlotControl, {}, kNoticeBodySize,
                     /*inlineCall=*/true);
    if (notice == kMsgSessionJoined) {
        SendOne(connection, kServerChannel, kMsgAttendeeChanged, {}, nullptr, kScrambleHeader);
        SendRequest(connection, kSlotChat, kSendServes, nullptr, 0);
    }
}

void OnTransferSession(Connection& connection, _CLINK* message) {
    SendRequest(connection, kServerChannel, kSendLeave, nullptr, 0);
    NotifyAllHooks(connection, kMsgSessionReset, /*inlineCall=*/true);
    StopFeatures(connection, /*wait=*/true);
    // Without a session id the session of Connect's parameters is joined again.
    const char* session = GetString(message, 1);
    JoinSession(connection, session != nullptr && session[0] != '\0' ? session : nullptr,
                connection.SessionType(), /*wait=*/false);
}

void OnTimeProbe(Connection& connection, _CLINK* message) {
    const auto body = Body(message);
    platform::ByteReader reader(body.size() >= kTimingHeadSize ? body.subspan(kTimingTailOffsetAt)
                                                               : body.subspan(0, 0));
    std::uint16_t tail = 0;
    if (!reader.ReadU16(tail) || tail > body.size() ||
        body.size() - tail < kTimingEchoAt + sizeof(std::uint64_t)) {
        return;
    }
    std::vector<std::uint8_t> echo(body.begin(), body.end());
    platform::ByteWriter now;
    now.PutU64(platform::NowMs1601());
    std::copy(now.Bytes().begin(), now.Bytes().end(), echo.begin() + tail + kTimingEchoAt);
    SendOne(connection, kServerChannel, kMsgTimeProbe, echo, nullptr, kScrambleHeader);
}

// The screen-sharing host's message that a viewer's remote control is off: [19][i32 0].
constexpr std::uint8_t kControlStateOff[] = {19, 0, 0, 0, 0};

// A participant that leaves holds remote control of this PC no longer, whether or not it
// switched it off: its grant ends, and a running screen-sharing host hears its control go off
// as if the viewer had switched it off (the message comes from the link itself).
void ReleaseRemoteControl(Connection& connection, const std::string& userId) {
    connection.ScreenShare().SetRemoteControl(userId, false);
    if (userId.empty() || !connection.Plugins().Running(kSlotScreenHost)) return;
    _CLINK* off = NewClink(&connection, sizeof kControlStateOff, kSlotScreenHost, kMsgSlotData, 0,
                           nullptr);
    if (off == nullptr) return;
    std::memcpy(off->body, kControlStateOff, sizeof kControlStateOff);
    auto* sender = static_cast<char*>(LinkAlloc(userId.size() + 1, false));
    if (sender == nullptr) {
        xFree(off);
        return;
    }
    std::memcpy(sender, userId.c_str(), userId.size() + 1);
    off->senderCopy = sender;
    off->sender = sender;
    DeliverToHook(connection, off, kSlotScreenHost, false);
}

void OnAttendeeRemoved(Connection& connection, _CLINK* message) {
    const std::string userId = UserIdOf(message);
    connection.ScreenShare().ForgetSharerIf(userId);
    ReleaseRemoteControl(connection, userId);
    DeliverToAllHooks(connection, message);
    connection.Attendees().Remove(userId);
}

// The attendee list follows 3000 and 3001 in the order they arrive, on the receive thread,
// so that the sender check of the messages behind them sees the list as the server meant it.
void ListAttendeeRecord(Connection& connection, _CLINK* message, bool joined) {
    const std::string userId = UserIdOf(message);
    if (userId.empty()) return;
    if (!joined) {
        // Marked before the record changes, so that the router never sees the attendee as
        // neither host nor former host.
        const ClinkPtr previous = connection.Attendees().Find(userId);
        if (previous && IsHostRecord(previous.get()) && !IsHostRecord(message)) {
            connection.HandedOverHosts().Add(userId);
        }
        connection.Attendees().Remove(userId);
    }
    if (const auto sender = SenderConnectionOfUserId(userId)) message->senderConnection = *sender;
    AddLinkReference(message);
    connection.Attendees().Add(ClinkPtr(message));
}

// Slot 18's part of 3000 and 3001, after the list has taken the record.
void OnAttendeeRecord(Connection& connection, _CLINK* message, bool joined) {
    if (joined) OnAttendeeJoined(connection, message);
    DeliverToAllHooks(connection, message);
}

}  // namespace

bool FromServerOrHost(Connection& connection, const _CLINK* message) {
    if (message->senderConnection == 0) return true;
    const ClinkPtr record =
        connection.Attendees().FindBySenderConnection(message->senderConnection);
    return record && IsHostRecord(record.get());
}

void RouteControlMessage(Connection& connection, _CLINK* message) {
    if (!IsClink(message)) return;
    const std::uint32_t id = message->messageId;
    switch (id) {
        case kMsgSlotData:
        case kMsgChatLine:
        case kMsgChatActivityNotice:
        case kMsgAnswer:
        case kMsgAlert:
        case kMsgQueueFlushed:
        case kMsgToControlHook:
        case kMsgQueueList:
            return ToSlot(connection, message, kSlotControl);
        case kMsgStartSlot:
        case kMsgStopSlot:
            return RouteStartStop(connection, message);
        case kMsgEmptyHttpReply:
            connection.ExchangeFinished().Set();
            return xFree(message);
        case kMsgAttendeeJoined:
        case kMsgAttendeeChanged:
            ListAttendeeRecord(connection, message, id == kMsgAttendeeJoined);
            return ToSlot(connection, message, kSlotSession);
        case kMsgAttendeeRemoved:
        case kMsgStopAllPlugins:
        case kMsgJoin:
            return ToSlot(connection, message, kSlotSession);
        case kMsgTimeProbe:
            return RouteTimeProbe(connection, message);
        case kMsgFeatureSwitch: {
            if (!FromServerOrHost(connection, message)) {
                return Drop(message, "a feature switch from an attendee who is no host");
            }
            const auto slot = LeadingSlot(message);
            if (!slot) return xFree(message);
            return ToSlot(connection, message, *slot);
        }
        case kMsgStartAnswer:
            return RouteStartAnswer(connection, message);
        case kMsgStartByName:
            if (!FromServerOrHost(connection, message)) {
                return Drop(message, "a start or stop from an attendee who is no host");
            }
            return RouteStartByName(connection, message);
        case kMsgRoleOrPage:
            if (!FromServerOrHost(connection, message) &&
                !(Is(GetString(message, 1), "TransferControl") &&
                  FromFormerHost(connection, message))) {
                return Drop(message, "a role change or page from an attendee who is no host");
            }
            return RouteRoleOrPage(connection, message);
        case kMsgRebootRequest:
            if (!FromServerOrHost(connection, message)) {
                return Drop(message, "a reboot request from an attendee who is no host");
            }
            message->channel = kRebootSlot;
            return ToSlot(connection, message, kSlotControl);
        case kMsgSessionControl:
            return RouteSessionControl(connection, message);
        case kMsgServerRecording:
            return RouteServerRecording(connection, message);
        case kMsgJoinQueue:
        case kMsgQueueEntries:
            if (message->kind == kClinkStringList && message->count > 1) {
                return ToSlot(connection, message, kSlotControl);
            }
            return xFree(message);
        case kMsgSpeedTestOver:
            CountSpeedTestAnswer(connection, message);
            return xFree(message);
        default:
            return xFree(message);  // 3002, 3003 and every id the routing does not know
    }
}

void SessionControlHandler(Connection& connection, _CLINK* raw) {
    ClinkPtr message(raw);  // the handler's own reference, released at the end of each case
    if (!IsClink(raw)) {
        message.release();
        return;
    }
    switch (raw->messageId) {
        case kMsgJoin:
            return OnSessionInformation(connection, raw);
        case kMsgSessionControl:
            if (Is(GetString(raw, 0), "TransferSession")) OnTransferSession(connection, raw);
            return;
        case kMsgServerRecording:
            connection.Recorder().Stop(/*quiet=*/false);
            return;
        case kMsgTimeProbe:
            return OnTimeProbe(connection, raw);
        case kMsgAttendeeRemoved:
            return OnAttendeeRemoved(connection, raw);
        case kMsgStopAllPlugins:
            return StopFeatures(connection, /*wait=*/false);
        case kMsgAttendeeChanged:
            return OnAttendeeRecord(connection, raw, /*joined=*/false);
        case kMsgAttendeeJoined:
            return OnAttendeeRecord(connection, raw, /*joined=*/true);
        case kMsgRoleOrPage:
            if (Is(GetString(raw, 1), "TransferControl")) OnTransferControl(connection, raw);
            return;
        case kMsgLinkLost:
            return OnLinkLost(connection);
        default:
            return;
    }
}

void InstallSessionHandler(Connection& connection) {
    SlotHook hook;
    hook.kind = kHookCallback;
    hook.consumer = [](Connection& owner, void* message, std::intptr_t) {
        SessionControlHandler(owner, static_cast<_CLINK*>(message));
    };
    connection.Slots().Install(kSlotSession, std::move(hook));
}

void OnAttendeeJoined(Connection& connection, const _CLINK* record) {
    AddJoinerToFilteredAudience(connection, record);
    if (!connection.IsHost() || connection.SessionText(kInfoApplication) == "Sightwell") return;
    const std::string joiner = UserIdOf(record);
    if (joiner.empty()) return;
    const std::string to[] = {joiner};
    RelayTo(connection, to, kSlotControl, kMsgWelcome, {});
}

void OnTransferControl(Connection& connection, _CLINK* message) {
    // Decided by the hooks of the role this PC held until now: an attendee's PC shares its
    // own screen only once its user agrees, whatever hooks the new role brings.
    const bool shareAsks = StartAsksConsent(connection, kSlotScreenHost);
    StopFeatures(connection, /*wait=*/true);
    const auto text = [&](int index) {
        const char* value = GetString(message, index);
        return value != nullptr ? std::string(value) : std::string();
    };
    const std::string strings[] = {text(1), text(0), connection.SessionText(kInfoUserId)};
    SendStrings(connection, kServerChannel, kMsgSessionControl, strings, kScrambleBoth);
    const bool host = text(0) == "Host";
    connection.SetHost(host);
    connection.SetLocked(text(3) == "Lock");

    std::vector<std::string> applets;
    for (std::uint32_t i = kRoleTransferPartsFrom; i < message->count; ++i) {
        applets.push_back(text(static_cast<int>(i)));
    }
    AddLinkReference(message);
    message->messageId = kMsgRoleChanged;
    DeliverToHook(connection, message, kSlotControl, /*inlineCall=*/true);
    if (!host) return;
    for (const std::string& applet : applets) {
        if (applet == "ViewportApplet") {
            if (shareAsks) {
                // Asked like a peer's start; the answer (Send code 7) starts it.
                PostLocalMessage(connection, kSlotScreenHost, kMsgStartSlot, kSlotControl, {},
                                 kNoticeBodySize, /*inlineCall=*/false);
            } else {
                StartDllRequest(connection, kSlotScreenHost, true);
            }
        }
        if (applet == "VideoApplet") StartDllRequest(connection, kSlotVideo, true);
        if (applet == "VoiceApplet") StartDllRequest(connection, kSlotVoice, true);
    }
}

}  // namespace netsession
