// The file selection of "duvidu.ini": the system files of the PC's family of Windows
// ([NT_SYSTEM_FILES] or [9X_SYSTEM_FILES]) and the custom files ([CUSTOM_FILES]) that a backup
// includes. The agent loads it to answer and store the selection and writes the defaults on its
// first start. Built for one request and discarded after it; the file is the only state.
//
// The PC here behaves as Windows NT 5 or later; the Windows 95/98/Me family is kept for the
// console's page of that family, which uses the other default table.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"

namespace recovery {

enum class PcFamily { WindowsNt, Windows9x };

// One selected file.
struct CFileEntry {
    static constexpr int kKindSystem = 1;
    static constexpr int kKindCustom = 2;

    // A system file's number on the console's check boxes; a custom file's place in its list.
    int index = 0;
    // A bare file name for a system file, a full path in Windows form for a custom file.
    std::string path;
    int kind = kKindSystem;

    bool operator==(const CFileEntry&) const = default;
};

class CFileList {
  public:
    // A value read from a file key holds at most this many characters.
    static constexpr std::size_t kMaxPathChars = 259;
    // A section that cannot be written.
    static constexpr int kStatusWriteFailed = 6;

    // An empty list over the settings file of the recovery folder.
    explicit CFileList(const std::filesystem::path& recoveryFolder,
                       PcFamily family = PcFamily::WindowsNt);
    // An empty list without a settings file: the console's copy of a selection.
    CFileList();

    // Inserts in ascending index order, after any entries with the same index. A path whose
    // second character is ':' gets an upper-case drive letter.
    void AddEntry(int index, std::string path, int kind);
    void AddEntry(const CFileEntry& entry);
    // The console's members. InsertByPath puts a new entry before the first one whose path
    // sorts after it without regard to case (else at the end), then renumbers the list.
    void InsertByPath(std::string path, int kind);
    const CFileEntry* FindByIndex(int index) const;
    bool ExistsByIndex(int index) const { return FindByIndex(index) != nullptr; }
    bool ExistsByPath(std::string_view path) const { return FindByName(path) != nullptr; }
    // Removes every entry with that index.
    void RemoveByIndex(int index);
    // Indices 0, 1, 2, ... in list order.
    void Renumber();
    void RemoveAll() { entries_.clear(); }

    // Adds the family's default system files.
    void FillDefaults();
    // The first entry whose path equals name without regard to case, or null.
    const CFileEntry* FindByName(std::string_view name) const;
    // Replaces the list with the selection in the settings file: the system section, each name
    // with its default index (0 for a name outside the table), then the custom section. A missing
    // file or section reads as empty.
    void Load();

    // Each replaces its whole section with this list's paths as File0, File1, ... in list order,
    // or deletes the section when the list is empty. 0, or kStatusWriteFailed.
    int WriteSystemSection();
    int WriteCustomSection();

    const std::vector<CFileEntry>& Entries() const { return entries_; }
    PcFamily Family() const { return family_; }
    bool IsNt5OrLater() const { return family_ == PcFamily::WindowsNt; }
    bool IsNt4OrLater() const { return family_ == PcFamily::WindowsNt; }
    bool IsWindows9x() const { return family_ == PcFamily::Windows9x; }
    std::string_view SystemSection() const;
    const std::filesystem::path& SettingsFile() const { return file_.Path(); }

  private:
    int WriteSection(std::string_view section);

    platform::IniFile file_;
    PcFamily family_;
    std::vector<CFileEntry> entries_;
};

}  // namespace recovery
