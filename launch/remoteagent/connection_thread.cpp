#include "launch/remoteagent/connection_thread.h"

#include <algorithm>
#include <memory>

namespace remoteagent {

ConnectionThread::ConnectionThread(AgentState& state, ConnectionThreadTarget& target,
                                   ConnectionThreadSettings settings)
    : state_(state), target_(target), settings_(std::move(settings)) {}

ConnectionThread::~ConnectionThread() {
    if (thread_.joinable()) thread_.join();
}

void ConnectionThread::Start() {
    thread_ = std::thread([this] {
        Run();
        const bool quit = state_.quit;
        ended_.Set();
        target_.ConnectionThreadEnded(quit);
    });
}

bool ConnectionThread::WaitForEnd(std::uint32_t timeoutMs) {
    if (!ended_.Wait(timeoutMs)) return false;
    if (thread_.joinable()) thread_.join();
    return true;
}

void ConnectionThread::Abandon() {
    if (thread_.joinable()) thread_.detach();
}

bool ConnectionThread::Connect(const AgentParameters& parameters) {
    AgentHookTable table(&SessionCallback::Hook, reinterpret_cast<std::intptr_t>(settings_.callback),
                         state_.disableInput, settings_.installFolder, parameters);
    // A disconnect asked for before this connection is not for it.
    state_.disconnectEvent.Reset();
    auto connection = std::make_unique<CConnection>(table.ConnectionStrings(), table.Hooks(),
                                                    kAgentSessionType);
    const int error = ::xGetLastError(connection->connection);
    if (error != 0) {
        target_.Journal("remoteagent: connecting failed with error " + std::to_string(error));
        return false;
    }
    state_.connected = true;
    state_.connection.Set(connection->connection);
    target_.SetTrayState(TrayState::Waiting);
    ::DisableIpc(connection->connection);
    platform::Event* events[] = {&state_.quitEvent, &state_.disconnectEvent};
    ::xWaitForMultipleObjects(connection->connection, events, 2);
    // A worker call that uses the connection ends before it is let go.
    state_.connection.Set(nullptr);
    connection.reset();
    return true;
}

void ConnectionThread::Run() {
    std::optional<AgentParameters> parameters =
        ReadAgentParameters(*settings_.machine, [this](std::string_view text) { target_.Warn(text); });
    if (!parameters) return;
    if (settings_.rebootValues) ApplyRebootValues(*parameters, *settings_.rebootValues);
    if (!settings_.trayOptions) {
        state_.autoWait = parameters->autoWait != 0;
        state_.disableInput = parameters->disableInput;
    }
    state_.KeepVersion(parameters->version);

    std::uint32_t retryMs = settings_.retryStepMs;
    while (!state_.quit) {
        state_.connected = false;
        target_.SetTrayState(TrayState::NotWaiting);
        platform::Event* waits[] = {&state_.quitEvent, &state_.waitEvent};
        if (platform::WaitForAny(waits, platform::kInfinite) != 1 || state_.quit) break;

        if (Connect(*parameters)) {
            retryMs = settings_.retryStepMs;
            // The session ended on the disconnect event: whether to wait again follows
            // AUTOWAIT as it is now (the options may have cleared it), not the GUI thread's
            // later view of the tray.
            if (!state_.autoWait || state_.userStopped) state_.waitEvent.Reset();
            continue;
        }
        if (state_.quit) break;
        if (!state_.autoWait || state_.userStopped) {
            state_.waitEvent.Reset();
            continue;
        }
        // Tried again after a pause that doubles up to its bound; quitting or the user's
        // commands (the disconnect event) end the pause.
        platform::Event* pauses[] = {&state_.quitEvent, &state_.disconnectEvent};
        platform::WaitForAny(pauses, retryMs);
        retryMs = std::min(retryMs * 2, settings_.retryMaxMs);
    }
    state_.connected = false;
}

}  // namespace remoteagent
