// Running another program in place of ShellExecute and CreateProcess: an argument vector
// handed to posix_spawn, never a command line for a shell, and a bounded wait for its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ProgramResult {
    int exitCode = -1;   // the exit status; -1 when the program ended by a signal
    std::string output;  // what it wrote to its standard output, up to the limit
};

inline constexpr std::size_t kProgramOutputLimit = 64 * 1024;

// Runs argv[0] (an absolute path) with argv as its argument vector and this process's
// environment; standard input and error are /dev/null, standard output is collected up to
// kProgramOutputLimit bytes. Waits at most timeoutMs for the program to end and kills it when
// it has not. Returns 0 with result filled, kErrorInvalidParameter (87) for an empty vector or
// a relative path, kWaitTimeout (258) when the time ran out, or the Win32 code of the failure
// to start it.
int RunProgram(const std::vector<std::string>& argv, std::uint32_t timeoutMs,
               ProgramResult& result);

}  // namespace platform
