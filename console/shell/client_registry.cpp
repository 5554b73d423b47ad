#include "console/shell/client_registry.h"

#include "platform/errors.h"
#include "session/download/download.h"
#include "session/netsession.h"

namespace console {
namespace {

constexpr const char* kInitialServerValue = "InitialServer";
constexpr const char* kVersionValue = "Version";
constexpr const char* kInitialTypeValue = "InitialType";

// Longest string each root value may hold (with its NUL); a longer value is not taken.
constexpr std::size_t kInitialServerSize = 255;
constexpr std::size_t kVersionSize = 32;
constexpr std::size_t kImageSize = 255;

// Takes the string value into `out` when it is present and fits its buffer.
void TakeString(const platform::RegistryStore& store, const char* name, std::size_t size,
                std::string& out) {
    platform::RegValue value;
    if (store.GetValue(netsession::kClientKey, name, value) != platform::kErrorSuccess) return;
    if (value.type != platform::RegType::String || value.data.size() > size) return;
    out = value.Text();
}

// Takes the three root values of one hive's key, each where present. False when the key
// cannot be opened there.
bool TakeRootValues(platform::RootKey root, ClientRootValues& values) {
    const platform::RegistryStore store(root);
    if (store.KeyExists(netsession::kClientKey) != platform::kErrorSuccess) return false;
    TakeString(store, kInitialServerValue, kInitialServerSize, values.initialServer);
    TakeString(store, kVersionValue, kVersionSize, values.version);
    TakeString(store, netsession::kImageFolderValue, kImageSize, values.image);
    return true;
}

}  // namespace

std::string_view RoleSubkey(int mode) {
    switch (mode) {
        case SESSION_CONFERENCE_ATTENDEE:
            return "UsrSettings\\WebConferencing\\User";
        case SESSION_CONFERENCE_HOST:
            return "UsrSettings\\WebConferencing\\Host";
        case SESSION_SUPPORT_USER:
        case SESSION_SUPPORT_USER_THIRD:
            return "UsrSettings\\RemoteSupport\\User";
        case SESSION_SUPPORT_HOST:
            return "UsrSettings\\RemoteSupport\\Host";
        case SESSION_OFFLINE_PLAYER:
            return "UsrSettings\\Player";
        default:
            return "";
    }
}

std::optional<ClientKey> ClientKey::OpenForReading() {
    for (const auto root : {platform::RootKey::CurrentUser, platform::RootKey::LocalMachine}) {
        ClientKey key(root);
        if (key.store_.KeyExists(netsession::kClientKey) == platform::kErrorSuccess) return key;
    }
    return std::nullopt;
}

std::optional<ClientKey> ClientKey::OpenForWriting() {
    ClientKey user(platform::RootKey::CurrentUser);
    if (user.store_.KeyExists(netsession::kClientKey) == platform::kErrorSuccess) return user;
    ClientKey machine(platform::RootKey::LocalMachine);
    if (machine.store_.OpenForWriting(netsession::kClientKey) == platform::kErrorSuccess) {
        return machine;
    }
    if (user.store_.CreateKey(netsession::kClientKey) == platform::kErrorSuccess) return user;
    return std::nullopt;
}

std::string ClientKey::PathOf(std::string_view subkey) const {
    std::string path = netsession::kClientKey;
    if (!subkey.empty()) path.append("\\").append(subkey);
    return path;
}

bool ClientKey::SubkeyExists(std::string_view subkey) const {
    return store_.KeyExists(PathOf(subkey)) == platform::kErrorSuccess;
}

std::optional<std::uint32_t> ClientKey::Number(std::string_view subkey,
                                               std::string_view name) const {
    platform::RegValue value;
    if (store_.GetValue(PathOf(subkey), name, value) != platform::kErrorSuccess) {
        return std::nullopt;
    }
    return value.Number();
}

int ClientKey::CreateSubkey(std::string_view subkey) {
    return store_.CreateKey(PathOf(subkey));
}

int ClientKey::SetNumber(std::string_view subkey, std::string_view name, std::uint32_t value) {
    return store_.SetNumber(PathOf(subkey), name, value);
}

int ClientKey::SetValues(std::string_view subkey,
                         std::span<const std::pair<std::string, platform::RegValue>> values) {
    return store_.SetValues(PathOf(subkey), values);
}

ClientRootValues ReadClientRootValues() {
    ClientRootValues values;
    TakeRootValues(platform::RootKey::LocalMachine, values);
    if (values.initialServer.empty()) TakeRootValues(platform::RootKey::CurrentUser, values);
    return values;
}

std::string ClientFolder(const ClientRootValues& root) {
    if (!root.image.empty()) return root.image;
    std::filesystem::path folder;
    if (netsession::ReadImageFolder(folder) != platform::kErrorSuccess) return {};
    return folder.string();
}

int SyncInitialType(int oemVariant, bool offlinePlayer) {
    std::optional<ClientKey> key = ClientKey::OpenForWriting();
    if (!key) return oemVariant;
    const std::optional<std::uint32_t> stored = key->Number("", kInitialTypeValue);
    if (!stored || *stored == kInitialTypeUnset) {
        key->SetNumber("", kInitialTypeValue, static_cast<std::uint32_t>(oemVariant));
        return oemVariant;
    }
    return offlinePlayer ? static_cast<int>(*stored) : oemVariant;
}

PreferenceReader::PreferenceReader(int mode)
    : key_(ClientKey::OpenForReading()), subkey_(RoleSubkey(mode)) {
    exists_ = key_ && key_->SubkeyExists(subkey_);
}

bool PreferenceReader::Read(std::string_view name, std::uint32_t& value) const {
    if (!exists_) return false;
    const std::optional<std::uint32_t> stored = key_->Number(subkey_, name);
    if (!stored) return false;
    value = *stored;
    return true;
}

bool PreferenceReader::Read(std::string_view name, bool& flag) const {
    std::uint32_t value = flag ? 1 : 0;
    if (!Read(name, value)) return false;
    flag = value != 0;
    return true;
}

PreferenceWriter::PreferenceWriter(int mode)
    : key_(ClientKey::OpenForWriting()), subkey_(RoleSubkey(mode)) {
    open_ = key_ && (subkey_.empty() || key_->CreateSubkey(subkey_) == platform::kErrorSuccess);
}

void PreferenceWriter::Write(std::string_view name, std::uint32_t value) {
    values_.emplace_back(std::string(name), platform::RegValue::FromNumber(value));
}

int PreferenceWriter::Commit() {
    if (!open_) return platform::kErrorFileNotFound;
    const int rc = key_->SetValues(subkey_, values_);
    values_.clear();
    return rc;
}

}  // namespace console
