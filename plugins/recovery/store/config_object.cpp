#include "plugins/recovery/store/config_object.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <span>

#include "platform/drive_map.h"
#include "platform/errors.h"
#include "platform/nocase.h"
#include "platform/registry_tree.h"
#include "plugins/recovery/store/backup_ids.h"
#include "plugins/recovery/store/recovery_log.h"
#include "plugins/recovery/store/store_ini.h"
#include "plugins/recovery/store/store_paths.h"
#include "plugins/recovery/store/stored_file.h"

namespace recovery {
namespace {

using platform::kErrorSuccess;

constexpr std::string_view kSectionHeader = "HEADER";
constexpr std::string_view kSectionAsrMaps = "ASR_MAPS";
constexpr std::string_view kSectionRegisterDataFiles = "REGISTER_DATA_FILES";
constexpr std::string_view kHivePrefix = "A$R";
// An undo set names the files and folders that its restore created, so that restoring the set
// removes them again: the tree goes back to what it was.
constexpr std::string_view kSectionCreatedFiles = "CREATED_FILES";
constexpr std::string_view kSectionCreatedFolders = "CREATED_FOLDERS";
constexpr std::string_view kMachineRoot = "HKEY_LOCAL_MACHINE";
constexpr std::string_view kUsersRoot = "HKEY_USERS";
// Files a backup takes are held whole in memory while they are coded.
constexpr std::uint64_t kMaxFileBytes = 2ull << 30;
constexpr std::size_t kMaxPathChars = 259;

std::string Decimal(std::int64_t value) {
    return std::to_string(value);
}

std::string EntryKey(std::uint32_t id, int n) {
    return FormatId(id) + "." + std::to_string(n);
}

// The Windows form of a local path, or empty when it has none.
std::string WindowsForm(const std::filesystem::path& local) {
    return platform::LocalToWire(local.string(), kMaxPathChars).value_or(std::string());
}

bool IsDescriptionText(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

// A file of a backup: its path as the index file names it, and where it is here.
struct CConfigObject::Entry {
    std::string wirePath;
    std::filesystem::path local;
    std::string key;  // its entry key in the index file
    bool remove = false;  // an undo set's created file: restoring the set removes it
};

// A saved registry subtree: "HM" or "HU" with digit and number, and the registry path.
struct CConfigObject::Hive {
    std::string hiveKey;
    std::string registryPath;
    RegistryHive root = RegistryHive::Machine;
    std::string subkey;  // the store's key path ("" for a user's whole root)
    std::string entryKey;
};

CConfigObject::CConfigObject(const StoreContext& context) : context_(context) {
    if (!context_.installFolder.empty()) {
        const std::string controls = WindowsForm(context_.installFolder);
        platform::IniDocument settings;
        if (LoadIni(*context_.files, SettingsFile(), settings) == kErrorSuccess &&
            settings.Find(kSectionSalvanto, "ControlsDir") != controls &&
            EnsureRecoveryFolder() == kErrorSuccess)
            WriteIniValue(*context_.files, SettingsFile(), kSectionSalvanto, "ControlsDir", controls);
    }
}

CConfigObject::~CConfigObject() = default;

std::filesystem::path CConfigObject::SettingsFile() const {
    return SettingsPath(context_.recoveryFolder);
}

std::filesystem::path CConfigObject::FolderPath(int number) const {
    return context_.recoveryFolder / FolderName(number);
}

std::filesystem::path CConfigObject::HiveFile(std::string_view hiveKey) const {
    return context_.recoveryFolder / (std::string(kHivePrefix) + std::string(hiveKey));
}

std::string CConfigObject::HiveFileText(std::string_view hiveKey) const {
    const std::string folder = WindowsForm(context_.recoveryFolder);
    return (folder.empty() ? std::string() : folder + "\\") + std::string(kHivePrefix) +
           std::string(hiveKey);
}

std::string CConfigObject::GetIndexPathText() const {
    return indexPath_.empty() ? std::string() : WindowsForm(indexPath_);
}

int CConfigObject::Log(std::string_view label, int status, std::string_view detail) {
    char code[32];
    std::snprintf(code, sizeof code, " RC = %d", status);
    lastLog_ = " " + std::string(label) + code;
    if (!detail.empty()) lastLog_ += " , " + std::string(detail);
    WriteLog(context_, lastLog_);
    return status;
}

int CConfigObject::Log(std::string_view label, int status, std::string_view name, int number) {
    return Log(label, status, std::string(name) + " = " + std::to_string(number));
}

int CConfigObject::EnsureRecoveryFolder() {
    FileFacts facts;
    int rc = context_.files->Inspect(context_.recoveryFolder, true, facts);
    if (rc != kErrorSuccess) return rc;
    if (facts.directory) return kErrorSuccess;
    if (facts.exists) return platform::kErrorPathNotFound;
    // The folders above it are the account's data folders; the recovery folder is private.
    std::error_code ec;
    std::filesystem::create_directories(context_.recoveryFolder.parent_path(), ec);
    rc = context_.files->MakeFolder(context_.recoveryFolder, kStoreFolderMode);
    return rc == platform::kErrorAlreadyExists ? kErrorSuccess : rc;
}

void CConfigObject::RemoveHiveFiles() {
    std::vector<std::string> names;
    if (context_.files->ListFolder(context_.recoveryFolder, names) != kErrorSuccess) return;
    for (const auto& name : names)
        if (name.starts_with(kHivePrefix)) context_.files->Remove(context_.recoveryFolder / name);
}

bool CConfigObject::InsideRecoveryFolder(const std::filesystem::path& local) const {
    std::error_code ec;
    const auto folder = std::filesystem::weakly_canonical(context_.recoveryFolder, ec);
    auto path = std::filesystem::weakly_canonical(local, ec);
    if (ec) path = local.lexically_normal();
    const auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return f == folder.end();
}

int CConfigObject::StoreFile(const std::filesystem::path& source, const std::filesystem::path& stored) {
    std::string data;
    int rc = context_.files->ReadRegularFile(source, kMaxFileBytes, data);
    if (rc != kErrorSuccess) return rc;
    std::string stream;
    rc = DeflateStoredFile(data, stream);
    if (rc != kErrorSuccess) return rc;
    // Flushed with the rest of its backup or undo set, before its index refers to it.
    StoreFiles::Deferred batch(*context_.files);
    return context_.files->WriteWhole(stored, stream, kStoreFileMode);
}

int CConfigObject::ExpandStored(const std::filesystem::path& stored, std::string& data) {
    std::string stream;
    const int rc = context_.files->ReadRegularFile(stored, kMaxFileBytes, stream);
    if (rc != kErrorSuccess) return kStatusDamaged;
    return InflateStoredFile(stream, kMaxFileBytes, data) == kErrorSuccess ? kErrorSuccess
                                                                          : kStatusDamaged;
}

std::vector<CConfigObject::Entry> CConfigObject::CustomSelection(
    const platform::IniDocument& settings) {
    std::vector<Entry> entries;
    for (int i = 0;; ++i) {
        const auto value = settings.Find(kSectionCustomFiles, std::string(kFileKeyPrefix) + std::to_string(i));
        if (!value || value->empty()) break;
        const std::string wire = value->substr(0, kMaxPathChars);
        // An exact path: wildcards have no meaning here.
        if (wire.find_first_of("*?") != std::string::npos) {
            Log("CConfigObject::GetFileList() left out", platform::kErrorInvalidName, wire);
            continue;
        }
        const auto local = platform::WireToLocal(wire);
        if (!local) {
            Log("CConfigObject::GetFileList() left out", platform::kErrorPathNotFound, wire);
            continue;
        }
        FileFacts facts;
        if (context_.files->Inspect(*local, true, facts) != kErrorSuccess || !facts.exists) continue;
        if (InsideRecoveryFolder(*local)) {
            Log("CConfigObject::GetFileList() left out", platform::kErrorAccessDenied, wire);
            continue;
        }
        entries.push_back(Entry{wire, *local, {}});
    }
    return entries;
}

int CConfigObject::CaptureRegistry(platform::IniDocument& index, std::vector<Hive>& hives) {
    const auto save = [&](RegistryHive root, const std::string& subkey, const std::string& name,
                          int position) -> int {
        const std::string hiveKey =
            std::string(root == RegistryHive::Machine ? "HM" : "HU") + "0" + std::to_string(position);
        const std::string registryPath =
            std::string(root == RegistryHive::Machine ? kMachineRoot : kUsersRoot) + "\\" + name;
        const auto file = HiveFile(hiveKey);
        context_.files->Remove(file);
        // A root this process may not write is skipped, as a key it may not open is.
        if (!context_.registry->CanWrite(root)) return kErrorSuccess;
        const int rc = context_.registry->Store(root).ExportKey(subkey, file);
        if (rc != kErrorSuccess)
            return Log("CConfigObject::SaveOpenedRegKey 2()", rc, registryPath);
        index.Set(kSectionAsrMaps, hiveKey, registryPath);
        hives.push_back(Hive{hiveKey, registryPath, root, subkey, {}});
        return kErrorSuccess;
    };

    std::vector<std::string> names;
    int rc = context_.registry->Store(RegistryHive::Machine).ListSubkeys("", names);
    if (rc != kErrorSuccess) return Log("CConfigObject::SaveEnumReg 1()", rc, kMachineRoot);
    int position = 0;
    for (const auto& name : names) {
        if (!platform::EqualNoCase(name, "Clone")) {
            rc = save(RegistryHive::Machine, name, name, position);
            if (rc != kErrorSuccess) return rc;
        }
        ++position;
    }
    // HKEY_USERS holds the account's own root under its login name. The account "SYSTEM"
    // saves only ".Default", which does not exist here.
    const std::string account = context_.registry->AccountName();
    if (!platform::EqualNoCase(account, "SYSTEM")) {
        rc = save(RegistryHive::Users, "", account, 0);
        if (rc != kErrorSuccess) return rc;
    }
    return kErrorSuccess;
}

int CConfigObject::Capture(std::string_view description) {
    if (!IsDescriptionText(description)) return platform::kErrorInvalidParameter;
    description_ = std::string(description);
    int rc = EnsureRecoveryFolder();
    if (rc != kErrorSuccess) return Log("CConfigObject::Capture() folder", rc);
    platform::IniDocument settings;
    rc = LoadIni(*context_.files, SettingsFile(), settings);
    if (rc != kErrorSuccess) return rc;

    // A second backup in the same second (or 10^8 seconds later) would share its ID with the
    // first and be found as that one: it takes the next second that gives a free ID.
    dateId_ = context_.now();
    const auto folders = RegisteredFolders(settings);
    const auto used = [&](std::uint32_t id) {
        const std::string text = FormatId(id);
        return std::any_of(folders.begin(), folders.end(),
                           [&](const auto& f) { return platform::EqualNoCase(f.second, text); });
    };
    while (used(IdOfDateId(dateId_))) ++dateId_;
    id_ = IdOfDateId(dateId_);
    const std::string idText = FormatId(id_);

    const auto free = FirstFreeFolder(settings);
    if (!free) return Log("CConfigObject::Capture() folder", kStatusNoFolder);
    folder_ = *free;
    rc = context_.files->MakeFolder(FolderPath(*folder_), kStoreFolderMode);
    if (rc != kErrorSuccess && rc != platform::kErrorAlreadyExists)
        return Log("CConfigObject::Capture() folder", kStatusNoFolder, FolderName(*folder_));

    extension_ = std::string(kBackupExtension);
    indexPath_ = FolderPath(*folder_) / (idText + std::string(kBackupExtension));
    platform::IniDocument index;
    index.Set(kSectionHeader, "Note", description_);
    index.Set(kSectionHeader, "DateID", Decimal(dateId_));
    rc = SaveIni(*context_.files, indexPath_, index);
    if (rc != kErrorSuccess) return Log("CConfigObject::Capture() index", rc);

    RemoveHiveFiles();
    std::vector<Hive> hives;
    int status = kErrorSuccess;
    if (platform::ParseProfileInt(settings.Find(kSectionRegistryFiles, "Files").value_or("0")) != 0)
        status = CaptureRegistry(index, hives);
    // The system files of the selection are Windows files: none exists here, so they add
    // nothing.
    std::vector<Entry> custom = status == kErrorSuccess ? CustomSelection(settings) : std::vector<Entry>{};

    rc = WriteIniValue(*context_.files, SettingsFile(), kSectionIdDirMaps, FolderName(*folder_), idText);
    if (rc != kErrorSuccess && status == kErrorSuccess) status = rc;
    if (platform::EqualNoCase(description_, kInitialBackupText))
        WriteIniValue(*context_.files, SettingsFile(), kSectionSalvanto, "InitialCfgFile",
                      Decimal(dateId_));

    int n = 0;
    for (const auto& entry : custom) {
        if (status != kErrorSuccess) break;
        const std::string key = EntryKey(id_, n);
        rc = StoreFile(entry.local, FolderPath(*folder_) / key);
        if (rc == platform::kErrorDiskFull || rc == platform::kErrorNotEnoughMemory) {
            status = Log("CConfigObject::StoreFile()", rc, entry.wirePath);
            break;
        }
        if (rc != kErrorSuccess) {
            // Not a regular file, unreadable, or refused: left out, with the reason logged.
            Log("CConfigObject::StoreFile() left out", rc, entry.wirePath);
            continue;
        }
        index.Set(kSectionCustomFiles, key, entry.wirePath);
        ++n;
    }
    for (auto& hive : hives) {
        if (status != kErrorSuccess) break;
        const std::string key = EntryKey(id_, n);
        rc = StoreFile(HiveFile(hive.hiveKey), FolderPath(*folder_) / key);
        if (rc != kErrorSuccess) {
            status = Log("CConfigObject::StoreFile()", rc, hive.registryPath);
            break;
        }
        index.Set(kSectionRegistryFiles, key, HiveFileText(hive.hiveKey));
        // The store file that holds the saved subtree, for a restore outside this program;
        // a "Hardware" key has none.
        const auto slash = hive.registryPath.find('\\');
        if (!platform::EqualNoCase(hive.registryPath.substr(slash + 1), "Hardware")) {
            const auto data = context_.registry->Store(hive.root).DataFile();
            FileFacts facts;
            const bool exists = context_.files->Inspect(data, true, facts) == kErrorSuccess && facts.exists;
            index.Set(kSectionRegisterDataFiles, key, exists ? WindowsForm(data) : std::string());
        }
        ++n;
    }
    RemoveHiveFiles();
    rc = context_.files->FlushDeferred();
    if (rc != kErrorSuccess && status == kErrorSuccess) status = Log("CConfigObject::Capture() flush", rc);
    if (status == kErrorSuccess && n == 0) {
        status = kStatusNothingToSave;
        lastLog_ = "Found no files to back up.\n( RC = " + std::to_string(status) + " )";
        WriteLog(context_, lastLog_);
    }
    rc = SaveIni(*context_.files, indexPath_, index);
    if (rc != kErrorSuccess && status == kErrorSuccess) status = Log("CConfigObject::Capture() index", rc);
    return status;
}

int CConfigObject::Load(std::uint32_t id, std::string_view extension) {
    platform::IniDocument settings;
    int rc = LoadIni(*context_.files, SettingsFile(), settings);
    if (rc != kErrorSuccess) return rc;
    const bool undo = extension == kUndoExtension;
    if (!undo && extension != kBackupExtension) return platform::kErrorInvalidParameter;
    // Only a capture makes folders: a look-up of an unknown ID creates nothing.
    const auto folder = undo ? std::optional<int>(kUndoFolderNumber) : FolderOfId(settings, id);
    if (!folder) return kStatusUnknownId;
    return LoadAt(*folder, id, extension, settings);
}

int CConfigObject::LoadAt(int folder, std::uint32_t id, std::string_view extension) {
    platform::IniDocument settings;
    const int rc = LoadIni(*context_.files, SettingsFile(), settings);
    if (rc != kErrorSuccess) return rc;
    return LoadAt(folder, id, extension, settings);
}

int CConfigObject::LoadAt(int folder, std::uint32_t id, std::string_view extension,
                          const platform::IniDocument& settings) {
    const bool undo = extension == kUndoExtension;
    folder_ = folder;
    extension_ = std::string(extension);
    id_ = id;
    description_.clear();
    dateId_ = 0;
    const auto path = FolderPath(*folder_) / (FormatId(id) + std::string(extension));
    FileFacts facts;
    if (context_.files->Inspect(path, false, facts) != kErrorSuccess || !facts.regular) {
        indexPath_.clear();
        return kStatusUnknownId;
    }
    indexPath_ = path;
    platform::IniDocument index;
    const int rc = LoadIni(*context_.files, indexPath_, index);
    if (rc != kErrorSuccess) return rc;
    description_ = index.Find(kSectionHeader, "Note").value_or(std::string()).substr(0, kMaxNoteChars);
    if (const auto text = index.Find(kSectionHeader, "DateID")) {
        // DateIDs are unsigned 32-bit seconds; read past the profile reader's int range.
        std::uint64_t value = 0;
        for (char c : *text) {
            if (c < '0' || c > '9' || value > 0xFFFFFFFFull) break;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        dateId_ = value > 0xFFFFFFFFull ? 0 : static_cast<std::int64_t>(value);
    }

    // The undo set a restore would make. Its ID must differ from the set being restored and
    // from the current undo set, or saving the current state would overwrite them.
    previousUndoId_ = settings.Find(kSectionSalvanto, "UndoCfgFile").value_or(std::string());
    undoDateId_ = context_.now();
    const auto taken = [&](std::uint32_t candidate) {
        const std::string text = FormatId(candidate);
        return (undo && candidate == id_) || platform::EqualNoCase(text, previousUndoId_);
    };
    while (taken(IdOfDateId(undoDateId_))) ++undoDateId_;
    undoId_ = IdOfDateId(undoDateId_);
    return kErrorSuccess;
}

int CConfigObject::Rename(std::string_view description) {
    if (indexPath_.empty()) return kStatusUnknownId;
    if (!IsDescriptionText(description)) return platform::kErrorInvalidParameter;
    platform::IniDocument settings;
    int rc = LoadIni(*context_.files, SettingsFile(), settings);
    if (rc != kErrorSuccess) return rc;
    if (settings.Find(kSectionSalvanto, "InitialCfgFile") == Decimal(dateId_))
        return kStatusInitialBackup;
    rc = WriteIniValue(*context_.files, indexPath_, kSectionHeader, "Note", description);
    if (rc != kErrorSuccess) return rc;
    description_ = std::string(description).substr(0, kMaxNoteChars);
    return kErrorSuccess;
}

int CConfigObject::Delete() {
    if (!folder_ || *folder_ == kUndoFolderNumber) return kStatusUnknownId;
    const auto folder = FolderPath(*folder_);
    int status = kErrorSuccess;
    std::vector<std::string> names;
    int rc = context_.files->ListFolder(folder, names);
    const bool folderExists = rc == kErrorSuccess;
    if (!folderExists && rc != platform::kErrorFileNotFound && rc != platform::kErrorPathNotFound)
        return Log("CConfigObject::Delete 1()", rc, folder.string());
    for (const auto& name : names) {
        rc = context_.files->Remove(folder / name);
        if (rc != kErrorSuccess) status = Log("CConfigObject::DeleteIniFile 1()", rc, name);
    }
    if (status == kErrorSuccess && folderExists) {
        rc = context_.files->RemoveFolder(folder);
        if (rc != kErrorSuccess) status = Log("CConfigObject::Delete 2()", rc, folder.string());
    }
    // The key goes last: a backup that could not be removed stays listed, so that it can be
    // deleted again.
    if (status == kErrorSuccess) {
        rc = DeleteIniKey(*context_.files, SettingsFile(), kSectionIdDirMaps, FolderName(*folder_));
        if (rc != kErrorSuccess) status = Log("CConfigObject::Delete 3()", rc);
    }
    return status;
}

// What a restore has put aside for one file target: the expanded backup beside the target,
// the target's state before, and the folders made for it.
struct CConfigObject::Staged {
    Entry entry;
    std::filesystem::path temporary;
    bool existed = false;          // a regular file (or a link to one) stood at the target
    std::string previous;          // its contents
    FileFacts previousFacts;       // the target itself, not followed
    std::filesystem::path linkTarget;  // when a symbolic link stood there
    std::vector<std::filesystem::path> madeFolders;  // outermost first
    bool renamed = false;  // put in place (or removed, for a removal)
    std::size_t undoJob = 0;  // the undo set's copy of `previous`, deflated meanwhile
};

int CConfigObject::CheckIndex(const platform::IniDocument& index, std::vector<Entry>& files,
                              std::vector<Hive>& hives,
                              std::vector<std::filesystem::path>& createdFolders) {
    // No Windows system file exists here: an index that names one is not ours.
    if (!index.ReadSection(kSectionNtSystemFiles).empty() ||
        !index.ReadSection(kSection9xSystemFiles).empty())
        return Log("CConfigObject::Restore 2()", kStatusDamaged, "system files");
    int n = 0;
    for (;; ++n) {
        const std::string key = EntryKey(id_, n);
        const auto wire = index.Find(kSectionCustomFiles, key);
        if (!wire) break;
        const auto local = platform::WireToLocal(*wire);
        if (wire->empty() || wire->size() > kMaxPathChars || !local ||
            wire->find_first_of("*?") != std::string::npos)
            return Log("CConfigObject::Restore 2()", kStatusDamaged, *wire);
        // Restoring the store's own files would roll the store back under the agent.
        if (InsideRecoveryFolder(*local))
            return Log("CConfigObject::Restore 2()", kStatusDamaged, *wire);
        files.push_back(Entry{*wire, *local, key});
    }
    for (;; ++n) {
        const std::string key = EntryKey(id_, n);
        const auto file = index.Find(kSectionRegistryFiles, key);
        if (!file) break;
        // The saved subtree must be "A$R" and a hive key of this index, in the recovery folder.
        const auto cut = file->rfind(kHivePrefix);
        const std::string hiveKey = cut == std::string::npos ? std::string() : file->substr(cut + kHivePrefix.size());
        if (hiveKey.size() < 4 || *file != HiveFileText(hiveKey))
            return Log("CConfigObject::Restore 3()", kStatusDamaged, *file);
        const auto path = index.Find(kSectionAsrMaps, hiveKey);
        const bool machine = platform::EqualNoCase(hiveKey.substr(0, 2), "HM");
        const bool users = platform::EqualNoCase(hiveKey.substr(0, 2), "HU");
        const std::string_view root = machine ? kMachineRoot : kUsersRoot;
        if (!path || (!machine && !users) || path->size() <= root.size() + 1 ||
            !platform::EqualNoCase(std::string_view(*path).substr(0, root.size()), root) ||
            (*path)[root.size()] != '\\')
            return Log("CConfigObject::Restore 3()", kStatusDamaged, path.value_or(hiveKey));
        const std::string name = path->substr(root.size() + 1);
        const auto names = platform::SplitKeyPath(name);
        if (!names || names->size() != 1)
            return Log("CConfigObject::Restore 3()", kStatusDamaged, *path);
        Hive hive{hiveKey, *path, machine ? RegistryHive::Machine : RegistryHive::Users,
                  machine ? name : std::string(), key};
        // "Hardware" is never put back.
        if (platform::EqualNoCase(name, "Hardware")) continue;
        if (users && !platform::EqualNoCase(name, context_.registry->AccountName()))
            return Log("CConfigObject::ReplaceReg()", platform::kErrorFileNotFound, *path);
        if (!context_.registry->CanWrite(hive.root))
            return Log("CConfigObject::ReplaceReg()", platform::kErrorAccessDenied, *path);
        if (context_.registry->Store(hive.root).KeyExists(hive.subkey) != kErrorSuccess)
            return Log("CConfigObject::ReplaceReg()", platform::kErrorFileNotFound, *path);
        hives.push_back(std::move(hive));
    }
    if (extension_ != kUndoExtension) return kErrorSuccess;
    // What the restore behind this undo set created, checked like the files it holds.
    const auto created = [&](std::string_view section, int i) -> std::optional<std::string> {
        auto value = index.Find(section, std::string(kFileKeyPrefix) + std::to_string(i));
        if (value && value->empty()) return std::nullopt;
        return value;
    };
    const auto local = [&](const std::string& wire) -> std::optional<std::filesystem::path> {
        // A file or folder below a drive: never a drive itself.
        const auto path = platform::WireToLocal(wire);
        if (wire.size() > kMaxPathChars || wire.size() <= 3 || wire.back() == '\\' || !path ||
            wire.find_first_of("*?") != std::string::npos)
            return std::nullopt;
        const std::filesystem::path result(*path);
        if (InsideRecoveryFolder(result)) return std::nullopt;
        return result;
    };
    for (int i = 0;; ++i) {
        const auto wire = created(kSectionCreatedFiles, i);
        if (!wire) break;
        const auto path = local(*wire);
        if (!path) return Log("CConfigObject::Restore 2()", kStatusDamaged, *wire);
        files.push_back(Entry{*wire, *path, {}, true});
    }
    for (int i = 0;; ++i) {
        const auto wire = created(kSectionCreatedFolders, i);
        if (!wire) break;
        const auto path = local(*wire);
        if (!path) return Log("CConfigObject::Restore 2()", kStatusDamaged, *wire);
        createdFolders.push_back(*path);
    }
    return kErrorSuccess;
}

int CConfigObject::Restore() {
    if (!folder_ || indexPath_.empty()) return kStatusUnknownId;
    StoreFiles& files = *context_.files;
    platform::IniDocument index;
    FileFacts indexFacts;
    if (files.Inspect(indexPath_, false, indexFacts) != kErrorSuccess || !indexFacts.regular)
        return Log("CConfigObject::Restore 1()", kStatusFileNotFound);
    int rc = LoadIni(files, indexPath_, index);
    if (rc != kErrorSuccess) return Log("CConfigObject::Restore 1()", kStatusFileNotFound);

    // 1. Check everything and expand it beside its target. Nothing changes yet.
    std::vector<Entry> entries;
    std::vector<Hive> hives;
    std::vector<std::filesystem::path> createdFolders;
    rc = CheckIndex(index, entries, hives, createdFolders);
    if (rc != kErrorSuccess) return rc;
    const auto source = FolderPath(*folder_);

    std::vector<Staged> staged;
    staged.reserve(entries.size());  // in place: the deflater reads their previous contents
    std::vector<std::filesystem::path> stagedHives;
    // The undo set's copies of the targets are deflated while the rest is staged.
    BackgroundDeflater deflater;
    const auto discard = [&] {
        for (auto it = staged.rbegin(); it != staged.rend(); ++it) {
            if (!it->temporary.empty() && !it->renamed) files.Remove(it->temporary);
            for (auto f = it->madeFolders.rbegin(); f != it->madeFolders.rend(); ++f)
                files.RemoveFolder(*f);
        }
        for (const auto& hive : stagedHives) files.Remove(hive);
    };
    for (const auto& entry : entries) {
        if (entry.remove) {
            // A file that the undone restore created: whatever file stands there now goes, and
            // its contents go into the new undo set. Anything else there is left alone.
            Staged item;
            item.entry = entry;
            rc = files.Inspect(entry.local, false, item.previousFacts);
            FileFacts followed;
            if (rc == kErrorSuccess) rc = files.Inspect(entry.local, true, followed);
            if (rc == kErrorSuccess && item.previousFacts.symlink) {
                std::error_code ec;
                item.linkTarget = std::filesystem::read_symlink(entry.local, ec);
            }
            if (rc == kErrorSuccess && followed.regular) {
                rc = files.ReadRegularFile(entry.local, kMaxFileBytes, item.previous);
                item.existed = rc == kErrorSuccess;
            }
            if (rc != kErrorSuccess) {
                discard();
                return Log("CConfigObject::Restore 4()", rc, entry.wirePath);
            }
            if (item.previousFacts.regular || item.previousFacts.symlink) {
                staged.push_back(std::move(item));
                if (staged.back().existed) staged.back().undoJob = deflater.Add(staged.back().previous);
            }
            continue;
        }
        std::string data;
        rc = ExpandStored(source / entry.key, data);
        if (rc != kErrorSuccess) {
            discard();
            return Log("CConfigObject::Restore 4()", rc, entry.wirePath);
        }
        Staged s;
        s.entry = entry;
        staged.push_back(s);
        Staged& item = staged.back();
        // The folders a target lacks are made (private); a parent that is no folder fails.
        std::vector<std::filesystem::path> missing;
        for (auto parent = entry.local.parent_path(); !parent.empty() && parent != parent.root_path();
             parent = parent.parent_path()) {
            FileFacts facts;
            rc = files.Inspect(parent, true, facts);
            if (rc != kErrorSuccess) break;
            if (facts.exists) break;
            missing.push_back(parent);
        }
        for (auto it = missing.rbegin(); rc == kErrorSuccess && it != missing.rend(); ++it) {
            rc = files.MakeFolder(*it, kStoreFolderMode);
            if (rc == kErrorSuccess) item.madeFolders.push_back(*it);
        }
        if (rc == kErrorSuccess) rc = files.Inspect(entry.local, false, item.previousFacts);
        if (rc == kErrorSuccess && item.previousFacts.directory) rc = platform::kErrorAccessDenied;
        if (rc == kErrorSuccess && item.previousFacts.symlink) {
            std::error_code ec;
            item.linkTarget = std::filesystem::read_symlink(entry.local, ec);
        }
        if (rc == kErrorSuccess) {
            FileFacts followed;
            files.Inspect(entry.local, true, followed);
            if (followed.regular) {
                rc = files.ReadRegularFile(entry.local, kMaxFileBytes, item.previous);
                item.existed = rc == kErrorSuccess;
                if (item.existed) item.undoJob = deflater.Add(item.previous);
            }
        }
        // A replaced file keeps its mode (and owner); a new one, or one where a link stood,
        // is private.
        FileFacts target;
        target.mode = 0600;
        target.uid = ::geteuid();
        target.gid = ::getegid();
        if (item.previousFacts.regular) target = item.previousFacts;
        if (rc == kErrorSuccess) {
            StoreFiles::Deferred batch(files);  // flushed before the undo set is registered
            rc = files.WriteTemporary(entry.local, data, target.mode, item.temporary);
        }
        if (rc == kErrorSuccess) rc = files.SetModeAndOwner(item.temporary, target);
        if (rc != kErrorSuccess) {
            discard();
            return Log("CConfigObject::Restore 4()", rc, entry.wirePath);
        }
    }
    for (const auto& hive : hives) {
        std::string data;
        rc = ExpandStored(source / hive.entryKey, data);
        platform::RegistryTree tree;
        if (rc == kErrorSuccess &&
            tree.Parse(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()),
                                                     data.size())) != kErrorSuccess)
            rc = kStatusDamaged;
        const auto file = HiveFile("S" + hive.hiveKey);
        if (rc == kErrorSuccess) rc = files.WriteWhole(file, data, kStoreFileMode);
        if (rc != kErrorSuccess) {
            discard();
            return Log("CConfigObject::Restore 5()", rc, hive.registryPath);
        }
        stagedHives.push_back(file);
    }

    // The expanded files go on their way to the disk while the undo set is written.
    files.StartFlush();

    // 2. Save the current state as the new undo set and register it.
    const auto undoFolder = FolderPath(kUndoFolderNumber);
    const std::string undoText = FormatId(undoId_);
    const auto undoIndex = undoFolder / (undoText + std::string(kUndoExtension));
    std::vector<std::filesystem::path> undoFiles;
    const auto dropUndo = [&] {
        for (const auto& f : undoFiles) files.Remove(f);
        files.Remove(undoIndex);
    };
    rc = files.MakeFolder(undoFolder, kStoreFolderMode);
    if (rc != kErrorSuccess && rc != platform::kErrorAlreadyExists) {
        discard();
        return Log("CConfigObject::Restore 6()", kStatusNoFolder);
    }
    platform::IniDocument undo;
    undo.Set(kSectionHeader, "Note", kUndoBackupText);
    undo.Set(kSectionHeader, "DateID", Decimal(undoDateId_));
    int n = 0;
    rc = kErrorSuccess;
    for (const auto& item : staged) {
        if (!item.existed) continue;
        const std::string key = EntryKey(undoId_, n);
        std::string stream;
        rc = deflater.Take(item.undoJob, stream);
        if (rc == kErrorSuccess) {
            StoreFiles::Deferred batch(files);
            rc = files.WriteWhole(undoFolder / key, stream, kStoreFileMode);
        }
        if (rc != kErrorSuccess) break;
        undoFiles.push_back(undoFolder / key);
        undo.Set(kSectionCustomFiles, key, item.entry.wirePath);
        ++n;
    }
    // What this restore creates, so that undoing it removes it again; folders innermost first.
    std::vector<std::filesystem::path> madeFolders;
    int createdCount = 0;
    for (const auto& item : staged) {
        if (!item.entry.remove && !item.previousFacts.exists)
            undo.Set(kSectionCreatedFiles, std::string(kFileKeyPrefix) + std::to_string(createdCount++),
                     item.entry.wirePath);
        madeFolders.insert(madeFolders.end(), item.madeFolders.begin(), item.madeFolders.end());
    }
    std::sort(madeFolders.begin(), madeFolders.end(), [](const auto& a, const auto& b) {
        return a.native().size() > b.native().size();
    });
    for (std::size_t i = 0; i < madeFolders.size(); ++i)
        undo.Set(kSectionCreatedFolders, std::string(kFileKeyPrefix) + std::to_string(i),
                 WindowsForm(madeFolders[i]));
    std::vector<std::pair<Hive, std::filesystem::path>> replaced;  // hive, its old-contents file
    for (std::size_t m = 0; rc == kErrorSuccess && m < hives.size(); ++m) {
        const Hive& hive = hives[m];
        const std::string undoHiveKey = hive.hiveKey.substr(0, 2) + "9" + std::to_string(m);
        const auto saved = HiveFile(undoHiveKey);
        rc = context_.registry->Store(hive.root).ExportKey(hive.subkey, saved);
        if (rc != kErrorSuccess) {
            Log("CConfigObject::ReplaceRestoreReg 1()", rc, hive.registryPath);
            break;
        }
        const std::string key = EntryKey(undoId_, n);
        rc = StoreFile(saved, undoFolder / key);
        files.Remove(saved);
        if (rc != kErrorSuccess) break;
        undoFiles.push_back(undoFolder / key);
        undo.Set(kSectionRegistryFiles, key, HiveFileText(undoHiveKey));
        undo.Set(kSectionAsrMaps, undoHiveKey, hive.registryPath);
        const auto data = context_.registry->Store(hive.root).DataFile();
        undo.Set(kSectionRegisterDataFiles, key, WindowsForm(data));
        ++n;
    }
    // The expanded targets and the undo set's copies reach the disk before the undo set is
    // registered and before anything is put in place.
    if (rc == kErrorSuccess) rc = files.FlushDeferred();
    if (rc == kErrorSuccess) rc = SaveIni(files, undoIndex, undo);
    platform::IniDocument settings;
    if (rc == kErrorSuccess) rc = LoadIni(files, SettingsFile(), settings);
    const auto oldMap = settings.Find(kSectionIdDirMaps, FolderName(kUndoFolderNumber));
    const auto oldUndo = settings.Find(kSectionSalvanto, "UndoCfgFile");
    if (rc == kErrorSuccess) {
        settings.Set(kSectionIdDirMaps, FolderName(kUndoFolderNumber), undoText);
        settings.Set(kSectionSalvanto, "UndoCfgFile", undoText);
        rc = SaveIni(files, SettingsFile(), settings);
    }
    if (rc != kErrorSuccess) {
        dropUndo();
        discard();
        return Log("CConfigObject::Restore 6()", rc);
    }

    // 3. Put the files in place and replace the subtrees.
    bool registryReplaced = false;
    std::size_t hivesDone = 0;
    for (auto& item : staged) {
        {
            StoreFiles::Deferred batch(files);  // the folders are flushed once, below
            rc = item.entry.remove ? files.Remove(item.entry.local)
                                   : files.Rename(item.temporary, item.entry.local);
        }
        if (rc != kErrorSuccess) {
            Log("CConfigObject::Restore 7()", rc, item.entry.wirePath);
            break;
        }
        item.renamed = true;
    }
    if (rc == kErrorSuccess) {
        rc = files.FlushDeferred();
        if (rc != kErrorSuccess) Log("CConfigObject::Restore 7() flush", rc);
    }
    for (std::size_t m = 0; rc == kErrorSuccess && m < hives.size(); ++m) {
        const auto old = HiveFile("H__" + std::to_string(m));
        rc = context_.registry->Store(hives[m].root).ReplaceKey(hives[m].subkey, stagedHives[m], old);
        if (rc != kErrorSuccess) {
            Log("CConfigObject::ReplaceReg()", rc, hives[m].registryPath);
            break;
        }
        replaced.emplace_back(hives[m], old);
        registryReplaced = true;
        ++hivesDone;
    }

    // 4. A failure puts back what changed; the undo set that was current stays current.
    if (rc != kErrorSuccess) {
        for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
            const auto scratch = HiveFile("H__back");
            context_.registry->Store(it->first.root).ReplaceKey(it->first.subkey, it->second, scratch);
            files.Remove(scratch);
        }
        for (auto& item : staged) {
            if (!item.renamed) continue;
            if (item.previousFacts.symlink && !item.linkTarget.empty()) {
                // The link that stood there comes back as it was.
                auto temporary = item.entry.local;
                temporary += ".link-back";
                std::error_code ec;
                std::filesystem::create_symlink(item.linkTarget, temporary, ec);
                if (ec || files.Rename(temporary, item.entry.local) != kErrorSuccess)
                    files.Remove(temporary);
            } else if (item.existed) {
                std::filesystem::path temporary;
                if (files.WriteTemporary(item.entry.local, item.previous, item.previousFacts.mode,
                                         temporary) == kErrorSuccess) {
                    files.SetModeAndOwner(temporary, item.previousFacts);
                    if (files.Rename(temporary, item.entry.local) != kErrorSuccess)
                        files.Remove(temporary);
                }
            } else {
                files.Remove(item.entry.local);
            }
            item.renamed = false;
            item.temporary.clear();
        }
        platform::IniDocument current;
        if (LoadIni(files, SettingsFile(), current) == kErrorSuccess) {
            if (oldMap) current.Set(kSectionIdDirMaps, FolderName(kUndoFolderNumber), *oldMap);
            else current.DeleteKey(kSectionIdDirMaps, FolderName(kUndoFolderNumber));
            if (oldUndo) current.Set(kSectionSalvanto, "UndoCfgFile", *oldUndo);
            else current.DeleteKey(kSectionSalvanto, "UndoCfgFile");
            SaveIni(files, SettingsFile(), current);
        }
        dropUndo();
        discard();
        RemoveHiveFiles();
        return rc;
    }
    (void)hivesDone;

    // 5. The folders that the undone restore made go, when nothing else has come into them.
    for (const auto& folder : createdFolders) files.RemoveFolder(folder);

    // 6. Only the new undo set and the one that was current before it remain.
    std::vector<std::string> names;
    if (files.ListFolder(undoFolder, names) == kErrorSuccess) {
        for (const auto& name : names) {
            const auto dot = name.find('.');
            const std::string title = name.substr(0, dot);
            if (platform::EqualNoCase(title, undoText) ||
                (!previousUndoId_.empty() && platform::EqualNoCase(title, previousUndoId_)))
                continue;
            files.Remove(undoFolder / name);
        }
    }
    RemoveHiveFiles();
    return registryReplaced ? kStatusRestartNeeded : kErrorSuccess;
}

}  // namespace recovery
