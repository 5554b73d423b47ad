// The session part's connection values: the Parameters key of the machine store, read in the
// order and sizes the service wrote them, with a warning for each value that cannot be read,
// and the reboot values the service hands over in place of those it stored for the restart.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "launch/remoteagent/pair_records.h"
#include "platform/registry.h"

namespace remoteagent {

// Sizes of the values as read, with their NUL.
inline constexpr std::size_t kParameterTextSize = 32;
inline constexpr std::size_t kVersionTextSize = 12;

struct AgentParameters {
    std::string user;
    std::string session;
    std::string lead;
    std::string server;
    std::string port;
    std::string pcName;
    std::string version;  // empty when it could not be read: no version check is made
    std::uint32_t disableInput = 0;
    std::uint32_t disableSaver = 0;
    std::uint32_t blankMonitor = 0;
    std::uint32_t autoWait = 1;  // used only when the agent runs without a tray
};

namespace text {
inline constexpr const char* kCannotReadParameters =
    "WARNING: Unable to read service parameters from registry.";
}  // namespace text

// Reads the Parameters key. Each value that cannot be read (missing, of another type, or
// longer than its size) gives its warning, in the order of reading. None when the key cannot
// be read or any value but VERSION failed (after all warnings).
std::optional<AgentParameters> ReadAgentParameters(
    const platform::RegistryStore& machine,
    const std::function<void(std::string_view warning)>& warn);

// The service's reboot values (SERVER, PORT, SESSIONID, LID, PCNAME) in place of the stored
// ones; an empty value keeps the stored one.
void ApplyRebootValues(AgentParameters& parameters,
                       const std::array<std::string, kRebootValueCount>& values);

}  // namespace remoteagent
