// The connection's stream hooks, which the wire coding calls: answering a proxy's challenge,
// reopening a request stream after an error, and the fresh connection of kind 3 for every
// request and every poll.
#include "platform/debug.h"
#include "platform/errors.h"
#include "session/delivery/connection.h"
#include "session/link/transport.h"
#include "session/proxy/proxy_auth.h"

namespace netsession {
namespace {

bool HttpKind(TransportKind kind) {
    return kind == TransportKind::kProxy || kind == TransportKind::kHttp;
}

// Connects a new stream to the proxy in use and puts it in the slot (the old one is shut
// down). 0 or the connect error.
int ReplaceWithProxyStream(Connection& connection, StreamSlot slot) {
    if (auto old = connection.Stream(slot)) old->Shutdown();
    connection.SetStream(slot, nullptr);
    const ProxyParameters proxy = connection.Transport().Proxy();
    std::shared_ptr<LinkStream> stream;
    const int error = ConnectStream(proxy.host, proxy.port, &connection.StopEvent(), stream);
    if (error != 0) return error;
    connection.SetStream(slot, std::move(stream));
    return platform::kErrorSuccess;
}

}  // namespace

int Connection::HandleProxyStatus(StreamSlot slot, int status,
                                  std::span<const std::uint8_t> request, bool& statusLineRead) {
    TransportState& transport = Transport();
    const ProxyParameters proxy = transport.Proxy();
    ProxyAuthSettings settings;
    settings.proxyHost = proxy.host;
    settings.proxyPort = proxy.port;
    settings.credentials = proxy.credentials;
    settings.keptScheme = transport.Scheme();
    settings.stop = &StopEvent();
    settings.credentialCache = transport.CredentialCache();
    settings.connect = [this, host = proxy.host,
                        port = proxy.port](std::shared_ptr<LinkStream>& out) {
        return ConnectStream(host, port, &StopEvent(), out);
    };
    std::optional<ProxyScheme> scheme;
    const int result = netsession::HandleProxyStatus(*this, slot, status, request, settings,
                                                     statusLineRead, scheme);
    if (result == 0 && scheme) transport.SetScheme(scheme);
    return result;
}

int Connection::ReopenRequestStream(StreamSlot slot, int error) {
    const TransportKind kind = Kind();
    if (!HttpKind(kind) || ConnectionId() == 0 || Stopping()) return error;
    if (kind == TransportKind::kHttp) {
        // The next request connects a fresh stream of its own.
        if (auto old = Stream(slot)) old->Shutdown();
        SetStream(slot, nullptr);
        return platform::kErrorSuccess;
    }
    const int reopened = ReplaceWithProxyStream(*this, slot);
    if (reopened != 0) {
        platform::DebugLine("netsession: reopening a request stream failed with " +
                            std::to_string(reopened));
    }
    return reopened;
}

int Connection::ConnectRequestStream(StreamSlot slot) {
    if (Kind() != TransportKind::kHttp) return platform::kErrorSuccess;
    if (Stopping()) return platform::kErrorOperationAborted;
    return ReplaceWithProxyStream(*this, slot);
}

void Connection::ReleaseRequestStream(StreamSlot slot) {
    if (Kind() != TransportKind::kHttp || ConnectionId() == 0) return;
    if (auto old = Stream(slot)) old->Shutdown();
    SetStream(slot, nullptr);
}

}  // namespace netsession
