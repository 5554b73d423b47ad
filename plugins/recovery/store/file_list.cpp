#include "plugins/recovery/store/file_list.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "platform/nocase.h"
#include "plugins/recovery/store/store_paths.h"

namespace recovery {
namespace {

constexpr std::array<std::string_view, 6> kDefaults9x = {
    "win.ini", "system.ini", "protocol.ini", "autoexec.bat", "config.sys", "msdos.sys"};
constexpr std::array<std::string_view, 5> kDefaultsNt = {
    "win.ini", "system.ini", "autoexec.nt", "config.nt", "boot.ini"};

// The family's default system files; each one's index is its place in the table.
std::span<const std::string_view> DefaultNames(PcFamily family) {
    if (family == PcFamily::Windows9x) return kDefaults9x;
    return kDefaultsNt;
}

std::string FileKey(std::size_t number) {
    return std::string(kFileKeyPrefix) + std::to_string(number);
}

// The values File0, File1, ... of a section, up to the first missing or empty one.
std::vector<std::string> ReadFileKeys(const platform::IniFile& file, std::string_view section) {
    const std::vector<platform::IniEntry> entries = file.ReadSection(section);
    std::vector<std::string> values;
    for (std::size_t k = 0;; ++k) {
        const std::string key = FileKey(k);
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
            return platform::EqualNoCase(entry.first, key);
        });
        if (found == entries.end() || found->second.empty()) break;
        values.push_back(found->second.substr(0, CFileList::kMaxPathChars));
    }
    return values;
}

}  // namespace

CFileList::CFileList(const std::filesystem::path& recoveryFolder, PcFamily family)
    : file_(SettingsPath(recoveryFolder)), family_(family) {}

CFileList::CFileList() : file_(std::filesystem::path()), family_(PcFamily::WindowsNt) {}

void CFileList::InsertByPath(std::string path, int kind) {
    const std::string folded = platform::FoldCase(path);
    const auto before = std::find_if(entries_.begin(), entries_.end(), [&](const CFileEntry& e) {
        return platform::FoldCase(e.path) > folded;
    });
    entries_.insert(before, CFileEntry{-1, std::move(path), kind});
    Renumber();
}

const CFileEntry* CFileList::FindByIndex(int index) const {
    for (const CFileEntry& entry : entries_)
        if (entry.index == index) return &entry;
    return nullptr;
}

void CFileList::RemoveByIndex(int index) {
    std::erase_if(entries_, [index](const CFileEntry& e) { return e.index == index; });
}

void CFileList::Renumber() {
    int next = 0;
    for (CFileEntry& entry : entries_) entry.index = next++;
}

std::string_view CFileList::SystemSection() const {
    return IsWindows9x() ? kSection9xSystemFiles : kSectionNtSystemFiles;
}

void CFileList::AddEntry(int index, std::string path, int kind) {
    if (path.size() >= 2 && path[1] == ':' && path[0] >= 'a' && path[0] <= 'z')
        path[0] = static_cast<char>(path[0] - 'a' + 'A');
    AddEntry(CFileEntry{index, std::move(path), kind});
}

void CFileList::AddEntry(const CFileEntry& entry) {
    const auto after = std::upper_bound(
        entries_.begin(), entries_.end(), entry.index,
        [](int index, const CFileEntry& existing) { return index < existing.index; });
    entries_.insert(after, entry);
}

void CFileList::FillDefaults() {
    const auto names = DefaultNames(family_);
    for (std::size_t i = 0; i < names.size(); ++i)
        AddEntry(static_cast<int>(i), std::string(names[i]), CFileEntry::kKindSystem);
}

const CFileEntry* CFileList::FindByName(std::string_view name) const {
    for (const CFileEntry& entry : entries_)
        if (platform::EqualNoCase(entry.path, name)) return &entry;
    return nullptr;
}

void CFileList::Load() {
    entries_.clear();
    const auto defaults = DefaultNames(family_);
    for (std::string& name : ReadFileKeys(file_, SystemSection())) {
        const auto known = std::find_if(defaults.begin(), defaults.end(), [&](std::string_view d) {
            return platform::EqualNoCase(d, name);
        });
        if (known != defaults.end())
            AddEntry(static_cast<int>(known - defaults.begin()), std::string(*known),
                     CFileEntry::kKindSystem);
        else
            AddEntry(0, std::move(name), CFileEntry::kKindSystem);
    }
    const std::vector<std::string> custom = ReadFileKeys(file_, kSectionCustomFiles);
    for (std::size_t k = 0; k < custom.size(); ++k)
        AddEntry(static_cast<int>(k), custom[k], CFileEntry::kKindCustom);
}

int CFileList::WriteSection(std::string_view section) {
    int rc = 0;
    if (entries_.empty()) {
        rc = file_.DeleteSection(section);
    } else {
        std::vector<platform::IniEntry> lines;
        lines.reserve(entries_.size());
        for (std::size_t k = 0; k < entries_.size(); ++k)
            lines.emplace_back(FileKey(k), entries_[k].path);
        rc = file_.WriteSection(section, lines);
    }
    return rc == 0 ? 0 : kStatusWriteFailed;
}

int CFileList::WriteSystemSection() { return WriteSection(SystemSection()); }

int CFileList::WriteCustomSection() { return WriteSection(kSectionCustomFiles); }

}  // namespace recovery
