#include "launch/remoteagent/agent_units.h"

#include "launch/remoteagent/agent_names.h"
#include "session/reboot/reboot_store_client.h"

namespace remoteagent {

std::optional<std::string> ServiceCommand(std::string_view agentPath, std::string_view form) {
    if (agentPath.empty() || agentPath.front() != '/') return std::nullopt;
    std::string command = "\"";
    for (const char c : agentPath) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') return std::nullopt;
        // '%' starts a specifier and '$' a variable in ExecStart, even inside quotes.
        if (c == '%' || c == '$') command += c;
        command += c;
    }
    command += "\" ";
    command += form;
    if (command.size() + 1 > kServiceCommandMax) return std::nullopt;
    return command;
}

std::optional<std::vector<platform::UnitFile>> AgentUnits(std::string_view agentPath) {
    const std::optional<std::string> service = ServiceCommand(agentPath, "-service");
    const std::optional<std::string> store = ServiceCommand(agentPath, "-store");
    if (!service || !store) return std::nullopt;
    std::vector<platform::UnitFile> units;
    units.push_back({kServiceUnit, std::string("[Unit]\n"
                                               "Description=") +
                                       kDisplayName +
                                       "\n"
                                       "Wants=network-online.target\n"
                                       "After=network-online.target "
                                       "systemd-user-sessions.service systemd-logind.service\n"
                                       "\n"
                                       "[Service]\n"
                                       "Type=notify\n"
                                       "TimeoutStartSec=15\n"
                                       "ExecStart=" +
                                       *service +
                                       "\n"
                                       "\n"
                                       "[Install]\n"
                                       "WantedBy=multi-user.target\n"});
    units.push_back({kStoreSocketUnit, std::string("[Unit]\n"
                                                   "Description=") +
                                           kDisplayName +
                                           " reboot store\n"
                                           "\n"
                                           "[Socket]\n"
                                           "ListenSequentialPacket=" +
                                           netsession::kRebootStoreSocket +
                                           "\n"
                                           "SocketMode=0666\n"
                                           "Accept=yes\n"
                                           "\n"
                                           "[Install]\n"
                                           "WantedBy=sockets.target\n"});
    units.push_back({kStoreServiceUnit, std::string("[Unit]\n"
                                                    "Description=") +
                                            kDisplayName +
                                            " reboot store request\n"
                                            "\n"
                                            "[Service]\n"
                                            "ExecStart=" +
                                            *store +
                                            "\n"
                                            "StandardInput=socket\n"
                                            "StandardOutput=journal\n"
                                            "StandardError=journal\n"});
    return units;
}

std::vector<std::string> AgentUnitNames() {
    return {kServiceUnit, kStoreSocketUnit, kStoreServiceUnit};
}

}  // namespace remoteagent
