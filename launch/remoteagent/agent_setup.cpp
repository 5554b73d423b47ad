#include "launch/remoteagent/agent_setup.h"

#include <optional>
#include <vector>

#include "launch/remoteagent/agent_units.h"
#include "platform/errors.h"

namespace remoteagent {
namespace {

constexpr int kExitFailure = 1;

void Warn(const SetupEnvironment& environment, const char* text) {
    if (environment.warn) environment.warn(text);
}

// The manager can be reached and this process may change it.
bool ManagerAnswers(SetupEnvironment& environment) {
    return environment.root && environment.services.Contact() == 0;
}

bool Installed(SetupEnvironment& environment) {
    std::uint32_t start = 0;
    return environment.services.QueryStartType(kServiceName, start) == 0;
}

}  // namespace

int InstallAgent(SetupEnvironment& environment, const InstallArguments& arguments) {
    if (environment.agentPath.empty()) {
        Warn(environment, text::kCannotInstall);
        return kExitFailure;
    }
    const std::optional<std::vector<platform::UnitFile>> units =
        AgentUnits(environment.agentPath);
    if (!units) {
        // A service command that does not fit is reported, never passed over in silence.
        Warn(environment, text::kCannotInstall);
        return kExitFailure;
    }
    if (!ManagerAnswers(environment)) {
        Warn(environment, text::kNoManagerInstall);
        return kExitFailure;
    }
    if (Installed(environment) || environment.services.InstallService(kServiceName, *units) != 0) {
        Warn(environment, text::kNotCreated);
        return kExitFailure;
    }
    platform::RegistryStore& machine = environment.machine;
    if (machine.CreateKey(kParametersKey) != 0) {
        Warn(environment, text::kNoParameters);
        return kExitFailure;
    }
    struct Text {
        const char* name;
        const std::string& value;
        const char* warning;
    };
    const Text texts[] = {
        {kServerValue, arguments.server, "WARNING:Unable to add server parameter."},
        {kPortValue, arguments.port, "WARNING:Unable to add port parameter."},
        {kUserValue, arguments.user, "WARNING:Unable to add user parameter."},
        {kSessionValue, arguments.sessionId, "WARNING:Unable to add session parameter."},
        {kPcNameValue, arguments.pcName, "WARNING:Unable to add PC name parameter."},
        {kLeadValue, arguments.lead, "WARNING: Unable to add LID name parameter."},
        {kVersionValue, arguments.version, "WARNING:Unable to add version."},
    };
    for (const Text& value : texts) {
        if (machine.SetString(kParametersKey, value.name, value.value) != 0) {
            Warn(environment, value.warning);
        }
    }
    struct Number {
        const char* name;
        std::uint32_t value;
        const char* warning;
    };
    const Number numbers[] = {
        {kAutoWaitValue, 1, "WARNING:Unable to add auto wait parameter."},
        {kDisableInputValue, 0, "WARNING:Unable to add disable mouse and kbd name parameter."},
        {kDisableSaverValue, 1, "WARNING:Unable to add disable screen saver parameter."},
        {kBlankMonitorValue, 0, "WARNING:Unable to add blank monitor parameter."},
    };
    for (const Number& value : numbers) {
        if (machine.SetNumber(kParametersKey, value.name, value.value) != 0) {
            Warn(environment, value.warning);
        }
    }
    // Enabled is the start type "automatic".
    if (environment.services.EnableUnit(kStoreSocketUnit) != 0 ||
        environment.services.SetStartType(kServiceName, platform::kServiceAutoStart) != 0) {
        Warn(environment, text::kNotCreated);
        return kExitFailure;
    }
    // Without reboot values the service stops at once; its start needs no answer here.
    environment.services.StartService(kServiceName);
    return 0;
}

int RemoveAgent(SetupEnvironment& environment) {
    if (!ManagerAnswers(environment)) {
        Warn(environment, text::kNoManagerRemove);
        return kExitFailure;
    }
    if (!Installed(environment)) {
        Warn(environment, text::kNotFound);
        return kExitFailure;
    }
    platform::ServiceState state = platform::ServiceState::Running;
    if (environment.services.StopService(kServiceName) == 0) {
        platform::WaitForServiceStop(environment.services, kServiceName, environment.stopWaitMs,
                                     state, environment.stopPollMs);
    }
    if (state != platform::ServiceState::Stopped) Warn(environment, text::kNotStopped);
    const std::vector<std::string> units = AgentUnitNames();
    if (environment.services.RemoveService(kServiceName, units) != 0) {
        Warn(environment, text::kNotRemoved);
        return kExitFailure;
    }
    // The service's key goes with the service, as the service manager's own key would.
    const int deleted = environment.machine.DeleteKey(kServiceKey);
    if (deleted != 0 && deleted != platform::kErrorFileNotFound) {
        Warn(environment, text::kNotRemoved);
        return kExitFailure;
    }
    return 0;
}

int StartAgentService(SetupEnvironment& environment) {
    if (!ManagerAnswers(environment)) {
        Warn(environment, text::kNoManagerStart);
        return kExitFailure;
    }
    if (!Installed(environment)) {
        Warn(environment, text::kNotFound);
        return kExitFailure;
    }
    environment.services.StartService(kServiceName);
    return 0;
}

}  // namespace remoteagent
