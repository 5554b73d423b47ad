#include "session/lifecycle/connection_search.h"

#include <array>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/errors.h"
#include "session/delivery/outgoing.h"
#include "session/delivery/send_bodies.h"
#include "session/lifecycle/connection_search_settings.h"
#include "session/link/link_receive.h"
#include "session/link/link_send.h"
#include "session/link/transport.h"
#include "session/proxy/proxy_auth.h"
#include "session/proxy/proxy_discovery.h"
#include "session/proxy/proxy_http.h"
#include "session/proxy/proxy_prompt.h"
#include "session/util/host_lookup.h"
#include "session/util/list_split.h"
#include "session/util/user_prompts.h"
#include "session/wire/link_build.h"
#include "session/wire/message_ids.h"
#include "session/wire/string_list.h"
#include "session/wire/wire_constants.h"
#include "session/wire/wire_header.h"

namespace netsession {
namespace {

constexpr int kSessionIdParameter = 2;
constexpr std::uint16_t kPollChannel = 0xFFFF;
constexpr std::uint32_t kMaxAux = 0xFFFFFF;
// What the speed-test's final message carries.
constexpr const char* kSpeedTestCount = "10";
constexpr const char* kSpeedTestText =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The tail offset of a speed-test answer's timing body (body offset 6).
constexpr std::uint16_t kSpeedTestTailOffset = 12;
constexpr std::uint16_t kMsgTimeProbeId = 3006;

// An attempt that met a redirect: the caller starts again with the new server.
constexpr int kRedirected = -2;

bool ProxyKind(TransportKind kind) {
    return kind == TransportKind::kTunnel || kind == TransportKind::kProxy ||
           kind == TransportKind::kHttp;
}

bool HttpKind(TransportKind kind) {
    return kind == TransportKind::kProxy || kind == TransportKind::kHttp;
}

bool WantsCredentials(int result) {
    return result == 401 || result == 407 || result == platform::kErrorNotAuthenticated;
}

std::string Parameter(const Connection& connection, int index) {
    const auto& value = connection.Parameters()[static_cast<std::size_t>(index)];
    return value ? *value : std::string();
}

// The proxy of the connection parameters (4 host, 5 port, 6 user, 7 password, 9 domain).
ProxyParameters ProxyFromParameters(const Connection& connection) {
    ProxyParameters proxy;
    proxy.host = Parameter(connection, kProxyHostParameter);
    proxy.port = Parameter(connection, kProxyPortParameter);
    proxy.credentials.user = Parameter(connection, kProxyUserParameter);
    proxy.credentials.password = Parameter(connection, kProxyPasswordParameter);
    proxy.credentials.domain = Parameter(connection, kProxyDomainParameter);
    return proxy;
}

// The session id's numeric value for the hello's aux field (its leading digits, 24 bits).
std::uint32_t SessionNumber(const Connection& connection) {
    const std::string id = Parameter(connection, kSessionIdParameter);
    std::uint64_t value = 0;
    for (char c : id) {
        if (c < '0' || c > '9') break;
        value = (value * 10 + static_cast<std::uint64_t>(c - '0')) & 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(value) & kMaxAux;
}

void ResetProxy(Connection& connection);

// Splits the lists once per connection; each server is resolved to dotted text where it can
// be. The current endpoint starts at the first server and port.
void PrepareLists(Connection& connection) {
    TransportState& transport = connection.Transport();
    if (transport.ListsSplit()) return;
    std::vector<std::string> servers;
    for (const std::string& name :
         SplitList(connection.ServerList().empty() ? Parameter(connection, 0)
                                                   : connection.ServerList())) {
        if (name.empty()) continue;
        const std::optional<std::string> address = LookupHostAddress(name);
        servers.push_back(address ? *address : name);
    }
    std::vector<std::string> ports;
    for (const std::string& port : SplitList(
             connection.PortList().empty() ? Parameter(connection, 1) : connection.PortList())) {
        if (!port.empty()) ports.push_back(port);
    }
    if (!servers.empty() && !ports.empty()) transport.SetEndpoint(servers[0], ports[0]);
    transport.SetLists(std::move(servers), std::move(ports));
    ResetProxy(connection);
}

// The proxy to use now: the parameters', or the system's setting once it was read.
void ResetProxy(Connection& connection) {
    ProxyParameters proxy = ProxyFromParameters(connection);
    if (!proxy.Given()) {
        if (const auto browserProxy = connection.Transport().BrowserProxy()) {
            proxy.host = browserProxy->host;
            proxy.port = browserProxy->port;
        }
    }
    connection.Transport().SetProxy(std::move(proxy));
}

// The hello: message 0xFFFE on channel 6 without body, the session number in aux.
std::array<std::uint8_t, kLinkHeaderSize> HelloHeader(std::uint16_t connectionId,
                                                      std::uint32_t sessionNumber) {
    LINK_HEADER header;
    header.channel = kServerChannel;
    header.messageId = static_cast<std::uint16_t>(kMsgHello);
    header.connectionId = connectionId;
    header.aux = sessionNumber;
    std::array<std::uint8_t, kLinkHeaderSize> bytes{};
    WriteLinkHeader(header, bytes.data());
    return bytes;
}

// The bytes of a message framed for an HTTP transport: the request head, the length, the
// empty line, then the message.
std::vector<std::uint8_t> HttpFramed(const std::string& head,
                                     std::span<const std::uint8_t> message) {
    std::string prefix = head + std::to_string(message.size()) + "\r\n\r\n";
    std::vector<std::uint8_t> framed(prefix.begin(), prefix.end());
    framed.insert(framed.end(), message.begin(), message.end());
    return framed;
}

// Waits for the speed-test event, or until the connection stops. True when it came.
bool WaitForSpeedAnswer(Connection& connection) {
    platform::Event* const events[] = {&connection.SpeedTestAnswer(), &connection.StopEvent()};
    return platform::WaitForAny(events, kSpeedTestWaitMs) == 0 && !connection.Stopping();
}

// One attempt without redirects: 0, kRedirected (the new server and port in redirect), or
// an error. Leaves the streams as they are on failure (the caller closes them).
int AttemptOnce(Connection& connection, TransportKind kind, bool withSession,
                std::pair<std::string, std::string>& redirect) {
    TransportState& transport = connection.Transport();
    CloseTransport(connection);
    connection.SetKind(kind);
    connection.SetRequestHead({});
    const std::string server = transport.Server();
    const std::string port = transport.Port();
    const ProxyParameters proxy = transport.Proxy();

    std::string host = server;
    std::string hostPort = port;
    if (ProxyKind(kind)) {
        if (proxy.host.empty() || proxy.port.empty()) return platform::kErrorInvalidParameter;
        host = proxy.host;
        hostPort = proxy.port;
        if (HttpKind(kind)) {
            connection.SetRequestHead(BuildProxyRequestHead(
                kind, server, port,
                ProxyAuthorizationValue(transport.Scheme(), proxy.credentials)));
        }
    }

    std::shared_ptr<LinkStream> stream;
    if (int error = ConnectStream(host, hostPort, &connection.StopEvent(), stream)) return error;
    connection.SetStream(StreamSlot::kMain, stream);

    if (kind == TransportKind::kTunnel) {
        if (int error = OpenTunnel(connection, server, port)) return error;
    }

    const auto hello = HelloHeader(0, withSession ? SessionNumber(connection) : 0);
    std::vector<std::uint8_t> request;
    if (HttpKind(kind)) {
        request = HttpFramed(connection.RequestHead(), hello);
        stream = connection.Stream(StreamSlot::kMain);
        if (!stream) return platform::kWsaNotSocket;
        if (int error = SendAll(*stream, request)) return error;
    } else if (int error = SendGreeting(connection, hello)) {
        return error;
    }

    ClinkPtr answer;
    if (int error = ReceiveLinkMessage(connection, StreamSlot::kMain, answer, request, false,
                                       kHelloAnswerTimeoutSeconds)) {
        return error;
    }
    if (!answer || answer->messageId != kMsgHello || answer->header == nullptr) {
        return platform::kErrorBadNetResponse;
    }
    const std::uint16_t id = ReadLinkHeader(answer->header).connectionId;
    if (id == kMsgRedirect) {
        // The body is a string list: the new server and port.
        StringArray strings;
        std::uint32_t count = 0;
        if (answer->length <= 0 ||
            UnpackStringList(answer->body, static_cast<std::size_t>(answer->length), 0,
                             /*copy=*/true, strings, count) != 0 ||
            count < 2 || strings[0][0] == '\0' || strings[1][0] == '\0') {
            return platform::kErrorBadNetResponse;
        }
        redirect = {strings[0], strings[1]};
        return kRedirected;
    }
    if (id == 0) return platform::kErrorBadNetResponse;
    connection.SetConnectionId(id);

    if (kind == TransportKind::kHttp) {
        // One request per connection: the next one connects anew.
        if (auto used = connection.Stream(StreamSlot::kMain)) used->Shutdown();
        connection.SetStream(StreamSlot::kMain, nullptr);
    } else if (kind == TransportKind::kProxy) {
        std::shared_ptr<LinkStream> second;
        if (int error = ConnectStream(proxy.host, proxy.port, &connection.StopEvent(), second)) {
            return error;
        }
        connection.SetStream(StreamSlot::kSecond, std::move(second));
    }

    std::vector<std::uint8_t> poll;
    if (int error = BuildLinkMessage(connection, kPollChannel, kPollChannel, {}, nullptr, 0,
                                     /*encode=*/false, /*http=*/true, poll)) {
        return error;
    }
    connection.SetPollRequest(std::move(poll));
    if (HttpKind(kind)) {
        // No exchange is under way yet, and the receive thread may poll.
        connection.ExchangeFinished().Set();
        connection.ReplyArrived().Set();
    }
    connection.TransportUp().Set();
    return platform::kErrorSuccess;
}

// The search over kinds, servers and ports, after the saved settings.
int SearchKinds(Connection& connection) {
    TransportState& transport = connection.Transport();
    const std::vector<std::string> servers = transport.Servers();
    const std::vector<std::string> ports = transport.Ports();
    if (servers.empty() || ports.empty()) return platform::kErrorInvalidParameter;

    const ProxyParameters given = transport.Proxy();
    const bool passwordGiven = !given.credentials.password.empty();
    const int firstKind = given.Given() || !given.credentials.user.empty() ? 1 : 0;

    int result = platform::kErrorOperationAborted;
    for (int kind = firstKind; kind <= static_cast<int>(TransportKind::kHttp); ++kind) {
        if (kind == static_cast<int>(TransportKind::kTunnel) && !transport.Proxy().Given() &&
            transport.TakeBrowserProxyTurn()) {
            if (const auto found = ReadBrowserProxy(servers.front())) {
                transport.SetBrowserProxy(ProxyParameters{found->host, found->port, {}});
                ResetProxy(connection);
            }
        }
        for (const std::string& server : servers) {
            for (const std::string& port : ports) {
                if (connection.Stopping()) return result;
                transport.SetEndpoint(server, port);
                result = ConnectTransport(connection, static_cast<TransportKind>(kind), true);
                if (result == 0) return 0;
                if (WantsCredentials(result) && !passwordGiven) {
                    return platform::kErrorNotAuthenticated;
                }
            }
        }
    }
    return result;
}

}  // namespace

int ConnectTransport(Connection& connection, TransportKind kind, bool speedTest) {
    TransportState& transport = connection.Transport();
    bool withSession = true;
    int result = platform::kErrorOperationAborted;
    for (int redirects = 0; !connection.Stopping(); ++redirects) {
        std::pair<std::string, std::string> redirect;
        result = AttemptOnce(connection, kind, withSession, redirect);
        if (result != kRedirected) break;
        if (redirects == kMaxRedirects) {
            platform::DebugLine("netsession: too many redirects");
            result = platform::kErrorBadNetResponse;
            break;
        }
        const std::optional<std::string> address = LookupHostAddress(redirect.first);
        transport.SetEndpoint(address ? *address : redirect.first, redirect.second);
        withSession = false;
    }
    if (result == kRedirected) result = platform::kErrorOperationAborted;
    if (result == 0 && connection.Stopping()) result = platform::kErrorOperationAborted;
    if (result == 0 && speedTest) result = RunSpeedTest(connection);
    if (result != 0) {
        platform::DebugLine("netsession: transport kind " + std::to_string(static_cast<int>(kind)) +
                            " failed with " + std::to_string(result));
    }
    connection.SetLastError(result);
    if (result != 0) CloseTransport(connection);
    return result;
}

int OpenTunnel(Connection& connection, std::string_view server, std::string_view port) {
    std::shared_ptr<LinkStream> stream = connection.Stream(StreamSlot::kMain);
    if (!stream) return platform::kWsaNotSocket;
    const std::string request = BuildTunnelRequest(server, port);
    const std::span<const std::uint8_t> requestBytes(
        reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
    if (int error = SendAll(*stream, requestBytes)) return error;

    const ProxyDeadline deadline(kProxyReplyTimeoutMs, &connection.StopEvent());
    std::string line;
    int read = ReadProxyLine(*stream, deadline, line);
    if (read != 0) return read == platform::kErrorInvalidData ? platform::kErrorBadLength : read;
    int status = 0;
    if (ParseProxyStatusLine(line, status) != 0) return platform::kErrorBadLength;

    if (status != 200) {
        TransportState& transport = connection.Transport();
        const ProxyParameters proxy = transport.Proxy();
        ProxyAuthSettings settings;
        settings.proxyHost = proxy.host;
        settings.proxyPort = proxy.port;
        settings.credentials = proxy.credentials;
        settings.keptScheme = transport.Scheme();
        settings.stop = &connection.StopEvent();
        settings.credentialCache = transport.CredentialCache();
        const ProxyAuthOutcome outcome = HandleProxyStatus(*stream, status, requestBytes, settings);
        if (outcome.result != 0) {
            const int result = outcome.result;
            if (WantsCredentials(result)) return platform::kErrorNotAuthenticated;
            if (result == platform::kErrorOperationAborted || result == platform::kWaitTimeout ||
                result >= platform::kWsaInterrupted) {
                return result;
            }
            return platform::kErrorBadLength;
        }
        stream = outcome.stream;
        connection.SetStream(StreamSlot::kMain, stream);
        if (outcome.scheme) transport.SetScheme(outcome.scheme);
        if (!outcome.statusLineRead) {
            read = ReadProxyLine(*stream, deadline, line);
            if (read != 0) return read;
            if (ParseProxyStatusLine(line, status) != 0) return platform::kErrorBadLength;
            if (status != 200) {
                return WantsCredentials(status) ? platform::kErrorNotAuthenticated
                                                : platform::kErrorBadLength;
            }
        }
    }
    ProxyReplyHead head;
    read = ReadProxyHeaderLines(*stream, deadline, head);
    if (read != 0) return read == platform::kErrorInvalidData ? platform::kErrorBadLength : read;
    // A tunnel's answer has no body: bytes behind the head already belong to the server.
    if ((head.hasLength && head.contentLength > 0) || head.chunked) {
        return platform::kErrorBadLength;
    }
    return platform::kErrorSuccess;
}

int SendGreeting(Connection& connection, std::span<const std::uint8_t> helloHeader) {
    const std::shared_ptr<LinkStream> stream = connection.Stream(StreamSlot::kMain);
    if (!stream) return platform::kWsaNotSocket;
    if (helloHeader.size() != kLinkHeaderSize) return platform::kErrorInvalidParameter;
    std::array<std::uint8_t, kGreetingSize> greeting = kGreeting;
    std::copy(helloHeader.begin(), helloHeader.end(), greeting.begin() + kGreetingHelloOffset);
    if (int error = SendAll(*stream, greeting)) return error;

    const ProxyDeadline deadline(kGreetingAnswerTimeoutMs, &connection.StopEvent());
    std::array<std::uint8_t, kGreetingAnswerSize> answer{};
    std::size_t have = 0;
    while (have < answer.size()) {
        const int ready = deadline.WaitReadable(*stream);
        if (ready == platform::kErrorOperationAborted) return ready;
        if (ready != 0) return platform::kErrorBadNetResponse;
        const IoResult got = stream->Receive(std::span(answer).subspan(have));
        if (got.error != 0 || got.bytes == 0) return platform::kErrorBadNetResponse;
        have += got.bytes;
    }
    return answer == kGreetingAnswer ? platform::kErrorSuccess : platform::kErrorBadNetResponse;
}

int RunSpeedTest(Connection& connection) {
    TransportState& transport = connection.Transport();
    transport.ResetSpeedTestAnswers();
    connection.SpeedTestAnswer().Reset();
    const std::uint64_t started = platform::SteadyMs();

    const std::string marks[] = {"?", "?"};
    const auto body = BuildTimingBody(marks, platform::NowMs1601());
    if (!body) return platform::kErrorBadNetResponse;
    std::vector<std::uint8_t> probe;
    if (int error = BuildLinkMessage(connection, kServerChannel,
                                     static_cast<std::uint16_t>(kMsgSpeedProbe), *body, nullptr,
                                     kScrambleHeader, /*encode=*/true, /*http=*/true, probe)) {
        return error;
    }
    for (int i = 0; i < kSpeedTestProbes && !connection.Stopping(); ++i) {
        if (SendLinkMessage(connection, probe, StreamSlot::kMain, /*expectReply=*/true,
                            /*connect=*/true) != 0) {
            break;
        }
        // The event may still be set by an earlier answer: wait for this probe's count.
        bool answered = true;
        while (answered && transport.SpeedTestAnswers() <= i) {
            answered = WaitForSpeedAnswer(connection);
        }
        if (!answered) break;
    }
    if (transport.SpeedTestAnswers() < kSpeedTestProbes) {
        platform::DebugLine("netsession: the speed test's probes got " +
                            std::to_string(transport.SpeedTestAnswers()) + " answers");
        return platform::kErrorBadNetResponse;
    }

    transport.ResetSpeedTestAnswers();
    const std::string strings[] = {kSpeedTestCount, kSpeedTestText};
    if (int error =
            SendStrings(connection, kServerChannel, kMsgSpeedTestOver, strings, kScrambleHeader)) {
        platform::DebugLine("netsession: the speed test's last message failed with " +
                            std::to_string(error));
        return error;
    }
    // Up to ten waits' time in all for the ten answers.
    const std::uint64_t deadline =
        platform::SteadyMs() + std::uint64_t{kSpeedTestFinalAnswers} * kSpeedTestWaitMs;
    while (transport.SpeedTestAnswers() < kSpeedTestFinalAnswers && !connection.Stopping() &&
           platform::SteadyMs() < deadline) {
        WaitForSpeedAnswer(connection);
    }
    if (transport.SpeedTestAnswers() < kSpeedTestFinalAnswers) {
        platform::DebugLine("netsession: the speed test got " +
                            std::to_string(transport.SpeedTestAnswers()) + " final answers");
        return platform::kErrorBadNetResponse;
    }
    connection.SetSpeedTestResult(static_cast<int>((platform::SteadyMs() - started) / 15));
    if (int error = SaveConnectionSettings(connection)) {
        platform::DebugLine("netsession: the connection settings were not saved (" +
                            std::to_string(error) + ")");
    }
    return platform::kErrorSuccess;
}

bool CountSpeedTestAnswer(Connection& connection, const _CLINK* message) {
    if (!IsClink(message)) return false;
    bool answer = message->messageId == kMsgSpeedTestOver;
    if (message->messageId == kMsgTimeProbeId && message->length >= 8 && message->body != nullptr) {
        const std::uint16_t tailOffset =
            static_cast<std::uint16_t>(message->body[6] | (message->body[7] << 8));
        answer = tailOffset == kSpeedTestTailOffset;
    }
    if (!answer) return false;
    connection.Transport().AddSpeedTestAnswer();
    connection.SpeedTestAnswer().Set();
    return true;
}

int SaveConnectionSettings(Connection& connection) {
    const TransportState& transport = connection.Transport();
    const ProxyParameters proxy = transport.Proxy();
    SavedConnectionSettings settings;
    settings.kind = connection.Kind();
    settings.port = transport.Port();
    if (ProxyKind(settings.kind)) {
        settings.proxyHost = proxy.host;
        settings.proxyPort = proxy.port;
        settings.credentials = proxy.credentials;
    }
    settings.scheme = transport.Scheme();
    settings.domain = proxy.credentials.domain;
    return SaveConnectionSettings(transport.Server(), settings);
}

int ConnectSavedSettings(Connection& connection) {
    const std::string sessionId = Parameter(connection, kSessionIdParameter);
    if (sessionId.empty() || sessionId.front() == '0') return platform::kErrorFileNotFound;
    TransportState& transport = connection.Transport();
    const std::vector<std::string> servers = transport.Servers();
    if (servers.empty()) return platform::kErrorFileNotFound;
    SavedConnectionSettings saved;
    if (LoadConnectionSettings(servers.front(), saved) != 0) return platform::kErrorFileNotFound;

    const ProxyParameters before = transport.Proxy();
    const std::optional<ProxyScheme> schemeBefore = transport.Scheme();
    transport.SetEndpoint(servers.front(), saved.port);
    if (ProxyKind(saved.kind)) {
        ProxyParameters proxy = before;
        proxy.host = saved.proxyHost;
        proxy.port = saved.proxyPort;
        if (proxy.credentials.domain.empty()) proxy.credentials.domain = saved.domain;
        if (proxy.credentials.user.empty() && proxy.credentials.password.empty()) {
            proxy.credentials.user = saved.credentials.user;
            proxy.credentials.password = saved.credentials.password;
        }
        transport.SetProxy(std::move(proxy));
        if (saved.scheme) transport.SetScheme(saved.scheme);
    }
    const int result = ConnectTransport(connection, saved.kind, false);
    if (result != 0) {
        transport.SetProxy(before);
        transport.SetScheme(schemeBefore);
    }
    return result;
}

int SearchConnection(Connection& connection) {
    PrepareLists(connection);
    ResetProxy(connection);
    if (ConnectSavedSettings(connection) == 0) return 0;
    return SearchKinds(connection);
}

int ConnectSession(Connection& connection, int kind) {
    if (connection.Offline()) return platform::kErrorInvalidHandle;
    PrepareLists(connection);
    int result = platform::kErrorInvalidParameter;
    if (kind >= 0 && kind <= static_cast<int>(TransportKind::kHttp)) {
        result = ConnectTransport(connection, static_cast<TransportKind>(kind), false);
    }
    if (result != 0 && !connection.Stopping()) result = SearchConnection(connection);
    connection.SetLastError(result);
    return result;
}

void SetProxyPromptProvider(Connection& connection, std::shared_ptr<ProxyPromptProvider> provider) {
    connection.Transport().SetPromptProvider(std::move(provider));
}

void ReplaceProxyParameters(Connection& connection, const char* const* parameters) {
    if (parameters == nullptr) return;
    ConnectionParameters copy = connection.Parameters();
    for (int i = kProxyHostParameter; i <= kProxyDomainParameter; ++i) {
        if (parameters[i] != nullptr) {
            copy[static_cast<std::size_t>(i)] = parameters[i];
        } else {
            copy[static_cast<std::size_t>(i)].reset();
        }
    }
    connection.SetParameters(std::move(copy));
}

int ConnectSessionWithPrompts(Connection& connection) {
    int result = ConnectSession(connection, kSearchAllKinds);
    for (int round = 0; result != 0 && round < kMaxPromptRounds && !connection.Stopping();
         ++round) {
        // The connection's own provider, else the prompts the program installed.
        std::shared_ptr<ProxyPromptProvider> provider = connection.Transport().PromptProvider();
        if (!provider && UserPrompts()) provider = std::make_shared<InstalledProxyPromptProvider>();
        if (!provider) break;
        ProxyParameterArray parameters = connection.Parameters();
        int answered = platform::kErrorInvalidParameter;
        if (result == platform::kErrorNotAuthenticated) {
            answered = GetUserPswd(parameters, *provider);
        } else if (!parameters[kProxyHostParameter] || parameters[kProxyHostParameter]->empty()) {
            answered = GetProxyPort(parameters, *provider);
        } else {
            break;
        }
        if (answered != 0) break;
        connection.SetParameters(std::move(parameters));
        result = ConnectSession(connection, kSearchAllKinds);
    }
    connection.SetLastError(result);
    return result;
}

}  // namespace netsession
