// Small text, path and wait helpers of the file-transfer plug-ins. Paths are Windows-form
// ANSI (Windows-1252) text with backslashes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/event.h"

namespace ftx {

std::string StripBackslash(std::string_view path);
std::string AddBackslash(std::string_view path);
// Everything before the file name, with its trailing backslash ("C:\dir\" of "C:\dir\f.txt").
std::string GetDriveDir(std::string_view path);
// The file name and extension ("f.txt" of "C:\dir\f.txt").
std::string GetFileNameExt(std::string_view path);
// The drive letter of "X:..." paths, else NUL.
char GetDriveLetter(std::string_view path);
// Removes and returns the text up to and including the first backslash; without one, the
// whole path, which becomes empty.
std::string PopPathComponent(std::string& path);
// The text of a system error code, at most 260 characters, line ends made blanks.
std::string GetErrorText(std::uint32_t error);
// Lower case with the first letter and every letter after a blank or backslash upper case.
std::string ProperCaseName(std::string_view text);
// True when `handle` is signalled within the time; the stop event (when given) ends the wait
// with false.
bool WaitForHandle(platform::Event& handle, platform::Event* stop, std::uint32_t timeoutMs);
// ceil(size / block) - 1, and 0 for size 0.
std::uint64_t LastBlockIndex(std::uint64_t size, std::uint32_t block);
// True when text begins with prefix, both compared in upper case.
bool StartsWithNoCase(std::string_view prefix, std::string_view text);
// 0 when the name matches the pattern (one path segment: a backslash ends either), 1 when not.
int MatchWildcard(std::string_view pattern, std::string_view name, bool caseSensitive);

}  // namespace ftx
