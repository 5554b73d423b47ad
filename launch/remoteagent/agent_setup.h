// The command-line forms that set the agent up: -install, -remove and -startsvc. They run as
// root, usually without a display: their warnings go to the warn callback (stderr), and each
// returns the process's exit status, 1 when a failure stopped it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "launch/remoteagent/agent_command_line.h"
#include "launch/remoteagent/agent_names.h"
#include "platform/registry.h"
#include "platform/service_manager.h"

namespace remoteagent {

struct SetupEnvironment {
    platform::RegistryStore& machine;  // the HKEY_LOCAL_MACHINE store
    platform::ServiceManager& services;
    std::string agentPath;  // this program's absolute path; empty when it cannot be read
    bool root = false;      // the process runs as root
    std::function<void(const char* text)> warn;
    std::uint32_t stopWaitMs = kStopWaitMs;
    std::uint32_t stopPollMs = 1000;
};

// Writes the units, the Parameters key and its values, enables the store's socket and the
// service, and starts the service.
int InstallAgent(SetupEnvironment& environment, const InstallArguments& arguments);

// Stops the service (waiting for it within stopWaitMs), removes its units and its key.
int RemoveAgent(SetupEnvironment& environment);

int StartAgentService(SetupEnvironment& environment);

}  // namespace remoteagent
