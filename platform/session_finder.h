// Finding a user's graphical session, so that a root service can start a program inside it: a
// SessionFinder waits, with a stop descriptor, for the session of a given uid, or for the
// active session on seat0 with a display when none is given. LogindSessionFinder asks logind;
// FakeSessionFinder serves tests.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {

struct GraphicalSession {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string userName;
    std::string home;
    std::string display;      // DISPLAY
    std::string xauthority;   // XAUTHORITY; empty when none is known
    std::string runtimeDir;   // XDG_RUNTIME_DIR
    std::string busAddress;   // DBUS_SESSION_BUS_ADDRESS; empty without a session bus
    bool active = false;      // the seat's foreground session
    bool seat0 = false;       // on seat0
};

class SessionFinder {
  public:
    virtual ~SessionFinder() = default;
    // Waits until the session is there and fills it. Returns 0, or kErrorOperationAborted
    // (995) when stopFd became readable first.
    virtual int WaitForSession(std::optional<uid_t> uid, int stopFd, GraphicalSession& session) = 0;
};

// True when the session is the one asked for: the uid's session with a display, or without a
// uid the active one on seat0 with a display.
bool SessionMatches(const GraphicalSession& session, std::optional<uid_t> uid);

// Asks logind (sd-login) and waits on its monitor. XAUTHORITY comes from the environment of a
// process of the session, else ~/.Xauthority when it exists; the bus is
// unix:path=/run/user/<uid>/bus when that socket exists.
class LogindSessionFinder final : public SessionFinder {
  public:
    int WaitForSession(std::optional<uid_t> uid, int stopFd, GraphicalSession& session) override;
};

class FakeSessionFinder final : public SessionFinder {
  public:
    FakeSessionFinder();
    int WaitForSession(std::optional<uid_t> uid, int stopFd, GraphicalSession& session) override;
    // Adds a session and wakes the waiters.
    void Publish(const GraphicalSession& session);
    // How many waits have begun (a test waits for the finder to be waited on).
    int Waits() const;

  private:
    mutable std::mutex mutex_;
    std::vector<GraphicalSession> sessions_;
    UniqueFd wake_;  // an eventfd, readable after each Publish
    int waits_ = 0;
};

}  // namespace platform
