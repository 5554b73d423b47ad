// Sending and receiving link messages over real sockets (socketpair), with a scripted peer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <string>
#include <thread>

#include "platform/errors.h"
#include "session/proxy/proxy_http.h"
#include "session/link/link_receive.h"
#include "session/link/link_send.h"
#include "session/wire/link_build.h"
#include "session/wire/link_http_reply.h"
#include "session/wire/tests/link_test_support.h"
#include "session/wire/wire_header.h"

namespace {

using linktest::Bytes;
using linktest::Frame;
using linktest::Join;
using linktest::List;
using linktest::Text;
using netsession::ClinkPtr;
using netsession::StreamSlot;
using netsession::TransportKind;

constexpr StreamSlot kMain = StreamSlot::kMain;

std::string Ok(std::size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// A context whose main stream is one end of a socket pair; the test plays the peer.
class LinkIo : public ::testing::Test {
  protected:
    void Use(TransportKind kind) {
        context.SetKind(kind);
        context.SetStream(kMain, std::make_shared<netsession::SocketLinkStream>(pair.TakeLocal()));
    }
    int Receive(ClinkPtr& m, std::uint32_t timeoutSeconds = 0) {
        return netsession::ReceiveLinkMessage(context, kMain, m, {}, false, timeoutSeconds);
    }
    void PeerWrites(const Bytes& bytes) { ASSERT_TRUE(linktest::WriteAllTo(pair.peer, bytes)); }
    bool PeerHasData(int waitMs) {
        pollfd p{pair.peer, POLLIN, 0};
        return ::poll(&p, 1, waitMs) > 0;
    }

    linktest::SocketPair pair;
    linktest::RecordingContext context;
};

// A stream whose send calls answer from a script; receiving finds the stream ended.
class ScriptedStream : public netsession::LinkStream {
  public:
    explicit ScriptedStream(std::deque<netsession::IoResult> script) : script_(std::move(script)) {}
    netsession::IoResult Send(std::span<const std::uint8_t> data) override {
        ++calls;
        if (script_.empty()) return {data.size(), 0};
        const netsession::IoResult next = script_.front();
        script_.pop_front();
        return next;
    }
    void Shutdown() override {}
    int calls = 0;

  protected:
    netsession::IoResult ReceiveSome(std::span<std::uint8_t>) override { return {0, 0}; }
    int WaitReadableSome(std::uint32_t) override { return 0; }

  private:
    std::deque<netsession::IoResult> script_;
};

// A socket stream that counts its send calls and the partial ones.
class CountingStream : public netsession::SocketLinkStream {
  public:
    using SocketLinkStream::SocketLinkStream;
    netsession::IoResult Send(std::span<const std::uint8_t> data) override {
        const netsession::IoResult r = SocketLinkStream::Send(data);
        ++calls;
        if (r.error == 0 && r.bytes < data.size()) ++partial;
        return r;
    }
    std::atomic<int> calls{0};
    std::atomic<int> partial{0};
};

TEST_F(LinkIo, PartialSendsGoOnUntilEveryByteIsSent) {
    // A non-blocking sender with a small buffer against a slow reader: each call moves only
    // part of the frame.
    const int fd = pair.TakeLocal();
    const int small = 4096;
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
    auto stream = std::make_shared<CountingStream>(fd);
    context.SetStream(kMain, stream);

    Bytes body(256 * 1024);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 31 + 7);
    Bytes frame;
    ASSERT_EQ(netsession::BuildLinkMessage(context, 3, 0, body, nullptr, 0, true, false, frame), 0);

    Bytes got;
    std::thread reader([&] {
        std::uint8_t chunk[1500];
        while (got.size() < frame.size()) {
            const ssize_t n = ::recv(pair.peer, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            got.insert(got.end(), chunk, chunk + n);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    EXPECT_EQ(netsession::SendLinkMessage(context, frame, kMain, false, false), 0);
    reader.join();
    EXPECT_EQ(got, frame);
    EXPECT_GT(stream->partial.load(), 0);
    EXPECT_GT(stream->calls.load(), 1);
}

TEST_F(LinkIo, SendFailuresEndTheTriesOnStreamsAndReopenOnHttp) {
    const Bytes frame = Frame(6, 4002, {});
    struct Case {
        const char* name;
        TransportKind kind;
        netsession::IoResult first;
        int want;
        int reopens;
    };
    const Case cases[] = {
        {"a call that sends nothing is a closed connection", TransportKind::kTcp, {0, 0}, 1226, 0},
        {"a socket error ends a direct link", TransportKind::kTcp, {0, 10054}, 10054, 0},
        {"a socket error ends a tunnel", TransportKind::kTunnel, {0, 10053}, 10053, 0},
        {"an HTTP transport reopens and tries again", TransportKind::kProxy, {0, 10054}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        linktest::RecordingContext ctx;
        ctx.SetKind(c.kind);
        auto failing = std::make_shared<ScriptedStream>(std::deque<netsession::IoResult>{c.first});
        ctx.SetStream(kMain, failing);
        EXPECT_EQ(netsession::SendLinkMessage(ctx, frame, kMain, false, false), c.want);
        EXPECT_EQ(ctx.reopenCalls, c.reopens);
        EXPECT_EQ(failing->calls, c.want == 0 ? 2 : 1);
    }
}

TEST_F(LinkIo, OfflineOrReestablishingDropsTheMessage) {
    Use(TransportKind::kTcp);
    const Bytes frame = Frame(6, 4002, {});
    context.SetOffline(true);
    EXPECT_EQ(netsession::SendLinkMessage(context, frame, kMain, false, false), 0);
    context.SetOffline(false);
    context.SetReestablishing(true);
    EXPECT_EQ(netsession::SendLinkMessage(context, frame, kMain, false, false), 0);
    EXPECT_FALSE(PeerHasData(50));
    context.SetReestablishing(false);
    context.RequestStop();
    EXPECT_EQ(netsession::SendLinkMessage(context, frame, kMain, false, false), 995);
}

TEST_F(LinkIo, ReceivesAScrambledFrameOnTheDirectTransport) {
    Use(TransportKind::kTcp);
    const Bytes body = List({"u:3:a", "Sam"});
    Bytes frame = Frame(0, 3000, linktest::ScrambledPayload(body), 0x0030, 7);
    for (int i = 0; i < 5; ++i) frame[11 + i] ^= netsession::kScrambleTable[i];
    PeerWrites(frame);
    ClinkPtr m;
    ASSERT_EQ(Receive(m), 0);
    EXPECT_EQ(m->messageId, 3000u);
    EXPECT_EQ(m->senderConnection, 7u);
    EXPECT_STREQ(GetString(m.get(), 1), "Sam");
}

TEST_F(LinkIo, ALargeBodyArrivesWholeAndALengthAloneAllocatesNothingBig) {
    Use(TransportKind::kTcp);
    Bytes body(300 * 1024);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i ^ (i >> 9));
    const Bytes frame = Frame(3, 0, body);
    std::thread peer([&] {
        for (std::size_t at = 0; at < frame.size(); at += 7000) {
            linktest::WriteAllTo(
                pair.peer,
                Bytes(frame.begin() + static_cast<long>(at),
                      frame.begin() + static_cast<long>(std::min(at + 7000, frame.size()))));
        }
        // Then a header announcing the largest payload, a few bytes, and the end.
        linktest::WriteAllTo(pair.peer,
                             {0x10, 0x04, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2});
        ::shutdown(pair.peer, SHUT_WR);
    });
    ClinkPtr m;
    ASSERT_EQ(Receive(m), 0);
    EXPECT_EQ(Bytes(m->body, m->body + m->length), body);
    EXPECT_EQ(Receive(m), 24);
    peer.join();
}

// The stream reads ahead of a header and waits for data once a read has drained the socket:
// frames that arrive together, split anywhere or after a pause still come out whole and in
// order, with and without a time-out, on a blocking and on a non-blocking socket.
TEST_F(LinkIo, FramesArrivingTogetherSplitOrLateAreEachReadWhole) {
    Bytes big(9000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 13 + 1);
    const std::vector<Bytes> bodies = {{1}, big, Bytes(4080, 0x42), {}, {7, 8, 9}, Bytes(200, 3)};
    Bytes together;
    for (int i = 0; i < 4; ++i) together = Join({together, Frame(7, 0, bodies[i])});
    const Bytes split = Frame(7, 0, bodies[4]);
    const Bytes late = Frame(7, 0, bodies[5]);
    for (const bool nonBlocking : {false, true}) {
        for (const std::uint32_t timeoutSeconds : {0u, 5u}) {
            SCOPED_TRACE(std::string(nonBlocking ? "non-blocking" : "blocking") + ", time-out " +
                         std::to_string(timeoutSeconds));
            linktest::SocketPair sockets;
            linktest::RecordingContext ctx;
            const int fd = sockets.TakeLocal();
            if (nonBlocking) ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
            ctx.SetStream(kMain, std::make_shared<netsession::SocketLinkStream>(fd));
            std::thread peer([&] {
                linktest::WriteAllTo(sockets.peer, together);
                for (std::size_t at = 0; at < split.size(); at += 5) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    linktest::WriteAllTo(sockets.peer,
                                         Bytes(split.begin() + static_cast<long>(at),
                                               split.begin() + static_cast<long>(
                                                                   std::min(at + 5, split.size()))));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                linktest::WriteAllTo(sockets.peer, late);
            });
            for (const Bytes& body : bodies) {
                ClinkPtr m;
                ASSERT_EQ(netsession::ReceiveLinkMessage(ctx, kMain, m, {}, false, timeoutSeconds),
                          0);
                EXPECT_EQ(Bytes(m->body, m->body + m->length), body);
            }
            peer.join();
        }
    }
}

TEST_F(LinkIo, BadFramesOnAStreamEndTheLinkWithoutRetrying) {
    // After each bad frame a good one follows; a retry would wrongly return it.
    const Bytes good = Frame(7, 0, {1, 2, 3});
    const struct {
        const char* name;
        Bytes bad;
        int want;
    } cases[] = {
        {"bad magic", Join({{0x10, 0x05}, Bytes(14, 0)}), 24},
        {"length field below 11", {0x10, 0x04, 0x0A, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 24},
        {"undecodable body", Frame(0, 3000, {9, 0, 'a', 0}), 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linktest::SocketPair sockets;
        linktest::RecordingContext ctx;
        ctx.SetKind(TransportKind::kTcp);
        ctx.SetStream(kMain, std::make_shared<netsession::SocketLinkStream>(sockets.TakeLocal()));
        ASSERT_TRUE(linktest::WriteAllTo(sockets.peer, Join({c.bad, good})));
        ClinkPtr m;
        EXPECT_EQ(netsession::ReceiveLinkMessage(ctx, kMain, m, {}, false, 0), c.want);
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(ctx.reopenCalls, 0);
    }
}

TEST_F(LinkIo, ShortReadsOnAStream) {
    const struct {
        const char* name;
        Bytes sent;
        int want;
    } cases[] = {
        {"closed before a byte", {}, 1226},
        {"closed inside the header", {0x10, 0x04, 0x0C}, 24},
        {"closed inside the body", Join({linktest::Header(7, 0, 10), {1, 2, 3}}), 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linktest::SocketPair sockets;
        linktest::RecordingContext ctx;
        ctx.SetStream(kMain, std::make_shared<netsession::SocketLinkStream>(sockets.TakeLocal()));
        ASSERT_TRUE(linktest::WriteAllTo(sockets.peer, c.sent));
        ::shutdown(sockets.peer, SHUT_WR);
        ClinkPtr m;
        EXPECT_EQ(netsession::ReceiveLinkMessage(ctx, kMain, m, {}, false, 0), c.want);
    }
}

TEST_F(LinkIo, BadMagicOnHttpIsTriedAgainOnAReopenedStream) {
    Use(TransportKind::kProxy);
    const Bytes good = Frame(7, 0, {4, 5});
    PeerWrites(
        Join({Text(Ok(16)), Join({{0x11, 0x04}, Bytes(14, 0)}), Text(Ok(good.size())), good}));
    ClinkPtr m;
    ASSERT_EQ(Receive(m), 0);
    EXPECT_EQ(Bytes(m->body, m->body + m->length), (Bytes{4, 5}));
    EXPECT_EQ(context.reopenCalls, 1);
    EXPECT_EQ(context.lastReopenError, 24);
}

TEST_F(LinkIo, HttpReplyWithoutContentLengthIsTheEmptyReplyNotice) {
    Use(TransportKind::kHttp);
    PeerWrites(Text("HTTP/1.1 200 OK\r\nServer: test\r\n\r\n"));
    ClinkPtr m;
    ASSERT_EQ(Receive(m), 0);
    EXPECT_EQ(m->messageId, 2003u);
    EXPECT_EQ(m->channel, 0u);  // channel 8 on the wire
    EXPECT_EQ(netsession::LinkHeaderChannel(m->header), 8);
    EXPECT_EQ(m->length, 0);

    PeerWrites(Text(Ok(0)));
    ASSERT_EQ(Receive(m), 0);
    EXPECT_EQ(m->messageId, 2003u);
}

TEST_F(LinkIo, HttpHeaderNamesMatchWithoutRegardToCaseAndLinesMaySplit) {
    Use(TransportKind::kProxy);
    const Bytes frame = Frame(7, 0, {1, 2, 3, 4, 5});
    PeerWrites(Join({Text("HTTP/1.1 200 OK\r\nCONTENT-LENGTH: 21\r\n\r\n"), frame}));
    ClinkPtr m;
    ASSERT_EQ(Receive(m), 0);
    EXPECT_EQ(m->length, 5);

    // One byte at a time: a line end can fall between two reads.
    const Bytes reply = Join({Text("HTTP/1.1 200 OK\r\ncontent-length:21\r\nX: y\r\n\r\n"), frame});
    std::thread peer([&] {
        for (const std::uint8_t b : reply) {
            linktest::WriteAllTo(pair.peer, {b});
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    ASSERT_EQ(Receive(m), 0);
    peer.join();
    EXPECT_EQ(Bytes(m->body, m->body + m->length), (Bytes{1, 2, 3, 4, 5}));
}

TEST_F(LinkIo, HttpReplyHeadsThatAreRefused) {
    const struct {
        const char* name;
        std::string reply;
        int want;
    } cases[] = {
        {"status line of another HTTP version", "HTTP/2 200 OK\r\n\r\n", 13},
        {"an HTTP/1.0 status is read like HTTP/1.1", "HTTP/1.0 502 Bad Gateway\r\n\r\n", 502},
        {"not HTTP at all", "ICY 200 OK\r\n\r\n", 13},
        {"status not a number", "HTTP/1.1 OK\r\n\r\n", 13},
        {"content length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n", 13},
        {"content length too short for a header", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n",
         13},
        {"line without an end in 2048 bytes", "HTTP/1.1 200 OK\r\nX: " + std::string(3000, 'a'),
         13},
        {"a status other than 200 without a proxy step", "HTTP/1.1 502 Bad Gateway\r\n\r\n", 502},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linktest::SocketPair sockets;
        linktest::RecordingContext ctx;
        ctx.SetKind(TransportKind::kProxy);
        ctx.SetStream(kMain, std::make_shared<netsession::SocketLinkStream>(sockets.TakeLocal()));
        ASSERT_TRUE(linktest::WriteAllTo(sockets.peer, Text(c.reply)));
        ::shutdown(sockets.peer, SHUT_WR);
        std::uint8_t header[16];
        EXPECT_EQ(netsession::ReadHttpReplyHead(ctx, kMain, {}, header), c.want);
    }
}

TEST_F(LinkIo, ProxyCredentialsAreAskedFor) {
    for (const char* status : {"407 Proxy Authentication Required", "401 Unauthorized"}) {
        SCOPED_TRACE(status);
        linktest::SocketPair sockets;
        linktest::RecordingContext ctx;
        ctx.SetKind(TransportKind::kProxy);
        ctx.SetStream(kMain, std::make_shared<netsession::SocketLinkStream>(sockets.TakeLocal()));
        ASSERT_TRUE(linktest::WriteAllTo(sockets.peer, Text(std::string("HTTP/1.1 ") + status +
                                                            "\r\nContent-Length: 0\r\n\r\n")));
        ClinkPtr m;
        EXPECT_EQ(netsession::ReceiveLinkMessage(ctx, kMain, m, {}, false, 0), 1244);
        EXPECT_EQ(ctx.reopenCalls, 0);
    }
}

// A proxy step that answers the challenge: the repeated request's reply is already waiting
// on the stream; with Basic its status line has been read by the step.
class AnsweringContext : public linktest::RecordingContext {
  public:
    int HandleProxyStatus(StreamSlot slot, int status, std::span<const std::uint8_t> request,
                          bool& statusLineRead) override {
        seenStatus = status;
        seenRequest.assign(request.begin(), request.end());
        auto stream = Stream(slot);
        netsession::DiscardHttpReply(*stream);
        if (basic) {
            std::string line;
            if (netsession::ReadHttpLine(*stream, line) != 0 || line != "HTTP/1.1 200 OK")
                return -1;
        }
        statusLineRead = basic;
        return 0;
    }
    bool basic = false;
    int seenStatus = 0;
    Bytes seenRequest;
};

TEST_F(LinkIo, AnAnsweredChallengeReadsTheRepeatedReply) {
    const Bytes frame = Frame(7, 0, {6});
    const Bytes request = Text("POST / HTTP/1.1\r\nContent-Length: 16\r\n\r\n");
    for (const bool basic : {true, false}) {
        SCOPED_TRACE(basic ? "Basic" : "token scheme");
        linktest::SocketPair sockets;
        AnsweringContext ctx;
        ctx.basic = basic;
        ctx.SetKind(TransportKind::kProxy);
        ctx.SetStream(kMain, std::make_shared<netsession::SocketLinkStream>(sockets.TakeLocal()));
        ASSERT_TRUE(linktest::WriteAllTo(
            sockets.peer,
            Join({Text("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"),
                  Text(Ok(frame.size())), frame})));
        ClinkPtr m;
        ASSERT_EQ(netsession::ReceiveLinkMessage(ctx, kMain, m, request, false, 0), 0);
        EXPECT_EQ(m->body[0], 6);
        EXPECT_EQ(ctx.seenStatus, 407);
        EXPECT_EQ(ctx.seenRequest, request);
    }
}

TEST_F(LinkIo, GatewayTimeoutStartsTheTriesAgain) {
    Use(TransportKind::kProxy);
    const std::string timeout = "HTTP/1.1 504 Gateway Timeout\r\nContent-Length: 4\r\n\r\nbusy";
    const Bytes frame = Frame(7, 0, {9});
    // Four tries in all: more than three, so the count must have restarted.
    PeerWrites(Join({Text(timeout + timeout + timeout), Text(Ok(frame.size())), frame}));
    ClinkPtr m;
    ASSERT_EQ(Receive(m), 0);
    EXPECT_EQ(m->body[0], 9);
    EXPECT_EQ(context.reopenCalls, 3);

    // Without the restart an ordinary error ends after three tries.
    PeerWrites(Text("HTTP/1.1 502 A\r\n\r\nHTTP/1.1 502 B\r\n\r\nHTTP/1.1 502 C\r\n\r\n"));
    EXPECT_EQ(Receive(m), 502);
}

TEST_F(LinkIo, PollSendsTheStoredPollRequestFirst) {
    Use(TransportKind::kProxy);
    const Bytes poll =
        Join({Text("POST / HTTP/1.1\r\nContent-Length: 16\r\n\r\n"), Frame(0xFFFF, 0xFFFF, {})});
    context.SetPollRequest(poll);
    const Bytes frame = Frame(7, 0, {1});
    PeerWrites(Join({Text(Ok(frame.size())), frame}));
    ClinkPtr m;
    ASSERT_EQ(netsession::ReceiveLinkMessage(context, kMain, m, {}, true, 0), 0);
    EXPECT_EQ(linktest::ReadExactlyFrom(pair.peer, poll.size()), poll);
}

TEST_F(LinkIo, HttpSendReadsTheReplyAndRoutesIt) {
    Use(TransportKind::kProxy);
    context.ExchangeFinished().Set();
    const Bytes request = Frame(6, 4004, List({"s"}));
    const Bytes answer = Frame(0, 3000, List({"u:1:a"}));
    std::thread server([&] {
        EXPECT_EQ(linktest::ReadExactlyFrom(pair.peer, request.size()), request);
        linktest::WriteAllTo(pair.peer, Join({Text(Ok(answer.size())), answer}));
    });
    EXPECT_EQ(netsession::SendLinkMessage(context, request, kMain, true, false), 0);
    server.join();
    ASSERT_EQ(context.routed.size(), 1u);
    EXPECT_EQ(context.routed[0].to, "control");
    EXPECT_EQ(context.routed[0].message->messageId, 3000u);
    EXPECT_TRUE(context.ReplyArrived().IsSet());

    // An empty reply and a reply that never comes both end as 2003; neither is a "reply".
    context.ReplyArrived().Reset();
    for (const bool closeInstead : {false, true}) {
        SCOPED_TRACE(closeInstead);
        context.routed.clear();
        context.ExchangeFinished().Set();
        std::thread peer([&] {
            linktest::ReadExactlyFrom(pair.peer, request.size());
            if (closeInstead) {
                ::shutdown(pair.peer, SHUT_WR);
            } else {
                linktest::WriteAllTo(pair.peer, Text(Ok(0)));
            }
        });
        EXPECT_EQ(netsession::SendLinkMessage(context, request, kMain, true, false), 0);
        peer.join();
        ASSERT_EQ(context.routed.size(), 1u);
        EXPECT_EQ(context.routed[0].message->messageId, 2003u);
        EXPECT_EQ(context.routed[0].message->channel, 0u);
        EXPECT_FALSE(context.ReplyArrived().IsSet());
    }
}

TEST_F(LinkIo, HttpSendWaitsForThePreviousExchangeOrTheStop) {
    Use(TransportKind::kProxy);
    const Bytes request = Frame(6, 4004, {});
    std::atomic<int> result{-1};
    std::thread sender(
        [&] { result = netsession::SendLinkMessage(context, request, kMain, true, false); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(result.load(), -1);  // still waiting: the previous exchange has not finished
    EXPECT_FALSE(PeerHasData(0));
    context.RequestStop();
    sender.join();
    EXPECT_EQ(result.load(), 995);
}

TEST_F(LinkIo, ATimeOutIsTriedAgainAndThenReported) {
    Use(TransportKind::kTcp);
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        linktest::WriteAllTo(pair.peer, Frame(7, 0, {1}));
    });
    ClinkPtr m;
    EXPECT_EQ(Receive(m, 1), 0);  // the first second passes empty, the second try reads it
    late.join();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Receive(m, 1), 258);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
}

TEST_F(LinkIo, ABlockedReceiveEndsWhenTheStreamIsShutDown) {
    Use(TransportKind::kTcp);
    std::atomic<int> result{-1};
    std::thread receiver([&] {
        ClinkPtr m;
        result = Receive(m);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    context.RequestStop();
    context.Stream(kMain)->Shutdown();
    receiver.join();
    EXPECT_NE(result.load(), 0);
}

// A stream connected over TCP by the transports' own connect: a frame that arrives in pieces
// is read whole, and a receive or a send blocked on the socket (the peer sends nothing, or
// stopped reading) ends as soon as another thread shuts the stream down.
TEST_F(LinkIo, AConnectedTcpStreamReadsWholeFramesAndEndsBlockedCallsAtShutdown) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    struct Connected {
        std::shared_ptr<netsession::LinkStream> stream;
        int peer = -1;
        ~Connected() {
            if (peer >= 0) ::close(peer);
        }
    };
    const auto connect = [&](Connected& c) {
        ASSERT_EQ(netsession::ConnectProxySocket("127.0.0.1", port, 5000, nullptr, c.stream), 0);
        c.peer = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(c.peer, 0);
    };
    constexpr auto kBound = std::chrono::seconds(5);

    {
        SCOPED_TRACE("a frame in pieces");
        Connected c;
        connect(c);
        linktest::RecordingContext ctx;
        ctx.SetKind(TransportKind::kTcp);
        ctx.SetStream(kMain, c.stream);
        const Bytes frame = Frame(7, 0, Bytes(3000, 0x6B));
        std::thread peer([&] {
            linktest::WriteAllTo(c.peer, Bytes(frame.begin(), frame.begin() + 10));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            linktest::WriteAllTo(c.peer, Bytes(frame.begin() + 10, frame.end()));
        });
        ClinkPtr m;
        ASSERT_EQ(netsession::ReceiveLinkMessage(ctx, kMain, m, {}, false, 0), 0);
        peer.join();
        EXPECT_EQ(Bytes(m->body, m->body + m->length), Bytes(3000, 0x6B));
    }
    {
        SCOPED_TRACE("a blocked receive");
        Connected c;
        connect(c);
        auto receive = std::async(std::launch::async, [&] {
            std::uint8_t buffer[16];
            return c.stream->Receive(buffer);
        });
        EXPECT_EQ(receive.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        c.stream->Shutdown();
        ASSERT_EQ(receive.wait_for(kBound), std::future_status::ready);
        EXPECT_EQ(receive.get().bytes, 0u);
    }
    {
        SCOPED_TRACE("a blocked send");
        Connected c;
        connect(c);
        const Bytes lots(16 * 1024 * 1024, 0x11);  // far more than both socket buffers hold
        auto send = std::async(std::launch::async, [&] { return netsession::SendAll(*c.stream, lots); });
        EXPECT_EQ(send.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        c.stream->Shutdown();
        ASSERT_EQ(send.wait_for(kBound), std::future_status::ready);
        EXPECT_NE(send.get(), 0);
    }
    ::close(listener);
}

}  // namespace
