#include "platform/service_manager.h"

#include <cctype>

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
