// Backup IDs and the backup folders of the recovery store. A backup's DateID is the time it
// was made (seconds since 1970, UTC); its ID is the DateID's last eight decimal digits, shown
// and used in file names as eight digits with leading zeros. Backups live in the folders
// "$_$_0000" to "$_$_9998", each registered in the settings file's [IDDIR_MAPS] under the
// folder's name with its ID; "$_$_9999" holds the undo sets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ini_document.h"

namespace recovery {

inline constexpr int kUndoFolderNumber = 9999;
inline constexpr int kLastBackupFolderNumber = 9998;
inline constexpr std::string_view kFolderPrefix = "$_$_";
inline constexpr std::string_view kBackupExtension = ".asr";
inline constexpr std::string_view kUndoExtension = ".aur";

std::uint32_t IdOfDateId(std::int64_t dateId);
// The ID in eight digits ("%.8d").
std::string FormatId(std::uint32_t id);
// "$_$_" and the folder number in four digits.
std::string FolderName(int number);

// The registered backup folders in folder order, each with its ID text; empty values count as
// absent, and keys that name no backup folder are passed over.
std::vector<std::pair<int, std::string>> RegisteredFolders(const platform::IniDocument& settings);
// The smallest backup folder number that is not registered; nullopt when all are.
std::optional<int> FirstFreeFolder(const platform::IniDocument& settings);
// The first registered folder whose ID text is this ID (without regard to case).
std::optional<int> FolderOfId(const platform::IniDocument& settings, std::uint32_t id);

}  // namespace recovery
