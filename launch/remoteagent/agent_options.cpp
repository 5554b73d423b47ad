#include "launch/remoteagent/agent_options.h"

#include "launch/remoteagent/agent_names.h"

namespace remoteagent {
namespace {

// A REG_DWORD of exactly 4 bytes replaces the value; anything else leaves it.
void ReadNumber(const platform::RegistryStore& machine, const char* name, std::uint32_t& value) {
    platform::RegValue stored;
    if (machine.GetValue(kParametersKey, name, stored) != 0) return;
    if (stored.type != platform::RegType::Number || stored.data.size() != 4) return;
    if (const std::optional<std::uint32_t> number = stored.Number()) value = *number;
}

}  // namespace

int CAgentOptions::Read(const platform::RegistryStore& machine) {
    const int opened = machine.KeyExists(kParametersKey);
    if (opened != 0) return opened;
    ReadNumber(machine, kDisableInputValue, values.disableInput);
    ReadNumber(machine, kBlankMonitorValue, values.blankMonitor);
    ReadNumber(machine, kDisableSaverValue, values.disableSaver);
    ReadNumber(machine, kAutoWaitValue, values.autoWait);
    return 0;
}

}  // namespace remoteagent
