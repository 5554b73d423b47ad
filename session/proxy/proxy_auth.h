// Answering a proxy's demand for credentials (HTTP status 407): the offered schemes are read
// from the challenge, the scheme kept for the connection is tried first, then the offered
// ones in table order; Basic is answered by hand, the token schemes through GSSAPI. Each
// attempt repeats the request on a new connection to the proxy.
//
// The HTTP reply reader calls this (through LinkContext::HandleProxyStatus) after it has read
// a status line other than 200; the stream is then positioned at the reply's header lines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/event.h"
#include "session/proxy/proxy_http.h"
#include "session/proxy/proxy_prompt.h"
#include "session/proxy/proxy_request.h"
#include "session/proxy/proxy_token.h"
#include "session/wire/link_context.h"
#include "session/wire/link_stream.h"

namespace netsession {

// Makes a new stream connected to the proxy. 0 or an error.
using ProxyConnector = std::function<int(std::shared_ptr<LinkStream>& out)>;

struct ProxyAuthSettings {
    std::string proxyHost;  // also names the service "HTTP@<proxy host>"
    std::string proxyPort;
    ProxyCredentials credentials;
    // The scheme that worked before on this connection, or the server's saved `Sspi`.
    std::optional<ProxyScheme> keptScheme;
    std::uint32_t connectTimeoutMs = kProxyConnectTimeoutMs;
    std::uint32_t replyTimeoutMs = kProxyReplyTimeoutMs;  // for each reply of the proxy
    const platform::Event* stop = nullptr;                // the connection's stop event
    ProxyConnector connect;  // empty: a TCP connection to proxyHost:proxyPort
    // The connection's acquired token-scheme credentials, used again while they match.
    std::shared_ptr<ProxyCredentialCache> credentialCache;
};

// Settings for the proxy and credentials of the connection parameters (4 host, 5 port, 6 user,
// 7 password, 9 domain), with the scheme kept for the connection.
ProxyAuthSettings ProxyAuthSettingsFrom(const ProxyParameterArray& parameters,
                                        std::optional<ProxyScheme> keptScheme);

struct ProxyAuthOutcome {
    // 0 when the request was repeated with credentials that the proxy took; else the status
    // that asked for them (407) or the status that was not a challenge, a socket error, or
    // 995 when the connection is stopping.
    int result = 0;
    std::shared_ptr<LinkStream> stream;  // on success: the stream that carries the reply
    std::optional<ProxyScheme> scheme;   // on success: the scheme that worked
    // On success: whether the status line of the reply to the repeated request was read
    // (Basic, status 200) or is still to be read.
    bool statusLineRead = false;
    std::vector<ProxyScheme> tried;  // the schemes tried, in order
};

// The order in which schemes are tried: the kept one, then the offered ones in table order,
// each once. An empty offer counts as Basic.
std::vector<ProxyScheme> ProxySchemeCandidates(std::optional<ProxyScheme> kept,
                                               const std::vector<ProxyScheme>& offered);

// Answers the non-200 status just read from stream for the request that was sent. Only a
// proxy's challenge (407) is answered, and only with a user and password; any other status,
// and a challenge that cannot be answered, has the rest of its reply read and dropped and is
// returned as it is.
ProxyAuthOutcome HandleProxyStatus(LinkStream& stream, int status,
                                   std::span<const std::uint8_t> request,
                                   const ProxyAuthSettings& settings);

// The same for a connection's stream slot, as LinkContext::HandleProxyStatus wants it: on
// success the new stream takes the slot's place, and while the connection has no id yet its
// kept request head is rebuilt with the scheme that worked. Returns the outcome's result.
int HandleProxyStatus(LinkContext& link, StreamSlot slot, int status,
                      std::span<const std::uint8_t> request, const ProxyAuthSettings& settings,
                      bool& statusLineRead, std::optional<ProxyScheme>& scheme);

}  // namespace netsession
