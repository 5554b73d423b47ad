// Starting a program inside a user's graphical session: as root it takes the user's groups,
// gid and uid for good (and checks that they cannot be set back) before the program runs; as
// any other user it runs only programs of that same user. The program gets the session's
// environment and one socket-pair end as descriptor 3, and no other descriptor beyond 0 to 2.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/session_finder.h"

namespace platform {

// The descriptor under which the program finds its socket-pair end.
inline constexpr int kSessionPairFd = 3;

// The environment of a program in the session: HOME, USER, LOGNAME, PATH, DISPLAY,
// XAUTHORITY, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS (those known), then `extra`
// ("NAME=value" entries).
std::vector<std::string> SessionEnvironment(const GraphicalSession& session,
                                            const std::vector<std::string>& extra);

// Starts argv[0] (an absolute path) with argv as the session's user. Returns 0 with pid set;
// kErrorAccessDenied (5) when this process may not run programs as that user;
// kErrorInvalidParameter (87) for an empty vector or a relative path; or the error of
// starting it (of changing to the user, or of running the program).
int StartInSession(const GraphicalSession& session, const std::vector<std::string>& argv,
                   const std::vector<std::string>& extraEnvironment, int pairFd, pid_t& pid);

}  // namespace platform
