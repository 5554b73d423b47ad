// A confconsole process for end-to-end tests and the demo: its own home, runtime folder (and
// so its own control pipe), configuration, cache, registry root and plug-in folder below one
// folder, on the display given; stopped with SIGKILL if it still runs when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class ConsoleProcess {
  public:
    // `overrides` sets variables of the environment; an empty value removes one. The proxy
    // variables of this process are never passed on. The process starts in `workingFolder`
    // (this process's own when empty).
    ConsoleProcess(const std::filesystem::path& program, const std::filesystem::path& home,
                   const std::string& display, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& overrides = {},
                   const std::filesystem::path& workingFolder = {});
    ~ConsoleProcess();
    ConsoleProcess(const ConsoleProcess&) = delete;
    ConsoleProcess& operator=(const ConsoleProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    const std::filesystem::path& Home() const { return home_; }
    // The console's control pipe (its runtime folder's).
    std::filesystem::path ControlPipe() const;
    // Writes a command ("STOP", ...) to the console's control pipe. 0 or the error.
    int SendCommand(const std::string& command) const;

    // The exit status (128 + signal when killed) once the process ended within the bound.
    std::optional<int> WaitExit(std::chrono::milliseconds bound);
    // Whether the process still runs (without waiting).
    bool Running();

  private:
    std::filesystem::path home_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Saves the whole screen of the X display as a PNG. False when it could not.
bool SaveScreenshot(const std::string& display, const std::filesystem::path& file);

}  // namespace testsupport
