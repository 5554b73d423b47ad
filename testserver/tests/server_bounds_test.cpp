// What one client can make the server hold or spend: queued output of an HTTP attendee that
// never polls, a request head dribbled in, partly received frames on many sockets, a full
// descriptor table, and small compressed frames that inflate to megabytes.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <thread>

#include "testserver/tests/server_fixture.h"

namespace testserver::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint16_t kCompressed = 0x0002;

// A POST of the hello on its own socket ("/" takes one request per socket); the connection id.
std::uint16_t HttpHello(std::uint16_t port) {
    SocketClient client(port);
    const Bytes hello = Frame(6, 0xFFFE);
    if (!client.Send(PostHead(port, "/", hello.size())) || !client.Send(hello)) return 0;
    const auto reply = ReadHttpReply(client, 5s);
    if (!reply || reply->status != 200) return 0;
    Bytes body = reply->body;
    const auto frames = SplitFrames(body);
    return frames.size() == 1 ? frames[0].connection : 0;
}

// A frame whose small payload inflates to `plain` zero bytes.
Bytes InflatingFrame(std::uint16_t channel, std::uint16_t id, std::size_t plain,
                     std::uint16_t connection) {
    const Bytes zeros(plain, 0);
    uLongf packedLength = compressBound(static_cast<uLong>(plain));
    Bytes packed(packedLength);
    compress2(packed.data(), &packedLength, zeros.data(), static_cast<uLong>(plain), 9);
    packed.resize(packedLength);
    return Frame(channel, id, packed, connection, static_cast<std::uint32_t>(plain), kCompressed);
}

TEST_F(ServerTest, AnHttpAttendeeThatNeverPollsIsDroppedAtTheRawTransportsBound) {
    const std::uint16_t id = HttpHello(port);
    ASSERT_NE(id, 0);
    const Bytes megabyte = Frame(5, 0, Bytes(1u << 20, 0x5A));
    // 64 MiB is what a raw socket may leave unread; the queue of a client that never polls
    // gets no more.
    for (int i = 0; i < 70 && server->IsConnected(id); ++i) server->SendFrame(id, megabyte);
    EXPECT_FALSE(server->IsConnected(id));
}

class HeadTimeoutTest : public ServerTest {
  protected:
    ServerOptions Options() override {
        ServerOptions options;
        options.requestHeadTimeout = 500ms;
        return options;
    }
};

TEST_F(HeadTimeoutTest, ARequestHeadDribbledInIsClosedAfterItsTimeOut) {
    SocketClient client(port);
    ASSERT_TRUE(client.Send("POST /Proxy HTTP/1.1\r\n"));
    const auto started = Clock::now();
    bool closed = false;
    // A byte every 100 ms keeps the socket busy, but the head never ends.
    while (!closed && Clock::now() - started < 8s)
        closed = !client.Send("X") || client.WaitClosed(100ms);
    EXPECT_TRUE(closed);

    // A request whose head comes whole is answered as before.
    SocketClient whole(port);
    ASSERT_TRUE(whole.Send("GET /dovx$/netsession.asp?SID=1 HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto reply = ReadHttpReply(whole, 5s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
}

class InputCapTest : public ServerTest {
  protected:
    ServerOptions Options() override {
        ServerOptions options;
        options.maxPayload = 1u << 20;
        options.maxBufferedInput = 3u << 20;
        return options;
    }
};

TEST_F(InputCapTest, PartlyReceivedFramesTogetherStayUnderTheCap) {
    // Each client sends most of a frame of the largest size and then nothing more.
    Bytes part = Frame(5, 0, Bytes((1u << 20) - 64, 0x11));
    part.resize(900u << 10);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(Connect());
        ASSERT_TRUE(clients.back()->Send(part));
    }
    // 8 x 900 KiB against a cap of 3 MiB: at most three are held.
    EXPECT_TRUE(server->WaitUntil([&] { return server->Connections().size() <= 3; }, 10s))
        << server->Connections().size() << " connections hold part of a frame";
    // A new client is still served.
    auto fresh = Connect();
    ASSERT_TRUE(fresh->Send(Frame(6, 3001, {}, fresh->Id())));
    EXPECT_TRUE(server->WaitForMessage(MessageFilter().From(fresh->Id()).Id(3001), 5s));
}

TEST_F(ServerTest, AFullDescriptorTableDoesNotMakeTheServerSpin) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Room for what the process holds now, the client below, and little more.
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) highest = fd;
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_max, static_cast<rlim_t>(highest) + 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    ASSERT_FALSE(fillers.empty());
    // The last free descriptor goes to a client that the kernel connects; the server has none
    // left to take it with.
    ::close(fillers.back());
    fillers.pop_back();
    RawClient waiting(port);
    const bool connected = waiting.Connected();

    // The server now fails to accept; it must wait rather than try again and again.
    std::this_thread::sleep_for(300ms);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto started = Clock::now();
    std::this_thread::sleep_for(2s);
    ::getrusage(RUSAGE_SELF, &after);
    const auto wall = Clock::now() - started;
    const auto cpu = [](const rusage& r) {
        return std::chrono::seconds(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
               std::chrono::microseconds(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
    };
    const auto spent = cpu(after) - cpu(before);

    for (int fd : fillers) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(connected);
    EXPECT_LT(spent, wall / 4) << "the server thread spent "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(spent)
                                      .count()
                               << " ms of CPU while it could not accept";
    // With descriptors free again the waiting client is taken.
    EXPECT_TRUE(waiting.Hello());
}

// A raw client whose blocked send another thread can end.
class FloodClient : public RawClient {
  public:
    using RawClient::RawClient;
    void Shutdown() { ::shutdown(fd_, SHUT_RDWR); }
};

TEST_F(ServerTest, SmallFramesThatInflateToMegabytesDoNotStallOtherClients) {
    auto other = Connect();
    auto flooder = std::make_unique<FloodClient>(port);
    ASSERT_TRUE(flooder->Hello());
    const Bytes heavy = InflatingFrame(6, 4002, 8u << 20, flooder->Id());
    ASSERT_LT(heavy.size(), 64u << 10);
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        Bytes burst;
        for (int i = 0; i < 64; ++i) burst.insert(burst.end(), heavy.begin(), heavy.end());
        for (int sent = 0; sent < 4000 && !stop; sent += 64)
            if (!flooder->Send(burst)) break;
    });
    ASSERT_TRUE(server->WaitForMessage(MessageFilter().From(flooder->Id()).Id(4002), 20s));

    // Thousands of heavy frames are still to come; the other client's speed test is answered
    // meanwhile (watched on its socket, not through the server's lock).
    const auto started = Clock::now();
    ASSERT_TRUE(other->Send(Frame(6, 4023, {}, other->Id())));
    const auto answer = other->ReadUntil(0, 4023, 30s);
    const auto waited = Clock::now() - started;
    stop = true;
    flooder->Shutdown();  // ends a send that is still blocked
    flood.join();
    ASSERT_TRUE(answer);
    // Served behind the whole flood (4,000 frames of 8 MiB to inflate), the answer would take
    // far longer; the bound leaves room for a loaded machine.
    EXPECT_LT(waited, 10s);
}

TEST_F(ServerTest, APostWhoseMessagesInflatePastOneTurnIsRefused) {
    const std::uint16_t id = HttpHello(port);
    ASSERT_NE(id, 0);
    Bytes post;
    for (int i = 0; i < 3; ++i) {
        const Bytes frame = InflatingFrame(6, 4002, 8u << 20, id);
        post.insert(post.end(), frame.begin(), frame.end());
    }
    SocketClient client(port);
    ASSERT_TRUE(client.Send(PostHead(port, "/", post.size())));
    ASSERT_TRUE(client.Send(post));
    const auto reply = ReadHttpReply(client, 10s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 413);
    EXPECT_FALSE(server->WaitForMessage(MessageFilter().From(id).Id(4002), 0ms));
}

}  // namespace
}  // namespace testserver::test
