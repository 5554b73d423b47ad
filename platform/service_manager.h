// Services in place of the Windows service control manager: a ServiceManager installs and
// removes a service from its unit files, starts and stops it, and reads and sets its state and
// start type. SystemdServiceManager works on systemd units through systemctl;
// FakeServiceManager keeps units, start types and states in memory for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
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
inline constexpr const char* kSystemUnitFolder = "/etc/systemd/system";
inline constexpr std::uint32_t kSystemctlTimeoutMs = 30000;

// What a service is doing, as the service control manager counts it.
enum class ServiceState { Stopped, StartPending, StopPending, Running };

// One unit file: its file name ("remoteagent.service") and its text.
struct UnitFile {
    std::string name;
    std::string text;
};

class ServiceManager {
  public:
    virtual ~ServiceManager() = default;
    // 0 when the manager answers; else the error of reaching it.
    virtual int Contact() = 0;
    // The service's start type. Returns 0, kErrorFileNotFound (2) when the service is not
    // installed, or another Win32 code.
    virtual int QueryStartType(std::string_view service, std::uint32_t& startType) = 0;
    // Returns 0, 2 when the service is not installed, kErrorInvalidParameter (87) for an
    // unknown start type, or another Win32 code.
    virtual int SetStartType(std::string_view service, std::uint32_t startType) = 0;

    // Writes the unit files (the service's own, "<service>.service", among them) and makes the
    // manager read them. The service starts on demand until it is enabled. 87 for a bad unit
    // name; 5 when the files cannot be written or the manager refuses.
    virtual int InstallService(std::string_view service, std::span<const UnitFile> units) = 0;
    // Stops the named sockets, disables the named units, deletes their files and makes the
    // manager forget them. The caller stops the service first.
    virtual int RemoveService(std::string_view service, std::span<const std::string> units) = 0;
    // Enables one unit of an installed service by its full name (a socket, for instance).
    virtual int EnableUnit(std::string_view unit) = 0;
    // Starts the service; 2 when it is not installed, 5 when the manager refuses.
    virtual int StartService(std::string_view service) = 0;
    // Asks the service to stop without waiting for it; 2 when it is not installed.
    virtual int StopService(std::string_view service) = 0;
    virtual int QueryState(std::string_view service, ServiceState& state) = 0;
};

// Waits while the service is stop-pending, polling every pollMs, for at most timeoutMs, and
// gives the last state read. Returns 0, or the error of reading the state (which ends the
// wait).
int WaitForServiceStop(ServiceManager& manager, std::string_view service, std::uint32_t timeoutMs,
                       ServiceState& state, std::uint32_t pollMs = 1000);

// True for a name that can only be read as a unit name: letters, digits and "_.@-", not
// beginning with '-'.
bool IsValidServiceName(std::string_view service);

// The service "name" is the unit "name.service". Start types map onto the unit file state:
// enabled is automatic (2); disabled, static and the like are on demand (3); masked is
// disabled (4). Setting 0 to 2 enables the unit, 3 disables it, 4 masks it. Unit files are
// written into the unit folder (/etc/systemd/system).
class SystemdServiceManager final : public ServiceManager {
  public:
    explicit SystemdServiceManager(std::string systemctl = kSystemctlPath,
                                   std::filesystem::path unitFolder = kSystemUnitFolder)
        : systemctl_(std::move(systemctl)), unitFolder_(std::move(unitFolder)) {}
    int Contact() override;
    int QueryStartType(std::string_view service, std::uint32_t& startType) override;
    int SetStartType(std::string_view service, std::uint32_t startType) override;
    int InstallService(std::string_view service, std::span<const UnitFile> units) override;
    int RemoveService(std::string_view service, std::span<const std::string> units) override;
    int EnableUnit(std::string_view unit) override;
    int StartService(std::string_view service) override;
    int StopService(std::string_view service) override;
    int QueryState(std::string_view service, ServiceState& state) override;

  private:
    // Runs systemctl with the arguments; 0 when it ended with status 0, 5 when it refused.
    int Systemctl(std::vector<std::string> arguments);

    std::string systemctl_;
    std::filesystem::path unitFolder_;
};

class FakeServiceManager final : public ServiceManager {
  public:
    int Contact() override;
    int QueryStartType(std::string_view service, std::uint32_t& startType) override;
    int SetStartType(std::string_view service, std::uint32_t startType) override;
    int InstallService(std::string_view service, std::span<const UnitFile> units) override;
    int RemoveService(std::string_view service, std::span<const std::string> units) override;
    int EnableUnit(std::string_view unit) override;
    int StartService(std::string_view service) override;
    int StopService(std::string_view service) override;
    int QueryState(std::string_view service, ServiceState& state) override;

    std::map<std::string, std::uint32_t, std::less<>> startTypes;  // the installed services
    std::map<std::string, ServiceState, std::less<>> states;       // missing: stopped
    std::map<std::string, std::string, std::less<>> units;         // unit files by name
    std::set<std::string, std::less<>> enabledUnits;               // by EnableUnit
    int contactError = 0;  // answer of Contact
    int setError = 0;      // answer of SetStartType
    int installError = 0;  // answer of InstallService (nothing is installed)
    int startError = 0;    // answer of StartService
    bool stopHangs = false;  // a stopped service stays stop-pending
    std::vector<std::pair<std::string, std::uint32_t>> sets;  // every SetStartType call
    int starts = 0;                                           // successful StartService calls
    int stops = 0;                                            // StopService calls
};

}  // namespace platform
