#include "session/delivery/start_stop_requests.h"

#include "platform/errors.h"
#include "session/delivery/connection.h"
#include "session/delivery/hook_delivery.h"
#include "session/delivery/outgoing.h"
#include "session/delivery/screen_share_requests.h"
#include "session/delivery/send_bodies.h"
#include "session/delivery/send_request.h"
#include "session/wire/message_ids.h"

namespace netsession {
namespace {

constexpr std::size_t kLocalStartBodySize = 16;
constexpr std::uint8_t kViewerStartByte = 3;

// The viewer's start and stop: the start asks the sharer's screen with a one-byte message
// unless this PC shares; the stop sends the waiting share request, or starts the local
// screen-sharing host when the local user is the next sharer.
int ViewerStartStop(Connection& connection, bool start) {
    ScreenShareState& share = connection.ScreenShare();
    if (start) {
        if (share.LocalHostRuns()) return 0;
        const std::uint8_t body[] = {kViewerStartByte};
        return SendOne(connection, kSlotViewer, kMsgSlotData, body, nullptr, kScrambleHeader);
    }
    if (auto pending = share.TakePendingRequest()) {
        share.SetCurrentSharer(pending->userId);
        return SendShareMessage(connection, pending->userId, /*start=*/true, pending->filter);
    }
    share.ForgetSharer();
    if (share.LocalIsNextSharer()) {
        share.SetLocalIsNextSharer(false);
        return StartSlotLocally(connection, kSlotScreenHost, true);
    }
    return 0;
}

}  // namespace

int SendStartStop(Connection& connection, int slot, int code) {
    const bool start = code == kSendStart || code == kSendStartQuiet;
    if (slot == kSlotViewer) {
        if (code == kSendServes) return 0;
        return ViewerStartStop(connection, start);
    }
    if (slot < 0 || slot > 0xFFFF) return platform::kErrorInvalidParameter;
    const std::uint32_t messageId =
        code == kSendServes ? kMsgServesSlot : (start ? kMsgStartSlot : kMsgStopSlot);
    const int flag = connection.IsHost() || slot == kSlotScreenHost ? 1 : 0;
    const auto body = BuildSlotFlagBody(slot, flag);
    if (slot == kSlotScreenHost && code != kSendServes) {
        connection.ScreenShare().SetLocalHostRuns(start);
    }
    const int sent = SendOne(connection, kServerChannel, messageId, body, nullptr, kScrambleHeader);
    if (sent != 0 || slot != kSlotScreenHost || !start) return sent;
    if (auto audience = connection.ScreenShare().TakePendingAudience()) {
        return SendOne(connection, kServerChannel, audience->messageId, audience->body, nullptr,
                       kScrambleBoth);
    }
    return 0;
}

void GiveSlotNotice(Connection& connection, int slot, std::uint32_t messageId) {
    if (slot < 0 || slot >= kCallerHookCount) return;
    const SlotHook hook = connection.Slots().Hook(slot);
    if (!hook.NoticesStartStop()) return;
    // A plug-in's own receiver has no use for it: the caller learns of the start or stop
    // through its control hook, with the slot as the channel.
    const int target = hook.kind == kHookPlugin ? kSlotControl : slot;
    _CLINK* notice =
        NewClink(&connection, 0, static_cast<std::uint32_t>(slot), messageId, 0, nullptr);
    if (notice != nullptr) DeliverToHook(connection, notice, target, /*inlineCall=*/true);
}

void GiveStartNotice(Connection& connection, int slot) {
    GiveSlotNotice(connection, slot, kMsgPluginStarted);
}

int StartSlotLocally(Connection& connection, int slot, bool start) {
    return PostLocalMessage(connection, slot, start ? kMsgStartSlot : kMsgStopSlot, slot, {},
                            kLocalStartBodySize, /*inlineCall=*/false);
}

int StartDllRequest(Connection& connection, int slot, bool start) {
    if (slot < 0 || slot >= kCallerHookCount) return platform::kErrorInvalidParameter;
    ScreenShareState& share = connection.ScreenShare();
    if (slot == kSlotScreenHost && start && !share.CurrentSharer().empty()) {
        // The local start follows when the remote sharer's stop arrives.
        share.SetLocalIsNextSharer(true);
        SendRequest(connection, kSlotScreenHost, kSendShareRequest, nullptr, 0);
        return 0;
    }
    const int posted = StartSlotLocally(connection, slot, start);
    if (posted == 0 && start) connection.Recorder().AfterLocalStart(slot);
    return 0;
}

}  // namespace netsession
