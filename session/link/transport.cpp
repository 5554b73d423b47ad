#include "session/link/transport.h"

#include "session/proxy/proxy_http.h"

namespace netsession {

TransportState::TransportState() : credentialCache_(std::make_shared<ProxyCredentialCache>()) {}

TransportState::~TransportState() = default;

std::string TransportState::Server() const {
    std::lock_guard lock(mutex_);
    return server_;
}

std::string TransportState::Port() const {
    std::lock_guard lock(mutex_);
    return port_;
}

void TransportState::SetEndpoint(std::string server, std::string port) {
    std::lock_guard lock(mutex_);
    server_ = std::move(server);
    port_ = std::move(port);
}

ProxyParameters TransportState::Proxy() const {
    std::lock_guard lock(mutex_);
    return proxy_;
}

void TransportState::SetProxy(ProxyParameters proxy) {
    std::lock_guard lock(mutex_);
    proxy_ = std::move(proxy);
}

std::optional<ProxyScheme> TransportState::Scheme() const {
    std::lock_guard lock(mutex_);
    return scheme_;
}

void TransportState::SetScheme(std::optional<ProxyScheme> scheme) {
    std::lock_guard lock(mutex_);
    scheme_ = scheme;
}

bool TransportState::ListsSplit() const {
    std::lock_guard lock(mutex_);
    return listsSplit_;
}

std::vector<std::string> TransportState::Servers() const {
    std::lock_guard lock(mutex_);
    return servers_;
}

std::vector<std::string> TransportState::Ports() const {
    std::lock_guard lock(mutex_);
    return ports_;
}

void TransportState::SetLists(std::vector<std::string> servers, std::vector<std::string> ports) {
    std::lock_guard lock(mutex_);
    servers_ = std::move(servers);
    ports_ = std::move(ports);
    listsSplit_ = true;
}

std::optional<ProxyParameters> TransportState::BrowserProxy() const {
    std::lock_guard lock(mutex_);
    return browserProxy_;
}

void TransportState::SetBrowserProxy(std::optional<ProxyParameters> proxy) {
    std::lock_guard lock(mutex_);
    browserProxy_ = std::move(proxy);
}

std::shared_ptr<ProxyPromptProvider> TransportState::PromptProvider() const {
    std::lock_guard lock(mutex_);
    return promptProvider_;
}

void TransportState::SetPromptProvider(std::shared_ptr<ProxyPromptProvider> provider) {
    std::lock_guard lock(mutex_);
    promptProvider_ = std::move(provider);
}

StreamSlot ReceiveSlot(TransportKind kind) {
    return kind == TransportKind::kProxy || kind == TransportKind::kHttp ? StreamSlot::kSecond
                                                                         : StreamSlot::kMain;
}

int ConnectStream(std::string_view host, std::string_view port, const platform::Event* stop,
                  std::shared_ptr<LinkStream>& out) {
    return ConnectProxySocket(host, port, kTransportConnectTimeoutMs, stop, out);
}

void CloseTransport(LinkContext& link) {
    link.SetConnectionId(0);
    for (StreamSlot slot : {StreamSlot::kMain, StreamSlot::kSecond}) {
        if (auto stream = link.Stream(slot)) stream->Shutdown();
        link.SetStream(slot, nullptr);
    }
    link.ExchangeFinished().Set();
    link.ReplyArrived().Set();
}

}  // namespace netsession
