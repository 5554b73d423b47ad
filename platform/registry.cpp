#include "platform/registry.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/file_lock.h"
#include "platform/read_file.h"

namespace platform {
namespace {

constexpr const char* kDataFileName = "registry.dat";
constexpr const char* kLockFileName = "registry.lock";
constexpr std::size_t kMaxStoreSize = 64u << 20;
constexpr std::uint32_t kLockTimeoutMs = 10000;

std::filesystem::path HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    struct passwd entry {};
    struct passwd* result = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr)
        return result->pw_dir;
    return "/";
}

// Creates the folder (and those above it) when missing.
int EnsureDirectory(const std::filesystem::path& directory, mode_t mode) {
    std::error_code ec;
    if (directory.has_parent_path())
        std::filesystem::create_directories(directory.parent_path(), ec);
    if (::mkdir(directory.c_str(), mode) != 0 && errno != EEXIST) return FromErrno(errno);
    return kErrorSuccess;
}

// Writes a tree to a private file: 0600 whatever the umask and whatever file it replaces.
int WriteTreeFile(const RegistryTree& tree, const std::filesystem::path& file) {
    AtomicFileWriter writer;
    int rc = writer.Open(file, 0600);
    if (rc != kErrorSuccess) return rc;
    if (::chmod(writer.TemporaryPath().c_str(), 0600) != 0) return FromErrno(errno);
    rc = writer.Write(tree.Serialize());
    if (rc != kErrorSuccess) return rc;
    return writer.Commit();
}

}  // namespace

std::filesystem::path RegistryDirectory(RootKey root) {
    if (const char* base = std::getenv(kRegistryRootVariable); base != nullptr && base[0] != '\0')
        return std::filesystem::path(base) / (root == RootKey::CurrentUser ? "user" : "machine");
    if (root == RootKey::LocalMachine) return "/var/lib/tandelo";
    // The XDG rule: a relative XDG_CONFIG_HOME is ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        return std::filesystem::path(config) / "tandelo";
    return HomeDirectory() / ".config" / "tandelo";
}

RegistryStore::RegistryStore(RootKey root)
    : directory_(RegistryDirectory(root)), shared_(root == RootKey::LocalMachine) {}

RegistryStore::RegistryStore(std::filesystem::path directory, bool shared)
    : directory_(std::move(directory)), shared_(shared) {}

std::filesystem::path RegistryStore::DataFile() const {
    return directory_ / kDataFileName;
}

std::filesystem::path RegistryStore::LockFile() const {
    return directory_ / kLockFileName;
}

int RegistryStore::Load(RegistryTree& tree) const {
    std::string bytes;
    const int rc = ReadWholeFile(DataFile(), kMaxStoreSize, bytes);
    if (rc == kErrorFileNotFound || rc == kErrorPathNotFound) {
        tree = RegistryTree();
        return kErrorSuccess;
    }
    if (rc != kErrorSuccess) return rc;
    return tree.Parse(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

template <typename Change>
int RegistryStore::Modify(Change&& change) {
    int rc = EnsureDirectory(directory_, shared_ ? 0755 : 0700);
    if (rc != kErrorSuccess) return rc;
    FileLock lock;
    rc = lock.Lock(LockFile(), kLockTimeoutMs);
    if (rc != kErrorSuccess) return rc;
    RegistryTree tree;
    // A damaged store is refused, not replaced: what it still holds stays for repair.
    rc = Load(tree);
    if (rc != kErrorSuccess) return rc;
    bool changed = false;
    rc = change(tree, changed);
    if (rc != kErrorSuccess || !changed) return rc;
    return WriteFileAtomic(DataFile(), tree.Serialize(), shared_ ? 0644 : 0600);
}

int RegistryStore::KeyExists(std::string_view keyPath) const {
    if (!SplitKeyPath(keyPath)) return kErrorInvalidParameter;
    RegistryTree tree;
    const int rc = Load(tree);
    if (rc != kErrorSuccess) return rc;
    return tree.KeyExists(keyPath) ? kErrorSuccess : kErrorFileNotFound;
}

int RegistryStore::OpenForWriting(std::string_view keyPath) const {
    if (const int rc = KeyExists(keyPath); rc != kErrorSuccess) return rc;
    // A change writes a temporary file and the lock file in the folder and renames over the
    // store's file.
    if (::access(directory_.c_str(), W_OK | X_OK) != 0) return kErrorAccessDenied;
    const std::filesystem::path file = DataFile();
    if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), W_OK) != 0)
        return kErrorAccessDenied;
    return kErrorSuccess;
}

bool RegistryStore::CanWrite() const {
    std::filesystem::path folder = directory_;
    struct stat st {};
    while (::stat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT || !folder.has_parent_path() || folder.parent_path() == folder)
            return false;
        folder = folder.parent_path();
    }
    if (!S_ISDIR(st.st_mode) || ::access(folder.c_str(), W_OK | X_OK) != 0) return false;
    if (folder != directory_) return true;
    const std::filesystem::path file = DataFile();
    return ::access(file.c_str(), F_OK) != 0 || ::access(file.c_str(), W_OK) == 0;
}

int RegistryStore::ExportKey(std::string_view keyPath, const std::filesystem::path& file) const {
    if (!SplitKeyPath(keyPath)) return kErrorInvalidParameter;
    RegistryTree tree;
    const int rc = Load(tree);
    if (rc != kErrorSuccess) return rc;
    if (!tree.KeyExists(keyPath)) return kErrorFileNotFound;
    return WriteTreeFile(tree.Subtree(keyPath), file);
}

int RegistryStore::ReplaceKey(std::string_view keyPath, const std::filesystem::path& file,
                              const std::filesystem::path& oldContentsFile) {
    if (!SplitKeyPath(keyPath)) return kErrorInvalidParameter;
    std::string bytes;
    int rc = ReadWholeFile(file, kMaxStoreSize, bytes);
    // A file beyond the store's cap is refused as damaged (11).
    if (rc != kErrorSuccess) return rc;
    RegistryTree subtree;
    rc = subtree.Parse(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (rc != kErrorSuccess) return rc;
    return Modify([&](RegistryTree& tree, bool& changed) -> int {
        if (!tree.KeyExists(keyPath)) return kErrorFileNotFound;
        if (const int saved = WriteTreeFile(tree.Subtree(keyPath), oldContentsFile);
            saved != kErrorSuccess)
            return saved;
        tree.ReplaceSubtree(keyPath, subtree);
        changed = true;
        return kErrorSuccess;
    });
}

int RegistryStore::CreateKey(std::string_view keyPath) {
    if (!SplitKeyPath(keyPath)) return kErrorInvalidParameter;
    return Modify([&](RegistryTree& tree, bool& changed) {
        if (!tree.KeyExists(keyPath)) {
            tree.CreateKey(keyPath);
            changed = true;
        }
        return kErrorSuccess;
    });
}

int RegistryStore::DeleteKey(std::string_view keyPath) {
    const auto names = SplitKeyPath(keyPath);
    if (!names) return kErrorInvalidParameter;
    if (names->empty()) return kErrorAccessDenied;
    return Modify([&](RegistryTree& tree, bool& changed) {
        changed = tree.DeleteKey(keyPath);
        return changed ? kErrorSuccess : kErrorFileNotFound;
    });
}

int RegistryStore::GetValue(std::string_view keyPath, std::string_view valueName,
                            RegValue& out) const {
    if (!SplitKeyPath(keyPath) || !IsValidValueName(valueName)) return kErrorInvalidParameter;
    RegistryTree tree;
    const int rc = Load(tree);
    if (rc != kErrorSuccess) return rc;
    const RegValue* value = tree.FindValue(keyPath, valueName);
    if (value == nullptr) return kErrorFileNotFound;
    out = *value;
    return kErrorSuccess;
}

int RegistryStore::SetValue(std::string_view keyPath, std::string_view valueName,
                            const RegValue& value) {
    const std::pair<std::string, RegValue> one{std::string(valueName), value};
    return SetValues(keyPath, std::span(&one, 1));
}

int RegistryStore::SetValues(std::string_view keyPath,
                             std::span<const std::pair<std::string, RegValue>> values) {
    if (!SplitKeyPath(keyPath)) return kErrorInvalidParameter;
    for (const auto& [name, value] : values) {
        if (!IsValidValueName(name)) return kErrorInvalidParameter;
        if (value.type == RegType::Number && value.data.size() != 4) return kErrorInvalidParameter;
    }
    return Modify([&](RegistryTree& tree, bool& changed) {
        if (!tree.KeyExists(keyPath)) {
            tree.CreateKey(keyPath);
            changed = true;
        }
        for (const auto& [name, value] : values) {
            const RegValue* existing = tree.FindValue(keyPath, name);
            if (existing == nullptr || !(*existing == value)) {
                tree.SetValue(keyPath, name, value);
                changed = true;
            }
        }
        return kErrorSuccess;
    });
}

int RegistryStore::SetString(std::string_view keyPath, std::string_view valueName,
                             std::string_view text) {
    return SetValue(keyPath, valueName, RegValue::FromString(text));
}

int RegistryStore::SetNumber(std::string_view keyPath, std::string_view valueName,
                             std::uint32_t number) {
    return SetValue(keyPath, valueName, RegValue::FromNumber(number));
}

int RegistryStore::SetBinary(std::string_view keyPath, std::string_view valueName,
                             std::span<const std::uint8_t> bytes) {
    return SetValue(keyPath, valueName, RegValue::FromBinary(bytes));
}

int RegistryStore::DeleteValue(std::string_view keyPath, std::string_view valueName) {
    if (!SplitKeyPath(keyPath) || !IsValidValueName(valueName)) return kErrorInvalidParameter;
    return Modify([&](RegistryTree& tree, bool& changed) {
        if (!tree.KeyExists(keyPath)) return kErrorFileNotFound;
        changed = tree.DeleteValue(keyPath, valueName);
        return changed ? kErrorSuccess : kErrorFileNotFound;
    });
}

int RegistryStore::ListNames(
    std::string_view keyPath, std::vector<std::string>& names,
    std::vector<std::string> (RegistryTree::*list)(std::string_view) const) const {
    names.clear();
    if (!SplitKeyPath(keyPath)) return kErrorInvalidParameter;
    RegistryTree tree;
    const int rc = Load(tree);
    if (rc != kErrorSuccess) return rc;
    if (!tree.KeyExists(keyPath)) return kErrorFileNotFound;
    names = (tree.*list)(keyPath);
    return kErrorSuccess;
}

int RegistryStore::ListSubkeys(std::string_view keyPath, std::vector<std::string>& names) const {
    return ListNames(keyPath, names, &RegistryTree::SubkeyNames);
}

int RegistryStore::ListValues(std::string_view keyPath, std::vector<std::string>& names) const {
    return ListNames(keyPath, names, &RegistryTree::ValueNames);
}

}  // namespace platform
