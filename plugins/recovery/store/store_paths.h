// Where the recovery store lives and the names inside it. The store is one folder, the recovery
// folder, in the data folder of the account the agent runs as; it holds the settings file
// "duvidu.ini", one folder per backup, the undo set and the log. Nothing of the store is kept in
// memory: every request reads what it needs from these files.
#pragma once

#include <filesystem>
#include <string_view>

namespace recovery {

// Settings file and its sections and keys.
inline constexpr std::string_view kSettingsFileName = "duvidu.ini";
inline constexpr std::string_view kSectionSalvanto = "SALVANTO";
inline constexpr std::string_view kSectionIdDirMaps = "IDDIR_MAPS";
inline constexpr std::string_view kSectionRegistryFiles = "REGISTRY_FILES";
inline constexpr std::string_view kSection9xSystemFiles = "9X_SYSTEM_FILES";
inline constexpr std::string_view kSectionNtSystemFiles = "NT_SYSTEM_FILES";
inline constexpr std::string_view kSectionCustomFiles = "CUSTOM_FILES";
// Prefix of the numbered file keys: "File0", "File1", ...
inline constexpr std::string_view kFileKeyPrefix = "File";

// The recovery folder of this process's account: $XDG_DATA_HOME/tandelo/RECOVERY (an absolute
// XDG_DATA_HOME only; else ~/.local/share/tandelo/RECOVERY), or /var/lib/tandelo/RECOVERY for
// root (while TANDELO_TEST is set, an absolute XDG_DATA_HOME holds for root too). It is never a
// program folder nor the console's image cache.
std::filesystem::path DefaultRecoveryFolder();

// "duvidu.ini" in the given recovery folder.
std::filesystem::path SettingsPath(const std::filesystem::path& recoveryFolder);

}  // namespace recovery
