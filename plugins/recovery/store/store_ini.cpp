/*
 * Loads and saves INI documents through StoreFiles, and builds single-value edits from those two
 * steps. An edit reads the whole file, changes the document in memory and replaces the file. No
 * lock spans the steps, so of two overlapping edits the later save wins.
 */
#include "plugins/recovery/store/store_ini.h"

#include <string>

#include "platform/errors.h"

namespace recovery {
namespace {

constexpr std::uint64_t kMaxIniBytes = 64u << 20;

}  // namespace

int LoadIni(StoreFiles& files, const std::filesystem::path& path, platform::IniDocument& doc) {
    std::string text;
    const int rc = files.ReadRegularFile(path, kMaxIniBytes, text);
    // Only a missing file counts as empty. Any other read error is passed on, so that an edit does
    // not save a nearly empty document over a file that merely could not be read.
    if (rc == platform::kErrorFileNotFound) {
        doc = platform::IniDocument();
        return platform::kErrorSuccess;
    }
    if (rc != platform::kErrorSuccess) return rc;
    doc = platform::IniDocument::Parse(text);
    return platform::kErrorSuccess;
}

int SaveIni(StoreFiles& files, const std::filesystem::path& path, const platform::IniDocument& doc) {
    return files.WriteWhole(path, doc.Serialize(), kStoreFileMode);
}

int WriteIniValue(StoreFiles& files, const std::filesystem::path& path, std::string_view section,
                  std::string_view key, std::string_view value) {
    if (!platform::IsValidIniSection(section) || !platform::IsValidIniKey(key) ||
        !platform::IsValidIniValue(value))
        return platform::kErrorInvalidParameter;
    platform::IniDocument doc;
    if (const int rc = LoadIni(files, path, doc); rc != platform::kErrorSuccess) return rc;
    // An unchanged value costs no write and no flush.
    if (doc.Find(section, key) == value) return platform::kErrorSuccess;
    doc.Set(section, key, value);
    return SaveIni(files, path, doc);
}

int DeleteIniKey(StoreFiles& files, const std::filesystem::path& path, std::string_view section,
                 std::string_view key) {
    platform::IniDocument doc;
    if (const int rc = LoadIni(files, path, doc); rc != platform::kErrorSuccess) return rc;
    // A key that was not there counts as success and leaves the file untouched.
    if (!doc.DeleteKey(section, key)) return platform::kErrorSuccess;
    return SaveIni(files, path, doc);
}

}  // namespace recovery
