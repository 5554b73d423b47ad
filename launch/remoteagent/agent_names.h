// The remote agent's names: its service and units, its registry keys and values, and the
// texts its command-line forms print.
#pragma once

#include <cstdint>

#include "session/reboot/reboot_support.h"

namespace remoteagent {

inline constexpr const char* kServiceName = netsession::kAgentServiceName;
inline constexpr const char* kServiceUnit = "remoteagent.service";
inline constexpr const char* kStoreSocketUnit = "remoteagent-store.socket";
inline constexpr const char* kStoreServiceUnit = "remoteagent-store@.service";
inline constexpr const char* kDisplayName = "Halvern Roraruzodaduz Remote Client";

inline constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\remoteagent";
inline constexpr const char* kParametersKey =
    "SYSTEM\\CurrentControlSet\\Services\\remoteagent\\Parameters";

// Values of the Parameters key; those that the reboot values replace share their names.
inline constexpr const char* kUserValue = "USER";
inline constexpr const char* kSessionValue = netsession::kRebootSessionValue;
inline constexpr const char* kServerValue = netsession::kRebootServerValue;
inline constexpr const char* kPortValue = netsession::kRebootPortValue;
inline constexpr const char* kPcNameValue = netsession::kRebootPcNameValue;
inline constexpr const char* kVersionValue = "VERSION";
inline constexpr const char* kLeadValue = netsession::kRebootLeadValue;
inline constexpr const char* kAutoWaitValue = "AUTOWAIT";
inline constexpr const char* kDisableInputValue = "DISABLEKBDMOUSE";
inline constexpr const char* kDisableSaverValue = "DISABLESCRNSAVER";
inline constexpr const char* kBlankMonitorValue = "BLANKMONITOR";

// Exit code of a service start without reboot values.
inline constexpr int kNoRebootPending = 1062;
// The longest service command, with its NUL.
inline constexpr std::size_t kServiceCommandMax = 2048;
// The bound for a stopping service.
inline constexpr std::uint32_t kStopWaitMs = 30000;

namespace text {
inline constexpr const char* kCaption = "Halvern Remote Client";
inline constexpr const char* kCannotInstall = "Unable to install remote client service";
inline constexpr const char* kNoManagerInstall =
    "The SCM could not be contacted - the service was not installed";
inline constexpr const char* kNoManagerRemove =
    "The SCM could not be contacted - the service was not removed";
inline constexpr const char* kNoManagerStart =
    "The SCM could not be contacted - the service was not started";
inline constexpr const char* kNotCreated = "The Remote Client service could not be created.";
inline constexpr const char* kNoParameters = "WARNING: Unable to create service parameters.";
inline constexpr const char* kNotFound = "The service could not be found";
inline constexpr const char* kNotStopped = "The service could not be stopped";
inline constexpr const char* kNotRemoved = "The service could not be removed";
}  // namespace text

}  // namespace remoteagent
