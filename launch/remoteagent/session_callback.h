// The agent's hook on slot 0. It runs on netsession's dispatch thread and answers the host
// without asking anybody: it accepts every start request and the reboot request, follows the
// host's joining and leaving, and checks the server's version against the kept one. It calls
// no netsession function that can wait itself (those run on the worker, in order), and it
// touches neither the tray nor a window: that work goes to the control object on the GUI
// thread. Every message is released when its handling is done.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "launch/remoteagent/agent_state.h"
#include "session/netsession.h"

namespace remoteagent {

// Message ids the callback acts on.
inline constexpr std::uint32_t kQueueState = 1000;
inline constexpr std::uint32_t kPluginStarted = 1004;
inline constexpr std::uint32_t kStartRequest = 2001;
inline constexpr std::uint32_t kParticipantJoined = 3000;
inline constexpr std::uint32_t kParticipantRemoved = 3004;
inline constexpr std::uint32_t kRedirect = 3012;
inline constexpr std::uint32_t kRebootRequest = 3015;
inline constexpr std::uint32_t kServerVersion = 4015;
// Send's answer code for "accept".
inline constexpr int kSendAccept = 7;
// Attendee string that holds the removed participant's role.
inline constexpr int kRoleString = 33;
// The longest server version taken from a 4015.
inline constexpr std::size_t kServerVersionMax = 13;

namespace text {
inline constexpr const char* kVersionErrorCaption = "Remote Client Error";
inline constexpr const char* kVersionInfoCaption = "Remote Client Information";
inline constexpr const char* kNewVersionRequired =
    "There is a new version of the Remote Client available.\n\nPlease upgrade.";
inline constexpr const char* kVersionIncompatible =
    "The server version is not compatible with this client.\n\nPlease re-install the Remote "
    "Client from the server\nyou are trying to access.";
inline constexpr const char* kNewVersionRecommended =
    "There is a new version of the Remote Client available.\n\nUpgrade is recommended.";
}  // namespace text

enum class VersionVerdict {
    Same,         // nothing to do
    Upgrade,      // the server is a major version ahead: the agent ends
    Incompatible, // the server is a major version behind: the agent ends
    Recommended,  // same major version, the server's is greater: advice only
};

// The kept version against the server's, by their first characters and then byte-wise.
// Same for an empty kept version: with none there is nothing to compare.
VersionVerdict CompareVersions(std::string_view kept, std::string_view server);

// What the callback hands on. Every member may be called from the dispatch thread; the
// implementation posts GUI work to the GUI thread in order.
class SessionCallbackTarget {
  public:
    virtual ~SessionCallbackTarget() = default;
    virtual AgentState& State() = 0;
    // Queues a netsession call on the worker.
    virtual void OnWorker(std::function<void()> work) = 0;
    virtual void ParticipantJoined(std::string userId) = 0;
    virtual void HostLeft() = 0;
    virtual void QueueStateChanged() = 0;
    virtual void Redirected() = 0;
    virtual void VideoStarted() = 0;
    // A verdict other than Same: the message box, and for Upgrade and Incompatible the end.
    virtual void VersionChecked(VersionVerdict verdict) = 0;
    // The reboot request was answered (on the worker): this session part ends.
    virtual void RebootAccepted() = 0;
};

class SessionCallback {
  public:
    explicit SessionCallback(SessionCallbackTarget& target) : target_(target) {}

    // The hook function: `parameter` is the SessionCallback, `message` a CMessage it owns.
    static void Hook(void* message, std::intptr_t parameter);

    void Handle(std::unique_ptr<CMessage> message);

  private:
    // Send code 7 on the message's slot, on the worker, with the message kept until then.
    void Accept(std::shared_ptr<CMessage> message, std::function<void()> then = {});

    SessionCallbackTarget& target_;
};

}  // namespace remoteagent
