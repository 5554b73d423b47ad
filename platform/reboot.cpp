#include "platform/reboot.h"

#include <cstdlib>
#include <fstream>

#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/run_program.h"
#include "platform/test_variables.h"

namespace platform {

int SystemdReboot::RestartNow() {
    // Never waits for a password prompt: a refusal is reported, the user reboots by hand.
    ProgramResult result;
    const int ran =
        RunProgram({systemctl_, "--no-ask-password", "reboot"}, kSystemctlTimeoutMs, result);
    if (ran != 0) return ran;
    return result.exitCode == 0 ? kErrorSuccess : kErrorAccessDenied;
}

int RecordedReboot::RestartNow() {
    DebugLine("reboot: a test run asked for a restart; it is recorded, not done");
    if (const char* record = TestVariable(kRebootRecordVariable)) {
        std::ofstream out(record, std::ios::app);
        out << "reboot\n";
    }
    const char* result = TestVariable(kRebootResultVariable);
    return result != nullptr ? std::atoi(result) : kErrorSuccess;
}

std::shared_ptr<Reboot> MachineReboot() {
    const char* test = std::getenv(kTestVariable);
    if (test != nullptr && test[0] != '\0') return std::make_shared<RecordedReboot>();
    return std::make_shared<SystemdReboot>();
}

}  // namespace platform
