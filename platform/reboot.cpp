#include "platform/reboot.h"

#include "platform/errors.h"
#include "platform/run_program.h"

namespace platform {

int SystemdReboot::RestartNow() {
    // Never waits for a password prompt: a refusal is reported, the user reboots by hand.
    ProgramResult result;
    const int ran =
        RunProgram({systemctl_, "--no-ask-password", "reboot"}, kSystemctlTimeoutMs, result);
    if (ran != 0) return ran;
    return result.exitCode == 0 ? kErrorSuccess : kErrorAccessDenied;
}

}  // namespace platform
