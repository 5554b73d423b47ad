// Running another program in place of ShellExecute and CreateProcess: an argument vector,
// never a command line for a shell; either waited for with a bound, or started detached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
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

// Starts argv[0] (an absolute path) with argv as its argument vector, detached from this
// process: in a session of its own, with standard input, output and error on /dev/null and no
// other descriptor of this process, with this process's environment and current folder, an
// empty signal mask and every signal's default action. A go-between process that ends at once
// starts it, so the program is never a child of this process and nobody has to wait for it.
// Returns 0 once the program has been executed, kErrorInvalidParameter (87) for an empty
// vector or a relative path, or the Win32 code of the failure, the exec's included (2 for a
// missing file, 5 for one that may not be executed). Does not wait for the program.
int StartDetached(const std::vector<std::string>& argv);

// The first executable regular file called name in the absolute folders of $PATH (empty and
// relative entries are passed over); empty when there is none, when PATH is unset, or when
// name holds a '/'.
std::filesystem::path FindOnPath(std::string_view name);

}  // namespace platform
