// The HTTP side: both POST transports with their held polls and batches, poll faults, the
// settings page, server files, and requests that are refused.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testserver/tests/server_fixture.h"

namespace testserver::test {
namespace {

namespace fs = std::filesystem;

class HttpTest : public ServerTest {
  protected:
    ServerOptions Options() override {
        top = fs::temp_directory_path() / ("testserver-www-" + std::to_string(::getpid()));
        root = top / "root";
        fs::create_directories(root / "dovx$" / "applets");
        std::ofstream(root / "dovx$" / "applets" / "banner.bmp", std::ios::binary) << "BMbanner";
        std::ofstream(top / "secret.txt") << "outside";
        ServerOptions options;
        options.staticRoot = root;
        return options;
    }
    void TearDown() override {
        ServerTest::TearDown();
        fs::remove_all(top);
    }

    // One POST of the message on the client's socket, and its reply.
    std::optional<HttpReply> Post(SocketClient& client, const std::string& path,
                                  const Bytes& message) {
        if (!client.Send(PostHead(port, path, message.size())) || !client.Send(message))
            return std::nullopt;
        return ReadHttpReply(client, 5s);
    }
    std::optional<HttpReply> Get(const std::string& target) {
        SocketClient client(port);
        client.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        return ReadHttpReply(client, 5s);
    }
    // Says hello over a POST and returns the connection id.
    std::uint16_t Hello(SocketClient& client, const std::string& path) {
        const auto reply = Post(client, path, Frame(6, 0xFFFE, {}, 0, 55));
        if (!reply || reply->status != 200) return 0;
        Bytes body = reply->body;
        const auto frames = SplitFrames(body);
        return frames.size() == 1 && frames[0].id == 0xFFFE ? frames[0].connection : 0;
    }

    fs::path top;  // holds the root and a file beside it that must stay out of reach
    fs::path root;
};

// The entries of a batch (channel 68), or the one message of a reply.
std::vector<HandFrame> Messages(const HttpReply& reply) {
    Bytes body = reply.body;
    auto frames = SplitFrames(body);
    if (frames.size() != 1 || frames[0].channel != 68) return frames;
    Bytes entries = frames[0].payload;
    auto inner = SplitFrames(entries);
    EXPECT_EQ(inner.size(), frames[0].aux);
    EXPECT_TRUE(entries.empty());
    return inner;
}

TEST_F(HttpTest, TheKeepAliveTransportPollsOnASecondSocketAndGetsBatches) {
    SocketClient main(port);
    const std::uint16_t id = Hello(main, "/Proxy");
    ASSERT_NE(id, 0);
    // The join goes out on the same (kept) socket and is answered with an empty reply.
    const auto joined = Post(
        main, "/Proxy", ScrambledFrame(6, 4004, Strings(JoinStrings("42", "web", "Host")), id));
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->status, 200);
    EXPECT_TRUE(joined->body.empty());

    // Both answers were waiting: the poll brings them as one batch.
    SocketClient polls(port);
    const Bytes poll = Frame(0xFFFF, 0xFFFF, {}, id);
    const auto first = Post(polls, "/Proxy", poll);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    {
        Bytes body = first->body;
        const auto outer = SplitFrames(body);
        ASSERT_EQ(outer.size(), 1u);
        EXPECT_EQ(outer[0].channel, 68);
        EXPECT_EQ(outer[0].aux, 2u);
    }
    const auto batch = Messages(*first);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].id, 4004);
    EXPECT_EQ(batch[0].StringList()[1], "42");
    EXPECT_EQ(batch[1].id, 3000);

    // A held poll is answered with the one message that comes for it.
    ASSERT_TRUE(polls.Send(PostHead(port, "/Proxy", poll.size())) && polls.Send(poll));
    EXPECT_FALSE(ReadHttpReply(polls, 300ms));
    std::string rawId;
    auto raw = Joined("42", "raw", "User", &rawId);
    const auto arrival = ReadHttpReply(polls, 5s);
    ASSERT_TRUE(arrival);
    const auto single = Messages(*arrival);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].id, 3000);
    EXPECT_EQ(single[0].StringList()[0], rawId);

    // And the other way: what the HTTP client posts reaches the raw one.
    const auto sent = Post(main, "/Proxy", Frame(2, 0, Bytes{4, 5, 6}, id));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200);
    const auto data = raw->ReadUntil(2, 0);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->connection, id);
    EXPECT_EQ(data->payload, (Bytes{4, 5, 6}));
}

TEST_F(HttpTest, TheOneRequestTransportClosesEverySocketAfterItsReply) {
    SocketClient hello(port);
    const std::uint16_t id = Hello(hello, "/");
    ASSERT_NE(id, 0);
    EXPECT_TRUE(hello.WaitClosed(2s));

    SocketClient join(port);
    const auto joined =
        Post(join, "/", Frame(6, 4004, Strings(JoinStrings("43", "web", "Host")), id));
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->status, 200);
    EXPECT_TRUE(join.WaitClosed(2s));

    SocketClient poll(port);
    const auto reply = Post(poll, "/", Frame(0xFFFF, 0xFFFF, {}, id));
    ASSERT_TRUE(reply);
    EXPECT_EQ(Messages(*reply).front().id, 4004);
    EXPECT_TRUE(poll.WaitClosed(2s));
}

TEST_F(HttpTest, PollFaultsAndStallsHoldOrFailPollsUntilLifted) {
    SocketClient main(port);
    const std::uint16_t id = Hello(main, "/Proxy");
    ASSERT_NE(id, 0);
    server->FailPolls(id, 1, 504);
    server->SetStalled(id, true);
    ASSERT_TRUE(server->SendStrings(id, 0, 3008, {"alert"}));

    SocketClient polls(port);
    const Bytes poll = Frame(0xFFFF, 0xFFFF, {}, id);
    const auto failed = Post(polls, "/Proxy", poll);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 504);
    EXPECT_TRUE(failed->body.empty());

    ASSERT_TRUE(polls.Send(PostHead(port, "/Proxy", poll.size())) && polls.Send(poll));
    EXPECT_FALSE(ReadHttpReply(polls, 300ms));  // stalled: held although a message waits
    server->SetStalled(id, false);
    const auto reply = ReadHttpReply(polls, 5s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    const auto messages = Messages(*reply);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, 3008);
    EXPECT_EQ(messages[0].StringList(), std::vector<std::string>{"alert"});
}

TEST_F(HttpTest, TheSettingsPageAndServerFilesAreServedAndNothingOutsideTheRoot) {
    server->SetSettingsText("S1", "[Common]\r\nRemoteControlPrompt=False\r\n");
    const auto own = Get("/dovx$/netsession.asp?SID=S1&UID=u&MID=1");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200);
    EXPECT_EQ(std::string(own->body.begin(), own->body.end()),
              "[Common]\r\nRemoteControlPrompt=False\r\n");
    const auto other = Get("/dovx%24/NetSession.asp?SID=S2&UID=u&MID=1");
    ASSERT_TRUE(other);
    EXPECT_EQ(std::string(other->body.begin(), other->body.end()), "[Common]\r\n");
    EXPECT_EQ(server->SettingsRequests(),
              (std::vector<std::string>{"SID=S1&UID=u&MID=1", "SID=S2&UID=u&MID=1"}));

    const auto banner = Get("/dovx$/applets/banner.bmp");
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->status, 200);
    EXPECT_EQ(std::string(banner->body.begin(), banner->body.end()), "BMbanner");
    EXPECT_NE(banner->head.find("Content-Type: image/bmp"), std::string::npos);

    for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt", "/dovx$/../../secret.txt",
                               "/dovx$/applets/missing.bmp", "/dovx$/applets", "/dovx$\\..\\x"}) {
        SCOPED_TRACE(target);
        const auto refused = Get(target);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 404);
    }
}

TEST_F(HttpTest, BrokenRequestsAreRefusedAndClosed) {
    const std::pair<std::string, int> cases[] = {
        {"POST /Proxy HTTP/1.1\r\nHost: x\r\n\r\n", 411},
        {"POST /Proxy HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 400},  // no whole message
        {"POST /Proxy HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"POST /elsewhere HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 404},
        {"POST / HTTP/2.0\r\nContent-Length: 0\r\n\r\n", 505},
        {"GET / HTTP/1.1\r\n" + std::string(9000, 'x') + "\r\n\r\n", 431},
    };
    for (const auto& [request, status] : cases) {
        SCOPED_TRACE(status);
        SocketClient client(port);
        ASSERT_TRUE(client.Send(request));
        const auto reply = ReadHttpReply(client, 5s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, status);
        EXPECT_TRUE(client.WaitClosed(2s));
    }
    // A message for a connection id the server never gave.
    SocketClient stranger(port);
    const auto reply = Post(stranger, "/Proxy", Frame(0xFFFF, 0xFFFF, {}, 4321));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
}

}  // namespace
}  // namespace testserver::test
