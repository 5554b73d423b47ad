// Every transport kind from the connection search to the loopback server, through a real
// squid where the kind needs a proxy: messages travel both ways; Basic and NTLM answer
// squid's challenges; what the search finds is saved and used first next time. Then the
// session's settings file through the exported interface.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/tests/temp_dir.h"
#include "session/delivery/outgoing.h"
#include "session/download/download.h"
#include "session/lifecycle/connection_search.h"
#include "session/lifecycle/connection_search_settings.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/lifecycle/tests/transport_test_support.h"
#include "session/netsession.h"
#include "session/wire/message_ids.h"
#include "tests/support/squid_fixture.h"
#include "testserver/server.h"

// gss-ntlmssp keeps the OpenSSL digest objects of every credential acquisition until the
// process ends; their stacks end inside libcrypto, which nothing else here uses.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libcrypto.so\n";
}

namespace {

using namespace std::chrono_literals;
using netsession::ProxyScheme;
using netsession::TransportKind;
using testserver::MessageFilter;
using testsupport::SquidFixture;
using testsupport::SquidOptions;
using transporttest::IsolatedRegistry;
using transporttest::MakeConnection;
using transporttest::ReceiveLoop;

class TransportThroughSquid : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(server.Start(), 0); }
    void TearDown() override { server.Stop(); }

    void StartSquid(SquidOptions options = {}) {
        squid = std::make_unique<SquidFixture>(std::move(options));
        ASSERT_TRUE(squid->Start()) << squid->Error();
    }

    std::string ServerPort() const { return std::to_string(server.Port()); }

    transporttest::Parameters ThroughSquid(std::optional<std::string> user = std::nullopt,
                                           std::optional<std::string> password = std::nullopt) {
        return {.ports = ServerPort(),
                .proxyHost = "127.0.0.1",
                .proxyPort = squid->PortText(),
                .proxyUser = std::move(user),
                .proxyPassword = std::move(password)};
    }

    void ExchangeBothWays(netsession::Connection& connection, ReceiveLoop& loop,
                          const std::string& text) {
        const std::uint16_t id = connection.ConnectionId();
        ASSERT_NE(id, 0);
        const std::string strings[] = {text};
        ASSERT_EQ(netsession::SendStrings(connection, netsession::kServerChannel, 3001, strings,
                                          netsession::kScrambleBoth),
                  0);
        EXPECT_TRUE(
            server.WaitForMessage(MessageFilter().From(id).Id(3001).WithString(0, text), 10s))
            << text;
        ASSERT_TRUE(server.SendStrings(id, 1, 3, {"back " + text}));
        EXPECT_TRUE(loop.WaitFor(1, 3, 10s, "back " + text).has_value()) << text;
    }

    // Squid logs a request when its transaction ends: the log is read again for a while.
    ::testing::AssertionResult LogHas(const std::string& text) const {
        const auto end = std::chrono::steady_clock::now() + 10s;
        std::vector<std::string> lines;
        do {
            lines = squid->AccessLog();
            for (const std::string& line : lines) {
                if (line.find(text) != std::string::npos) return ::testing::AssertionSuccess();
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        auto failure = ::testing::AssertionFailure() << "no access log line with " << text << ":";
        for (const std::string& line : lines) failure << "\n  " << line;
        return failure;
    }

    IsolatedRegistry registry;
    testserver::Server server;
    std::unique_ptr<SquidFixture> squid;
};

TEST_F(TransportThroughSquid, EveryKindCarriesMessagesBothWays) {
    StartSquid();
    const struct {
        TransportKind kind;
        bool proxied;
        const char* logged;  // what squid logs for the kind
    } cases[] = {
        {TransportKind::kTcp, false, nullptr},
        {TransportKind::kTunnel, true, "CONNECT 127.0.0.1:"},
        {TransportKind::kProxy, true, "POST http://127.0.0.1:"},
        {TransportKind::kHttp, true, "POST http://127.0.0.1:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        auto parameters =
            c.proxied ? ThroughSquid() : transporttest::Parameters{.ports = ServerPort()};
        auto connection = MakeConnection(parameters);
        ReceiveLoop loop(connection);
        ASSERT_EQ(netsession::ConnectSession(*connection, static_cast<int>(c.kind)), 0);
        EXPECT_EQ(connection->Kind(), c.kind);
        for (int i = 0; i < 3; ++i) {
            ExchangeBothWays(
                *connection, loop,
                "kind " + std::to_string(static_cast<int>(c.kind)) + " #" + std::to_string(i));
        }
        loop.Stop();  // squid logs a tunnel when it closes
        if (c.logged != nullptr) {
            EXPECT_TRUE(LogHas(std::string(c.logged) + ServerPort()));
        }
    }
}

TEST_F(TransportThroughSquid, TheSearchFindsTheTunnelAndTheNextConnectionGoesStraightThere) {
    StartSquid();
    {
        auto connection = MakeConnection(ThroughSquid());
        ReceiveLoop loop(connection);
        ASSERT_EQ(netsession::ConnectSession(*connection), 0);
        EXPECT_EQ(connection->Kind(), TransportKind::kTunnel);
        ExchangeBothWays(*connection, loop, "searched");
    }
    netsession::SavedConnectionSettings saved;
    ASSERT_EQ(netsession::LoadConnectionSettings("127.0.0.1", saved), 0);
    EXPECT_EQ(saved.kind, TransportKind::kTunnel);
    EXPECT_EQ(saved.port, ServerPort());
    EXPECT_EQ(saved.proxyHost, "127.0.0.1");
    EXPECT_EQ(saved.proxyPort, squid->PortText());
    const std::size_t probes =
        server.Messages(MessageFilter().Id(netsession::kMsgSpeedProbe)).size();
    EXPECT_EQ(probes, 5u);

    // No proxy given this time: the saved settings bring it, without a speed test.
    auto again = MakeConnection({.ports = ServerPort()});
    ReceiveLoop loop(again);
    ASSERT_EQ(netsession::ConnectSession(*again), 0);
    EXPECT_EQ(again->Kind(), TransportKind::kTunnel);
    ExchangeBothWays(*again, loop, "saved");
    EXPECT_EQ(server.Messages(MessageFilter().Id(netsession::kMsgSpeedProbe)).size(), probes);
}

TEST_F(TransportThroughSquid, TheSpeedTestRunsOverTheHttpKindsAndSavesThem) {
    StartSquid();
    for (TransportKind kind : {TransportKind::kProxy, TransportKind::kHttp}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto connection = MakeConnection(ThroughSquid());
        ReceiveLoop loop(connection);
        connection->Transport().SetEndpoint("127.0.0.1", ServerPort());
        connection->Transport().SetProxy({"127.0.0.1", squid->PortText(), {}});
        ASSERT_EQ(netsession::ConnectTransport(*connection, kind, true), 0);
        netsession::SavedConnectionSettings saved;
        ASSERT_EQ(netsession::LoadConnectionSettings("127.0.0.1", saved), 0);
        EXPECT_EQ(saved.kind, kind);
        EXPECT_EQ(saved.proxyPort, squid->PortText());
        ExchangeBothWays(*connection, loop, "after the speed test");
    }
}

TEST_F(TransportThroughSquid, WithOnlyAProxyUserGivenTheSystemsProxySettingIsTaken) {
    StartSquid({.basic = true, .users = {{"alice", "s3cret"}}});
    const std::string proxy = "http://127.0.0.1:" + squid->PortText();
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::unsetenv("no_proxy");
    auto connection =
        MakeConnection({.ports = ServerPort(), .proxyUser = "alice", .proxyPassword = "s3cret"});
    ReceiveLoop loop(connection);
    const int result = netsession::ConnectSession(*connection);
    ::unsetenv("http_proxy");
    ASSERT_EQ(result, 0);
    EXPECT_EQ(connection->Kind(), TransportKind::kTunnel);
    EXPECT_EQ(connection->Transport().Proxy().port, squid->PortText());
    ExchangeBothWays(*connection, loop, "system proxy");
}

TEST_F(TransportThroughSquid, BasicCredentialsAnswerSquidAndTheSchemeIsSaved) {
    StartSquid({.basic = true, .users = {{"alice", "s3cret"}}});
    auto connection = MakeConnection(ThroughSquid("alice", "s3cret"));
    ReceiveLoop loop(connection);
    ASSERT_EQ(netsession::ConnectSession(*connection), 0);
    EXPECT_EQ(connection->Kind(), TransportKind::kTunnel);
    EXPECT_EQ(connection->Transport().Scheme(), ProxyScheme::kBasic);
    ExchangeBothWays(*connection, loop, "basic");
    loop.Stop();  // squid logs a tunnel when it closes
    EXPECT_TRUE(LogHas("CONNECT 127.0.0.1:" + ServerPort() + " alice"));
    netsession::SavedConnectionSettings saved;
    ASSERT_EQ(netsession::LoadConnectionSettings("127.0.0.1", saved), 0);
    EXPECT_EQ(saved.scheme, ProxyScheme::kBasic);

    // The HTTP kinds carry the scheme in every request head.
    for (TransportKind kind : {TransportKind::kProxy, TransportKind::kHttp}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto http = MakeConnection(ThroughSquid("alice", "s3cret"));
        ReceiveLoop httpLoop(http);
        ASSERT_EQ(netsession::ConnectSession(*http, static_cast<int>(kind)), 0);
        EXPECT_EQ(http->Kind(), kind);
        ExchangeBothWays(*http, httpLoop, "basic over http");
    }
    EXPECT_TRUE(LogHas("POST http://127.0.0.1:" + ServerPort() + "/Proxy alice"));
    EXPECT_TRUE(LogHas("POST http://127.0.0.1:" + ServerPort() + "/ alice"));
}

TEST_F(TransportThroughSquid, AProxyThatAlwaysWantsCredentialsEndsTheSearchWith1244) {
    StartSquid({.basic = true, .users = {{"alice", "s3cret"}}});
    const auto started = std::chrono::steady_clock::now();
    auto connection = MakeConnection(ThroughSquid());
    EXPECT_EQ(netsession::ConnectSession(*connection), platform::kErrorNotAuthenticated);
    EXPECT_EQ(connection->LastError(), platform::kErrorNotAuthenticated);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    // One attempt only: the tunnel's CONNECT; the server heard nothing.
    ASSERT_TRUE(LogHas("407 CONNECT"));
    int requests = 0;
    for (const std::string& line : squid->AccessLog()) requests += line.rfind("407 ", 0) == 0;
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(server.Messages().empty());
}

TEST_F(TransportThroughSquid, NtlmCarriesTheHttpKindsThroughSquid) {
    StartSquid({.ntlm = true});
    for (TransportKind kind : {TransportKind::kTunnel, TransportKind::kProxy}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto connection = MakeConnection(ThroughSquid("bob", "pw"));
        ReceiveLoop loop(connection);
        ASSERT_EQ(netsession::ConnectSession(*connection, static_cast<int>(kind)), 0);
        EXPECT_EQ(connection->Transport().Scheme(), ProxyScheme::kNtlm);
        for (int i = 0; i < 2; ++i)
            ExchangeBothWays(*connection, loop, "ntlm #" + std::to_string(i));
    }
    EXPECT_TRUE(LogHas("bob"));
}

TEST_F(TransportThroughSquid, TheSchemeSavedForTheServerIsTriedFirst) {
    // Squid offers Basic first; the saved NTLM goes before it.
    StartSquid({.basic = true, .ntlm = true, .users = {{"dave", "pw"}}});
    netsession::SavedConnectionSettings settings;
    settings.kind = TransportKind::kProxy;
    settings.port = ServerPort();
    settings.proxyHost = "127.0.0.1";
    settings.proxyPort = squid->PortText();
    settings.scheme = ProxyScheme::kNtlm;
    ASSERT_EQ(netsession::SaveConnectionSettings("127.0.0.1", settings), 0);

    auto connection =
        MakeConnection({.ports = ServerPort(), .proxyUser = "dave", .proxyPassword = "pw"});
    ReceiveLoop loop(connection);
    ASSERT_EQ(netsession::ConnectSession(*connection), 0);
    EXPECT_EQ(connection->Kind(), TransportKind::kProxy);
    EXPECT_EQ(connection->Transport().Scheme(), ProxyScheme::kNtlm);
    ExchangeBothWays(*connection, loop, "saved scheme");
}

TEST_F(TransportThroughSquid, ConnectAsksForProxyCredentialsAfter1244AndTriesAgain) {
    StartSquid({.basic = true, .users = {{"alice", "s3cret"}}});
    const struct {
        const char* name;
        std::shared_ptr<netsession::ProxyPromptProvider> provider;
        int want;
    } cases[] = {
        {"answered",
         std::make_shared<netsession::FixedProxyPromptProvider>(
             netsession::ProxyCredentialAnswer{"alice", "s3cret", ""}, std::nullopt),
         0},
        {"cancelled", std::make_shared<netsession::FixedProxyPromptProvider>(),
         platform::kErrorNotAuthenticated},
        {"nobody to ask", nullptr, platform::kErrorNotAuthenticated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = MakeConnection(ThroughSquid());
        if (c.provider) netsession::SetProxyPromptProvider(*connection, c.provider);
        ReceiveLoop loop(connection);
        EXPECT_EQ(netsession::ConnectSessionWithPrompts(*connection), c.want);
        EXPECT_EQ(connection->LastError(), c.want);
        if (c.want == 0) {
            EXPECT_EQ(connection->Kind(), TransportKind::kTunnel);
            EXPECT_EQ(connection->Parameters()[6], "alice");
            ExchangeBothWays(*connection, loop, "after asking");
        }
        loop.Stop();
    }
}

// The program's own prompts, installed through the exports before Connect: Connect asks them
// when the proxy wants credentials, and joins with the answer.
TEST_F(TransportThroughSquid, TheExportedConnectAsksTheProgramsPromptForProxyCredentials) {
    StartSquid({.basic = true, .users = {{"alice", "s3cret"}}});
    const std::filesystem::path run = registry.Folder() / "run";
    std::filesystem::create_directories(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    platform::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", run.string());

    struct Asked {
        std::atomic<int> credentials{0};
        std::atomic<int> server{0};
    } asked;
    NETSESSION_PROMPTS prompts{};
    prompts.context = &asked;
    prompts.askProxyCredentials = [](void* context, char* user, char* password, char* domain) {
        ++static_cast<Asked*>(context)->credentials;
        std::strcpy(user, "alice");
        std::strcpy(password, "s3cret");
        domain[0] = '\0';
        return 1;
    };
    prompts.askProxyServer = [](void* context, char*, char*) {
        ++static_cast<Asked*>(context)->server;
        return 0;
    };
    ::SetUserPrompts(&prompts);

    jointest::Participant user;
    const std::string port = ServerPort();
    const std::string proxyPort = squid->PortText();
    const char* parameters[12] = {"127.0.0.1", port.c_str(), "778",
                                  "pat",       "127.0.0.1",  proxyPort.c_str()};
    parameters[10] = "Disable";
    user.handle = ::Connect(parameters, user.hooks.data(), SESSION_CONFERENCE_ATTENDEE);
    ::SetUserPrompts(nullptr);
    ASSERT_NE(user.handle, nullptr);
    EXPECT_EQ(::xGetLastError(user.handle), 0);
    EXPECT_EQ(asked.credentials.load(), 1);
    EXPECT_EQ(asked.server.load(), 0);
    user.connection = netsession::FindConnection(user.handle);
    ASSERT_TRUE(user.connection);
    EXPECT_EQ(user.connection->Parameters()[6], "alice");
    EXPECT_TRUE(
        server.WaitForMessage(MessageFilter().From(user.Id()).Id(netsession::kMsgJoin), 5s));
    user.Leave();
}

// The exported Connect and JoinSession with the connection's own threads: the kind saved for
// the server is taken through squid, the join answer comes back, and a chat line the server
// sends reaches the slot's hook.
TEST_F(TransportThroughSquid, TheExportedConnectJoinsOverEachProxyKind) {
    StartSquid();
    const std::filesystem::path run = registry.Folder() / "run";
    std::filesystem::create_directories(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    for (TransportKind kind :
         {TransportKind::kTunnel, TransportKind::kProxy, TransportKind::kHttp}) {
        SCOPED_TRACE(static_cast<int>(kind));
        netsession::SavedConnectionSettings saved;
        saved.kind = kind;
        saved.port = ServerPort();
        saved.proxyHost = "127.0.0.1";
        saved.proxyPort = squid->PortText();
        ASSERT_EQ(netsession::SaveConnectionSettings("127.0.0.1", saved), 0);

        jointest::Participant user;
        const std::string port = ServerPort();
        const std::string proxyPort = squid->PortText();
        const char* parameters[12] = {"127.0.0.1", port.c_str(), "777",
                                      "pat",       "127.0.0.1",  proxyPort.c_str()};
        parameters[10] = "Disable";
        user.handle = ::Connect(parameters, user.hooks.data(), SESSION_CREATE_ONLY);
        ASSERT_NE(user.handle, nullptr);
        user.connection = netsession::FindConnection(user.handle);
        ASSERT_EQ(::Connect(user.handle, nullptr), 0);
        EXPECT_EQ(user.connection->Kind(), kind);
        ASSERT_EQ(::JoinSession(user.handle, nullptr, 0, 1), 0);
        EXPECT_TRUE(
            server.WaitForMessage(MessageFilter().From(user.Id()).Id(netsession::kMsgJoin), 5s));
        EXPECT_FALSE(user.UserId().empty());

        ASSERT_TRUE(server.SendStrings(user.Id(), 1, 3, {"over the proxy", "", "someone"}));
        EXPECT_TRUE(user.slots[1].WaitFor(
            [](const jointest::Seen& seen) {
                return seen.id == 3 && !seen.strings.empty() && seen.strings[0] == "over the proxy";
            },
            10s));
        user.Leave();
    }
    ::unsetenv("XDG_RUNTIME_DIR");
}

// ---- The session's settings file through the exports ----

class SessionSettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(server.Start(), 0);
        image = registry.Folder() / "image";
        std::filesystem::create_directories(image);
        platform::RegistryStore store(platform::RootKey::CurrentUser);
        ASSERT_EQ(store.SetString(netsession::kClientKey, netsession::kImageFolderValue,
                                  image.string() + "/"),
                  0);
    }
    void TearDown() override { server.Stop(); }

    void* Open(const char* sessionId) {
        const std::string port = std::to_string(server.Port());
        const char* parameters[12] = {"127.0.0.1", port.c_str(), sessionId, "tester"};
        return Connect(parameters, nullptr, 8);
    }

    IsolatedRegistry registry;
    testserver::Server server;
    std::filesystem::path image;
};

TEST_F(SessionSettingsFile, DownloadedOnceLookedUpByRoleAndGoneWithTheConnection) {
    server.SetSettingsText("12345",
                           "[Setup]\r\nRS.Host.Color=red\r\nHost.Type=5\r\nType=1\r\n"
                           "RS.Size=7\r\n");
    transporttest::CountingRelay web(server.Port());
    const std::string webServer = "127.0.0.1:" + web.PortText();
    void* handle = Open("12345");
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(InitIniFile(handle, webServer.c_str(), 3, 0), 0);
    ASSERT_EQ(InitIniFile(handle, webServer.c_str(), 3, 0), 0);
    EXPECT_EQ(web.Connections(), 1);
    const std::filesystem::path file = image / "12345.ini";
    EXPECT_TRUE(std::filesystem::exists(file));

    const struct {
        int sessionType;
        const char* key;
        const char* supportHostDefault;
        const char* want;
    } cases[] = {
        {3, "Color", nullptr, "red"},  // RS.Host.Color
        {3, "Type", nullptr, "5"},     // Host.Type before Type
        {2, "Type", nullptr, "1"},     // a user gets Type
        {2, "Size", nullptr, "7"},     // RS.Size
        {0, "Size", nullptr, ""},      // WC has no Size: the empty default
        {3, "Missing", "2", "2"},      // the support-host default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sessionType) + " " + c.key);
        ASSERT_EQ(InitIniFile(handle, webServer.c_str(), c.sessionType, 0), 0);
        char buffer[64] = "unchanged";
        EXPECT_EQ(GetIniValue(handle, "Setup", c.key, buffer, sizeof buffer, "", nullptr,
                              c.supportHostDefault ? "0" : nullptr, c.supportHostDefault),
                  0);
        EXPECT_STREQ(buffer, c.want);
    }
    EXPECT_EQ(web.Connections(), 1);

    Disconnect(handle, 1);
    // The record goes when the last holder lets go; nothing else holds it here.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SessionSettingsFile, WithoutAnImageFolderTheUsersCacheHoldsTheFile) {
    platform::RegistryStore store(platform::RootKey::CurrentUser);
    ASSERT_EQ(store.DeleteValue(netsession::kClientKey, netsession::kImageFolderValue), 0);
    const std::filesystem::path cache = registry.Folder() / "cache";
    platform::testing::ScopedEnv cacheVariable("XDG_CACHE_HOME", cache.string());
    server.SetSettingsText("777", "[Setup]\r\nType=3\r\n");
    void* handle = Open("777");
    ASSERT_NE(handle, nullptr);
    const std::string webServer = "127.0.0.1:" + std::to_string(server.Port());
    ASSERT_EQ(InitIniFile(handle, webServer.c_str(), 0, 0), 0);
    const std::filesystem::path file = cache / "tandelo" / "777.ini";
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::status(cache / "tandelo").permissions(),
              std::filesystem::perms::owner_all);
    char buffer[16] = "";
    EXPECT_EQ(GetIniValue(handle, "Setup", "Type", buffer, sizeof buffer, "0", nullptr, nullptr,
                          nullptr),
              0);
    EXPECT_STREQ(buffer, "3");
    Disconnect(handle, 1);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SessionSettingsFile, ASessionIdThatWouldLeaveTheFolderIsRefused) {
    void* handle = Open("../escape");
    ASSERT_NE(handle, nullptr);
    const std::string webServer = "127.0.0.1:" + std::to_string(server.Port());
    EXPECT_EQ(InitIniFile(handle, webServer.c_str(), 0, 0), platform::kErrorInvalidParameter);
    char buffer[16] = "kept";
    EXPECT_EQ(GetIniValue(handle, "Setup", "Type", buffer, sizeof buffer, nullptr, nullptr, nullptr,
                          nullptr),
              0);
    EXPECT_STREQ(buffer, "kept");
    Disconnect(handle, 1);
    EXPECT_EQ(InitIniFile(handle, webServer.c_str(), 0, 0), platform::kErrorInvalidHandle);
}

}  // namespace
