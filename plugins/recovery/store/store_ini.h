// The store's own INI files (the settings file, index files, the log) read and written whole
// through the file layer: private (0600), and replaced whole or not at all.
#pragma once

#include <filesystem>

#include "platform/ini_document.h"
#include "plugins/recovery/store/store_files.h"

namespace recovery {

inline constexpr mode_t kStoreFileMode = 0600;
inline constexpr mode_t kStoreFolderMode = 0700;

// A missing file reads as empty. 0 or the error of reading (11 for a file over 64 MiB).
int LoadIni(StoreFiles& files, const std::filesystem::path& path, platform::IniDocument& doc);
int SaveIni(StoreFiles& files, const std::filesystem::path& path, const platform::IniDocument& doc);

// Reads, changes and saves one value (87 for a name or value the file cannot hold).
int WriteIniValue(StoreFiles& files, const std::filesystem::path& path, std::string_view section,
                  std::string_view key, std::string_view value);
int DeleteIniKey(StoreFiles& files, const std::filesystem::path& path, std::string_view section,
                 std::string_view key);

}  // namespace recovery
