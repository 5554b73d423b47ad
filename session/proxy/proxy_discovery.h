// Finding the proxy the system would use for the server: the desktop's or the environment's
// proxy setting, or automatic discovery through WPAD and a proxy script (PAC), all answered
// by libproxy. The query runs on a worker thread and is waited for with a bound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace netsession {

// How long a proxy query (which may download and run a proxy script) may take.
inline constexpr std::uint32_t kProxyDiscoveryTimeoutMs = 20000;

struct ProxyAddress {
    std::string host;  // dotted IPv4 text when the name could be resolved
    std::string port;
};

// The HTTP proxy that the system's setting names for url, as "host:port": 0 and the text;
// kErrorBadFormat (11) when it names none (a direct connection); kErrorProcNotFound (127)
// when the proxy library cannot start; kWaitTimeout (258) when no answer came in time.
int FindProxyFor(std::string_view url, std::string& proxy,
                 std::uint32_t timeoutMs = kProxyDiscoveryTimeoutMs);

// The proxy for "http://<server>/Proxy" as "host:port": 0 and the text; kErrorBadFormat (11)
// when the answer names no HTTP proxy (a direct connection); kErrorProcNotFound (127) when
// the proxy library cannot start; kWaitTimeout (258) when no answer came in time.
int DiscoverProxyScript(std::string_view server, std::string& proxy,
                        std::uint32_t timeoutMs = kProxyDiscoveryTimeoutMs);

// "host:port" split at its first ':' (port "80" when there is none), the host resolved to
// dotted text where possible. Nothing for an empty host.
std::optional<ProxyAddress> SplitProxyText(std::string_view text);

// The proxy of the system's setting or of automatic discovery, for the first server of the
// list; nothing when there is none or it cannot be found (the caller keeps what it had).
std::optional<ProxyAddress> ReadBrowserProxy(std::string_view server,
                                             std::uint32_t timeoutMs = kProxyDiscoveryTimeoutMs);

}  // namespace netsession
