// The settings saved per server so that the next connection goes straight to what worked:
// values under HKEY_CURRENT_USER "Software\Halvern\Tandelo32\Connections\<server>". The proxy
// user and password (`Base`) are kept in the desktop's secret store (proxy_secret.h), never
// in the registry; a clear `Base` left in the registry by an older client is still read and
// is removed at the next save.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "session/proxy/proxy_request.h"
#include "session/wire/link_context.h"

namespace netsession {

// The key that holds one subkey per server.
inline constexpr const char* kConnectionsKey = "Software\\Halvern\\Tandelo32\\Connections";

struct SavedConnectionSettings {
    TransportKind kind = TransportKind::kTcp;  // `Type`
    std::string port;                          // `Port`
    std::string proxyHost;                     // `Proxy` (kinds 1-3)
    std::string proxyPort;                     // `ProxyPort` (kinds 1-3)
    std::optional<ProxyScheme> scheme;         // `Sspi`
    std::string domain;                        // `Domain`
    ProxyCredentials credentials;              // `Base`: user and password, both or neither
};

// The registry key of a server; nothing for a name that cannot be one key (empty, too long,
// or holding a backslash or a control character).
std::optional<std::string> ConnectionSettingsKey(std::string_view server);

// Writes `Type`, `Port`, for kinds 1-3 `Proxy` and `ProxyPort`, `Sspi` when a scheme is known,
// `Domain` when given, and keeps user and password in the secret store when both are known
// (where no secret store runs they are not saved). Stops at the first failure. 0, 87 for a
// server name that cannot name a key, or the registry's error.
int SaveConnectionSettings(std::string_view server, const SavedConnectionSettings& settings);

// Reads what was saved for the server. 0; 2 when nothing (or no usable `Type`) is saved; 87
// for a server name that cannot name a key; or the registry's error.
int LoadConnectionSettings(std::string_view server, SavedConnectionSettings& settings);

}  // namespace netsession
