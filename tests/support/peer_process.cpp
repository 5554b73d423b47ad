/*
 * Starts the peer with two pipes as its standard input and output, then hides asynchronous reading
 * behind calls with a time bound. Command writes to input_. The wait calls all go through
 * WaitLineFrom, which moves bytes from output_ through pending_ into lines_, where finished lines
 * stay for later searches. pid_ above zero means the peer is not yet reaped; WaitExit puts it back
 * to -1, so Kill cannot signal a number that has since gone to another process.
 */
#include "tests/support/peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "tests/support/virtual_display.h"

extern char** environ;

namespace testsupport {

using namespace std::chrono_literals;

PeerProcess::PeerProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& env) {
    int in[2], out[2];
    // Close-on-exec keeps the four pipe ends out of other programs; the copies dup2 makes on 0 and
    // 1 lack the flag and reach the peer. It therefore holds no write end of its own input, and
    // CloseInput can give it end of file.
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // A peer with a display must not start the desktop's bus on its own: that forks a helper
    // from a threaded process, which can hang there for good. The caller's values come last.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        const auto eq = v.find('=');
        // Split at the first '=', so "A=b=c" gives the name A and the value "b=c". The map keeps
        // one value per name, and later assignments win.
        if (eq != std::string::npos) merged[v.substr(0, eq)] = v.substr(eq + 1);
    }
    merged["QT_ACCESSIBILITY"] = "0";
    merged["DBUS_SESSION_BUS_ADDRESS"] = SessionBusAddress();
    for (const auto& [name, value] : env) merged[name] = value;
    std::vector<std::string> vars;
    for (const auto& [name, value] : merged) vars.push_back(name + "=" + value);
    std::vector<std::string> args = arguments;
    args.insert(args.begin(), program);
    std::vector<char*> envp, argv;
    // envp and argv point into vars and args, so neither vector may change from here until
    // posix_spawn has returned.
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
    // The parent's copy of out[1] has to go as well: while a write end is open here, read would
    // never report the end of the peer's output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    // A peer that is gone must not end this process through a write to its pipe.
    ::signal(SIGPIPE, SIG_IGN);
}

PeerProcess::~PeerProcess() {
    // End of file comes first, so that a peer reading its input can finish by itself; SIGKILL
    // follows only after 20 s. The read end is closed last, so a peer still printing meets no
    // broken pipe.
    CloseInput();
    if (pid_ > 0 && !WaitExit(20s)) Kill();
    if (output_ >= 0) ::close(output_);
}

bool PeerProcess::Command(const std::string& line) {
    const std::string text = line + "\n";
    return input_ >= 0 && ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void PeerProcess::CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

void PeerProcess::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    WaitExit(20s);
}

bool PeerProcess::WaitExit(std::chrono::milliseconds bound) {
    // With no peer left to reap the loop is skipped and the answer is true, also when none was
    // ever started.
    const auto until = std::chrono::steady_clock::now() + bound;
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string PeerProcess::WaitLine(const std::string& prefix, std::chrono::milliseconds bound) {
    auto at = WaitLineFrom(0, prefix, bound);
    return at ? lines_[*at] : std::string();
}

std::string PeerProcess::WaitNextLine(const std::string& prefix, std::chrono::milliseconds bound) {
    auto at = WaitLineFrom(nextLine_, prefix, bound);
    if (!at) return {};
    nextLine_ = *at + 1;
    return lines_[*at];
}

std::optional<std::size_t> PeerProcess::WaitLineFrom(std::size_t from, const std::string& prefix,
                                                     std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // Lines already received are searched before the time is checked, so a zero bound still
        // finds them.
        for (std::size_t i = from; i < lines_.size(); ++i)
            if (lines_[i].rfind(prefix, 0) == 0) return i;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || output_ < 0) return std::nullopt;
        pollfd p{output_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200))) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0) {
            ::close(output_);
            output_ = -1;
            continue;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
        // One read may hold several lines or part of one: "READY\nDO" stores "READY" and leaves
        // "DO" in pending_ until its newline comes.
        for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
            lines_.push_back(pending_.substr(0, nl));
            pending_.erase(0, nl + 1);
        }
    }
}

}  // namespace testsupport
