/*
 * Finds the control socket's path and sends single messages to it. ControlPipePath feeds the
 * environment to ControlPipePathFrom, which picks or creates the folder and checks the result with
 * ControlPipeAddress. WriteControlPipeMessage uses the same address check, then opens a fresh
 * connection for each message and closes it on return.
 */
#include "session/control_pipe/control_pipe_client.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/errors.h"
#include "platform/unique_fd.h"

namespace netsession {

bool ControlPipeAddress(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& name = path.native();
    // The name needs room for its NUL: with the 108-byte sun_path of Linux, 107 bytes fit and 108
    // are refused.
    if (name.empty() || name.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    return true;
}

int ControlPipePathFrom(const char* runtimeDir, const std::filesystem::path& fallbackBase,
                        std::filesystem::path& path) {
    std::filesystem::path result;
    if (runtimeDir != nullptr && runtimeDir[0] == '/') {
        result = std::filesystem::path(runtimeDir) / kControlPipeName;
    } else {
        const uid_t uid = ::geteuid();
        const std::filesystem::path folder = fallbackBase / ("tandelo-" + std::to_string(uid));
        // An existing folder is accepted here, so the owner and mode checks below must run in
        // either case.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return platform::FromErrno(errno);
        }
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0) return platform::FromErrno(errno);
        // Someone else's folder, or one that others may write to, could hold a socket that
        // is not ours.
        if (!S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & 077) != 0) {
            return platform::kErrorAccessDenied;
        }
        result = folder / kControlPipeName;
    }
    sockaddr_un address;
    // A path too long to connect to is refused here, before the caller's variable is changed.
    if (!ControlPipeAddress(result, address)) return platform::kErrorInvalidParameter;
    path = std::move(result);
    return platform::kErrorSuccess;
}

int ControlPipePath(std::filesystem::path& path) {
    return ControlPipePathFrom(std::getenv("XDG_RUNTIME_DIR"), "/tmp", path);
}

int WriteControlPipeMessage(const std::filesystem::path& path,
                            std::span<const std::uint8_t> message) {
    if (message.empty() || message.size() > kControlPipeMessageMax) {
        return platform::kErrorInvalidParameter;
    }
    sockaddr_un address;
    if (!ControlPipeAddress(path, address)) return platform::kErrorInvalidParameter;
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return platform::FromErrno(errno);
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int err = errno;
        // ENOENT means no socket file and ECONNREFUSED one that nobody listens on; both mean that
        // no server runs.
        if (err == ENOENT || err == ECONNREFUSED) return platform::kErrorFileNotFound;
        if (err == EAGAIN) return platform::kWaitTimeout;
        return platform::FromErrno(err);
    }
    for (;;) {
        // MSG_NOSIGNAL turns a connection closed by the server into an EPIPE error instead of a
        // SIGPIPE that could end the process.
        const ssize_t sent = ::send(fd.Get(), message.data(), message.size(), MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(message.size())) return platform::kErrorSuccess;
        if (sent >= 0) return platform::kErrorBadLength;
        if (errno == EINTR) continue;
        return errno == EAGAIN ? platform::kWaitTimeout : platform::FromErrno(errno);
    }
}

}  // namespace netsession
