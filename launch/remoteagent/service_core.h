// The agent's service (`remoteagent -service`, root). It owns the machine's state: after a
// restart that a host asked for it takes the reboot values, waits for the graphical session of
// the user who asked for the restart, starts the session part (`remoteagent -session`) as that
// user with the values, and writes the options the session part sends. It never connects to a
// server and never loads a plug-in.
//
// The core is called by main with the real services and by tests with fakes; it ends when the
// session part ends, or when the stop descriptor becomes readable (SIGTERM).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/service_manager.h"
#include "platform/session_finder.h"

namespace remoteagent {

// How long the session part may take to quit: netsession's bound for Disconnect, and a margin.
inline constexpr std::uint32_t kSessionQuitWaitMs = 40000;
inline constexpr std::size_t kRebootBufferSize = 512;

struct ServiceCoreEnvironment {
    platform::RegistryStore& machine;
    platform::ServiceManager& services;
    platform::SessionFinder& sessions;
    int stopFd = -1;        // readable once the service is asked to stop
    std::string agentPath;  // the program started as the session part, with "-session"
    std::vector<std::string> sessionEnvironment;  // further "NAME=value" for the session part
    std::function<void(std::string_view line)> journal;
    std::uint32_t quitWaitMs = kSessionQuitWaitMs;
};

// Runs the service. Returns 1062 (kNoRebootPending) when no reboot values are stored, 0 when
// the session part ended or the service was stopped, or the error that ended it.
int RunServiceCore(ServiceCoreEnvironment& environment);

}  // namespace remoteagent
