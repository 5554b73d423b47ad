// Services in place of the Windows service control manager: a ServiceManager reads and sets
// a service's start type. SystemdServiceManager works on systemd units through systemctl;
// FakeServiceManager keeps the start types in memory for tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Start types, numbered as the service key's Start value holds them.
inline constexpr std::uint32_t kServiceBootStart = 0;
inline constexpr std::uint32_t kServiceSystemStart = 1;
inline constexpr std::uint32_t kServiceAutoStart = 2;
inline constexpr std::uint32_t kServiceDemandStart = 3;
inline constexpr std::uint32_t kServiceDisabled = 4;

inline constexpr const char* kSystemctlPath = "/usr/bin/systemctl";
inline constexpr std::uint32_t kSystemctlTimeoutMs = 30000;

class ServiceManager {
  public:
    virtual ~ServiceManager() = default;
    // The service's start type. Returns 0, kErrorFileNotFound (2) when the service is not
    // installed, or another Win32 code.
    virtual int QueryStartType(std::string_view service, std::uint32_t& startType) = 0;
    // Returns 0, 2 when the service is not installed, kErrorInvalidParameter (87) for an
    // unknown start type, or another Win32 code.
    virtual int SetStartType(std::string_view service, std::uint32_t startType) = 0;
};

// True for a name that can only be read as a unit name: letters, digits and "_.@-", not
// beginning with '-'.
bool IsValidServiceName(std::string_view service);

// The service "name" is the unit "name.service". Start types map onto the unit file state:
// enabled is automatic (2); disabled, static and the like are on demand (3); masked is
// disabled (4). Setting 0 to 2 enables the unit, 3 disables it, 4 masks it.
class SystemdServiceManager final : public ServiceManager {
  public:
    explicit SystemdServiceManager(std::string systemctl = kSystemctlPath)
        : systemctl_(std::move(systemctl)) {}
    int QueryStartType(std::string_view service, std::uint32_t& startType) override;
    int SetStartType(std::string_view service, std::uint32_t startType) override;

  private:
    std::string systemctl_;
};

class FakeServiceManager final : public ServiceManager {
  public:
    int QueryStartType(std::string_view service, std::uint32_t& startType) override;
    int SetStartType(std::string_view service, std::uint32_t startType) override;

    std::map<std::string, std::uint32_t, std::less<>> startTypes;  // the installed services
    int setError = 0;                                              // answer of SetStartType
    std::vector<std::pair<std::string, std::uint32_t>> sets;       // every SetStartType call
};

}  // namespace platform
