// The client's registry key (Software\Halvern\Tandelo32) as the console uses it: the values
// of the key itself (InitialServer, Version, Image, InitialType) and the per-role preference
// subkeys, each preference a 32-bit number.
//
// The key lives under HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE (platform::RegistryStore). For
// reading, the current user's key is taken when it exists, else the machine's. For writing,
// the current user's key when it exists, else the machine's when that one can be written,
// else the console creates the current user's key: nothing on Linux installs a per-user key,
// and without it no preference would ever be kept.
//
// Registry failures are silent: a value that cannot be read leaves the caller's value, and a
// key that cannot be opened or created skips the writes below it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace console {

// The role's preference subkey below the client key: modes 0 and 1 the conference user and
// host, 2 and 4 the support user, 3 the support host, 7 the offline player. Every other mode
// (the connection test, the hidden recording client) uses the client key itself: "".
std::string_view RoleSubkey(int mode);

// The client key opened in one hive.
class ClientKey {
  public:
    // The current user's key when it exists, else the machine's; none when neither exists.
    static std::optional<ClientKey> OpenForReading();
    // See the file comment. None when the current user's key cannot be created either.
    static std::optional<ClientKey> OpenForWriting();

    platform::RootKey Root() const { return root_; }

    bool SubkeyExists(std::string_view subkey) const;
    // The number value of the subkey ("" for the key itself); none when the value is missing
    // or is not a number.
    std::optional<std::uint32_t> Number(std::string_view subkey, std::string_view name) const;
    // 0 or the registry's error.
    int CreateSubkey(std::string_view subkey);
    int SetNumber(std::string_view subkey, std::string_view name, std::uint32_t value);
    // Several values in one change of the store.
    int SetValues(std::string_view subkey,
                  std::span<const std::pair<std::string, platform::RegValue>> values);

  private:
    explicit ClientKey(platform::RootKey root) : root_(root), store_(root) {}
    std::string PathOf(std::string_view subkey) const;

    platform::RootKey root_;
    platform::RegistryStore store_;
};

// The values of the client key itself that every settings load reads.
struct ClientRootValues {
    std::string initialServer;  // up to 255 bytes
    std::string version;        // up to 32 bytes: the build the About dialog shows
    std::string image;          // up to 255 bytes: the client folder
};

// The machine's key first, each value only where present; when that leaves InitialServer
// empty, the current user's key, each value where present replacing the first.
ClientRootValues ReadClientRootValues();

// The client folder of a load: the Image value as the root values give it. When they give
// none, the image folder that netsession keeps the session's files in (Image of the current
// user's key, else of the machine's, else its default folder in the user's cache), so that
// the settings file, the banner and the recovery agent name one folder; empty when there is
// none.
std::string ClientFolder(const ClientRootValues& root);

// InitialType: the OEM variant of the last session; 99 means unset.
inline constexpr std::uint32_t kInitialTypeUnset = 99;

// Synchronises InitialType with the run's OEM variant and answers the variant the run uses:
// a missing or unset value is written with the variant; a stored value becomes the variant
// only in the offline player.
int SyncInitialType(int oemVariant, bool offlinePlayer);

// One role's preferences, read: the client key opened for reading and its role subkey. When
// either is missing every Read leaves the value alone.
class PreferenceReader {
  public:
    explicit PreferenceReader(int mode);

    bool Exists() const { return exists_; }
    // Replaces value with the stored number; false (value unchanged) when there is none.
    bool Read(std::string_view name, std::uint32_t& value) const;
    bool Read(std::string_view name, bool& flag) const;

  private:
    std::optional<ClientKey> key_;
    std::string subkey_;
    bool exists_ = false;
};

// One role's preferences, written: the client key opened for writing, with the role subkey
// created below it. The values are gathered and stored together by Commit, in one change of
// the store. When the key cannot be opened or created, nothing is stored.
class PreferenceWriter {
  public:
    explicit PreferenceWriter(int mode);

    bool Open() const { return open_; }
    void Write(std::string_view name, std::uint32_t value);
    void Write(std::string_view name, bool flag) { Write(name, flag ? 1u : 0u); }
    // 0, or the registry's error; 2 when the key was not open.
    int Commit();

  private:
    std::optional<ClientKey> key_;
    std::string subkey_;
    bool open_ = false;
    std::vector<std::pair<std::string, platform::RegValue>> values_;
};

}  // namespace console
