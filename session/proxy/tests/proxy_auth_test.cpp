// Proxy authentication against real sockets: a scripted proxy (the HTTP responder) where the
// exact bytes matter, and a real squid with Basic and NTLM where the exchange must work.
#include "session/proxy/proxy_auth.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "session/link/link_receive.h"
#include "session/proxy/proxy_http.h"
#include "session/proxy/proxy_request.h"
#include "session/proxy/proxy_token.h"
#include "session/proxy/tests/proxy_test_support.h"
#include "session/util/base64.h"
#include "session/wire/link_stream.h"
#include "tests/support/http_responder.h"
#include "tests/support/squid_fixture.h"

// gss-ntlmssp keeps the OpenSSL digest objects of every credential acquisition until the
// process ends (ProxyCredentialCache keeps that to one per connection). The stacks of those
// blocks end inside libcrypto, which nothing else in this program uses.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libcrypto.so\n";
}

namespace {

using netsession::ProxyAuthOutcome;
using netsession::ProxyAuthSettings;
using netsession::ProxyScheme;
using proxytest::Bytes;
using testsupport::HttpRequest;
using testsupport::HttpResponder;
using testsupport::HttpResponse;
using testsupport::SquidFixture;
using testsupport::SquidOptions;

constexpr char kBody[] = "0123456789abcdef";

// The 16-byte header of the hello answer (message 0xFFFE on channel 6, connection id 7, no
// body), written out byte by byte.
std::string HelloAnswer() {
    const unsigned char bytes[16] = {0x10, 0x04, 11, 0, 0, 6, 0, 0, 0, 7, 0, 0xFE, 0xFF, 0, 0, 0};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A POST of the HTTP transports to the server at port, with the 16-byte body.
std::string PostRequest(netsession::TransportKind kind, const std::string& port,
                        std::string_view authorization = {}) {
    return netsession::BuildProxyRequestHead(kind, "127.0.0.1", port, authorization) +
           "16\r\n\r\n" + kBody;
}

std::shared_ptr<netsession::LinkStream> ConnectTo(std::uint16_t port) {
    std::shared_ptr<netsession::LinkStream> stream;
    const int rc =
        netsession::ConnectProxySocket("127.0.0.1", std::to_string(port), 5000, nullptr, stream);
    EXPECT_EQ(rc, 0);
    return stream;
}

int Send(netsession::LinkStream& stream, const std::string& text) {
    return netsession::SendAll(stream, Bytes(text));
}

// Reads the status line and hands the rest of the reply to HandleProxyStatus, as the HTTP
// reply reader does.
ProxyAuthOutcome Challenge(netsession::LinkStream& stream, const std::string& request,
                           const ProxyAuthSettings& settings) {
    const netsession::ProxyDeadline deadline(5000, nullptr);
    std::string line;
    EXPECT_EQ(netsession::ReadProxyLine(stream, deadline, line), 0);
    int status = 0;
    EXPECT_EQ(netsession::ParseProxyStatusLine(line, status), 0) << line;
    return netsession::HandleProxyStatus(stream, status, Bytes(request), settings);
}

// The settings a connection makes of its parameters.
ProxyAuthSettings SettingsFor(std::uint16_t proxyPort, std::string user = "alice",
                              std::string password = "s3cret:pw") {
    netsession::ProxyParameterArray parameters;
    parameters[0] = "collab.example";
    parameters[netsession::kProxyHostParameter] = "127.0.0.1";
    parameters[netsession::kProxyPortParameter] = std::to_string(proxyPort);
    parameters[netsession::kProxyUserParameter] = std::move(user);
    parameters[netsession::kProxyPasswordParameter] = std::move(password);
    ProxyAuthSettings settings = netsession::ProxyAuthSettingsFrom(parameters, std::nullopt);
    settings.replyTimeoutMs = 10000;
    return settings;
}

// ---- Request heads ----

TEST(ProxyRequestHead, HeadsCarryTheSchemeAsTheTablesSay) {
    netsession::ProxyCredentials credentials{"alice", "pw", ""};
    EXPECT_EQ(
        netsession::BuildProxyRequestHead(netsession::TransportKind::kProxy, "10.0.0.5", "443", ""),
        "POST http://10.0.0.5:443/Proxy HTTP/1.1\r\nHost: 10.0.0.5:443\r\n"
        "Content-Type: application/octet-stream\r\nProxy-Connection: Keep-Alive\r\n"
        "Proxy-Authorization: \r\nContent-Length: ");
    EXPECT_EQ(netsession::BuildProxyRequestHead(
                  netsession::TransportKind::kHttp, "srv", "80",
                  netsession::ProxyAuthorizationValue(ProxyScheme::kBasic, credentials)),
              "POST http://srv:80/ HTTP/1.1\r\nHost: srv:80\r\n"
              "Content-Type: application/octet-stream\r\nProxy-Connection: Keep-Alive\r\n"
              "Proxy-Authorization: Basic YWxpY2U6cHc=\r\nContent-Length: ");
    EXPECT_EQ(netsession::BuildProxyRequestHead(netsession::TransportKind::kTunnel, "s", "1", ""),
              "");
    EXPECT_EQ(netsession::ProxyAuthorizationValue(ProxyScheme::kNtlm, credentials), "NTLM ");
    EXPECT_EQ(netsession::ProxyAuthorizationValue(std::nullopt, credentials), "");
    EXPECT_EQ(netsession::BuildTunnelRequest("srv", "8080"),
              "CONNECT srv:8080 HTTP/1.1\r\nHost: srv:8080\r\nProxy-Authorization: \r\n\r\n");
}

TEST(ProxyRequestHead, SplitFindsTheAuthorizationLineInTheHeadOnly) {
    // A body that happens to hold the line's name is never taken for it.
    const std::string bodyOnly =
        "POST / HTTP/1.1\r\nContent-Length: 25\r\n\r\n"
        "\r\nProxy-Authorization: x\r\n";
    EXPECT_FALSE(netsession::SplitAtAuthorization(bodyOnly));
    // The name must start a line.
    EXPECT_FALSE(
        netsession::SplitAtAuthorization("GET / HTTP/1.1\r\nX-Proxy-Authorization: a\r\n\r\n"));

    const std::string post = PostRequest(netsession::TransportKind::kHttp, "81");
    const auto split = netsession::SplitAtAuthorization(post);
    ASSERT_TRUE(split);
    EXPECT_TRUE(split->before.ends_with("\r\nProxy-Authorization: "));
    EXPECT_EQ(split->after, std::string("\r\nContent-Length: 16\r\n\r\n") + kBody);
    EXPECT_EQ(netsession::RebuildWithAuthorization(*split, "NTLM abc"),
              std::string(split->before) + "NTLM abc" + std::string(split->after));

    // A request that ends with the line gets the empty line after the value.
    const auto bare =
        netsession::SplitAtAuthorization("CONNECT a:1 HTTP/1.1\r\nProxy-Authorization: ");
    ASSERT_TRUE(bare);
    EXPECT_EQ(netsession::RebuildWithAuthorization(*bare, "Basic x"),
              "CONNECT a:1 HTTP/1.1\r\nProxy-Authorization: Basic x\r\n\r\n");
}

TEST(ProxySchemes, CandidatesPutTheKeptSchemeFirstThenTheOfferedInTableOrder) {
    struct Case {
        std::optional<ProxyScheme> kept;
        std::vector<ProxyScheme> offered;
        std::vector<ProxyScheme> expected;
    };
    const Case cases[] = {
        {std::nullopt, {}, {ProxyScheme::kBasic}},
        {std::nullopt,
         {ProxyScheme::kNegotiate, ProxyScheme::kNtlm, ProxyScheme::kBasic},
         {ProxyScheme::kBasic, ProxyScheme::kNtlm, ProxyScheme::kNegotiate}},
        {ProxyScheme::kNtlm,
         {ProxyScheme::kBasic, ProxyScheme::kNtlm},
         {ProxyScheme::kNtlm, ProxyScheme::kBasic}},
        {ProxyScheme::kKerberos,
         {ProxyScheme::kDigest},
         {ProxyScheme::kKerberos, ProxyScheme::kDigest}},
        {ProxyScheme::kBasic, {}, {ProxyScheme::kBasic}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(netsession::ProxySchemeCandidates(c.kept, c.offered), c.expected);
    }
    EXPECT_EQ(netsession::OfferedProxyScheme("basic realm=\"x\""), ProxyScheme::kBasic);
    EXPECT_EQ(netsession::OfferedProxyScheme("NTLM"), ProxyScheme::kNtlm);
    EXPECT_EQ(netsession::OfferedProxyScheme("NTLMv2 x"), std::nullopt);
    EXPECT_EQ(netsession::ParseProxyScheme("kerberos"), ProxyScheme::kKerberos);
}

TEST(ProxyHttp, StatusLinesOfBothVersionsAreRead) {
    struct Case {
        const char* line;
        int status;  // 0: refused
    };
    const Case cases[] = {{"HTTP/1.1 407 Proxy Authentication Required", 407},
                          {"HTTP/1.0 200 Connection established", 200},
                          {"HTTP/1.1 200", 200},
                          {"HTTP/2 200 OK", 0},
                          {"HTTP/1.1 20 OK", 0},
                          {"HTTP/1.1 2000 OK", 0},
                          {"ICY 200 OK", 0}};
    for (const Case& c : cases) {
        int status = 0;
        const int rc = netsession::ParseProxyStatusLine(c.line, status);
        if (c.status == 0) {
            EXPECT_EQ(rc, platform::kErrorInvalidData) << c.line;
        } else {
            EXPECT_EQ(rc, 0) << c.line;
            EXPECT_EQ(status, c.status) << c.line;
        }
    }
}

TEST(ProxyHttp, AChallengesBodyIsReadToItsEndCountedOrChunked) {
    struct Case {
        std::string reply;  // status line already read; the head, the body, then "NEXT\r\n"
        int result;
    };
    const Case cases[] = {
        {"Proxy-Authenticate: NTLM abc\r\nContent-Length: 5\r\n\r\nhelloNEXT\r\n", 0},
        {"Transfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n3\r\nabc\r\n0\r\n"
         "Trailer: x\r\n\r\nNEXT\r\n",
         0},
        {"Proxy-Authenticate: Basic\r\n\r\nNEXT\r\n", 0},
        {"Transfer-Encoding: chunked\r\n\r\nzz\r\n", platform::kErrorInvalidData},
        {"Content-Length: 5\r\nContent-Length: 6\r\n\r\n", platform::kErrorInvalidData},
        {"Content-Length: 99999999999\r\n\r\n", platform::kErrorInvalidData},
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        netsession::SocketLinkStream stream(fds[0]);
        ASSERT_EQ(::send(fds[1], c.reply.data(), c.reply.size(), 0),
                  static_cast<ssize_t>(c.reply.size()));
        const netsession::ProxyDeadline deadline(2000, nullptr);
        netsession::ProxyReplyHead head;
        int rc = netsession::ReadProxyHeaderLines(stream, deadline, head);
        if (rc == 0) rc = netsession::DiscardProxyBody(stream, deadline, head);
        EXPECT_EQ(rc, c.result) << c.reply;
        if (rc == 0) {
            std::string line;
            EXPECT_EQ(netsession::ReadProxyLine(stream, deadline, line), 0);
            EXPECT_EQ(line, "NEXT") << c.reply;
        }
        ::close(fds[1]);
    }
}

// ---- A scripted proxy: exact bytes and the rules of answering ----

// Answers the first request with `challenge` and every later one with 200 and a hello answer.
struct ScriptedProxy {
    explicit ScriptedProxy(HttpResponse challenge)
        : responder([this, challenge](const HttpRequest& request) {
              if (request.connection == 0) return challenge;
              HttpResponse ok = HttpResponse::Text(200, HelloAnswer());
              return ok;
          }) {}
    HttpResponder responder;
};

HttpResponse Proxy407(std::vector<std::string> offers, std::string body = "denied") {
    HttpResponse response = HttpResponse::Text(407, std::move(body));
    for (std::string& offer : offers) response.headers.emplace_back("Proxy-Authenticate", offer);
    return response;
}

TEST(ProxyChallenge, BasicIsAnsweredWithTheExactHeaderOnANewConnection) {
    ScriptedProxy proxy(Proxy407({"Basic realm=\"corp\""}));
    auto stream = ConnectTo(proxy.responder.Port());
    const std::string request = PostRequest(netsession::TransportKind::kHttp, "9000");
    ASSERT_EQ(Send(*stream, request), 0);

    const ProxyAuthOutcome outcome =
        Challenge(*stream, request, SettingsFor(proxy.responder.Port()));
    ASSERT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.scheme, ProxyScheme::kBasic);
    EXPECT_TRUE(outcome.statusLineRead);
    ASSERT_NE(outcome.stream, nullptr);

    const std::vector<HttpRequest> seen = proxy.responder.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].connection, 1);
    // "alice:s3cret:pw": the password keeps its own colon.
    const std::string expected =
        netsession::BuildProxyRequestHead(netsession::TransportKind::kHttp, "127.0.0.1", "9000",
                                          "Basic YWxpY2U6czNjcmV0OnB3") +
        "16\r\n\r\n" + kBody;
    EXPECT_EQ(seen[1].raw, expected);
}

TEST(ProxyChallenge, WhatIsOfferedDecidesTheScheme) {
    struct Case {
        std::vector<std::string> offers;
        std::optional<ProxyScheme> kept;
        std::vector<ProxyScheme> tried;
    };
    const Case cases[] = {
        // Nothing offered: Basic.
        {{}, std::nullopt, {ProxyScheme::kBasic}},
        // Only unknown schemes: Basic as well.
        {{"Bearer realm=x"}, std::nullopt, {ProxyScheme::kBasic}},
        // The kept scheme comes first; Digest has no mechanism here and gives way.
        {{"Basic realm=x"}, ProxyScheme::kDigest, {ProxyScheme::kDigest, ProxyScheme::kBasic}},
    };
    for (const Case& c : cases) {
        ScriptedProxy proxy(Proxy407(c.offers));
        auto stream = ConnectTo(proxy.responder.Port());
        const std::string request = PostRequest(netsession::TransportKind::kHttp, "9000");
        ASSERT_EQ(Send(*stream, request), 0);
        ProxyAuthSettings settings = SettingsFor(proxy.responder.Port());
        settings.keptScheme = c.kept;
        const ProxyAuthOutcome outcome = Challenge(*stream, request, settings);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.scheme, ProxyScheme::kBasic);
        EXPECT_EQ(outcome.tried, c.tried);
        const auto seen = proxy.responder.Requests();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].Header("Proxy-Authorization"), "Basic YWxpY2U6czNjcmV0OnB3");
    }
}

TEST(ProxyChallenge, OnlyAProxyChallengeWithKnownCredentialsIsAnswered) {
    struct Case {
        int status;
        bool password;
    };
    // A web server's 401 never gets the proxy's credentials; a 407 without a password is
    // returned as it is.
    for (const Case c : {Case{401, true}, Case{407, false}, Case{500, true}}) {
        HttpResponse first = HttpResponse::Text(c.status, "no");
        first.headers.emplace_back(c.status == 401 ? "WWW-Authenticate" : "Proxy-Authenticate",
                                   "Basic realm=x");
        ScriptedProxy proxy(first);
        auto stream = ConnectTo(proxy.responder.Port());
        const std::string request = PostRequest(netsession::TransportKind::kHttp, "9000");
        ASSERT_EQ(Send(*stream, request), 0);
        const ProxyAuthOutcome outcome = Challenge(
            *stream, request, SettingsFor(proxy.responder.Port(), "alice", c.password ? "pw" : ""));
        EXPECT_EQ(outcome.result, c.status);
        EXPECT_TRUE(outcome.tried.empty());
        EXPECT_EQ(proxy.responder.RequestCount(), 1) << c.status;
        // The rest of the reply was read: the stream is at its end, not inside the body.
        const netsession::ProxyDeadline shortWait(300, nullptr);
        std::string line;
        EXPECT_NE(netsession::ReadProxyLine(*stream, shortWait, line), 0);
    }
}

TEST(ProxyChallenge, RefusedCredentialsLeaveTheChallengeStatus) {
    // The proxy answers 407 every time.
    HttpResponder proxy([](const HttpRequest&) { return Proxy407({"Basic realm=x"}); });
    auto stream = ConnectTo(proxy.Port());
    const std::string request = PostRequest(netsession::TransportKind::kHttp, "9000");
    ASSERT_EQ(Send(*stream, request), 0);
    const ProxyAuthOutcome outcome = Challenge(*stream, request, SettingsFor(proxy.Port()));
    EXPECT_EQ(outcome.result, 407);
    EXPECT_EQ(proxy.RequestCount(), 2);
}

TEST(ProxyChallenge, OnlyA200AnswersBasicAndAnyOtherStatusLeadsToTheNextScheme) {
    struct Case {
        std::vector<std::string> offers;
        int basicAnswer;  // the proxy's status for the Basic retry
        int result;
        std::vector<ProxyScheme> tried;
    };
    const Case cases[] = {
        // A 502 is no success: NTLM comes next and its first round gets through.
        {{"Basic realm=x", "NTLM"}, 502, 0, {ProxyScheme::kBasic, ProxyScheme::kNtlm}},
        // With nothing after Basic the 502 is the answer.
        {{"Basic realm=x"}, 502, 502, {ProxyScheme::kBasic}},
        {{"Basic realm=x", "NTLM"}, 200, 0, {ProxyScheme::kBasic}},
    };
    for (const Case& c : cases) {
        HttpResponder proxy([&](const HttpRequest& request) {
            if (request.connection == 0) return Proxy407(c.offers);
            const std::string authorization = request.Header("Proxy-Authorization").value_or("");
            if (authorization.starts_with("Basic ")) {
                return c.basicAnswer == 200 ? HttpResponse::Text(200, HelloAnswer())
                                            : HttpResponse::Text(c.basicAnswer, "bad gateway");
            }
            return HttpResponse::Text(200, HelloAnswer());
        });
        auto stream = ConnectTo(proxy.Port());
        const std::string request = PostRequest(netsession::TransportKind::kHttp, "9000");
        ASSERT_EQ(Send(*stream, request), 0);
        const ProxyAuthOutcome outcome = Challenge(*stream, request, SettingsFor(proxy.Port()));
        EXPECT_EQ(outcome.result, c.result) << c.basicAnswer;
        EXPECT_EQ(outcome.tried, c.tried) << c.basicAnswer;
        if (c.result == 0) {
            EXPECT_EQ(outcome.scheme, c.tried.back());
            ASSERT_NE(outcome.stream, nullptr);
        }
        EXPECT_EQ(proxy.RequestCount(), static_cast<int>(c.tried.size()) + 1);
    }
}

TEST(ProxyChallenge, AnHttp10ProxyIsUnderstood) {
    HttpResponder proxy([](const HttpRequest& request) {
        HttpResponse response;
        response.raw = request.connection == 0
                           ? "HTTP/1.0 407 Proxy Authentication Required\r\n"
                             "Proxy-Authenticate: Basic realm=\"x\"\r\nContent-Length: 2\r\n\r\nno"
                           : "HTTP/1.0 200 Connection established\r\n\r\n";
        return response;
    });
    auto stream = ConnectTo(proxy.Port());
    const std::string request = netsession::BuildTunnelRequest("127.0.0.1", "9000");
    ASSERT_EQ(Send(*stream, request), 0);
    const ProxyAuthOutcome outcome = Challenge(*stream, request, SettingsFor(proxy.Port()));
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.statusLineRead);
    const auto seen = proxy.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].raw,
              "CONNECT 127.0.0.1:9000 HTTP/1.1\r\nHost: 127.0.0.1:9000\r\n"
              "Proxy-Authorization: Basic YWxpY2U6czNjcmV0OnB3\r\n\r\n");
}

TEST(ProxyChallenge, ASilentProxyEndsTheWaitInTime) {
    // The repeated request is never answered.
    std::atomic<bool> release{false};
    HttpResponder proxy([&](const HttpRequest& request) {
        if (request.connection == 0) return Proxy407({"Basic realm=x"});
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return HttpResponse::Text(200);
    });
    auto stream = ConnectTo(proxy.Port());
    const std::string request = PostRequest(netsession::TransportKind::kHttp, "9000");
    ASSERT_EQ(Send(*stream, request), 0);
    ProxyAuthSettings settings = SettingsFor(proxy.Port());
    settings.replyTimeoutMs = 400;
    const auto start = std::chrono::steady_clock::now();
    const ProxyAuthOutcome outcome = Challenge(*stream, request, settings);
    const auto took = std::chrono::steady_clock::now() - start;
    release.store(true);
    EXPECT_EQ(outcome.result, platform::kWaitTimeout);
    EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(ProxyChallenge, TheStopEventEndsTheWait) {
    std::atomic<bool> release{false};
    HttpResponder proxy([&](const HttpRequest& request) {
        if (request.connection == 0) return Proxy407({});
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return HttpResponse::Text(200);
    });
    auto stream = ConnectTo(proxy.Port());
    const std::string request = PostRequest(netsession::TransportKind::kHttp, "9000");
    ASSERT_EQ(Send(*stream, request), 0);
    platform::Event stop(platform::ResetMode::Manual, false);
    ProxyAuthSettings settings = SettingsFor(proxy.Port());
    settings.stop = &stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.Set();
    });
    const ProxyAuthOutcome outcome = Challenge(*stream, request, settings);
    stopper.join();
    release.store(true);
    EXPECT_EQ(outcome.result, platform::kErrorOperationAborted);
}

TEST(ProxyChallenge, NegotiateSendsAnSpnegoToken) {
    // The proxy offers Negotiate only; the first round must carry an SPNEGO token (an
    // application-0 DER element naming the SPNEGO mechanism 1.3.6.1.5.5.2).
    std::mutex mutex;
    std::string received;
    HttpResponder proxy([&](const HttpRequest& request) {
        if (request.connection != 0) {
            std::lock_guard lock(mutex);
            received = request.Header("Proxy-Authorization").value_or("");
        }
        return Proxy407({"Negotiate"});
    });
    auto stream = ConnectTo(proxy.Port());
    const std::string request = PostRequest(netsession::TransportKind::kHttp, "9000");
    ASSERT_EQ(Send(*stream, request), 0);
    ProxyAuthSettings settings = SettingsFor(proxy.Port());
    settings.credentials.domain = "corp";
    const ProxyAuthOutcome outcome = Challenge(*stream, request, settings);
    EXPECT_EQ(outcome.result, 407);  // the proxy never takes it
    EXPECT_EQ(outcome.tried, std::vector<ProxyScheme>{ProxyScheme::kNegotiate});
    std::lock_guard lock(mutex);
    ASSERT_TRUE(received.starts_with("Negotiate ")) << received;
    const std::vector<std::uint8_t> token = netsession::Base64Decode(received.substr(10));
    ASSERT_GT(token.size(), 10u);
    EXPECT_EQ(token[0], 0x60);
    const std::vector<std::uint8_t> spnego = {0x06, 0x06, 0x2b, 0x06, 0x01, 0x05, 0x05, 0x02};
    EXPECT_NE(std::search(token.begin(), token.end(), spnego.begin(), spnego.end()), token.end());
}

TEST(ProxyToken, NamesFollowTheMechanism) {
    netsession::ProxyCredentials credentials{"alice", "pw", "corp.example"};
    EXPECT_EQ(netsession::ProxySecurityContext::UserName(ProxyScheme::kNtlm, credentials),
              "corp.example\\alice");
    EXPECT_EQ(netsession::ProxySecurityContext::UserName(ProxyScheme::kKerberos, credentials),
              "alice@CORP.EXAMPLE");
    EXPECT_EQ(netsession::ProxySecurityContext::TargetName("proxy.corp.example"),
              "HTTP@proxy.corp.example");
    std::unique_ptr<netsession::ProxySecurityContext> context;
    EXPECT_EQ(
        netsession::ProxySecurityContext::Create(ProxyScheme::kDigest, credentials, "p", context),
        -1);
    EXPECT_EQ(
        netsession::ProxySecurityContext::Create(ProxyScheme::kBasic, credentials, "p", context),
        -1);
}

// ---- Through a real squid ----

SquidOptions NtlmOnly() {
    SquidOptions options;
    options.ntlm = true;
    return options;
}

class SquidTest : public ::testing::Test {
  protected:
    void StartSquid(SquidOptions options) {
        squid_ = std::make_unique<SquidFixture>(std::move(options));
        ASSERT_TRUE(squid_->Start()) << squid_->Error();
    }

    // A link of the given kind whose main stream is connected to squid; connections it makes
    // to squid are counted.
    std::unique_ptr<proxytest::ProxiedLink> LinkThroughSquid(netsession::TransportKind kind,
                                                             std::string user,
                                                             std::string password) {
        ProxyAuthSettings settings =
            SettingsFor(squid_->Port(), std::move(user), std::move(password));
        settings.connect = [this](std::shared_ptr<netsession::LinkStream>& out) {
            ++connections_;
            return netsession::ConnectProxySocket("127.0.0.1", squid_->PortText(), 5000, nullptr,
                                                  out);
        };
        auto link = std::make_unique<proxytest::ProxiedLink>(std::move(settings));
        link->SetKind(kind);
        link->SetStream(netsession::StreamSlot::kMain, ConnectTo(squid_->Port()));
        return link;
    }

    // Squid logs a request when its transaction ends, a little after the answer (a tunnel
    // when it closes): the log is read again for a while.
    ::testing::AssertionResult LogHas(const std::string& text) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<std::string> lines;
        do {
            lines = squid_->AccessLog();
            for (const std::string& line : lines) {
                if (line.find(text) != std::string::npos) return ::testing::AssertionSuccess();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < end);
        auto failure = ::testing::AssertionFailure() << "no access log line with " << text << ":";
        for (const std::string& line : lines) failure << "\n  " << line;
        return failure;
    }

    std::unique_ptr<SquidFixture> squid_;
    std::atomic<int> connections_{0};
    HttpResponder server_{
        [](const HttpRequest&) { return HttpResponse::Text(200, HelloAnswer()); }};
};

TEST_F(SquidTest, BasicCredentialsCarryAPostThroughSquid) {
    StartSquid({.basic = true, .users = {{"alice", "s3cret:pw"}}});
    auto link = LinkThroughSquid(netsession::TransportKind::kHttp, "alice", "s3cret:pw");
    link->SetRequestHead(netsession::BuildProxyRequestHead(netsession::TransportKind::kHttp,
                                                           "127.0.0.1", server_.PortText(), ""));
    const std::string request = link->RequestHead() + "16\r\n\r\n" + kBody;
    ASSERT_EQ(Send(*link->Stream(netsession::StreamSlot::kMain), request), 0);

    netsession::ClinkPtr message;
    ASSERT_EQ(netsession::ReceiveLinkMessage(*link, netsession::StreamSlot::kMain, message,
                                             Bytes(request), false, 10),
              0);
    EXPECT_EQ(message->messageId, 0xFFFEu);
    EXPECT_EQ(link->keptScheme, ProxyScheme::kBasic);
    EXPECT_EQ(connections_.load(), 1);
    // Before the connection has its id the kept head takes the scheme that worked.
    EXPECT_NE(link->RequestHead().find("\r\nProxy-Authorization: Basic YWxpY2U6czNjcmV0OnB3\r\n"),
              std::string::npos);
    ASSERT_EQ(server_.RequestCount(), 1);
    EXPECT_EQ(server_.Requests()[0].body, kBody);
    EXPECT_TRUE(LogHas("200 POST http://127.0.0.1:" + server_.PortText() + "/ alice"));
}

TEST_F(SquidTest, AProxyThatAlwaysDemandsCredentialsEndsWith1244) {
    StartSquid({.basic = true, .users = {{"alice", "right"}}});
    struct Case {
        const char* user;
        const char* password;
        int connections;  // made for answering
    };
    // No password known: nothing is tried. A wrong one: Basic is tried once.
    for (const Case c : {Case{"", "", 0}, Case{"alice", "wrong", 1}}) {
        connections_ = 0;
        auto link = LinkThroughSquid(netsession::TransportKind::kHttp, c.user, c.password);
        const std::string request =
            PostRequest(netsession::TransportKind::kHttp, server_.PortText());
        ASSERT_EQ(Send(*link->Stream(netsession::StreamSlot::kMain), request), 0);
        netsession::ClinkPtr message;
        EXPECT_EQ(netsession::ReceiveLinkMessage(*link, netsession::StreamSlot::kMain, message,
                                                 Bytes(request), false, 10),
                  platform::kErrorNotAuthenticated);
        EXPECT_EQ(connections_.load(), c.connections);
    }
    EXPECT_EQ(server_.RequestCount(), 0);
}

TEST_F(SquidTest, NtlmCompletesInOneKeptAliveConnectionForAPost) {
    StartSquid(NtlmOnly());
    auto link = LinkThroughSquid(netsession::TransportKind::kProxy, "bob", "pw");
    link->Settings().credentials.domain = "CORP";
    const std::string request = PostRequest(netsession::TransportKind::kProxy, server_.PortText());
    ASSERT_EQ(Send(*link->Stream(netsession::StreamSlot::kMain), request), 0);

    netsession::ClinkPtr message;
    ASSERT_EQ(netsession::ReceiveLinkMessage(*link, netsession::StreamSlot::kMain, message,
                                             Bytes(request), false, 10),
              0);
    EXPECT_EQ(message->messageId, 0xFFFEu);
    EXPECT_EQ(link->keptScheme, ProxyScheme::kNtlm);
    EXPECT_EQ(connections_.load(), 1);  // both rounds on one connection
    ASSERT_EQ(server_.RequestCount(), 1);
    EXPECT_EQ(server_.Requests()[0].body, kBody);
    EXPECT_TRUE(LogHas("bob")) << squid_->CacheLog();

    // The connection stays authenticated: the next request on it goes through.
    const std::string again =
        PostRequest(netsession::TransportKind::kProxy, server_.PortText(),
                    netsession::ProxyAuthorizationValue(ProxyScheme::kNtlm, {}));
    ASSERT_EQ(Send(*link->Stream(netsession::StreamSlot::kMain), again), 0);
    ASSERT_EQ(netsession::ReceiveLinkMessage(*link, netsession::StreamSlot::kMain, message,
                                             Bytes(again), false, 10),
              0);
    EXPECT_EQ(server_.RequestCount(), 2);
    EXPECT_EQ(link->proxySteps, 1);
    EXPECT_EQ(connections_.load(), 1);
}

TEST_F(SquidTest, EveryRequestOfTheHttpKindAuthenticatesWithTheKeptCredentials) {
    // Kind 3 uses a new connection for every request, so NTLM runs for each one; the second
    // time with the credentials acquired the first time.
    StartSquid(NtlmOnly());
    auto cache = std::make_shared<netsession::ProxyCredentialCache>();
    for (int round = 0; round < 2; ++round) {
        auto link = LinkThroughSquid(netsession::TransportKind::kHttp, "erin", "pw");
        link->Settings().credentialCache = cache;
        link->Settings().keptScheme = ProxyScheme::kNtlm;
        const std::string request =
            PostRequest(netsession::TransportKind::kHttp, server_.PortText(),
                        netsession::ProxyAuthorizationValue(ProxyScheme::kNtlm, {}));
        ASSERT_EQ(Send(*link->Stream(netsession::StreamSlot::kMain), request), 0);
        netsession::ClinkPtr message;
        ASSERT_EQ(netsession::ReceiveLinkMessage(*link, netsession::StreamSlot::kMain, message,
                                                 Bytes(request), false, 10),
                  0)
            << "round " << round;
        EXPECT_EQ(link->keptScheme, ProxyScheme::kNtlm);
    }
    EXPECT_EQ(server_.RequestCount(), 2);
}

TEST_F(SquidTest, NtlmOpensATunnel) {
    StartSquid(NtlmOnly());
    auto link = LinkThroughSquid(netsession::TransportKind::kTunnel, "carol", "pw");
    const std::string request = netsession::BuildTunnelRequest("127.0.0.1", server_.PortText());
    auto stream = link->Stream(netsession::StreamSlot::kMain);
    ASSERT_EQ(Send(*stream, request), 0);
    const ProxyAuthOutcome outcome = Challenge(*stream, request, link->Settings());
    ASSERT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.scheme, ProxyScheme::kNtlm);
    EXPECT_FALSE(outcome.statusLineRead);
    EXPECT_EQ(connections_.load(), 1);

    // The tunnel's own answer, then a request through it to the server.
    const netsession::ProxyDeadline deadline(5000, nullptr);
    std::string line;
    ASSERT_EQ(netsession::ReadProxyLine(*outcome.stream, deadline, line), 0);
    int status = 0;
    ASSERT_EQ(netsession::ParseProxyStatusLine(line, status), 0);
    EXPECT_EQ(status, 200);
    netsession::ProxyReplyHead head;
    ASSERT_EQ(netsession::ReadProxyHeaderLines(*outcome.stream, deadline, head), 0);
    ASSERT_EQ(Send(*outcome.stream, "GET /through HTTP/1.1\r\nHost: x\r\n\r\n"), 0);
    ASSERT_EQ(netsession::ReadProxyLine(*outcome.stream, deadline, line), 0);
    EXPECT_EQ(line, "HTTP/1.1 200 OK");
    ASSERT_EQ(server_.RequestCount(), 1);
    EXPECT_EQ(server_.Requests()[0].target, "/through");
    outcome.stream->Shutdown();
    EXPECT_TRUE(LogHas("CONNECT 127.0.0.1:" + server_.PortText() + " carol"));
}

TEST_F(SquidTest, TheKeptSchemeIsTriedBeforeTheOfferedOrder) {
    // Squid offers Basic first and NTLM second; both would work.
    StartSquid({.basic = true, .ntlm = true, .users = {{"dave", "pw"}}});
    struct Case {
        std::optional<ProxyScheme> kept;
        ProxyScheme used;
    };
    for (const Case c :
         {Case{std::nullopt, ProxyScheme::kBasic}, Case{ProxyScheme::kNtlm, ProxyScheme::kNtlm}}) {
        auto link = LinkThroughSquid(netsession::TransportKind::kHttp, "dave", "pw");
        link->Settings().keptScheme = c.kept;
        const std::string request =
            PostRequest(netsession::TransportKind::kHttp, server_.PortText());
        ASSERT_EQ(Send(*link->Stream(netsession::StreamSlot::kMain), request), 0);
        netsession::ClinkPtr message;
        ASSERT_EQ(netsession::ReceiveLinkMessage(*link, netsession::StreamSlot::kMain, message,
                                                 Bytes(request), false, 10),
                  0);
        EXPECT_EQ(link->keptScheme, c.used);
    }
}

}  // namespace
