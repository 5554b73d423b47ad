// The registry store in place of the Windows registry: one file per root key, read whole for
// every look-up and rewritten whole (atomically, under a lock across processes) for every
// change.
//
// HKEY_CURRENT_USER lives in $XDG_CONFIG_HOME/tandelo/ (~/.config/tandelo/ by default),
// HKEY_LOCAL_MACHINE in /var/lib/tandelo/. TANDELO_REGISTRY_ROOT moves both below one folder
// (<root>/user and <root>/machine), for tests.
//
// Key paths are backslash paths ("Software\Halvern\Tandelo32"); key and value names compare
// without regard to case; the default value has the empty name. Every member returns 0 or a
// Win32 code: 2 for a missing key or value, 87 for an invalid name, 11 for a damaged store
// file, 258 when the lock could not be had in time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry_tree.h"

namespace platform {

enum class RootKey { CurrentUser, LocalMachine };

inline constexpr const char* kRegistryRootVariable = "TANDELO_REGISTRY_ROOT";

// The folder that holds the root's store, from the environment at the time of the call.
std::filesystem::path RegistryDirectory(RootKey root);

class RegistryStore {
  public:
    explicit RegistryStore(RootKey root);
    // A store in the given folder (private to its owner).
    explicit RegistryStore(std::filesystem::path directory, bool shared = false);

    // 0 when the key exists, else 2 (or the error of reading the store).
    int KeyExists(std::string_view keyPath) const;
    // The key opened for writing: 0 when it exists and this process may change the store (its
    // folder, and its file when there is one, can be written); 2 for a missing key; 5 when the
    // store cannot be written.
    int OpenForWriting(std::string_view keyPath) const;
    int CreateKey(std::string_view keyPath);
    // Removes the key and everything below it. The root key itself cannot be removed (5).
    int DeleteKey(std::string_view keyPath);

    int GetValue(std::string_view keyPath, std::string_view valueName, RegValue& out) const;
    // The setters create the key (and the keys above it) when missing.
    int SetValue(std::string_view keyPath, std::string_view valueName, const RegValue& value);
    // Stored with its terminating NUL, as the Win32 callers store their strings.
    int SetString(std::string_view keyPath, std::string_view valueName, std::string_view text);
    int SetNumber(std::string_view keyPath, std::string_view valueName, std::uint32_t number);
    int SetBinary(std::string_view keyPath, std::string_view valueName,
                  std::span<const std::uint8_t> bytes);
    // Several values of one key in one change: all of them are stored, or none (87 when a
    // name or value is invalid).
    int SetValues(std::string_view keyPath,
                  std::span<const std::pair<std::string, RegValue>> values);
    int DeleteValue(std::string_view keyPath, std::string_view valueName);

    int ListSubkeys(std::string_view keyPath, std::vector<std::string>& names) const;
    int ListValues(std::string_view keyPath, std::vector<std::string>& names) const;

    // Whether this process may change the store: its folder (or the nearest folder above it
    // that exists) can be written, and so can its file when there is one.
    bool CanWrite() const;

    // The subtree of an existing key ("" is the whole root) written to `file` in the store's
    // own file form, atomically and with mode 0600. 2 for a missing key.
    int ExportKey(std::string_view keyPath, const std::filesystem::path& file) const;
    // Replaces the key's subtree with the content of `file` (written by ExportKey) in one
    // atomic rewrite under the store's lock, after writing the subtree's current content to
    // `oldContentsFile` (as ExportKey does). A damaged file, or one larger than the store's
    // size cap, is refused with 11 and nothing changes; 2 for a missing key.
    int ReplaceKey(std::string_view keyPath, const std::filesystem::path& file,
                   const std::filesystem::path& oldContentsFile);

    const std::filesystem::path& Directory() const { return directory_; }
    std::filesystem::path DataFile() const;
    // The file whose lock (platform::FileLock) every change holds; a reader that holds it sees
    // no change between its look-ups.
    std::filesystem::path LockFile() const;

  private:
    int Load(RegistryTree& tree) const;
    // The names that `list` gives for an existing key.
    int ListNames(std::string_view keyPath, std::vector<std::string>& names,
                  std::vector<std::string> (RegistryTree::*list)(std::string_view) const) const;
    // Runs `change` on the current content under the store's lock and saves the result when
    // it reports a change.
    template <typename Change>
    int Modify(Change&& change);

    std::filesystem::path directory_;
    bool shared_;  // readable by every user (the machine root)
};

}  // namespace platform
