#include "session/lifecycle/connection_search_settings.h"

#include <vector>

#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "session/proxy/proxy_secret.h"
#include "session/util/base64.h"

namespace netsession {
namespace {

constexpr const char* kTypeValue = "Type";
constexpr const char* kPortValue = "Port";
constexpr const char* kProxyValue = "Proxy";
constexpr const char* kProxyPortValue = "ProxyPort";
constexpr const char* kSspiValue = "Sspi";
constexpr const char* kDomainValue = "Domain";
constexpr const char* kBaseValue = "Base";

bool ProxyKind(TransportKind kind) {
    return kind == TransportKind::kTunnel || kind == TransportKind::kProxy ||
           kind == TransportKind::kHttp;
}

std::string ReadText(const platform::RegistryStore& store, const std::string& key,
                     const char* name) {
    platform::RegValue value;
    if (store.GetValue(key, name, value) != 0) return {};
    return value.Text();
}

// A `Base` left in clear by an older client: Base64 of "user:password".
bool ReadRegistryBase(const platform::RegistryStore& store, const std::string& key,
                      ProxyCredentials& credentials) {
    const std::string encoded = ReadText(store, key, kBaseValue);
    if (encoded.empty()) return false;
    const std::vector<std::uint8_t> bytes = Base64Decode(encoded);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    credentials.user = text.substr(0, colon);
    credentials.password = text.substr(colon + 1);
    return true;
}

}  // namespace

std::optional<std::string> ConnectionSettingsKey(std::string_view server) {
    if (server.empty() || server.size() > platform::kMaxKeyNameLength) return std::nullopt;
    for (char c : server) {
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    }
    return std::string(kConnectionsKey) + "\\" + std::string(server);
}

int SaveConnectionSettings(std::string_view server, const SavedConnectionSettings& settings) {
    const std::optional<std::string> key = ConnectionSettingsKey(server);
    if (!key) return platform::kErrorInvalidParameter;
    platform::RegistryStore store(platform::RootKey::CurrentUser);
    if (int error = store.CreateKey(*key)) return error;
    if (int error = store.SetNumber(*key, kTypeValue, static_cast<std::uint32_t>(settings.kind)))
        return error;
    if (int error = store.SetString(*key, kPortValue, settings.port)) return error;
    if (ProxyKind(settings.kind)) {
        if (int error = store.SetString(*key, kProxyValue, settings.proxyHost)) return error;
        if (int error = store.SetString(*key, kProxyPortValue, settings.proxyPort)) return error;
    }
    if (settings.scheme) {
        if (int error = store.SetString(*key, kSspiValue, ProxySchemeName(*settings.scheme)))
            return error;
    }
    if (!settings.domain.empty()) {
        if (int error = store.SetString(*key, kDomainValue, settings.domain)) return error;
    }
    // The password never stays in the registry.
    const int removed = store.DeleteValue(*key, kBaseValue);
    if (removed != 0 && removed != platform::kErrorFileNotFound) return removed;
    if (settings.credentials.Complete()) {
        const int saved =
            SaveProxyBase(server, settings.credentials.user, settings.credentials.password);
        if (saved != 0) {
            platform::DebugLine("netsession: the proxy credentials were not kept (" +
                                std::to_string(saved) + ")");
        }
    }
    return platform::kErrorSuccess;
}

int LoadConnectionSettings(std::string_view server, SavedConnectionSettings& settings) {
    const std::optional<std::string> key = ConnectionSettingsKey(server);
    if (!key) return platform::kErrorInvalidParameter;
    platform::RegistryStore store(platform::RootKey::CurrentUser);
    platform::RegValue type;
    if (int error = store.GetValue(*key, kTypeValue, type)) return error;
    const std::optional<std::uint32_t> kind = type.Number();
    if (!kind || *kind > static_cast<std::uint32_t>(TransportKind::kHttp)) {
        return platform::kErrorFileNotFound;
    }
    SavedConnectionSettings loaded;
    loaded.kind = static_cast<TransportKind>(*kind);
    loaded.port = ReadText(store, *key, kPortValue);
    if (ProxyKind(loaded.kind)) {
        loaded.proxyHost = ReadText(store, *key, kProxyValue);
        loaded.proxyPort = ReadText(store, *key, kProxyPortValue);
    }
    loaded.scheme = ParseProxyScheme(ReadText(store, *key, kSspiValue));
    loaded.domain = ReadText(store, *key, kDomainValue);
    if (ProxyKind(loaded.kind) &&
        LoadProxyBase(server, loaded.credentials.user, loaded.credentials.password) != 0) {
        loaded.credentials = {};
        if (!ReadRegistryBase(store, *key, loaded.credentials)) loaded.credentials = {};
    }
    settings = std::move(loaded);
    return platform::kErrorSuccess;
}

}  // namespace netsession
