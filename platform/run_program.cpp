#include "platform/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/errors.h"

extern char** environ;

namespace platform {
namespace {

std::uint32_t Remaining(std::uint64_t deadline) {
    const std::uint64_t now = SteadyMs();
    return now >= deadline ? 0 : static_cast<std::uint32_t>(deadline - now);
}

// Waits for the child until the deadline; false when it is still running.
bool Reap(pid_t pid, std::uint64_t deadline, int& status) {
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) return true;  // nothing left to wait for
        if (Remaining(deadline) == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// How long StartDetached waits to learn whether the exec succeeded.
constexpr std::uint32_t kDetachedExecBoundMs = 30000;
// The descriptor that carries the exec's failure in the started process.
constexpr int kReportFd = 3;

// The rest of the started process's life when something failed before its exec: the errno
// goes to the report pipe.
[[noreturn]] void FailDetached(int report, int err) {
    [[maybe_unused]] const ssize_t written = ::write(report, &err, sizeof err);
    ::_exit(127);
}

// Between fork and exec in the detached process: only async-signal-safe calls from here on.
[[noreturn]] void ExecDetached(char* const* args, int report) {
    ::setsid();
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);

    // The report pipe moves above the standard three, which become /dev/null, then to the
    // first descriptor after them; everything above it is closed.
    if (report < kReportFd) report = ::fcntl(report, F_DUPFD_CLOEXEC, kReportFd);
    if (report < 0) ::_exit(127);
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0 && null < kReportFd) null = ::fcntl(null, F_DUPFD_CLOEXEC, kReportFd);
    if (null < 0) FailDetached(report, errno);
    for (int fd = 0; fd < kReportFd; ++fd) {
        if (::dup2(null, fd) < 0) FailDetached(report, errno);
    }
    if (report != kReportFd) {
        if (::dup3(report, kReportFd, O_CLOEXEC) < 0) FailDetached(report, errno);
        report = kReportFd;
    }
    if (::close_range(kReportFd + 1, ~0U, 0) != 0) {
        rlimit limit{};
        const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                                ? limit.rlim_cur
                                : 65536;
        for (rlim_t fd = kReportFd + 1; fd < last; ++fd) ::close(static_cast<int>(fd));
    }
    ::execve(args[0], args, environ);
    FailDetached(report, errno);
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, std::uint32_t timeoutMs,
               ProgramResult& result) {
    result = ProgramResult{};
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return kErrorInvalidParameter;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return FromErrno(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return FromErrno(spawned);
    }

    const std::uint64_t deadline = SteadyMs() + timeoutMs;
    char buffer[4096];
    bool timedOut = false;
    for (;;) {
        pollfd polled{out[0], POLLIN, 0};
        const int ready = ::poll(
            &polled, 1, static_cast<int>(std::min<std::uint32_t>(Remaining(deadline), 0x7FFFFFFF)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            timedOut = true;
            break;
        }
        if (ready < 0) break;
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        const std::size_t room = kProgramOutputLimit - result.output.size();
        result.output.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(got)));
    }
    ::close(out[0]);

    int status = 0;
    if (timedOut || !Reap(pid, deadline, status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return kWaitTimeout;
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return kErrorSuccess;
}

int StartDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return kErrorInvalidParameter;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The read end sees the errno of a failure, or its end once the exec has closed the
    // write end (close-on-exec).
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return FromErrno(errno);
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return FromErrno(err);
    }
    if (middle == 0) {
        ::close(report[0]);
        const pid_t program = ::fork();
        if (program == 0) ExecDetached(args.data(), report[1]);
        if (program < 0) FailDetached(report[1], errno);
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(middle, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // A caller that reaps every child itself may have taken the go-between already.
    const bool middleDone = waited != middle || (WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::uint64_t deadline = SteadyMs() + kDetachedExecBoundMs;
    unsigned char bytes[sizeof(int)];
    std::size_t got = 0;
    int result = kErrorSuccess;
    for (;;) {
        pollfd polled{report[0], POLLIN, 0};
        const int ready = ::poll(&polled, 1, static_cast<int>(Remaining(deadline)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            result = kWaitTimeout;
            break;
        }
        if (ready < 0) {
            result = FromErrno(errno);
            break;
        }
        const ssize_t n = ::read(report[0], bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (got == sizeof bytes) break;
    }
    ::close(report[0]);
    if (result != kErrorSuccess) return result;
    if (got == sizeof bytes) {
        int err = 0;
        std::memcpy(&err, bytes, sizeof err);
        return FromErrno(err);
    }
    return middleDone ? kErrorSuccess : kErrorOperationAborted;
}

std::filesystem::path FindOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (name.empty() || name.find('/') != std::string_view::npos || path == nullptr) return {};
    std::string_view rest(path);
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty() && folder[0] == '/') {
            std::filesystem::path candidate = std::filesystem::path(folder) / name;
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace platform
