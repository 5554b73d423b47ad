#include "launch/remoteagent/session_callback.h"

#include <algorithm>
#include <cstring>

namespace remoteagent {
namespace {

std::string StringOf(const _CLINK* link, int index) {
    const char* text = GetString(link, index);
    return text != nullptr ? std::string(text) : std::string();
}

// The first string of a string-list body (a 16-bit count, then NUL-terminated strings), as
// far as it lies inside the body and at most `limit` characters; the body arrives raw.
std::string FirstListString(const _CLINK* link, std::size_t limit) {
    if (link->kind == netsession::kClinkStringList) {
        std::string text = StringOf(link, 0);
        if (text.size() > limit) text.resize(limit);
        return text;
    }
    if (link->body == nullptr || link->length <= 2) return {};
    const char* start = reinterpret_cast<const char*>(link->body) + 2;
    const std::size_t room = static_cast<std::size_t>(link->length) - 2;
    const std::size_t length = ::strnlen(start, std::min(room, limit));
    return std::string(start, length);
}

}  // namespace

VersionVerdict CompareVersions(std::string_view kept, std::string_view server) {
    if (kept.empty() || kept == server) return VersionVerdict::Same;
    const unsigned char keptFirst = static_cast<unsigned char>(kept.front());
    const unsigned char serverFirst = server.empty() ? 0 : static_cast<unsigned char>(server[0]);
    if (keptFirst < serverFirst) return VersionVerdict::Upgrade;
    if (keptFirst > serverFirst) return VersionVerdict::Incompatible;
    // Byte-wise, as unsigned bytes.
    return std::string_view(server) > kept ? VersionVerdict::Recommended : VersionVerdict::Same;
}

void SessionCallback::Hook(void* message, std::intptr_t parameter) {
    std::unique_ptr<CMessage> owned(static_cast<CMessage*>(message));
    if (parameter == 0) return;
    reinterpret_cast<SessionCallback*>(parameter)->Handle(std::move(owned));
}

void SessionCallback::Accept(std::shared_ptr<CMessage> message, std::function<void()> then) {
    AgentState& state = target_.State();
    target_.OnWorker([&state, message, then = std::move(then)] {
        state.connection.With([&](void* handle) {
            ::Send(handle, static_cast<int>(message->link->channel), kSendAccept, message->link,
                   0);
        });
        if (then) then();
    });
}

void SessionCallback::Handle(std::unique_ptr<CMessage> owned) {
    if (!owned || owned->tag != CMessage::kTag || !netsession::IsClink(owned->link)) return;
    const _CLINK* link = owned->link;
    AgentState& state = target_.State();
    switch (link->messageId) {
        case kStartRequest:
            Accept(std::move(owned));
            return;
        case kParticipantJoined:
            // The agent's own record comes too; only a host makes the agent "connected".
            if (StringOf(link, kRoleString) != "Host") return;
            target_.ParticipantJoined(StringOf(link, 0));
            return;
        case kParticipantRemoved:
            if (StringOf(link, kRoleString) != "Host") return;
            state.disconnectEvent.Set();
            target_.HostLeft();
            return;
        case kQueueState:
            target_.QueueStateChanged();
            return;
        case kRedirect:
            state.disconnectEvent.Set();
            target_.Redirected();
            return;
        case kRebootRequest:
            // The session that follows the restart is the next run's: this one ends with it.
            state.quit = true;
            Accept(std::move(owned), [this] { target_.RebootAccepted(); });
            return;
        case kPluginStarted:
            if (link->channel == netsession::kSlotVideo && state.connection.Exists()) {
                target_.VideoStarted();
            }
            return;
        case kServerVersion: {
            target_.OnWorker([&state] { state.connection.With(&::DisableIpc); });
            if (link->length <= 2) return;
            const std::string server = FirstListString(link, kServerVersionMax);
            const VersionVerdict verdict = CompareVersions(state.KeptVersion(), server);
            if (verdict == VersionVerdict::Same) return;
            if (verdict != VersionVerdict::Recommended) state.RequestQuit();
            target_.VersionChecked(verdict);
            return;
        }
        default:
            return;
    }
}

}  // namespace remoteagent
