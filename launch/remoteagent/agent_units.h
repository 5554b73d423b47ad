// The agent's three systemd units: the service, and the reboot store's socket and its
// per-connection service.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service_manager.h"

namespace remoteagent {

// `"<path>" <form>` as a unit's ExecStart, with '%' and '$' escaped; nullopt for a path that
// is not absolute, holds a quote, a backslash or a control character, or makes the command
// longer than kServiceCommandMax.
std::optional<std::string> ServiceCommand(std::string_view agentPath, std::string_view form);

// The three units for the agent at agentPath; nullopt when ServiceCommand refuses the path.
std::optional<std::vector<platform::UnitFile>> AgentUnits(std::string_view agentPath);

// The names of the units, in the order they are removed.
std::vector<std::string> AgentUnitNames();

}  // namespace remoteagent
