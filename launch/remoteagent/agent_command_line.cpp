#include "launch/remoteagent/agent_command_line.h"

#include <utility>

namespace remoteagent {

std::optional<AgentCommand> ParseAgentCommand(const std::vector<std::string>& argv) {
    if (argv.size() < 2) return std::nullopt;
    const std::string& verb = argv[1];
    if (verb == "-install") {
        if (argv.size() != 10) return std::nullopt;
        return AgentCommand{AgentForm::Install,
                            {argv[2], argv[3], argv[4], argv[5], argv[6], argv[7], argv[8],
                             argv[9]}};
    }
    static const std::pair<const char*, AgentForm> kBareForms[] = {
        {"-remove", AgentForm::Remove},   {"-startsvc", AgentForm::StartService},
        {"-service", AgentForm::Service}, {"-store", AgentForm::Store},
        {"-session", AgentForm::Session}};
    for (const auto& [name, form] : kBareForms) {
        if (verb == name) {
            if (argv.size() != 2) return std::nullopt;
            return AgentCommand{form, {}};
        }
    }
    return std::nullopt;
}

}  // namespace remoteagent
