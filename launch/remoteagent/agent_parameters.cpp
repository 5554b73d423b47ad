#include "launch/remoteagent/agent_parameters.h"

#include "launch/remoteagent/agent_names.h"

namespace remoteagent {
namespace {

bool ReadText(const platform::RegistryStore& machine, const char* name, std::size_t size,
              std::string& out) {
    platform::RegValue value;
    if (machine.GetValue(kParametersKey, name, value) != 0) return false;
    if (value.type != platform::RegType::String) return false;
    // The value as stored holds its NUL; one that does not fit the buffer cannot be read.
    if (value.data.size() > size) return false;
    out = value.Text();
    return true;
}

bool ReadNumber(const platform::RegistryStore& machine, const char* name, std::uint32_t& out) {
    platform::RegValue value;
    if (machine.GetValue(kParametersKey, name, value) != 0) return false;
    const std::optional<std::uint32_t> number = value.Number();
    if (!number || value.data.size() != 4) return false;
    out = *number;
    return true;
}

}  // namespace

std::optional<AgentParameters> ReadAgentParameters(
    const platform::RegistryStore& machine,
    const std::function<void(std::string_view warning)>& warn) {
    if (machine.KeyExists(kParametersKey) != 0) {
        warn(text::kCannotReadParameters);
        return std::nullopt;
    }
    AgentParameters parameters;
    bool failed = false;
    const struct {
        const char* name;
        std::string* out;
        std::size_t size;
        const char* warning;
        bool required;
    } texts[] = {
        {kUserValue, &parameters.user, kParameterTextSize,
         "WARNING:Unable to read user parameter.", true},
        {kSessionValue, &parameters.session, kParameterTextSize,
         "WARNING:Unable to read session parameter.", true},
        {kLeadValue, &parameters.lead, kParameterTextSize,
         "WARNING: Unable to read LID parameter.", true},
        {kServerValue, &parameters.server, kParameterTextSize,
         "WARNING:Unable to read server parameter.", true},
        {kPortValue, &parameters.port, kParameterTextSize,
         "WARNING:Unable to read port parameter.", true},
        {kPcNameValue, &parameters.pcName, kParameterTextSize,
         "WARNING:Unable to read PC name parameter.", true},
        {kVersionValue, &parameters.version, kVersionTextSize, "WARNING:Unable to read version.",
         false},
    };
    for (const auto& value : texts) {
        if (ReadText(machine, value.name, value.size, *value.out)) continue;
        warn(value.warning);
        value.out->clear();
        failed = failed || value.required;
    }
    const struct {
        const char* name;
        std::uint32_t* out;
        const char* warning;
    } numbers[] = {
        {kDisableInputValue, &parameters.disableInput,
         "WARNING:Unable to read disable kbd/mouse parameter."},
        {kDisableSaverValue, &parameters.disableSaver,
         "WARNING:Unable to read disable screen saver parameter."},
        {kBlankMonitorValue, &parameters.blankMonitor,
         "WARNING:Unable to read mask desktop parameter."},
    };
    for (const auto& value : numbers) {
        if (ReadNumber(machine, value.name, *value.out)) continue;
        warn(value.warning);
        failed = true;
    }
    // AUTOWAIT belongs to the tray's options; a missing one keeps the default quietly.
    ReadNumber(machine, kAutoWaitValue, parameters.autoWait);
    if (failed) return std::nullopt;
    return parameters;
}

void ApplyRebootValues(AgentParameters& parameters,
                       const std::array<std::string, kRebootValueCount>& values) {
    std::string* targets[kRebootValueCount] = {&parameters.server, &parameters.port,
                                               &parameters.session, &parameters.lead,
                                               &parameters.pcName};
    for (int i = 0; i < kRebootValueCount; ++i) {
        if (values[i].empty()) continue;
        *targets[i] = values[i].substr(0, kPairTextMax);
    }
}

}  // namespace remoteagent
