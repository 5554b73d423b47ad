// A helper program in a process of its own, steered through its standard input and read back
// a line at a time from its standard output: the file-transfer tests' and benchmark's peers.
// Killed with SIGKILL if it has not ended within a bound when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class PeerProcess {
  public:
    // `env` sets variables on top of this process's environment.
    PeerProcess(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& env);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // A line on its standard input; false when it is gone.
    bool Command(const std::string& line);
    // Ends its standard input.
    void CloseInput();
    void Kill();
    // True once it has ended (within the bound).
    bool WaitExit(std::chrono::milliseconds bound);
    // The first line that starts with the prefix, reading on until it comes; empty after the
    // bound or when its output ends without it.
    std::string WaitLine(const std::string& prefix, std::chrono::milliseconds bound);
    // As WaitLine, but only among the lines after the last one this call returned: the answer
    // to a command asked again.
    std::string WaitNextLine(const std::string& prefix, std::chrono::milliseconds bound);
    const std::vector<std::string>& LinesSeen() const { return lines_; }

  private:
    // Index of the first line from `from` on that starts with the prefix.
    std::optional<std::size_t> WaitLineFrom(std::size_t from, const std::string& prefix,
                                            std::chrono::milliseconds bound);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
    std::size_t nextLine_ = 0;
};

}  // namespace testsupport
