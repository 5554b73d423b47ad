#include "platform/session_starter.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

constexpr const char* kSessionPath = "PATH=/usr/local/bin:/usr/bin:/bin";

// In the child: reports errno on the pipe and ends. Only async-signal-safe calls.
[[noreturn]] void Fail(int report, int err) {
    [[maybe_unused]] const ssize_t put = ::write(report, &err, sizeof err);
    ::_exit(127);
}

// The user's supplementary groups, with the primary group.
bool UserGroups(const GraphicalSession& session, std::vector<gid_t>& groups) {
    int count = 32;
    for (int attempt = 0; attempt < 4; ++attempt) {
        groups.assign(static_cast<std::size_t>(count), 0);
        int asked = count;
        if (::getgrouplist(session.userName.c_str(), session.gid, groups.data(), &asked) >= 0) {
            groups.resize(static_cast<std::size_t>(asked));
            return true;
        }
        count = asked > count ? asked : count * 2;
    }
    return false;
}

}  // namespace

std::vector<std::string> SessionEnvironment(const GraphicalSession& session,
                                            const std::vector<std::string>& extra) {
    std::vector<std::string> environment = {"HOME=" + session.home, "USER=" + session.userName,
                                            "LOGNAME=" + session.userName, kSessionPath};
    const std::pair<const char*, const std::string*> optional[] = {
        {"DISPLAY=", &session.display},
        {"XAUTHORITY=", &session.xauthority},
        {"XDG_RUNTIME_DIR=", &session.runtimeDir},
        {"DBUS_SESSION_BUS_ADDRESS=", &session.busAddress}};
    for (const auto& [name, value] : optional) {
        if (!value->empty()) environment.push_back(name + *value);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

int StartInSession(const GraphicalSession& session, const std::vector<std::string>& argv,
                   const std::vector<std::string>& extraEnvironment, int pairFd, pid_t& pid) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return kErrorInvalidParameter;
    const bool root = ::geteuid() == 0;
    if (!root && (session.uid != ::getuid() || session.uid != ::geteuid())) {
        return kErrorAccessDenied;
    }
    std::vector<gid_t> groups;
    if (root && (session.userName.empty() || !UserGroups(session, groups))) {
        return kErrorAccessDenied;
    }

    // Everything the child needs is made before the fork: after it only system calls run.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> environment = SessionEnvironment(session, extraEnvironment);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const char* home = session.home.empty() ? "/" : session.home.c_str();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return FromErrno(errno);
    UniqueFd reportRead(report[0]);
    UniqueFd reportWrite(report[1]);
    const uid_t uid = session.uid;
    const gid_t gid = session.gid;

    const pid_t child = ::fork();
    if (child < 0) return FromErrno(errno);
    if (child == 0) {
        int out = reportWrite.Get();
        if (out <= kSessionPairFd) {
            out = ::fcntl(out, F_DUPFD_CLOEXEC, kSessionPairFd + 1);
            if (out < 0) ::_exit(127);
        }
        // The pair end goes to descriptor 3, and the report pipe above every other one.
        if (pairFd != kSessionPairFd) {
            if (::dup2(pairFd, kSessionPairFd) < 0) Fail(out, errno);
        } else if (::fcntl(kSessionPairFd, F_SETFD, 0) != 0) {
            Fail(out, errno);
        }
        const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (devnull < 0 || ::dup2(devnull, 0) < 0) Fail(out, errno);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        if (root) {
            if (::setgroups(groups.size(), groups.data()) != 0) Fail(out, errno);
            if (::setresgid(gid, gid, gid) != 0) Fail(out, errno);
            if (::setresuid(uid, uid, uid) != 0) Fail(out, errno);
            // For good: none of the old ids may come back.
            if (uid != 0 && (::setuid(0) == 0 || ::seteuid(0) == 0)) Fail(out, EPERM);
            if (gid != 0 && uid != 0 && (::setgid(0) == 0 || ::setegid(0) == 0)) {
                Fail(out, EPERM);
            }
        }
        if (::chdir(home) != 0 && ::chdir("/") != 0) Fail(out, errno);
        // Every descriptor above 3 closes; the report pipe closes on exec.
        for (int fd = kSessionPairFd + 1; fd < out; ++fd) ::close(fd);
        ::syscall(SYS_close_range, static_cast<unsigned>(out + 1), ~0U, 0U);
        ::execve(args[0], args.data(), envp.data());
        Fail(out, errno);
    }
    reportWrite.Reset();
    int err = 0;
    ssize_t got;
    do {
        got = ::read(reportRead.Get(), &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof err)) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return err == EPERM || err == EACCES ? kErrorAccessDenied : FromErrno(err);
    }
    pid = child;
    return kErrorSuccess;
}

}  // namespace platform
