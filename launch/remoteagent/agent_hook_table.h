// The agent's hook table and the argument blocks of its plug-ins, and the twelve connection
// strings: everything one connection attempt hands to netsession. The table is made whole for
// each attempt and stays unchanged, at its address, until that connection is destroyed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "launch/remoteagent/agent_parameters.h"
#include "plugins/common/plugin_blocks.h"
#include "session/delivery/hook_table.h"
#include "session/netsession.h"

namespace remoteagent {

// The agent's mark among the attendee strings: the host's console knows an unattended agent
// by it (connection string 10, joined as attendee string 38).
inline constexpr const char* kAgentMark = "Enable!";

// The agent's session type: a support user.
inline constexpr int kAgentSessionType = SESSION_SUPPORT_USER;

// The video plug-in's type word: size, quality and sound bits; the broadcast bit (0x40) stays
// clear, so that nobody's camera sends before the person at the PC starts it.
inline constexpr std::intptr_t kAgentVideoFlags = 118 & ~0x40;

class AgentHookTable {
  public:
    // The table for one attempt: slot 0 calls `callback` with `parameter`; the screen-sharing
    // host's scan block carries `disableInput`.
    AgentHookTable(HOOK_CALLBACK callback, std::intptr_t parameter, std::uint32_t disableInput,
                   std::string installFolder, const AgentParameters& parameters);
    AgentHookTable(const AgentHookTable&) = delete;
    AgentHookTable& operator=(const AgentHookTable&) = delete;

    _MESSAGE_HOOK* Hooks() { return hooks_.data(); }
    const char* const* ConnectionStrings() const { return strings_.data(); }

  private:
    std::array<_MESSAGE_HOOK, netsession::kCallerHookCount> hooks_{};
    plugin::HostStartParams::Bytes hostParams_{};
    plugin::HostSettings::Bytes hostSettings_{};
    plugin::InitBlock hostInit_;
    plugin::DispatchBlock hostDispatch_;
    plugin::InitBlock recoveryInit_;
    plugin::InitBlock videoInit_;
    std::string installFolder_;
    std::array<std::string, kConnectionParameters> texts_;
    std::array<const char*, kConnectionParameters> strings_{};
};

// The folder of the running program, ending in '/'; "/" when it cannot be told.
std::string AgentInstallFolder();

}  // namespace remoteagent
