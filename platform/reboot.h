// Restarting the machine in place of ExitWindowsEx: a Reboot asks the system to restart now.
// SystemdReboot asks logind through systemctl; FakeReboot counts the requests for tests.
#pragma once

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
