// The agent's command line: -install with its eight arguments, -remove, -startsvc, and the
// forms that the units and the service start, -service, -store and -session. The switches
// compare exactly; anything else is no command at all.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace remoteagent {

enum class AgentForm { Install, Remove, StartService, Service, Store, Session };

// The -install arguments, in their order on the command line.
struct InstallArguments {
    std::string user;
    std::string password;  // never stored, logged or written anywhere
    std::string sessionId;
    std::string server;
    std::string port;
    std::string pcName;
    std::string version;
    std::string lead;
};

struct AgentCommand {
    AgentForm form;
    InstallArguments install;  // for Install
};

// The command that argv (the program name first) names, or nullopt.
std::optional<AgentCommand> ParseAgentCommand(const std::vector<std::string>& argv);

}  // namespace remoteagent
