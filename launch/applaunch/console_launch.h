// Starting the console for a web page: the program the client key names, and an argument
// vector of the page's seven texts. No shell and no command line: each text is one argument
// exactly as the page passed it, so no text can add arguments of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace applaunch {

// The page's texts, Windows-1252: web server, server list, port list, session id, user id,
// mode, then language and option words.
using LaunchTexts = std::array<std::string_view, 7>;

// The file and its parameters together must fit one buffer of this size (see
// FitsCommandBuffer).
inline constexpr std::size_t kCommandBufferSize = 1024;

// Executable2 is started when Administrator is non-zero (unless the options hold "UAC=0") or
// the options hold "UAC=1"; else Executable.
bool ChoosesSecondExecutable(std::uint32_t administrator, std::string_view options);

// The client folder joined with the executable's name, one '/' between them.
std::string JoinProgramPath(std::string_view image, std::string_view executable);

// Whether the file, a NUL, the six texts each quoted and followed by a blank, the seventh
// and a NUL fit kCommandBufferSize bytes.
bool FitsCommandBuffer(std::string_view file, const LaunchTexts& texts);

// The program, then the seven texts in UTF-8.
std::vector<std::string> LaunchArguments(const std::string& program, const LaunchTexts& texts);

// Reads the client key, chooses the executable and starts it detached (platform::StartDetached).
// 0 once it has been executed; the registry's error for a missing key, Image or Executable;
// 87 for texts over the buffer or a relative program path (nothing starts); else the error of
// starting it (2 for a missing file, 5 for one that may not be executed).
int LaunchConsole(const LaunchTexts& texts);

}  // namespace applaunch
