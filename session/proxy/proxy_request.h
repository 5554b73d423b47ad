// The proxy authentication schemes and the request heads that carry their credentials: the
// POST head of the HTTP transports, the CONNECT head of the tunnel, and the split of a sent
// request around its "Proxy-Authorization: " value for repeating it with new credentials.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "session/wire/link_context.h"

namespace netsession {

// The schemes in the order of their table. Negotiate (SPNEGO) follows the table's four.
enum class ProxyScheme : int {
    kBasic = 0,
    kNtlm = 1,
    kKerberos = 2,
    kDigest = 3,
    kNegotiate = 4,
};
inline constexpr int kProxySchemeCount = 5;

// "Basic", "NTLM", "Kerberos", "Digest", "Negotiate".
const char* ProxySchemeName(ProxyScheme scheme);
// The scheme whose name the text is, without regard to case (the saved `Sspi` value).
std::optional<ProxyScheme> ParseProxyScheme(std::string_view name);
// The scheme whose name begins the value of a "Proxy-Authenticate: " line (followed by the
// end of the value or a blank), without regard to case.
std::optional<ProxyScheme> OfferedProxyScheme(std::string_view value);

struct ProxyCredentials {
    std::string user;
    std::string password;
    std::string domain;

    bool Complete() const { return !user.empty() && !password.empty(); }
};

// The value of the "Proxy-Authorization: " line of a kept request head: empty without a
// scheme; the scheme name and a blank, followed for Basic by the Base64 text of
// "user:password".
std::string ProxyAuthorizationValue(std::optional<ProxyScheme> scheme,
                                    const ProxyCredentials& credentials);

// The request head of the HTTP transports (kinds 2 and 3), ending in "Content-Length: ":
// "POST http://server:port/Proxy HTTP/1.1" for kind 2, ".../ HTTP/1.1" for kind 3, then the
// Host, Content-Type, Proxy-Connection and Proxy-Authorization lines. Empty for the other
// kinds.
std::string BuildProxyRequestHead(TransportKind kind, std::string_view server,
                                  std::string_view port, std::string_view authorization);

// The tunnel's CONNECT request, complete with its empty line; the Proxy-Authorization line
// carries authorization (empty when the tunnel is first opened).
std::string BuildTunnelRequest(std::string_view server, std::string_view port,
                               std::string_view authorization = {});

// A request split at the value of its "Proxy-Authorization: " line: `before` ends with the
// line's name and blank, `after` starts with the "\r\n" that ends the line (the rest of the
// head and the body). Only the head is searched, so body bytes never match.
struct AuthorizationSplit {
    std::string_view before;
    std::string_view after;
};
std::optional<AuthorizationSplit> SplitAtAuthorization(std::string_view request);

// The request again with value as its authorization: before + value + after, or before +
// value + "\r\n\r\n" when nothing followed the line.
std::string RebuildWithAuthorization(const AuthorizationSplit& split, std::string_view value);

}  // namespace netsession
