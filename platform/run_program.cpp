#include "platform/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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

}  // namespace platform
