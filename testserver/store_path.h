// Store paths of the document store ("ConnectionPoint\Public\notes.txt") and the local folder
// that holds them. A path from a client is refused unless every part of it stays below the
// store's root: no "." or "..", no empty parts, no control characters, no other root.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testserver {

inline constexpr std::string_view kStoreRootName = "ConnectionPoint";

// The parts of a store path below the root (empty for the root itself), or nothing when the
// path is refused. Backslash and forward slash both separate; one trailing separator is allowed.
std::optional<std::vector<std::string>> SplitStorePath(std::string_view path);

// The local path of a store path's parts, below `storeFolder` (the folder named after the root).
std::filesystem::path LocalStorePath(const std::filesystem::path& storeFolder,
                                     const std::vector<std::string>& parts);

// "ConnectionPoint/a/b" with forward slashes, as listings name a folder.
std::string StorePathText(const std::vector<std::string>& parts);

// A recording's name as a plain file name below the recordings folder, or nothing when refused.
std::optional<std::string> RecordingFileName(std::string_view name);

}  // namespace testserver
