// The agent's connection thread: it reads the connection values once, then joins the session
// whenever the agent waits for a connection, holds the connection until the link ends, the
// host leaves, the user disconnects or the agent quits, and destroys it again.
//
// A connect that fails is tried again after 2, 4, 8 ... at most 60 s for as long as AUTOWAIT
// is set and the user has not stopped waiting; otherwise the agent stops waiting until it is
// told to wait again. The thread is owned by the control object, which waits for its end with
// a bound (netsession's own bound for a disconnect, and a margin).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "launch/remoteagent/agent_hook_table.h"
#include "launch/remoteagent/agent_state.h"
#include "launch/remoteagent/agent_tray.h"
#include "launch/remoteagent/session_callback.h"
#include "platform/registry.h"

namespace remoteagent {

// The first pause before a failed connect is tried again, and the longest.
inline constexpr std::uint32_t kRetryStepMs = 2000;
inline constexpr std::uint32_t kRetryMaxMs = 60000;

struct ConnectionThreadSettings {
    const platform::RegistryStore* machine = nullptr;
    // The service's reboot values, when it passed any.
    std::optional<std::array<std::string, kRebootValueCount>> rebootValues;
    std::string installFolder;
    // False: AUTOWAIT and DISABLEKBDMOUSE come from the Parameters key (no tray holds them).
    bool trayOptions = false;
    std::uint32_t retryStepMs = kRetryStepMs;
    std::uint32_t retryMaxMs = kRetryMaxMs;
    SessionCallback* callback = nullptr;
};

// What the thread hands on; called on the connection thread.
class ConnectionThreadTarget {
  public:
    virtual ~ConnectionThreadTarget() = default;
    // A Parameters warning: a message box on the GUI thread and a journal line.
    virtual void Warn(std::string_view text) = 0;
    virtual void Journal(std::string_view line) = 0;
    virtual void SetTrayState(TrayState state) = 0;
    // The thread ended: `quit` when the agent was asked to end.
    virtual void ConnectionThreadEnded(bool quit) = 0;
};

class ConnectionThread {
  public:
    ConnectionThread(AgentState& state, ConnectionThreadTarget& target,
                     ConnectionThreadSettings settings);
    // Joins the thread; the owner has waited for its end (WaitForEnd) first.
    ~ConnectionThread();
    ConnectionThread(const ConnectionThread&) = delete;
    ConnectionThread& operator=(const ConnectionThread&) = delete;

    void Start();
    // True once the thread has ended, within timeoutMs.
    bool WaitForEnd(std::uint32_t timeoutMs);
    // Leaves a thread that did not end to the process's end.
    void Abandon();

  private:
    void Run();
    // One connection: false when the connect failed.
    bool Connect(const AgentParameters& parameters);

    AgentState& state_;
    ConnectionThreadTarget& target_;
    ConnectionThreadSettings settings_;
    platform::Event ended_{platform::ResetMode::Manual, false};
    std::thread thread_;
};

}  // namespace remoteagent
