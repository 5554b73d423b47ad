// The transports and the connection search against the loopback server over real sockets:
// direct TCP with the greeting, the HTTP kinds (the server stands in for the proxy here;
// squid carries them in tests/transport_e2e_test.cpp), redirects, the speed test and the
// settings saved per server.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/errors.h"
#include "platform/registry.h"
#include "session/delivery/outgoing.h"
#include "session/delivery/send_bodies.h"
#include "session/lifecycle/connection_search.h"
#include "session/lifecycle/connection_search_settings.h"
#include "session/lifecycle/tests/transport_test_support.h"
#include "session/util/base64.h"
#include "session/wire/message_ids.h"
#include "session/wire/wire_constants.h"
#include "testserver/server.h"

namespace {

using namespace std::chrono_literals;
using netsession::TransportKind;
using testserver::MessageFilter;
using transporttest::CountingRelay;
using transporttest::IsolatedRegistry;
using transporttest::MakeConnection;
using transporttest::ReceiveLoop;

constexpr std::uint16_t kHello = 0xFFFE;

// A port on which nothing listens.
std::string DeadPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return std::to_string(ntohs(address.sin_port));
}

class TransportSearch : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(server.Start(), 0); }
    void TearDown() override { server.Stop(); }

    std::string ServerPort() const { return std::to_string(server.Port()); }

    // Sends a string message to the server and sees it arrive; then the server sends one
    // back and the client's receive loop sees it.
    void ExchangeBothWays(netsession::Connection& connection, ReceiveLoop& loop,
                          const std::string& text) {
        const std::uint16_t id = connection.ConnectionId();
        const std::string strings[] = {text};
        ASSERT_EQ(netsession::SendStrings(connection, netsession::kServerChannel, 3001, strings,
                                          netsession::kScrambleBoth),
                  0);
        EXPECT_TRUE(
            server.WaitForMessage(MessageFilter().From(id).Id(3001).WithString(0, text), 10s));
        ASSERT_TRUE(server.SendStrings(id, 1, 3, {"back " + text}));
        EXPECT_TRUE(loop.WaitFor(1, 3, 10s, "back " + text).has_value());
    }

    IsolatedRegistry registry;
    testserver::Server server;
};

TEST_F(TransportSearch, DirectTcpIsFoundSpeedTestedAndSavedForTheServer) {
    auto connection = MakeConnection({.ports = DeadPort() + ", " + ServerPort()});
    ReceiveLoop loop(connection);
    ASSERT_EQ(netsession::ConnectSession(*connection), 0);
    EXPECT_EQ(connection->Kind(), TransportKind::kTcp);
    EXPECT_NE(connection->ConnectionId(), 0);
    EXPECT_EQ(connection->LastError(), 0);

    // The hello carried the session id's number.
    const auto hello = server.WaitForMessage(MessageFilter().Id(kHello), 5s);
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(hello->aux, 12345u);
    EXPECT_EQ(hello->connection, connection->ConnectionId());
    // Five probes and the closing 4023 reached the server.
    EXPECT_EQ(server.Messages(MessageFilter().Id(netsession::kMsgSpeedProbe)).size(), 5u);
    EXPECT_EQ(server.Messages(MessageFilter().Id(netsession::kMsgSpeedTestOver)).size(), 1u);
    EXPECT_GE(connection->SpeedTestResult(), 0);

    netsession::SavedConnectionSettings saved;
    ASSERT_EQ(netsession::LoadConnectionSettings("127.0.0.1", saved), 0);
    EXPECT_EQ(saved.kind, TransportKind::kTcp);
    EXPECT_EQ(saved.port, ServerPort());
    EXPECT_TRUE(saved.proxyHost.empty());

    ExchangeBothWays(*connection, loop, "direct");
}

TEST_F(TransportSearch, SavedSettingsGoFirstUnlessTheSessionIdIsEmptyOrBeginsWithZero) {
    // Only the saved port leads to the server; the listed one is dead.
    netsession::SavedConnectionSettings settings;
    settings.kind = TransportKind::kTcp;
    settings.port = ServerPort();
    ASSERT_EQ(netsession::SaveConnectionSettings("127.0.0.1", settings), 0);

    const struct {
        std::optional<std::string> sessionId;
        bool connects;
    } cases[] = {{"12345", true}, {"0123", false}, {"", false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sessionId.value_or("(none)"));
        auto connection = MakeConnection({.ports = DeadPort(), .sessionId = c.sessionId});
        const int result = netsession::ConnectSession(*connection);
        EXPECT_EQ(result == 0, c.connects) << result;
        if (c.connects) {
            // Used as saved: no speed test.
            EXPECT_EQ(connection->Kind(), TransportKind::kTcp);
            EXPECT_EQ(connection->Transport().Port(), ServerPort());
        } else {
            EXPECT_EQ(connection->ConnectionId(), 0);
            EXPECT_EQ(connection->Stream(netsession::StreamSlot::kMain), nullptr);
        }
        netsession::CloseTransport(*connection);
    }
    EXPECT_TRUE(server.Messages(MessageFilter().Id(netsession::kMsgSpeedProbe)).empty());
}

TEST_F(TransportSearch, WithAProxyHostOrUserGivenDirectTcpIsNeverTried) {
    const struct {
        const char* name;
        transporttest::Parameters parameters;
    } cases[] = {
        {"proxy host", {.proxyHost = "127.0.0.1", .proxyPort = DeadPort()}},
        {"proxy user", {.proxyUser = "alice"}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        c.parameters.ports = ServerPort();
        auto connection = MakeConnection(c.parameters);
        EXPECT_NE(netsession::ConnectSession(*connection), 0);
        EXPECT_EQ(connection->ConnectionId(), 0);
    }
    // The server, reachable directly, never heard a hello.
    EXPECT_TRUE(server.Messages().empty());
}

TEST_F(TransportSearch, ARedirectIsFollowedWithoutTheSessionId) {
    testserver::Server target;
    ASSERT_EQ(target.Start(), 0);
    server.SetRedirect(testserver::Redirect{"127.0.0.1", std::to_string(target.Port())});

    auto connection = MakeConnection({.ports = ServerPort()});
    connection->Transport().SetEndpoint("127.0.0.1", ServerPort());
    ASSERT_EQ(netsession::ConnectTransport(*connection, TransportKind::kTcp, false), 0);
    EXPECT_EQ(connection->Transport().Port(), std::to_string(target.Port()));
    const auto hello = target.WaitForMessage(MessageFilter().Id(kHello), 5s);
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(hello->aux, 0u);
    EXPECT_EQ(hello->connection, connection->ConnectionId());
    netsession::CloseTransport(*connection);
    target.Stop();
}

TEST_F(TransportSearch, ARedirectLoopEndsWithABadAnswer) {
    server.SetRedirect(testserver::Redirect{"127.0.0.1", ServerPort()});
    auto connection = MakeConnection({.ports = ServerPort()});
    connection->Transport().SetEndpoint("127.0.0.1", ServerPort());
    EXPECT_EQ(netsession::ConnectTransport(*connection, TransportKind::kTcp, false),
              platform::kErrorBadNetResponse);
    EXPECT_EQ(connection->ConnectionId(), 0);
}

TEST_F(TransportSearch, ASpeedTestWithoutAnswersFailsAndSavesNothing) {
    // No receive loop: the answers are never counted.
    auto connection = MakeConnection({.ports = ServerPort()});
    connection->Transport().SetEndpoint("127.0.0.1", ServerPort());
    EXPECT_EQ(netsession::ConnectTransport(*connection, TransportKind::kTcp, true),
              platform::kErrorBadNetResponse);
    EXPECT_EQ(connection->ConnectionId(), 0);
    EXPECT_EQ(connection->Stream(netsession::StreamSlot::kMain), nullptr);
    netsession::SavedConnectionSettings saved;
    EXPECT_EQ(netsession::LoadConnectionSettings("127.0.0.1", saved), platform::kErrorFileNotFound);
}

TEST(TransportGreeting, AWrongGreetingAnswerGives58) {
    // A server that reads the greeting and answers with bytes of its own.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::thread peer([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        std::uint8_t greeting[netsession::kGreetingSize];
        std::size_t have = 0;
        while (have < sizeof greeting) {
            const ssize_t n = ::recv(fd, greeting + have, sizeof greeting - have, 0);
            if (n <= 0) break;
            have += static_cast<std::size_t>(n);
        }
        auto answer = netsession::kGreetingAnswer;
        answer[40] ^= 0x01;
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        std::uint8_t rest[64];
        ::recv(fd, rest, sizeof rest, 0);  // until the client closes
        ::close(fd);
    });
    IsolatedRegistry registry;
    auto connection = MakeConnection({.ports = std::to_string(ntohs(address.sin_port))});
    connection->Transport().SetEndpoint("127.0.0.1", std::to_string(ntohs(address.sin_port)));
    EXPECT_EQ(netsession::ConnectTransport(*connection, TransportKind::kTcp, false),
              platform::kErrorBadNetResponse);
    peer.join();
    ::close(listener);
}

// The HTTP kinds with the loopback server itself as the proxy address (it takes the absolute
// request targets a proxy gets), behind a relay that counts connections.
TEST_F(TransportSearch, EveryRequestOfKind3UsesAFreshConnection) {
    CountingRelay relay(server.Port());
    auto connection = MakeConnection(
        {.ports = ServerPort(), .proxyHost = "127.0.0.1", .proxyPort = relay.PortText()});
    ReceiveLoop loop(connection);
    ASSERT_EQ(netsession::ConnectSession(*connection, static_cast<int>(TransportKind::kHttp)), 0);
    ASSERT_EQ(connection->Kind(), TransportKind::kHttp);
    ExchangeBothWays(*connection, loop, "first");

    const int before = relay.Connections();
    const std::uint16_t id = connection->ConnectionId();
    for (const char* text : {"a", "b", "c"}) {
        const std::string strings[] = {text};
        ASSERT_EQ(netsession::SendStrings(*connection, netsession::kServerChannel, 3001, strings,
                                          netsession::kScrambleBoth),
                  0);
        EXPECT_TRUE(
            server.WaitForMessage(MessageFilter().From(id).Id(3001).WithString(0, text), 5s));
    }
    EXPECT_GE(relay.Connections(), before + 3);
    // Between requests no request stream is held open.
    EXPECT_EQ(connection->Stream(netsession::StreamSlot::kMain), nullptr);
}

TEST_F(TransportSearch, Kind2KeepsItsTwoConnectionsAndPollsAgainAfterA504) {
    CountingRelay relay(server.Port());
    auto connection = MakeConnection(
        {.ports = ServerPort(), .proxyHost = "127.0.0.1", .proxyPort = relay.PortText()});
    ReceiveLoop loop(connection);
    connection->Transport().SetEndpoint("127.0.0.1", ServerPort());
    connection->Transport().SetProxy({"127.0.0.1", relay.PortText(), {}});
    ASSERT_EQ(netsession::ConnectTransport(*connection, TransportKind::kProxy, false), 0);

    // Requests follow each other on the kept-alive stream: each exchange ends with its reply
    // (no control router here marks its end), so none waits for the next.
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) ExchangeBothWays(*connection, loop, "kept " + std::to_string(i));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(relay.Connections(), 2);

    const std::uint16_t id = connection->ConnectionId();
    server.FailPolls(id, 1, 504);
    ASSERT_TRUE(server.SendStrings(id, 1, 3, {"after 504"}));
    EXPECT_TRUE(loop.WaitFor(1, 3, 10s, "after 504").has_value());
    // The poll that met the 504 was followed by a new one on a new connection.
    EXPECT_EQ(relay.Connections(), 3);
}

TEST(SpeedTestAnswers, OnlyTheSpeedTestsAnswersAreCounted) {
    auto connection = std::make_shared<netsession::Connection>(0);
    const auto timing = [](const std::vector<std::string>& strings) {
        return *netsession::BuildTimingBody(strings, 1);
    };
    const struct {
        const char* name;
        std::uint32_t id;
        std::vector<std::uint8_t> body;
        bool counted;
    } cases[] = {
        {"4023", netsession::kMsgSpeedTestOver, {}, true},
        {"3006 with tail offset 12", 3006, timing({"?", "?"}), true},
        {"3006 between attendees", 3006, timing({"alice", "bob"}), false},
        {"3006 too short for a tail offset", 3006, {1, 0, 40, 0, 12}, false},
        {"another message", 4003, timing({"?", "?"}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connection->Transport().ResetSpeedTestAnswers();
        connection->SpeedTestAnswer().Reset();
        netsession::ClinkPtr message(
            netsession::NewClink(connection.get(), c.body.size(), 0, c.id, 0, nullptr));
        std::copy(c.body.begin(), c.body.end(), message->body);
        EXPECT_EQ(netsession::CountSpeedTestAnswer(*connection, message.get()), c.counted);
        EXPECT_EQ(connection->Transport().SpeedTestAnswers(), c.counted ? 1 : 0);
        EXPECT_EQ(connection->SpeedTestAnswer().IsSet(), c.counted);
    }
}

TEST(SavedConnectionSettings, ServerNamesThatCannotBeOneKeyAreRefused) {
    IsolatedRegistry registry;
    netsession::SavedConnectionSettings settings;
    settings.port = "80";
    for (const char* server : {"", "a\\b", "..\\Other", "bad\nname"}) {
        SCOPED_TRACE(server);
        EXPECT_EQ(netsession::SaveConnectionSettings(server, settings),
                  platform::kErrorInvalidParameter);
    }
    platform::RegistryStore store(platform::RootKey::CurrentUser);
    std::vector<std::string> names;
    EXPECT_NE(store.ListSubkeys(netsession::kConnectionsKey, names), 0);
}

TEST(SavedConnectionSettings, AProxyRoundTripKeepsNoPasswordInTheRegistry) {
    IsolatedRegistry registry;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no secret store here: the password is not kept
    const std::string key = std::string(netsession::kConnectionsKey) + "\\10.0.0.1";
    platform::RegistryStore store(platform::RootKey::CurrentUser);
    // A clear `Base` as an older client left it is read once...
    ASSERT_EQ(store.SetString(key, "Base", netsession::Base64Encode(std::string("old:pw"))), 0);
    ASSERT_EQ(store.SetNumber(key, "Type", 2), 0);
    netsession::SavedConnectionSettings loaded;
    ASSERT_EQ(netsession::LoadConnectionSettings("10.0.0.1", loaded), 0);
    EXPECT_EQ(loaded.credentials.user, "old");
    EXPECT_EQ(loaded.credentials.password, "pw");

    // ...and gone after the next save, which writes the table's values.
    netsession::SavedConnectionSettings settings;
    settings.kind = TransportKind::kProxy;
    settings.port = "8080";
    settings.proxyHost = "10.0.0.9";
    settings.proxyPort = "3128";
    settings.scheme = netsession::ProxyScheme::kNtlm;
    settings.domain = "CORP";
    settings.credentials = {"alice", "secret", "CORP"};
    ASSERT_EQ(netsession::SaveConnectionSettings("10.0.0.1", settings), 0);
    platform::RegValue value;
    EXPECT_EQ(store.GetValue(key, "Base", value), platform::kErrorFileNotFound);
    for (const auto& [name, text] :
         std::vector<std::pair<std::string, std::string>>{{"Port", "8080"},
                                                          {"Proxy", "10.0.0.9"},
                                                          {"ProxyPort", "3128"},
                                                          {"Sspi", "NTLM"},
                                                          {"Domain", "CORP"}}) {
        ASSERT_EQ(store.GetValue(key, name, value), 0) << name;
        EXPECT_EQ(value.Text(), text) << name;
    }
    const std::string file = [&] {
        std::ifstream in(store.DataFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    EXPECT_EQ(file.find("secret"), std::string::npos);

    ASSERT_EQ(netsession::LoadConnectionSettings("10.0.0.1", loaded), 0);
    EXPECT_EQ(loaded.kind, TransportKind::kProxy);
    EXPECT_EQ(loaded.scheme, netsession::ProxyScheme::kNtlm);
    EXPECT_TRUE(loaded.credentials.user.empty());
}

}  // namespace
