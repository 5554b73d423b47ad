/*
 * Turns a backup's time into its ID text and folder name, and reads the settings file's folder map
 * back. FirstFreeFolder and FolderOfId both work on the list from RegisteredFolders, so they agree
 * on which entries count. Nothing here writes: registering a folder is left to the caller.
 */
#include "plugins/recovery/store/backup_ids.h"

#include <algorithm>
#include <cstdio>

#include "platform/nocase.h"
#include "plugins/recovery/store/store_paths.h"

namespace recovery {
namespace {

// The folder number of a key "$_$_NNNN" (four digits), else nullopt.
std::optional<int> FolderNumberOfKey(std::string_view key) {
    // The prefix must match in case too, and exactly four digits may follow, so the number stays
    // within 0 to 9999.
    if (key.size() != kFolderPrefix.size() + 4 || key.substr(0, kFolderPrefix.size()) != kFolderPrefix)
        return std::nullopt;
    int number = 0;
    for (char c : key.substr(kFolderPrefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

}  // namespace

std::uint32_t IdOfDateId(std::int64_t dateId) {
    // 1700000123 gives 123, which FormatId writes as "00000123".
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(dateId) % 100000000u);
}

std::string FormatId(std::uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "%.8u", id);
    return text;
}

std::string FolderName(int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%.4d", number);
    return std::string(kFolderPrefix) + text;
}

std::vector<std::pair<int, std::string>> RegisteredFolders(const platform::IniDocument& settings) {
    std::vector<std::pair<int, std::string>> folders;
    for (const auto& [key, value] : settings.ReadSection(kSectionIdDirMaps)) {
        const auto number = FolderNumberOfKey(key);
        // 9999 parses as a number but is dropped here, so the undo set does not count as a backup.
        if (!number || *number > kLastBackupFolderNumber || value.empty()) continue;
        // The first of two keys for one folder wins, as a look-up would find it.
        if (std::any_of(folders.begin(), folders.end(),
                        [&](const auto& f) { return f.first == *number; }))
            continue;
        folders.emplace_back(*number, value);
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return folders;
}

std::optional<int> FirstFreeFolder(const platform::IniDocument& settings) {
    const auto folders = RegisteredFolders(settings);
    int candidate = 0;
    // Needs the sorted list without duplicates: 0, 1, 3 stops at 3 and gives 2.
    for (const auto& [number, id] : folders) {
        if (number != candidate) break;
        ++candidate;
    }
    if (candidate > kLastBackupFolderNumber) return std::nullopt;
    return candidate;
}

std::optional<int> FolderOfId(const platform::IniDocument& settings, std::uint32_t id) {
    const std::string text = FormatId(id);
    // Compares text, not numbers: a map value "123" does not match the ID 123.
    for (const auto& [number, value] : RegisteredFolders(settings))
        if (platform::EqualNoCase(value, text)) return number;
    return std::nullopt;
}

}  // namespace recovery
