#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/errors.h"

namespace platform {
namespace {

// Waits for the events until the deadline; 0, 258 or the error of polling.
int PollUntil(int fd, short events, std::uint64_t deadline) {
    for (;;) {
        const std::uint64_t now = SteadyMs();
        const int left = now >= deadline ? 0 : static_cast<int>(std::min<std::uint64_t>(
                                                   deadline - now, 0x7FFFFFFF));
        pollfd polled{fd, events, 0};
        const int ready = ::poll(&polled, 1, left);
        if (ready > 0) return kErrorSuccess;
        if (ready == 0) return kWaitTimeout;
        if (errno != EINTR) return FromErrno(errno);
    }
}

}  // namespace

int ConnectLocalSocket(const std::filesystem::path& path, std::uint32_t timeoutMs, UniqueFd& fd) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& name = path.native();
    if (name.empty() || name.size() >= sizeof address.sun_path) return kErrorInvalidParameter;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) return FromErrno(errno);
    const std::uint64_t deadline = SteadyMs() + timeoutMs;
    // A local connect either completes or fails at once, unless the backlog is full (EAGAIN):
    // then it is tried again until the deadline.
    for (;;) {
        if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address),
                      sizeof address) == 0) {
            break;
        }
        const int err = errno;
        if (err == EINTR) continue;
        if (err == ENOENT || err == ECONNREFUSED) return kErrorFileNotFound;
        if (err != EAGAIN) return FromErrno(err);
        if (SteadyMs() >= deadline) return kWaitTimeout;
        ::poll(nullptr, 0, 10);
    }
    fd = std::move(socket);
    return kErrorSuccess;
}

int SendRecord(int fd, std::span<const std::uint8_t> record, std::uint32_t timeoutMs) {
    const std::uint64_t deadline = SteadyMs() + timeoutMs;
    for (;;) {
        const ssize_t sent =
            ::send(fd, record.data(), record.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == static_cast<ssize_t>(record.size())) return kErrorSuccess;
        if (sent >= 0) return kErrorBadLength;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return SocketErrorFromErrno(errno);
        const int ready = PollUntil(fd, POLLOUT, deadline);
        if (ready != 0) return ready;
    }
}

int ReceiveRecord(int fd, std::vector<std::uint8_t>& record, std::size_t maxSize,
                  std::uint32_t timeoutMs) {
    const std::uint64_t deadline = SteadyMs() + timeoutMs;
    // One byte more than allowed shows a longer record through MSG_TRUNC.
    std::vector<std::uint8_t> buffer(maxSize + 1);
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (got == 0) return kErrorConnectionClosed;
        if (got > 0) {
            if (static_cast<std::size_t>(got) > maxSize) return kErrorInvalidParameter;
            buffer.resize(static_cast<std::size_t>(got));
            record = std::move(buffer);
            return kErrorSuccess;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return SocketErrorFromErrno(errno);
        const int ready = PollUntil(fd, POLLIN, deadline);
        if (ready != 0) return ready;
    }
}

int PeerUid(int fd, uid_t& uid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials) {
        return kErrorAccessDenied;
    }
    uid = credentials.uid;
    return kErrorSuccess;
}

}  // namespace platform
