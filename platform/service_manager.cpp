#include "platform/service_manager.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/run_program.h"

namespace platform {
namespace {

std::string UnitName(std::string_view service) {
    return std::string(service) + ".service";
}

// The first word of systemctl's answer.
std::string_view FirstWord(std::string_view text) {
    const std::size_t end = text.find_first_of(" \t\r\n");
    return text.substr(0, end);
}

// A unit file name: a valid name with one of the suffixes the agent installs, and a stem.
bool IsValidUnitFileName(std::string_view unit) {
    if (!IsValidServiceName(unit)) return false;
    for (const std::string_view suffix : {".service", ".socket"}) {
        if (unit.size() > suffix.size() && unit.ends_with(suffix)) return true;
    }
    return false;
}

bool AllValidUnitFileNames(std::span<const std::string> units) {
    for (const std::string& unit : units) {
        if (!IsValidUnitFileName(unit)) return false;
    }
    return true;
}

}  // namespace

bool IsValidServiceName(std::string_view service) {
    if (service.empty() || service.size() > 200 || service.front() == '-') return false;
    for (const char c : service) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '@' &&
            c != '-') {
            return false;
        }
    }
    return true;
}

int SystemdServiceManager::QueryStartType(std::string_view service, std::uint32_t& startType) {
    if (!IsValidServiceName(service)) return kErrorInvalidParameter;
    ProgramResult result;
    const int ran = RunProgram({systemctl_, "is-enabled", "--", UnitName(service)},
                               kSystemctlTimeoutMs, result);
    if (ran != 0) return ran;
    const std::string_view state = FirstWord(result.output);
    if (state == "enabled" || state == "enabled-runtime" || state == "alias") {
        startType = kServiceAutoStart;
    } else if (state == "disabled" || state == "static" || state == "indirect" ||
               state == "generated" || state == "transient" || state == "linked" ||
               state == "linked-runtime") {
        startType = kServiceDemandStart;
    } else if (state == "masked" || state == "masked-runtime") {
        startType = kServiceDisabled;
    } else {
        // "not-found", or no answer at all from an older systemctl: not installed.
        return kErrorFileNotFound;
    }
    return kErrorSuccess;
}

int SystemdServiceManager::SetStartType(std::string_view service, std::uint32_t startType) {
    if (!IsValidServiceName(service)) return kErrorInvalidParameter;
    const char* verb = nullptr;
    if (startType <= kServiceAutoStart) {
        verb = "enable";
    } else if (startType == kServiceDemandStart) {
        verb = "disable";
    } else if (startType == kServiceDisabled) {
        verb = "mask";
    } else {
        return kErrorInvalidParameter;
    }
    std::uint32_t current = 0;
    const int found = QueryStartType(service, current);
    if (found != 0) return found;
    ProgramResult result;
    const int ran = RunProgram({systemctl_, "--no-ask-password", verb, "--", UnitName(service)},
                               kSystemctlTimeoutMs, result);
    if (ran != 0) return ran;
    return result.exitCode == 0 ? kErrorSuccess : kErrorAccessDenied;
}

int SystemdServiceManager::Systemctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), systemctl_);
    ProgramResult result;
    const int ran = RunProgram(arguments, kSystemctlTimeoutMs, result);
    if (ran != 0) return ran;
    return result.exitCode == 0 ? kErrorSuccess : kErrorAccessDenied;
}

int SystemdServiceManager::Contact() {
    // The manager's state; "offline" or nothing at all when no manager runs.
    ProgramResult result;
    const int ran =
        RunProgram({systemctl_, "is-system-running"}, kSystemctlTimeoutMs, result);
    if (ran != 0) return ran;
    const std::string_view state = FirstWord(result.output);
    for (const std::string_view known :
         {"initializing", "starting", "running", "degraded", "maintenance", "stopping"}) {
        if (state == known) return kErrorSuccess;
    }
    return kErrorServiceNotActive;
}

int SystemdServiceManager::InstallService(std::string_view service,
                                          std::span<const UnitFile> units) {
    if (!IsValidServiceName(service)) return kErrorInvalidParameter;
    for (const UnitFile& unit : units) {
        if (!IsValidUnitFileName(unit.name)) return kErrorInvalidParameter;
    }
    for (const UnitFile& unit : units) {
        const int written = WriteFileAtomic(unitFolder_ / unit.name, unit.text, 0644);
        if (written != 0) return written;
    }
    return Systemctl({"--no-ask-password", "daemon-reload"});
}

int SystemdServiceManager::RemoveService(std::string_view service,
                                         std::span<const std::string> units) {
    if (!IsValidServiceName(service) || !AllValidUnitFileNames(units)) {
        return kErrorInvalidParameter;
    }
    std::uint32_t start = 0;
    const int found = QueryStartType(service, start);
    if (found != 0) return found;
    std::vector<std::string> disable = {"--no-ask-password", "disable", "--"};
    std::vector<std::string> sockets = {"--no-ask-password", "--no-block", "stop", "--"};
    for (const std::string& unit : units) {
        std::error_code error;
        if (!std::filesystem::exists(unitFolder_ / unit, error)) continue;
        disable.push_back(unit);
        // A socket would go on listening without its files; the service was stopped already.
        if (unit.ends_with(".socket")) sockets.push_back(unit);
    }
    if (sockets.size() > 4) Systemctl(sockets);
    int result = disable.size() > 3 ? Systemctl(disable) : kErrorSuccess;
    for (const std::string& unit : units) {
        std::error_code error;
        std::filesystem::remove(unitFolder_ / unit, error);
        if (error && result == 0) result = FromErrno(error.value());
    }
    const int reloaded = Systemctl({"--no-ask-password", "daemon-reload"});
    return result != 0 ? result : reloaded;
}

int SystemdServiceManager::EnableUnit(std::string_view unit) {
    if (!IsValidUnitFileName(unit)) return kErrorInvalidParameter;
    return Systemctl({"--no-ask-password", "enable", "--", std::string(unit)});
}

int SystemdServiceManager::StartService(std::string_view service) {
    std::uint32_t start = 0;
    const int found = QueryStartType(service, start);
    if (found != 0) return found;
    return Systemctl({"--no-ask-password", "start", "--", UnitName(service)});
}

int SystemdServiceManager::StopService(std::string_view service) {
    std::uint32_t start = 0;
    const int found = QueryStartType(service, start);
    if (found != 0) return found;
    // The stop is only asked for; WaitForServiceStop follows it.
    return Systemctl({"--no-ask-password", "--no-block", "stop", "--", UnitName(service)});
}

int SystemdServiceManager::QueryState(std::string_view service, ServiceState& state) {
    std::uint32_t start = 0;
    const int found = QueryStartType(service, start);
    if (found != 0) return found;
    ProgramResult result;
    const int ran = RunProgram({systemctl_, "is-active", "--", UnitName(service)},
                               kSystemctlTimeoutMs, result);
    if (ran != 0) return ran;
    const std::string_view word = FirstWord(result.output);
    if (word == "active" || word == "reloading" || word == "refreshing") {
        state = ServiceState::Running;
    } else if (word == "activating") {
        state = ServiceState::StartPending;
    } else if (word == "deactivating") {
        state = ServiceState::StopPending;
    } else if (word == "inactive" || word == "failed" || word == "maintenance") {
        state = ServiceState::Stopped;
    } else {
        return kErrorBadNetResponse;
    }
    return kErrorSuccess;
}

int WaitForServiceStop(ServiceManager& manager, std::string_view service, std::uint32_t timeoutMs,
                       ServiceState& state, std::uint32_t pollMs) {
    const std::uint64_t deadline = SteadyMs() + timeoutMs;
    for (;;) {
        const int queried = manager.QueryState(service, state);
        if (queried != 0) return queried;
        if (state != ServiceState::StopPending) return kErrorSuccess;
        const std::uint64_t now = SteadyMs();
        if (now >= deadline) return kErrorSuccess;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint64_t>(pollMs, deadline - now)));
    }
}

int FakeServiceManager::Contact() {
    return contactError;
}

int FakeServiceManager::InstallService(std::string_view service, std::span<const UnitFile> files) {
    if (installError != 0) return installError;
    for (const UnitFile& unit : files) units[unit.name] = unit.text;
    startTypes.try_emplace(std::string(service), kServiceDemandStart);
    states[std::string(service)] = ServiceState::Stopped;
    return kErrorSuccess;
}

int FakeServiceManager::RemoveService(std::string_view service,
                                      std::span<const std::string> files) {
    const auto it = startTypes.find(service);
    if (it == startTypes.end()) return kErrorFileNotFound;
    startTypes.erase(it);
    states.erase(std::string(service));
    for (const std::string& unit : files) {
        units.erase(unit);
        enabledUnits.erase(unit);
    }
    return kErrorSuccess;
}

int FakeServiceManager::EnableUnit(std::string_view unit) {
    if (units.find(unit) == units.end()) return kErrorFileNotFound;
    enabledUnits.insert(std::string(unit));
    return kErrorSuccess;
}

int FakeServiceManager::StartService(std::string_view service) {
    if (startTypes.find(service) == startTypes.end()) return kErrorFileNotFound;
    if (startError != 0) return startError;
    ++starts;
    states[std::string(service)] = ServiceState::Running;
    return kErrorSuccess;
}

int FakeServiceManager::StopService(std::string_view service) {
    if (startTypes.find(service) == startTypes.end()) return kErrorFileNotFound;
    ++stops;
    states[std::string(service)] = stopHangs ? ServiceState::StopPending : ServiceState::Stopped;
    return kErrorSuccess;
}

int FakeServiceManager::QueryState(std::string_view service, ServiceState& state) {
    if (startTypes.find(service) == startTypes.end()) return kErrorFileNotFound;
    const auto it = states.find(service);
    state = it == states.end() ? ServiceState::Stopped : it->second;
    return kErrorSuccess;
}

int FakeServiceManager::QueryStartType(std::string_view service, std::uint32_t& startType) {
    const auto it = startTypes.find(service);
    if (it == startTypes.end()) return kErrorFileNotFound;
    startType = it->second;
    return kErrorSuccess;
}

int FakeServiceManager::SetStartType(std::string_view service, std::uint32_t startType) {
    sets.emplace_back(std::string(service), startType);
    if (setError != 0) return setError;
    const auto it = startTypes.find(service);
    if (it == startTypes.end()) return kErrorFileNotFound;
    if (startType > kServiceDisabled) return kErrorInvalidParameter;
    it->second = startType;
    return kErrorSuccess;
}

}  // namespace platform
