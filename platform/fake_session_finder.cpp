#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>

#include "platform/errors.h"
#include "platform/session_finder.h"

namespace platform {

bool SessionMatches(const GraphicalSession& session, std::optional<uid_t> uid) {
    if (session.display.empty()) return false;
    if (uid) return session.uid == *uid;
    return session.active && session.seat0;
}

FakeSessionFinder::FakeSessionFinder() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

int FakeSessionFinder::WaitForSession(std::optional<uid_t> uid, int stopFd,
                                      GraphicalSession& session) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++waits_;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const GraphicalSession& candidate : sessions_) {
                if (SessionMatches(candidate, uid)) {
                    session = candidate;
                    return kErrorSuccess;
                }
            }
        }
        pollfd polled[2] = {{stopFd, POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
        // Bounded so that a wake-up taken by another waiter is never waited for in vain.
        const int ready = ::poll(polled, 2, 200);
        if (ready < 0 && errno != EINTR) return FromErrno(errno);
        if (ready > 0 && (polled[0].revents & (POLLIN | POLLHUP)) != 0) {
            return kErrorOperationAborted;
        }
        if (ready > 0 && (polled[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(wake_.Get(), &count, sizeof count);
        }
    }
}

void FakeSessionFinder::Publish(const GraphicalSession& session) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sessions_.push_back(session);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = ::write(wake_.Get(), &one, sizeof one);
}

int FakeSessionFinder::Waits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waits_;
}

}  // namespace platform
