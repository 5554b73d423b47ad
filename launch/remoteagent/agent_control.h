// The session part's control object: it lives on the GUI thread and owns the tray (or none),
// the worker for netsession calls that can wait, the session callback and the connection
// thread. Whatever the callback and the connection thread want of the tray, a message box or
// the agent's end reaches it as work posted to the GUI thread, in order; the tray's menu
// commands come back to it as TrayReturns.
//
// Created and destroyed on the GUI thread. Before it is destroyed the GUI loop has ended and
// WaitForEnd has returned true; when it returns false the process ends without destroying it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launch/remoteagent/agent_state.h"
#include "launch/remoteagent/agent_tray.h"
#include "launch/remoteagent/agent_worker.h"
#include "launch/remoteagent/connection_thread.h"
#include "launch/remoteagent/session_callback.h"
#include "platform/registry.h"

namespace remoteagent {

enum class BoxIcon { Warning, Error, Information };

// Message boxes without owner, on the GUI thread; `closed` runs once the user closed it.
class AgentDialogs {
  public:
    virtual ~AgentDialogs() = default;
    virtual void Show(BoxIcon icon, std::string caption, std::string text,
                      std::function<void()> closed) = 0;
};

struct AgentEnvironment {
    const platform::RegistryStore* machine = nullptr;
    TrayFactory makeTray;  // empty: no tray
    // Queues work for the GUI thread, in order; work queued after the loop ended is dropped.
    std::function<void(std::function<void()>)> postToGui;
    AgentDialogs* dialogs = nullptr;
    // Ends the GUI loop (on the GUI thread).
    std::function<void()> endLoop;
    std::function<void(std::string_view line)> journal;
    // Sends the options to the service; the answer comes back through OptionsAnswer.
    std::function<void(const AgentOptions& options)> writeOptions;
    std::optional<std::array<std::string, kRebootValueCount>> rebootValues;
    std::string installFolder;
    std::uint32_t retryStepMs = kRetryStepMs;
    std::uint32_t retryMaxMs = kRetryMaxMs;
};

class AgentControl final : public TrayReturns,
                           public SessionCallbackTarget,
                           public ConnectionThreadTarget {
  public:
    explicit AgentControl(AgentEnvironment environment);
    ~AgentControl() override;
    AgentControl(const AgentControl&) = delete;
    AgentControl& operator=(const AgentControl&) = delete;

    // On the GUI thread: the tray, then the connection thread.
    void Start();
    // The service's quit record, or the user's display gone: the agent ends.
    void Quit();
    // The service's answer to an option write.
    void OptionsAnswer(std::uint32_t result);
    // The notification area came (back): the icon again, or a tray made now.
    void TaskbarCreated();
    // Message 1068: the video plug-in's GetData without a window, on the worker.
    void VideoData();
    // After the GUI loop: true once the connection thread has ended within the bound; false
    // leaves it running, and the caller must end the process without destroying anything.
    // `whileWaiting` runs every 50 ms meanwhile: the GUI thread's events, so that plug-ins
    // stopping with the connection can still close their windows there.
    bool WaitForEnd(std::uint32_t timeoutMs, const std::function<void()>& whileWaiting = {});

    AgentState& State() override { return state_; }
    AgentTray* Tray() { return tray_.get(); }
    // The hook on slot 0 (tests hand it messages directly).
    SessionCallback& Callback() { return callback_; }

    // TrayReturns.
    void WaitForConnection() override;
    void StopWaiting() override;
    void Disconnect() override;
    void Exit() override;
    void OptionsAccepted(const AgentOptions& options) override;
    void WriteOptions(const AgentOptions& options) override;

    // SessionCallbackTarget (any thread).
    void OnWorker(std::function<void()> work) override;
    void ParticipantJoined(std::string userId) override;
    void HostLeft() override;
    void QueueStateChanged() override;
    void Redirected() override;
    void VideoStarted() override;
    void VersionChecked(VersionVerdict verdict) override;
    void RebootAccepted() override;

    // ConnectionThreadTarget (the connection thread).
    void Warn(std::string_view text) override;
    void Journal(std::string_view line) override;
    void SetTrayState(TrayState state) override;
    void ConnectionThreadEnded(bool quit) override;

  private:
    // Runs `work` on the GUI thread while this object lives.
    void OnGui(std::function<void()> work);
    std::unique_ptr<AgentTray> MakeTray();
    void TakeTrayOptions();
    // The Part's "set from AUTOWAIT": waiting again unless the user stopped it.
    void SetFromAutoWait();
    void UserDisconnectedBalloon();
    void EndAgent();

    AgentEnvironment environment_;
    AgentState state_;
    // Cleared by the destructor; GUI work checks it on the GUI thread.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool loopEnded_ = false;
    SessionCallback callback_{*this};
    AgentWorker worker_;
    std::unique_ptr<AgentTray> tray_;
    std::unique_ptr<ConnectionThread> thread_;
};

}  // namespace remoteagent
