// The transport state of a connection: the server and port being tried, the proxy with its
// credentials and the scheme that worked, the split server and port lists, the speed-test
// count, and the provider that asks for proxy credentials or a proxy server. The connection
// record holds one (Connection::Transport()); the stream hooks of the connection
// (transport_streams.cpp) and the connection search (connection_search.h) work on it.
//
// Which stream each transport kind uses:
// - kinds 0 and 1: the main stream for sending and receiving;
// - kind 2: the main stream for requests, the second one for the polls of the receive thread;
// - kind 3: a fresh connection to the proxy for every request (main slot, under the send
//   mutex) and for every poll (second slot, on the receive thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session/proxy/proxy_prompt.h"
#include "session/proxy/proxy_request.h"
#include "session/proxy/proxy_token.h"
#include "session/wire/link_context.h"

namespace netsession {

// How long connecting a socket (to the server or to the proxy) may take.
inline constexpr std::uint32_t kTransportConnectTimeoutMs = 30000;
// How long the server may take to answer the hello.
inline constexpr std::uint32_t kHelloAnswerTimeoutSeconds = 30;

// The proxy in use: host and port (empty when none) and the credentials for its challenges.
struct ProxyParameters {
    std::string host;
    std::string port;
    ProxyCredentials credentials;

    bool Given() const { return !host.empty(); }
};

class TransportState {
  public:
    TransportState();
    ~TransportState();
    TransportState(const TransportState&) = delete;
    TransportState& operator=(const TransportState&) = delete;

    // The server and port of the current attempt.
    std::string Server() const;
    std::string Port() const;
    void SetEndpoint(std::string server, std::string port);

    ProxyParameters Proxy() const;
    void SetProxy(ProxyParameters proxy);

    // The authentication scheme that worked last (or the saved `Sspi`), tried first.
    std::optional<ProxyScheme> Scheme() const;
    void SetScheme(std::optional<ProxyScheme> scheme);

    // Token-scheme credentials acquired for the proxy, kept for the connection's life.
    std::shared_ptr<ProxyCredentialCache> CredentialCache() const { return credentialCache_; }

    // The server and port lists, split (and the servers resolved) once per connection.
    bool ListsSplit() const;
    std::vector<std::string> Servers() const;
    std::vector<std::string> Ports() const;
    void SetLists(std::vector<std::string> servers, std::vector<std::string> ports);

    // The system's proxy setting is read once per connection and kept for it.
    bool TakeBrowserProxyTurn() { return !browserProxyRead_.exchange(true); }
    std::optional<ProxyParameters> BrowserProxy() const;
    void SetBrowserProxy(std::optional<ProxyParameters> proxy);

    // Speed-test answers counted since the last reset.
    void ResetSpeedTestAnswers() { speedTestAnswers_.store(0); }
    int SpeedTestAnswers() const { return speedTestAnswers_.load(); }
    void AddSpeedTestAnswer() { speedTestAnswers_.fetch_add(1); }

    // Asks for proxy credentials and a proxy server; none installed answers as a cancel.
    std::shared_ptr<ProxyPromptProvider> PromptProvider() const;
    void SetPromptProvider(std::shared_ptr<ProxyPromptProvider> provider);

  private:
    mutable std::mutex mutex_;  // guards the members below
    std::string server_;
    std::string port_;
    ProxyParameters proxy_;
    std::optional<ProxyScheme> scheme_;
    bool listsSplit_ = false;
    std::vector<std::string> servers_;
    std::vector<std::string> ports_;
    std::shared_ptr<ProxyPromptProvider> promptProvider_;
    std::optional<ProxyParameters> browserProxy_;

    std::atomic<bool> browserProxyRead_{false};
    std::atomic<int> speedTestAnswers_{0};
    const std::shared_ptr<ProxyCredentialCache> credentialCache_;
};

// The stream slot the receive thread reads on: the second one for kinds 2 and 3, else the
// main one.
StreamSlot ReceiveSlot(TransportKind kind);

// Connects a new TCP stream to host:port within kTransportConnectTimeoutMs; the stop event
// ends the wait. 0 or an error (87 for a port that is not a number, 11001 for a name that
// does not resolve, 258, 995 or the socket error).
int ConnectStream(std::string_view host, std::string_view port, const platform::Event* stop,
                  std::shared_ptr<LinkStream>& out);

// Clears the connection id, shuts both streams down and drops them, and sets the HTTP
// exchange-finished and reply-arrived events so that no sender or receiver stays blocked.
void CloseTransport(LinkContext& link);

}  // namespace netsession
