/*
 * Maps scheme names to and from their enum values, and writes, splits and rebuilds the text of
 * proxy requests. Both request builders put in the authorization line even when its value is
 * empty, which lets SplitAtAuthorization find the place for a value later;
 * RebuildWithAuthorization then joins the two pieces around the new value. The functions share no
 * changing state: they work on their arguments and the constants below.
 */
#include "session/proxy/proxy_request.h"

#include <array>

#include "platform/nocase.h"
#include "session/util/base64.h"

namespace netsession {
namespace {

// Indexed by the enum value, so the order must stay that of ProxyScheme. A count raised without a
// name added here would still compile and leave a null pointer at the end.
constexpr std::array<const char*, kProxySchemeCount> kSchemeNames = {"Basic", "NTLM", "Kerberos",
                                                                     "Digest", "Negotiate"};
constexpr std::string_view kAuthorizationName = "Proxy-Authorization: ";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

}  // namespace

const char* ProxySchemeName(ProxyScheme scheme) {
    const int index = static_cast<int>(scheme);
    if (index < 0 || index >= kProxySchemeCount) return "";
    return kSchemeNames[static_cast<std::size_t>(index)];
}

std::optional<ProxyScheme> ParseProxyScheme(std::string_view name) {
    for (int i = 0; i < kProxySchemeCount; ++i) {
        if (platform::EqualNoCase(name, kSchemeNames[static_cast<std::size_t>(i)])) {
            return static_cast<ProxyScheme>(i);
        }
    }
    return std::nullopt;
}

std::optional<ProxyScheme> OfferedProxyScheme(std::string_view value) {
    const std::size_t end = value.find_first_of(" \t");
    // Without a blank, end is npos and the whole value is taken: "NTLM" stays as it is, while
    // "Digest realm=..." is cut to "Digest".
    return ParseProxyScheme(value.substr(0, end));
}

std::string ProxyAuthorizationValue(std::optional<ProxyScheme> scheme,
                                    const ProxyCredentials& credentials) {
    if (!scheme) return {};
    std::string value = ProxySchemeName(*scheme);
    value += ' ';
    if (*scheme == ProxyScheme::kBasic) {
        // User "ann" with password "x" gives "Basic YW5uOng=". The other schemes stop after the
        // name and blank, and the domain is not used here.
        value += Base64Encode(credentials.user + ":" + credentials.password);
    }
    return value;
}

std::string BuildProxyRequestHead(TransportKind kind, std::string_view server,
                                  std::string_view port, std::string_view authorization) {
    std::string_view path;
    if (kind == TransportKind::kProxy) {
        path = "/Proxy";
    } else if (kind == TransportKind::kHttp) {
        path = "/";
    } else {
        return {};
    }
    std::string head = "POST http://";
    head.append(server).append(":").append(port).append(path).append(" HTTP/1.1\r\nHost: ");
    head.append(server).append(":").append(port);
    head.append("\r\nContent-Type: application/octet-stream\r\nProxy-Connection: Keep-Alive");
    head.append("\r\n").append(kAuthorizationName).append(authorization);
    head.append("\r\nContent-Length: ");
    return head;
}

std::string BuildTunnelRequest(std::string_view server, std::string_view port,
                               std::string_view authorization) {
    std::string request = "CONNECT ";
    request.append(server).append(":").append(port).append(" HTTP/1.1\r\nHost: ");
    request.append(server).append(":").append(port);
    request.append("\r\n").append(kAuthorizationName).append(authorization).append(kHeadEnd);
    return request;
}

std::optional<AuthorizationSplit> SplitAtAuthorization(std::string_view request) {
    // The head ends at the first empty line; a head without one is searched whole.
    const std::size_t headEnd = request.find(kHeadEnd);
    // The two extra characters keep the line end of the last header: in "A: b\r\n\r\nbody" the
    // empty line is found at 4, so the head is the 6 characters "A: b\r\n".
    const std::string_view head =
        headEnd == std::string_view::npos ? request : request.substr(0, headEnd + 2);
    // The name must start a line: at the very start or right after a line end.
    std::size_t at = 0;
    for (;;) {
        at = head.find(kAuthorizationName, at);
        if (at == std::string_view::npos) return std::nullopt;
        if (at >= 2 && head.substr(at - 2, 2) == kLineEnd) break;
        // Steps past a match inside a longer name, such as "X-Proxy-Authorization: "; without it
        // the search would find the same place forever.
        ++at;
    }
    const std::size_t valueAt = at + kAuthorizationName.size();
    const std::size_t lineEnd = request.find(kLineEnd, valueAt);
    // Both views point into the caller's text, which must outlive the split. The old value is in
    // neither piece.
    AuthorizationSplit split;
    split.before = request.substr(0, valueAt);
    split.after = lineEnd == std::string_view::npos ? std::string_view{} : request.substr(lineEnd);
    return split;
}

std::string RebuildWithAuthorization(const AuthorizationSplit& split, std::string_view value) {
    std::string request;
    request.reserve(split.before.size() + value.size() + split.after.size() + 4);
    request.append(split.before).append(value);
    if (split.after.empty()) {
        request.append(kHeadEnd);
    } else {
        request.append(split.after);
    }
    return request;
}

}  // namespace netsession
