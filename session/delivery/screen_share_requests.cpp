#include "session/delivery/screen_share_requests.h"

#include <cstring>

#include "platform/errors.h"
#include "session/delivery/connection.h"
#include "session/delivery/hook_delivery.h"
#include "session/delivery/outgoing.h"
#include "session/delivery/send_bodies.h"
#include "session/delivery/send_request.h"
#include "session/delivery/start_stop_requests.h"
#include "session/wire/message_ids.h"

namespace netsession {
namespace {

constexpr int kCapabilityShareScreen = 6;

bool TextIs(const char* text, const char* expected) {
    return text != nullptr && std::strcmp(text, expected) == 0;
}

// A joiner or attendee that the filter at this level leaves out of the audience.
bool LeftOut(const _CLINK* record, int level) {
    if (IsHostRecord(record)) return true;
    return level == 2 && TextIs(GetString(record, kInfoApplication), "Tessivo");
}

}  // namespace

void ScreenShareAudienceStep(Connection& connection, const _CLINK* request) {
    ScreenShareState& share = connection.ScreenShare();
    const bool filter = TextIs(GetString(request, 2), "Filter");
    if (filter) {
        const bool sightwell = connection.SessionText(kInfoApplication) == "Sightwell";
        share.SetFilterLevel(sightwell ? 2 : 1);
    }
    const int level = share.FilterLevel();
    const auto attendees = connection.Attendees().Snapshot();
    if (attendees.size() < 2) return;
    std::vector<std::string> audience;
    for (const ClinkPtr& record : attendees) {
        if (LeftOut(record.get(), level)) continue;
        if (const char* id = GetString(record.get(), kInfoUserId)) audience.emplace_back(id);
    }
    if (auto body = BuildAudienceBody(kSlotViewer, audience)) {
        share.SetPendingAudience(
            {static_cast<std::uint16_t>(filter ? kMsgAudienceFilter : kMsgAudienceAllow),
             std::move(*body)});
    }
}

int AcceptStartRequest(Connection& connection, int slot, const void* request) {
    const auto* message = static_cast<const _CLINK*>(request);
    if (slot == kRebootSlot) {
        if (!IsClink(message)) return platform::kErrorInvalidParameter;
        return connection.Reboot().Accept(const_cast<_CLINK*>(message));
    }
    if (slot < 0 || slot > 0xFFFF) return platform::kErrorInvalidParameter;
    if (slot == kSlotScreenHost) {
        ScreenShareAudienceStep(connection, IsClink(message) ? message : nullptr);
        StartSlotLocally(connection, kSlotScreenHost, true);
    } else if (IsClink(message) && message->messageId == kMsgStartSlot &&
               message->kind != kClinkStringList && message->channel == static_cast<std::uint32_t>(slot) &&
               slot < kCallerHookCount) {
        // A start message that waited for the user's consent now starts the slot here. (A
        // start by name only asks: the requester's start follows the answer.)
        AddLinkReference(const_cast<_CLINK*>(message));
        DeliverToHook(connection, const_cast<_CLINK*>(message), slot, /*inlineCall=*/false);
    }
    return SendOne(connection, kSlotControl, kMsgStartAnswer, BuildSlotFlagBody(slot, 1), nullptr,
                   kScrambleHeader);
}

int SendShareMessage(Connection& connection, const std::string& userId, bool start, bool filter) {
    const std::string strings[] = {"ViewportApplet", start ? "Start" : "Stop",
                                   filter ? "Filter" : ".", "Enable"};
    const std::string target[] = {userId};
    return RelayStrings(connection, target, kSlotControl, kMsgStartByName, strings);
}

int RequestScreenShare(Connection& connection, const void* userId, int count) {
    const std::string target = DataText(userId);
    if (!connection.Attendees().CapabilityAllows(target, kCapabilityShareScreen)) {
        return platform::kErrorAccessDenied;
    }
    ScreenShareState& share = connection.ScreenShare();
    const std::string current = share.CurrentSharer();
    if (count == 0) {
        if (current.empty()) return platform::kErrorAccessDenied;
        return SendShareMessage(connection, current, /*start=*/false, /*filter=*/false);
    }
    if (target.empty()) return platform::kErrorInvalidParameter;
    const bool filter = count == 1;
    if (share.LocalHostRuns()) connection.Plugins().Stop(kSlotScreenHost, /*wait=*/true);
    if (current.empty() || current == target) {
        share.SetCurrentSharer(target);
        return SendShareMessage(connection, target, /*start=*/true, filter);
    }
    // The new sharer's start goes out when the current sharer's stop arrives.
    share.SetPendingRequest({target, filter});
    return SendShareMessage(connection, current, /*start=*/false, /*filter=*/false);
}

void AddJoinerToFilteredAudience(Connection& connection, const _CLINK* record) {
    const int level = connection.ScreenShare().FilterLevel();
    if (level == 0 || LeftOut(record, level)) return;
    const char* id = GetString(record, kInfoUserId);
    if (id == nullptr) return;
    const char* ids[] = {id};
    SendRequest(connection, kSlotViewer, kSendForbidAudience, ids, 1);
}

}  // namespace netsession
