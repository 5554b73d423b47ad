// The raw transport: greeting and hello, redirect, clients that misbehave, silence, and the
// server's own end (in-process and as the tandelo-testserver program).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "session/wire/wire_constants.h"
#include "testserver/tests/server_fixture.h"

// The last test hands this process's environment on to the program it spawns.
extern char** environ;

namespace testserver::test {
namespace {

using Clock = std::chrono::steady_clock;

// The number given to Greeting travels in the aux field of the hello, so the server's log can be
// checked for 4242 at the end.
TEST_F(ServerTest, GreetingAndHelloGiveEachConnectionItsOwnId) {
    RawClient first(port);
    ASSERT_TRUE(first.Send(Greeting(4242)));
    const auto answer = first.ReadExact(79, 5s);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(std::equal(answer->begin(), answer->end(), netsession::kGreetingAnswer.begin()));
    const auto hello = first.ReadFrame();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->id, 0xFFFE);
    EXPECT_EQ(hello->channel, 6);
    EXPECT_GE(hello->connection, 1);
    // Ids end at 0xFFFB. A redirect puts 0xFFFC in this same field, so that value must not turn up
    // as the id of a connection.
    EXPECT_LE(hello->connection, 0xFFFB);
    EXPECT_TRUE(hello->payload.empty());

    // A hello whose header bytes 11-15 are scrambled is read the same way.
    RawClient second(port);
    ASSERT_TRUE(second.Send(Greeting(7, true)));
    ASSERT_TRUE(second.ReadExact(79, 5s));
    const auto secondHello = second.ReadFrame();
    ASSERT_TRUE(secondHello);
    EXPECT_EQ(secondHello->id, 0xFFFE);
    EXPECT_NE(secondHello->connection, hello->connection);

    // Both clients have sent a hello by now, so the filter needs the connection id to pick the
    // first one.
    const auto logged =
        server->WaitForMessage(MessageFilter().From(hello->connection).Id(0xFFFE), 2s);
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->aux, 4242u);
    const auto connections = server->Connections();
    EXPECT_EQ(connections.size(), 2u);
}

// The first three cases each differ from a good greeting in a single byte, so each of them can
// only be refused for that one byte.
TEST_F(ServerTest, AnOpeningThatIsNoGreetingIsClosed) {
    Bytes wrongText = Greeting();
    wrongText[3] ^= 0x20;
    Bytes wrongId = Greeting();
    // The hello's header follows 47 bytes of text. Its byte 11 is the low byte of the id, so
    // 0xFFFE becomes 0xFF34.
    wrongId[47 + 11] = 0x34;  // message id 0xFF34
    Bytes withBody = Greeting();
    // The length field starts at byte 2 and counts 11 header bytes besides the payload, so 12
    // stands for 1 + 11.
    withBody[47 + 2] = 12;  // the hello claims one payload byte
    const std::pair<const char*, Bytes> cases[] = {
        {"a changed byte of the text", wrongText},
        {"a hello with another id", wrongId},
        {"a hello with a body", withBody},
        {"noise", Bytes(95, 0xAB)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        SocketClient client(port);
        ASSERT_TRUE(client.Send(bytes));
        EXPECT_TRUE(client.WaitClosed(3s));
    }
    // A refused opening must not leave an entry in the connection list.
    EXPECT_TRUE(server->Connections().empty());
}

TEST_F(ServerTest, RedirectAnswersTheHelloWithTheNewServerAndCloses) {
    server->SetRedirect(Redirect{"10.1.2.3", "8080"});
    RawClient client(port);
    ASSERT_TRUE(client.Send(Greeting(99)));
    ASSERT_TRUE(client.ReadExact(79, 5s));
    const auto answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->id, 0xFFFE);
    // The answer has the id of an ordinary hello. What marks it as a redirect is 0xFFFC in place
    // of a connection id, with host and port as the payload's two strings.
    EXPECT_EQ(answer->connection, 0xFFFC);
    EXPECT_EQ(answer->StringList(), (std::vector<std::string>{"10.1.2.3", "8080"}));
    EXPECT_TRUE(client.WaitClosed(3s));
    EXPECT_TRUE(server->Connections().empty());
}

// Each case joins a fresh victim to the same conference, because the bad message costs the sender
// its connection. Host and user stay on through all the cases.
TEST_F(ServerTest, AClientThatMisbehavesIsDroppedWhileTheOthersGoOn) {
    std::string hostId;
    auto host = Joined("500", "host", "Host", &hostId);
    auto user = Joined("500", "user", "User");

    Bytes oversized = Frame(2, 0, {});
    // The length is three bytes wide, so this is 16777215, while no payload follows the header at
    // all.
    oversized[2] = oversized[3] = oversized[4] = 0xFF;  // claims a 16 MB payload
    // The second word places the relayed message at offset 200 of a body that is only 4 bytes
    // long.
    Bytes relayPastEnd = Frame(6, 4001, U16s({1, 200}));
    // The enciphered body has 7 bytes, one short of a cipher block. The join counts five strings
    // but holds one character without a NUL.
    const std::pair<const char*, Bytes> cases[] = {
        {"wrong magic", Bytes{0xDE, 0xAD, 0x0B, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a payload beyond the limit", oversized},
        {"an enciphered body of no whole block", Frame(2, 0, Bytes(7, 1), 0, 0, kEnciphered)},
        {"a relay whose message lies past the body", relayPastEnd},
        {"a join without strings", Frame(6, 4004, Bytes{5, 0, 'x'})},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        std::string victimId;
        auto victim = Joined("500", "victim", "User", &victimId);
        // Both others take in the arrival (3000) first, so the removal (3004) read below is the
        // one that belongs to this victim.
        host->ReadUntil(0, 3000);  // the victim's arrival
        user->ReadUntil(0, 3000);
        ASSERT_TRUE(victim->Send(bytes));
        EXPECT_TRUE(victim->WaitClosed(3s));
        for (RawClient* other : {host.get(), user.get()}) {
            const auto removed = other->ReadUntil(0, 3004);
            ASSERT_TRUE(removed);
            EXPECT_EQ(removed->StringList()[0], victimId);
        }
        // The others still talk.
        ASSERT_TRUE(host->Send(Frame(2, 0, Bytes{9, 8, 7}, 0)));
        const auto data = user->ReadUntil(2, 0);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->payload, (Bytes{9, 8, 7}));
    }
    EXPECT_EQ(server->Attendees("500").size(), 2u);
}

TEST_F(ServerTest, AnAttendeeSilentForTooLongIsRemoved) {
    std::string quietId;
    auto quiet = Joined("600", "quiet", "Host", &quietId);
    auto talker = Joined("600", "talker", "User");
    // The short timeout is set only after both have joined, so the joins themselves do not run
    // under it.
    server->SetAttendeeTimeout(600ms);
    const auto until = Clock::now() + 3s;
    bool removed = false;
    while (Clock::now() < until && !removed) {
        ASSERT_TRUE(talker->Send(Frame(6, 4002, {}, talker->Id())));  // heartbeat
        // Waiting at most 150 ms for a frame also paces the heartbeats: the talker sends about
        // four times within the 600 ms limit, while the quiet client sends nothing.
        if (auto frame = talker->ReadFrame(150ms); frame && frame->id == 3004) {
            EXPECT_EQ(frame->StringList()[0], quietId);
            removed = true;
        }
    }
    EXPECT_TRUE(removed);
    EXPECT_TRUE(quiet->WaitClosed(2s));
    EXPECT_TRUE(server->IsConnected(talker->Id()));
}

// Stop has to end three kinds of waiting: a joined client, a greeting that is only partly there,
// and an HTTP poll without an answer.
TEST_F(ServerTest, StopEndsEveryConnectionPromptly) {
    auto joined = Joined("700", "host", "Host");
    SocketClient halfGreeting(port);
    ASSERT_TRUE(halfGreeting.Send(
        Bytes(netsession::kGreeting.begin(), netsession::kGreeting.begin() + 20)));
    // An HTTP transport whose poll is held by the server.
    SocketClient http(port);
    const Bytes hello = Frame(6, 0xFFFE);
    ASSERT_TRUE(http.Send(PostHead(port, "/Proxy", hello.size())));
    ASSERT_TRUE(http.Send(hello));
    const auto reply = ReadHttpReply(http, 5s);
    ASSERT_TRUE(reply);
    Bytes body = reply->body;
    const auto answer = SplitFrames(body);
    ASSERT_EQ(answer.size(), 1u);
    // The poll names its connection by the id that the answer to the hello carried.
    const Bytes poll = Frame(0xFFFF, 0xFFFF, {}, answer[0].connection);
    ASSERT_TRUE(http.Send(PostHead(port, "/Proxy", poll.size())));
    ASSERT_TRUE(http.Send(poll));
    // The two are the joined client and the HTTP one. The unfinished greeting does not count as a
    // connection.
    ASSERT_TRUE(server->WaitUntil([&] { return server->Connections().size() == 2; }, 2s));

    const auto started = Clock::now();
    server->Stop();
    EXPECT_LT(Clock::now() - started, 2s);
    EXPECT_TRUE(joined->WaitClosed(2s));
    EXPECT_TRUE(halfGreeting.WaitClosed(2s));
    EXPECT_TRUE(http.WaitClosed(2s));
}

TEST_F(ServerTest, ASecondServerOnATakenPortFailsToStart) {
    ServerOptions options;
    options.port = port;
    Server second(options);
    // A failed Start returns the error code and leaves Port at 0, and Stop may still be called
    // afterwards.
    EXPECT_EQ(second.Start(), 10048);  // address in use
    EXPECT_EQ(second.Port(), 0);
    second.Stop();
    EXPECT_TRUE(Connect()->Id() != 0);  // the first one still serves
}

// The program prints its port, serves, and ends on SIGTERM.
TEST(TestServerProgram, PrintsItsPortServesAndEndsOnSigterm) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program's standard output becomes the write end of the pipe. The read end is of no use
    // to it and is closed there.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char program[] = TESTSERVER_PROGRAM;
    char* argv[] = {program, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // The parent's write end is closed by now, so a program that dies before printing gives end of
    // file here instead of a read that blocks for good.
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    // An empty or non-numeric line gives 0, which the next check catches.
    const int programPort = std::atoi(line.c_str());
    ASSERT_GT(programPort, 0) << line;

    RawClient client(static_cast<std::uint16_t>(programPort));
    EXPECT_TRUE(client.Hello());

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    const auto until = Clock::now() + 10s;
    pid_t done = 0;
    // Polling with WNOHANG bounds the wait, so a program that ignores SIGTERM fails the test after
    // 10 s instead of hanging it.
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < until)
        std::this_thread::sleep_for(20ms);
    // The killed program is reaped here, but done stays 0 and the assertion below still fails.
    if (done == 0) ::kill(pid, SIGKILL), ::waitpid(pid, &status, 0);
    ASSERT_EQ(done, pid);
    // A process that SIGTERM kills outright is not WIFEXITED, so this demands that the program
    // handles the signal and returns 0.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(client.WaitClosed(2s));
}

}  // namespace
}  // namespace testserver::test
