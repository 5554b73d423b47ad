#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/errors.h"

namespace platform {

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Unlock();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int FileLock::Lock(const std::filesystem::path& lockFile, std::uint32_t timeoutMs) {
    Unlock();
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);  // flock needs no write access
    if (fd < 0) return FromErrno(errno);

    const std::uint64_t start = SteadyMs();
    int pauseMs = 1;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return kErrorSuccess;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const int rc = FromErrno(errno);
            ::close(fd);
            return rc;
        }
        if (SteadyMs() - start >= timeoutMs) {
            ::close(fd);
            return kWaitTimeout;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pauseMs = std::min(pauseMs * 2, 20);
    }
}

void FileLock::Unlock() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(std::exchange(fd_, -1));
}

}  // namespace platform
