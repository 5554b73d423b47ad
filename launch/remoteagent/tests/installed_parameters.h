// The Parameters key as `-install` leaves it, written into a test's machine store.
#pragma once

#include <string>

#include "launch/remoteagent/agent_names.h"
#include "platform/registry.h"

namespace remoteagent::testing {

struct InstalledValues {
    std::string server = "server";
    std::string port = "80";
    std::string session = "123";
    std::string lead = "L1";
    std::string pcName = "PC";
    std::string version = "4.0";
    std::uint32_t autoWait = 1;
    std::uint32_t disableInput = 0;
};

inline void WriteInstalledParameters(platform::RegistryStore& store, const InstalledValues& values) {
    store.SetString(kParametersKey, kUserValue, "u");
    store.SetString(kParametersKey, kSessionValue, values.session);
    store.SetString(kParametersKey, kLeadValue, values.lead);
    store.SetString(kParametersKey, kServerValue, values.server);
    store.SetString(kParametersKey, kPortValue, values.port);
    store.SetString(kParametersKey, kPcNameValue, values.pcName);
    store.SetString(kParametersKey, kVersionValue, values.version);
    store.SetNumber(kParametersKey, kAutoWaitValue, values.autoWait);
    store.SetNumber(kParametersKey, kDisableInputValue, values.disableInput);
    store.SetNumber(kParametersKey, kDisableSaverValue, 1);
    store.SetNumber(kParametersKey, kBlankMonitorValue, 0);
}

}  // namespace remoteagent::testing
