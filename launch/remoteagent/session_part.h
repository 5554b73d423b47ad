// `remoteagent -session`: the agent in the user's graphical session, started by the service
// with its socket pair. A QApplication on the session's display, the control object and its
// connection thread; the pair brings the reboot values, the options' answers and the
// service's quit.
#pragma once

#include <cstdint>

#include "launch/remoteagent/agent_tray.h"

namespace remoteagent {

// A test-only variable: the first pause before a failed connect is tried again, in ms.
inline constexpr const char* kRetryStepVariable = "TANDELO_AGENT_RETRY_MS";
// How long the first record (the reboot values) may take to come.
inline constexpr int kFirstRecordWaitMs = 10000;

// Runs the session part until it ends; `makeTray` may be empty (no tray). Never returns while
// the connection thread runs: past the bound the process ends with _exit.
int RunSessionPart(int argc, char** argv, TrayFactory makeTray);

}  // namespace remoteagent
