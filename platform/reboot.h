// Restarting the machine in place of ExitWindowsEx: a Reboot asks the system to restart now.
// SystemdReboot asks logind through systemctl; RecordedReboot stands in for it in test runs;
// FakeReboot counts the requests for unit tests.
#pragma once

#include <memory>
#include <string>

#include "platform/service_manager.h"

namespace platform {

class Reboot {
  public:
    virtual ~Reboot() = default;
    // Asks for a restart at once, without forcing applications closed. Returns 0 when the
    // system took the request, else a Win32 code (kErrorAccessDenied (5) when refused).
    virtual int RestartNow() = 0;
};

class SystemdReboot final : public Reboot {
  public:
    explicit SystemdReboot(std::string systemctl = kSystemctlPath)
        : systemctl_(std::move(systemctl)) {}
    int RestartNow() override;

  private:
    std::string systemctl_;
};

// Restarts nothing: appends the line "reboot" to the file that TANDELO_REBOOT_RECORD names
// (when set) and answers what TANDELO_REBOOT_RESULT holds (0 when unset), so that a test can
// see the request and make the restart fail.
class RecordedReboot final : public Reboot {
  public:
    int RestartNow() override;
};

inline constexpr const char* kRebootRecordVariable = "TANDELO_REBOOT_RECORD";
inline constexpr const char* kRebootResultVariable = "TANDELO_REBOOT_RESULT";

// The machine's restart: SystemdReboot, or RecordedReboot while TANDELO_TEST is set, so that
// no test run ever restarts the machine it runs on.
std::shared_ptr<Reboot> MachineReboot();

class FakeReboot final : public Reboot {
  public:
    int RestartNow() override {
        ++calls;
        return result;
    }
    int calls = 0;
    int result = 0;  // what RestartNow answers
};

}  // namespace platform
