// One configuration backup of this PC and the engine that makes, restores, renames and deletes
// it. A backup holds custom files, the registry (the subtrees of the registry store) and,
// by name only, the Windows system files that no Linux PC has; every file is stored as a raw
// deflate stream in the backup's folder and listed in its index file.
//
// Each request makes a fresh object on the stack, loads it when the request names a backup,
// runs one operation and drops it: nothing of it outlives the request but what it wrote. It
// works only through the StoreContext it is given, which must outlive it.
//
// A restore is all or nothing: every entry is checked and expanded beside its target before
// anything changes; the current state is then saved as the new undo set and registered; the
// files are renamed into place and the registry subtrees replaced; a failure from then on puts
// back what this restore changed and leaves the earlier undo set current.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_document.h"
#include "plugins/recovery/store/store_context.h"

namespace recovery {

// Status codes of the recovery protocol that the engine gives.
inline constexpr int kStatusFileNotFound = 8;    // the backup's files are gone
inline constexpr int kStatusUnknownId = 9;       // no backup with this ID
inline constexpr int kStatusNothingToSave = 11;  // found no files to back up
inline constexpr int kStatusDamaged = 13;        // a stored file or the index is damaged
inline constexpr int kStatusNoFolder = 26;       // no backup folder left or makeable
inline constexpr int kStatusInitialBackup = 33;  // the initial backup cannot be renamed
inline constexpr int kStatusRestartNeeded = 34;  // restored; the registry was replaced

inline constexpr std::string_view kInitialBackupText = "Initial Configuration Backup";
inline constexpr std::string_view kUndoBackupText = "Backup for Undo";
// A description reads back as at most this many characters.
inline constexpr std::size_t kMaxNoteChars = 30;

class CConfigObject {
  public:
    // Records the install folder (Windows form) as the settings file's ControlsDir.
    explicit CConfigObject(const StoreContext& context);
    virtual ~CConfigObject();
    CConfigObject(const CConfigObject&) = delete;
    CConfigObject& operator=(const CConfigObject&) = delete;

    // Makes a new backup of the selection in the settings file.
    int Capture(std::string_view description);
    // Reads a backup (".asr") or an undo set (".aur") by its ID. 9 when no folder holds the ID
    // or its index file is missing; in the latter case the object still knows the folder, so
    // that Delete can remove it.
    int Load(std::uint32_t id, std::string_view extension);
    // The same for a known folder (the list reads each registered folder).
    int LoadAt(int folder, std::uint32_t id, std::string_view extension);
    int Rename(std::string_view description);
    // Removes the loaded backup: its files, its folder and its key, also when its index file
    // is missing.
    int Delete();
    // Restores the loaded backup or undo set (the extension it was loaded with).
    int Restore();

    std::uint32_t GetId() const { return id_; }
    std::int64_t GetDateId() const { return dateId_; }
    const std::string& GetDescription() const { return description_; }
    // The index file in Windows form (empty when it has none).
    std::string GetIndexPathText() const;
    const std::filesystem::path& GetIndexPath() const { return indexPath_; }
    std::optional<int> GetFolderNumber() const { return folder_; }
    // The text of the last log entry this object wrote.
    const std::string& GetLastLog() const { return lastLog_; }

  private:
    struct Entry;
    struct Hive;
    struct Staged;

    int LoadAt(int folder, std::uint32_t id, std::string_view extension,
               const platform::IniDocument& settings);
    std::filesystem::path SettingsFile() const;
    std::filesystem::path FolderPath(int number) const;
    // "A$R" and the hive key, in the recovery folder, and as the index file names it.
    std::filesystem::path HiveFile(std::string_view hiveKey) const;
    std::string HiveFileText(std::string_view hiveKey) const;
    int Log(std::string_view label, int status, std::string_view detail = {});
    int Log(std::string_view label, int status, std::string_view name, int number);
    void RemoveHiveFiles();
    int EnsureRecoveryFolder();

    // Capture's parts.
    int CaptureRegistry(platform::IniDocument& index, std::vector<Hive>& hives);
    std::vector<Entry> CustomSelection(const platform::IniDocument& settings);
    int StoreFile(const std::filesystem::path& source, const std::filesystem::path& stored);

    // Restore's parts.
    int CheckIndex(const platform::IniDocument& index, std::vector<Entry>& files,
                   std::vector<Hive>& hives, std::vector<std::filesystem::path>& createdFolders);
    int ExpandStored(const std::filesystem::path& stored, std::string& data);
    bool InsideRecoveryFolder(const std::filesystem::path& local) const;

    const StoreContext& context_;
    std::optional<int> folder_;
    std::string extension_;
    std::string description_;
    std::filesystem::path indexPath_;
    std::int64_t dateId_ = 0;
    std::uint32_t id_ = 0;
    // The undo set a restore of this object would make.
    std::int64_t undoDateId_ = 0;
    std::uint32_t undoId_ = 0;
    std::string previousUndoId_;
    std::string lastLog_;
};

}  // namespace recovery
