#include "tests/support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace testsupport {

VirtualDisplay::VirtualDisplay(const std::string& geometry)
    : VirtualDisplay(std::vector<std::string>{geometry}) {}

VirtualDisplay::VirtualDisplay(const std::vector<std::string>& screenGeometries) {
    Launch(screenGeometries);
}

VirtualDisplay::VirtualDisplay(const std::string& geometry, const std::string& authorityFile) {
    Launch({geometry}, authorityFile);
}

void VirtualDisplay::Launch(const std::vector<std::string>& screenGeometries,
                            const std::string& authorityFile) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // The writing end must survive the exec: a duplicate without close-on-exec.
    const int writeFd = fcntl(fds[1], F_DUPFD, 3);
    close(fds[1]);
    if (writeFd < 0) {
        close(fds[0]);
        return;
    }
    const std::string fd = std::to_string(writeFd);
    std::vector<std::string> numbers;
    for (std::size_t i = 0; i < screenGeometries.size(); ++i) numbers.push_back(std::to_string(i));
    std::vector<const char*> argv = {"Xvfb", "-displayfd", fd.c_str()};
    for (std::size_t i = 0; i < screenGeometries.size(); ++i) {
        argv.push_back("-screen");
        argv.push_back(numbers[i].c_str());
        argv.push_back(screenGeometries[i].c_str());
    }
    for (const char* arg : {"-nolisten", "tcp", "-noreset"}) argv.push_back(arg);
    if (!authorityFile.empty()) {
        argv.push_back("-auth");
        argv.push_back(authorityFile.c_str());
    }
    argv.push_back(nullptr);
    // The server's own output goes nowhere: a server left behind by a test that died must not
    // hold the test's output pipes open, or whoever reads them waits for ever.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv.data()), environ) !=
        0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(writeFd);
    // Xvfb writes its display number once it accepts clients; wait at most 20 s.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (pid_ > 0 && poll(&p, 1, 20000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        // The server ends on SIGTERM; one that has not within five seconds is killed.
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(50000);
        if (waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
}

void VirtualDisplay::Export() const {
    if (!display_.empty()) setenv("DISPLAY", display_.c_str(), 1);
}

std::string SessionBusAddress() {
    const char* set = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (set && *set) return set;
    return "unix:path=/nonexistent/tandelo-tests-have-no-session-bus";
}

DisplayVariable::DisplayVariable() {
    if (const char* v = std::getenv("DISPLAY")) {
        had_ = true;
        saved_ = v;
    }
}

DisplayVariable::~DisplayVariable() {
    if (had_) {
        setenv("DISPLAY", saved_.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

}  // namespace testsupport
