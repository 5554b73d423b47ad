#include "launch/remoteagent/agent_control.h"

#include "launch/remoteagent/agent_names.h"

#include <chrono>

namespace remoteagent {

AgentControl::AgentControl(AgentEnvironment environment)
    : environment_(std::move(environment)) {}

AgentControl::~AgentControl() {
    *alive_ = false;
    // A thread that still runs (a test that ends first) is asked to end and joined.
    state_.RequestQuit();
    thread_.reset();
    tray_.reset();
}

void AgentControl::OnGui(std::function<void()> work) {
    if (!environment_.postToGui) return;
    environment_.postToGui([alive = alive_, work = std::move(work)] {
        if (*alive) work();
    });
}

void AgentControl::OnWorker(std::function<void()> work) {
    worker_.Run(std::move(work));
}

std::unique_ptr<AgentTray> AgentControl::MakeTray() {
    if (!environment_.makeTray) return nullptr;
    std::unique_ptr<AgentTray> tray = environment_.makeTray(*this);
    if (tray && !tray->IconAdded()) tray.reset();
    return tray;
}

void AgentControl::TakeTrayOptions() {
    const AgentOptions options = tray_->Options();
    state_.autoWait = options.autoWait != 0;
    state_.disableInput = options.disableInput;
}

void AgentControl::Start() {
    tray_ = MakeTray();
    if (tray_) {
        TakeTrayOptions();
        // The tray's options decide whether the agent waits from the start.
        if (state_.autoWait) {
            state_.waitEvent.Set();
        } else {
            state_.waitEvent.Reset();
        }
    }
    ConnectionThreadSettings settings;
    settings.machine = environment_.machine;
    settings.rebootValues = environment_.rebootValues;
    settings.installFolder = environment_.installFolder;
    settings.trayOptions = tray_ != nullptr;
    settings.retryStepMs = environment_.retryStepMs;
    settings.retryMaxMs = environment_.retryMaxMs;
    settings.callback = &callback_;
    thread_ = std::make_unique<ConnectionThread>(state_, *this, std::move(settings));
    thread_->Start();
}

void AgentControl::EndAgent() {
    state_.RequestQuit();
    if (loopEnded_) return;
    loopEnded_ = true;
    if (environment_.endLoop) environment_.endLoop();
}

void AgentControl::Quit() {
    EndAgent();
}

bool AgentControl::WaitForEnd(std::uint32_t timeoutMs,
                              const std::function<void()>& whileWaiting) {
    state_.RequestQuit();
    if (!thread_) return true;
    if (!whileWaiting) {
        if (thread_->WaitForEnd(timeoutMs)) return true;
    } else {
        constexpr std::uint32_t kSliceMs = 50;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (thread_->WaitForEnd(kSliceMs)) return true;
            if (std::chrono::steady_clock::now() >= until) break;
            whileWaiting();
        }
    }
    thread_->Abandon();
    return false;
}

void AgentControl::OptionsAnswer(std::uint32_t result) {
    if (tray_) tray_->OptionsWritten(result);
}

void AgentControl::TaskbarCreated() {
    if (tray_) {
        tray_->ReAdd();
        return;
    }
    tray_ = MakeTray();
    if (!tray_) return;
    TakeTrayOptions();
    tray_->SetState(state_.connected ? TrayState::Waiting : TrayState::NotWaiting);
    // With a host there, the new icon names it.
    OnWorker([this] {
        std::string host;
        const bool withHost = state_.connection.With([&](void* handle) {
            const auto queue = reinterpret_cast<std::intptr_t>(GetInfo(handle, CONN_INFO_QUEUE_STATE));
            if (queue == 1000) return;
            if (const auto* id = static_cast<const char*>(GetInfo(handle, CONN_INFO_HOST))) host = id;
        });
        if (!withHost || host.empty()) return;
        OnGui([this, host] {
            if (!tray_) return;
            tray_->SetConnectedTo(host);
            tray_->SetState(TrayState::Connected);
        });
    });
}

void AgentControl::VideoData() {
    OnWorker([this] {
        state_.connection.With(
            [](void* handle) { GetDllData(handle, netsession::kSlotVideo, nullptr); });
    });
}

void AgentControl::SetFromAutoWait() {
    const bool wait = state_.autoWait && !state_.userStopped;
    if (wait) {
        state_.waitEvent.Set();
    } else {
        state_.waitEvent.Reset();
    }
    if (tray_) tray_->SetState(wait ? TrayState::Waiting : TrayState::NotWaiting);
}

void AgentControl::UserDisconnectedBalloon() {
    tray_->ShowBalloon(text::kUserDisconnected, "", kBalloonTimeoutMs, BalloonIcon::Information);
}

// ---- The tray's commands ----

void AgentControl::WaitForConnection() {
    state_.userStopped = false;
    state_.waitEvent.Set();
}

void AgentControl::StopWaiting() {
    state_.userStopped = true;
    state_.waitEvent.Reset();
    state_.disconnectEvent.Set();
    if (tray_) tray_->SetState(TrayState::NotWaiting);
}

void AgentControl::Disconnect() {
    if (state_.autoWait) state_.waitEvent.Set();
    state_.disconnectEvent.Set();
    SetFromAutoWait();
}

void AgentControl::Exit() {
    EndAgent();
}

void AgentControl::OptionsAccepted(const AgentOptions& options) {
    state_.autoWait = options.autoWait != 0;
    state_.disableInput = options.disableInput;
    // Connected to the server but without a host: connect again with the new options.
    if (tray_ && tray_->State() == TrayState::Waiting) state_.disconnectEvent.Set();
}

void AgentControl::WriteOptions(const AgentOptions& options) {
    if (environment_.writeOptions) {
        environment_.writeOptions(options);
    } else if (tray_) {
        // Nobody to write them: the store's "access denied".
        tray_->OptionsWritten(5);
    }
}

// ---- The session callback's work ----

void AgentControl::ParticipantJoined(std::string userId) {
    OnGui([this, userId = std::move(userId)] {
        if (!tray_) return;
        tray_->ShowBalloon(text::kUserConnected + userId, "", kBalloonTimeoutMs,
                           BalloonIcon::Information);
        tray_->SetConnectedTo(userId);
        tray_->SetState(TrayState::Connected);
    });
}

void AgentControl::HostLeft() {
    OnGui([this] {
        if (!tray_) return;
        UserDisconnectedBalloon();
        SetFromAutoWait();
    });
}

void AgentControl::QueueStateChanged() {
    OnGui([this] {
        if (!tray_ || tray_->State() != TrayState::Connected) return;
        UserDisconnectedBalloon();
        SetFromAutoWait();
    });
}

void AgentControl::Redirected() {
    OnGui([this] {
        if (tray_) {
            UserDisconnectedBalloon();
            SetFromAutoWait();
        }
        EndAgent();
    });
}

void AgentControl::VideoStarted() {
    OnGui([this] { VideoData(); });
}

void AgentControl::VersionChecked(VersionVerdict verdict) {
    OnGui([this, verdict] {
        if (!environment_.dialogs) return;
        if (verdict == VersionVerdict::Recommended) {
            environment_.dialogs->Show(BoxIcon::Information, text::kVersionInfoCaption,
                                       text::kNewVersionRecommended, {});
            return;
        }
        const char* message = verdict == VersionVerdict::Upgrade ? text::kNewVersionRequired
                                                                 : text::kVersionIncompatible;
        environment_.dialogs->Show(BoxIcon::Error, text::kVersionErrorCaption, message,
                                   [this, alive = alive_] {
                                       if (*alive) EndAgent();
                                   });
    });
}

void AgentControl::RebootAccepted() {
    // The values are stored and the restart is asked for: this run is over.
    state_.RequestQuit();
    OnGui([this] { EndAgent(); });
}

// ---- The connection thread's work ----

void AgentControl::Warn(std::string_view text) {
    Journal(text);
    OnGui([this, message = std::string(text)] {
        if (environment_.dialogs) {
            environment_.dialogs->Show(BoxIcon::Warning, remoteagent::text::kCaption, message, {});
        }
    });
}

void AgentControl::Journal(std::string_view line) {
    if (environment_.journal) environment_.journal(line);
}

void AgentControl::SetTrayState(TrayState state) {
    OnGui([this, state] {
        if (!tray_) return;
        // A host that joined while the connection was being made is there already.
        if (state == TrayState::Waiting && tray_->State() == TrayState::Connected) return;
        tray_->SetState(state);
    });
}

void AgentControl::ConnectionThreadEnded(bool quit) {
    if (!quit) return;
    OnGui([this] { EndAgent(); });
}

}  // namespace remoteagent
