// The proxy user and password saved for a server (the `Base` of the server's connection
// settings) live in the desktop's secret store, the Secret Service on the session bus, and
// nowhere else: never in the registry, a file or a log. Where no secret service runs, nothing
// is saved and nothing is found. Every call is bounded in time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace netsession {

inline constexpr std::uint32_t kSecretStoreTimeoutMs = 5000;
// The Win32 code ERROR_NOT_SUPPORTED: no secret service runs here.
inline constexpr int kErrorNoSecretStore = 50;

// Whether a secret service is running on the session bus (the bus is not started for it).
bool ProxySecretStoreAvailable(std::uint32_t timeoutMs = kSecretStoreTimeoutMs);

// Saves "user:password" for the server, replacing what was saved. 0; 87 for an empty server,
// user or password or a user holding ':'; kErrorNoSecretStore (50) when no secret service
// runs; 258 when it did not answer in time; kErrorAccessDenied (5) when it refused.
int SaveProxyBase(std::string_view server, std::string_view user, std::string_view password,
                  std::uint32_t timeoutMs = kSecretStoreTimeoutMs);

// The user and password saved for the server: 0; 2 when none is saved; 11 when what is
// saved is not "user:password"; 50, 258 or 5 as above.
int LoadProxyBase(std::string_view server, std::string& user, std::string& password,
                  std::uint32_t timeoutMs = kSecretStoreTimeoutMs);

// Forgets what is saved for the server: 0 (also when nothing was), 50, 258 or 5.
int DeleteProxyBase(std::string_view server, std::uint32_t timeoutMs = kSecretStoreTimeoutMs);

}  // namespace netsession
