/*
 * Exercises the control pipe against real sockets in temporary folders. The fixture brings up one
 * server and waits until it listens; its tests send commands and compare the recorded actions,
 * which arrive on the pipe thread. Tests outside the fixture control the session-ready event or
 * the file at the path themselves. Because ignored commands leave no trace, several tests send a
 * later DOCS as a marker and check that nothing else was recorded before it.
 */
#include "session/control_pipe/control_pipe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/tests/temp_dir.h"

namespace netsession {
namespace {

// Upper bound for the waits, so a server that does not react fails a test instead of hanging it.
constexpr std::uint32_t kWaitMs = 5000;

// Records what the commands asked for, in order.
class RecordingActions : public ControlPipeActions {
  public:
    void StartDocumentManager() override { Add("docs"); }
    void RequestClose() override { Add("close"); }
    bool ExitActsAsStop() override { return utility; }
    void PlayRecording(const std::string& path, const std::string& title) override {
        Add("play [" + path + "] [" + title + "]");
    }

    // Waits until count actions have been seen; returns them.
    std::vector<std::string> WaitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        // On a time-out the shorter list is returned, so callers must check its size or contents.
        // A count of 0 returns at once.
        changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                          [&] { return seen_.size() >= count; });
        return seen_;
    }

    // Atomic because the test thread changes it while the pipe thread reads it.
    std::atomic<bool> utility{false};

  private:
    void Add(std::string what) {
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(what));
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> seen_;
};

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Polls every 2 ms, for states such as the pipe mode that have no event to wait on. Gives false
// after kWaitMs.
bool WaitUntil(const std::function<bool()>& condition) {
    const std::uint64_t end = platform::SteadyMs() + kWaitMs;
    while (!condition()) {
        if (platform::SteadyMs() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A client connection that can send several commands.
class Client {
  public:
    explicit Client(const std::filesystem::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        // 5000 / 1000 gives a receive time-out of 5 seconds, without which ClosedByServer could
        // block for good on a connection left open.
        const timeval bound{kWaitMs / 1000, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying one byte less than the array holds keeps the final zero of the cleared address
        // as terminator.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(fd_); }
    bool Connected() const { return connected_; }
    bool Send(std::string_view text) {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }
    // True when the server has closed this connection.
    bool ClosedByServer() {
        char byte;
        // The server sends nothing, so 0 can only mean the end of the connection. A time-out gives
        // -1 and therefore false.
        return ::recv(fd_, &byte, 1, 0) == 0;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

// Starts one server for each test. The server is the last member and so is destroyed first, which
// ends its thread while the actions and the event it uses still exist.
class ControlPipe : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_ / kControlPipeName;
        ASSERT_EQ(server_.Start(path_), 0);
        ready_.Set();
        // Start returns before the socket exists, so a test that connected without this wait could
        // find nothing there.
        ASSERT_TRUE(WaitUntil([&] { return server_.PipeMode() == kPipeModeSocket; }));
    }

    // Sends each command on its own connection, as the launcher does.
    void Write(std::string_view text) {
        // Success means that the message was queued, not that it was carried out; tests use
        // WaitFor to see its effect.
        ASSERT_EQ(WriteControlPipeMessage(path_, Bytes(text)), 0) << text;
    }

    platform::testing::TempDir dir_;
    std::filesystem::path path_;
    RecordingActions actions_;
    platform::Event ready_{platform::ResetMode::Manual};
    ControlPipeServer server_{actions_, ready_};
};

TEST_F(ControlPipe, CommandsDoWhatTheySay) {
    Write("PING");
    Write("DOCS");
    Write("STOP");
    Write("STOP now");  // compared whole: nothing
    Write("PLAYER");    // a play command without parts
    Write("ping");      // case matters
    Write("EXIT");      // not a utility session: nothing
    // Marks the end of the batch: once this fourth action is seen, the ignored commands before it
    // have been dealt with, and the exact list shows that they did nothing.
    Write("DOCS");
    EXPECT_EQ(actions_.WaitFor(4),
              (std::vector<std::string>{"docs", "close", "play [] []", "docs"}));
    // Changed only after the wait above, so the first EXIT was certainly judged with the old
    // value.
    actions_.utility = true;
    Write("EXIT");
    EXPECT_EQ(actions_.WaitFor(5).back(), "close");
}

TEST_F(ControlPipe, PlayTakesPathAndTitleInEitherOrder) {
    // The title holds a colon of its own and the path a space; only the full marks divide the
    // text.
    Write("PLAY:PATH:/home/ann/Weekly meeting.qrec:TITLE:Weekly: part 2");
    Write("PLAY:TITLE:Weekly: part 2:PATH:/home/ann/Weekly meeting.qrec");
    // With no title mark the path runs to the end of the message and the title stays empty.
    Write("PLAY:PATH:/only/a/path.qrec");
    const std::vector<std::string> seen = actions_.WaitFor(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "play [/home/ann/Weekly meeting.qrec] [Weekly: part 2]");
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[2], "play [/only/a/path.qrec] []");
}

TEST_F(ControlPipe, OneClientMaySendSeveralCommandsAndOthersFollow) {
    {
        Client first(path_);
        ASSERT_TRUE(first.Connected());
        ASSERT_TRUE(first.Send("DOCS"));
        ASSERT_TRUE(first.Send("STOP"));
        // Waits while the first client is still connected, so both commands are seen to arrive
        // over one open connection.
        EXPECT_EQ(actions_.WaitFor(2).size(), 2u);
    }
    // The first client closed at the end of its block; the server must drop it and go on serving.
    Client second(path_);
    ASSERT_TRUE(second.Connected());
    ASSERT_TRUE(second.Send("PLAY:PATH:x"));
    EXPECT_EQ(actions_.WaitFor(3).back(), "play [x] []");
}

TEST_F(ControlPipe, OverlongMessageEndsThatClientOnly) {
    Client greedy(path_);
    ASSERT_TRUE(greedy.Connected());
    // The ten characters of "PLAY:PATH:" and 4096 more make 4106 bytes, ten over the server's
    // buffer, so the message arrives truncated.
    const std::string huge = "PLAY:PATH:" + std::string(kControlPipeMessageMax, 'x');
    ASSERT_TRUE(greedy.Send(huge));
    EXPECT_TRUE(greedy.ClosedByServer());
    // If the cut message had been run as a command, a play action would stand before this one in
    // the list.
    Write("DOCS");
    EXPECT_EQ(actions_.WaitFor(1), std::vector<std::string>{"docs"});
    // The launcher's writer refuses such a message before sending it.
    EXPECT_EQ(WriteControlPipeMessage(path_, Bytes(huge)), platform::kErrorInvalidParameter);
}

TEST_F(ControlPipe, SocketIsPrivateToItsUser) {
    struct stat info {};
    ASSERT_EQ(::lstat(path_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask leaves out the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

// The child process takes on another user id and sends STOP. Its exit code names the step that
// failed: 2 for changing user, 3 for connecting, 4 for sending and 5 for a connection that was not
// closed; 0 means it was refused.
TEST_F(ControlPipe, PeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // Open the way on purpose, so that only the peer check stands between the other user
    // and the server.
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because after setuid the process may no longer change it.
        // The child leaves through _exit so that it does not run the test program's own clean-up.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const char stop[] = "STOP";
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        // Should the server keep the connection open, the receive below times out and the child
        // reports 5 instead of blocking waitpid.
        const timeval bound{kWaitMs / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        // The server may already have shut the door before the command goes out.
        if (::send(fd, stop, 4, MSG_NOSIGNAL) != 4) {
            ::_exit(errno == EPIPE || errno == ECONNRESET ? 0 : 4);
        }
        char byte;
        // The server closes the connection without reading: an end, or a reset for the
        // command it left unread.
        const ssize_t got = ::recv(fd, &byte, 1, 0);
        ::_exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Commands are taken in order: once ours is seen, the other user's was dealt with.
    Write("DOCS");
    // A list with nothing but "docs" shows that the other user's STOP did not reach the actions.
    EXPECT_EQ(actions_.WaitFor(1), std::vector<std::string>{"docs"});
}

TEST_F(ControlPipe, AbortEndsTheServerAndRemovesTheSocket) {
    Client client(path_);
    // The explicit length keeps the NUL, so six bytes go out; from the bare literal a string view
    // would take five.
    ASSERT_TRUE(client.Send(std::string_view("ABORT\0", 6)));
    // Run resets the mode and removes the socket before it sets this event, so the checks below
    // need no further waiting.
    ASSERT_TRUE(server_.Finished().Wait(kWaitMs));
    EXPECT_EQ(server_.PipeMode(), kPipeModeNone);
    EXPECT_EQ(server_.LastError(), 0);
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_EQ(WriteControlPipeMessage(path_, Bytes("PING")), platform::kErrorFileNotFound);
}

TEST_F(ControlPipe, DisableIpcMakesTheServerGiveUpItsSocket) {
    EXPECT_EQ(server_.DisableIpc(), 0);
    ASSERT_TRUE(server_.Finished().Wait(kWaitMs));
    EXPECT_EQ(server_.PipeMode(), kPipeModeNone);
    EXPECT_FALSE(std::filesystem::exists(path_));
    // Nothing left to give up: fails at once rather than trying three times.
    const std::uint64_t start = platform::SteadyMs();
    EXPECT_EQ(server_.DisableIpc(), platform::kErrorFileNotFound);
    EXPECT_LT(platform::SteadyMs() - start, kDisableIpcRetryMs);
    // ABORT is handled inside the server and calls no action.
    EXPECT_TRUE(actions_.WaitFor(0).empty());
}

TEST_F(ControlPipe, SecondServerOnTheSameSocketEndsWithAnError) {
    // This event is set from the start, so the second server goes straight for the lock.
    platform::Event ready{platform::ResetMode::Manual, true};
    RecordingActions other;
    ControlPipeServer second(other, ready);
    ASSERT_EQ(second.Start(path_), 0);
    // Both servers live in one process, yet the lock still conflicts, because flock belongs to
    // each separate open of the file.
    ASSERT_TRUE(second.Finished().Wait(kWaitMs));
    EXPECT_EQ(second.LastError(), platform::kErrorAlreadyExists);
    EXPECT_EQ(second.PipeMode(), kPipeModeNone);
    // The first one still serves.
    Write("DOCS");
    // The second server failed at the lock, before Listen, so it did not take the first one's
    // socket for a stale file and delete it.
    EXPECT_EQ(actions_.WaitFor(1), std::vector<std::string>{"docs"});
}

// The session-ready event is never set here, so the thread stays in its first wait and Stop has to
// end it there rather than in the poll.
TEST(ControlPipeServer, WaitsForTheSessionAndStopsWhileWaiting) {
    platform::testing::TempDir dir;
    RecordingActions actions;
    platform::Event ready{platform::ResetMode::Manual};
    ControlPipeServer server(actions, ready);
    const std::filesystem::path path = dir / kControlPipeName;
    ASSERT_EQ(server.Start(path), 0);
    // Gives a server that wrongly ignored the event time to create its socket before the checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server.PipeMode(), kPipeModeNone);
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::uint64_t start = platform::SteadyMs();
    server.Stop();
    EXPECT_LT(platform::SteadyMs() - start, 1000u);
    EXPECT_TRUE(server.Finished().IsSet());
}

// An action that does not return keeps the thread: Stop waits for it only for its bound, and a
// later Stop ends the thread once the action is over.
TEST(ControlPipeServer, StopWaitsForABusyActionOnlyForItsBound) {
    // Holds the pipe thread inside RequestClose until the test sets release; entered tells the
    // test that the thread has got there.
    class BlockingActions : public RecordingActions {
      public:
        void RequestClose() override {
            entered.Set();
            release.Wait(platform::kInfinite);
        }
        platform::Event entered{platform::ResetMode::Manual};
        platform::Event release{platform::ResetMode::Manual};
    };
    platform::testing::TempDir dir;
    BlockingActions actions;
    platform::Event ready{platform::ResetMode::Manual, true};
    ControlPipeServer server(actions, ready);
    const std::filesystem::path path = dir / kControlPipeName;
    ASSERT_EQ(server.Start(path), 0);
    ASSERT_TRUE(WaitUntil([&] { return server.PipeMode() == kPipeModeSocket; }));
    ASSERT_EQ(WriteControlPipeMessage(path, Bytes("STOP")), 0);
    // Without this wait Stop might come before the command is read, and the server would end at
    // once instead of being busy.
    ASSERT_TRUE(actions.entered.Wait(kWaitMs));

    const std::uint64_t start = platform::SteadyMs();
    EXPECT_FALSE(server.Stop(200));
    const std::uint64_t took = platform::SteadyMs() - start;
    // The lower limit shows that Stop used its whole 200 ms; the upper one is generous, to allow
    // for a loaded machine.
    EXPECT_GE(took, 200u);
    EXPECT_LT(took, 2000u);
    EXPECT_FALSE(server.Finished().IsSet());

    // Must happen before the server is destroyed, as its destructor waits for the thread without a
    // bound.
    actions.release.Set();
    // The action returns, the next poll finds the eventfd still readable from the first Stop, and
    // the thread can be joined.
    EXPECT_TRUE(server.Stop(kWaitMs));
    EXPECT_TRUE(server.Finished().IsSet());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ControlPipeServer, LeftoverSocketIsReplacedAndStopRemovesIt) {
    platform::testing::TempDir dir;
    const std::filesystem::path path = dir / kControlPipeName;
    {
        // A socket file left by a server that died.
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // bind creates the socket file and closing the descriptor does not remove it, which leaves
        // a file that nobody listens on or holds a lock for.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    RecordingActions actions;
    platform::Event ready{platform::ResetMode::Manual, true};
    ControlPipeServer server(actions, ready);
    ASSERT_EQ(server.Start(path), 0);
    ASSERT_TRUE(WaitUntil([&] { return server.PipeMode() == kPipeModeSocket; }));
    ASSERT_EQ(WriteControlPipeMessage(path, Bytes("DOCS")), 0);
    // Receiving a command proves that the path now leads to the new server's socket and not to the
    // leftover.
    EXPECT_EQ(actions.WaitFor(1), std::vector<std::string>{"docs"});
    server.Stop();
    // Stop without a bound joins the thread, so the removal is already done here.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ControlPipeServer, OtherFileInThePlaceOfTheSocketIsLeftAlone) {
    platform::testing::TempDir dir;
    const std::filesystem::path path = dir / kControlPipeName;
    { std::ofstream(path) << "keep me"; }
    RecordingActions actions;
    platform::Event ready{platform::ResetMode::Manual, true};
    ControlPipeServer server(actions, ready);
    ASSERT_EQ(server.Start(path), 0);
    ASSERT_TRUE(server.Finished().Wait(kWaitMs));
    // This error comes from the file type check in Listen, not from the lock, which was free.
    EXPECT_EQ(server.LastError(), platform::kErrorAlreadyExists);
    // "keep me" is 7 bytes long, so the file was neither removed nor rewritten.
    EXPECT_EQ(std::filesystem::file_size(path), 7u);
}

TEST(ControlPipePath, UsesTheRuntimeFolderElseAPrivateOne) {
    platform::testing::TempDir dir;
    std::filesystem::path path;
    // The runtime folder need not exist for this call: the path is only put together, and the
    // fallback folder is not touched.
    ASSERT_EQ(ControlPipePathFrom("/run/user/1000", dir.Path(), path), 0);
    EXPECT_EQ(path, "/run/user/1000/applaunchIpc");

    // A null, empty or relative value each leads to the fallback. The first pass creates the
    // folder and the other two find it there, so both outcomes of mkdir are covered.
    for (const char* runtime : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        ASSERT_EQ(ControlPipePathFrom(runtime, dir.Path(), path), 0);
        const std::filesystem::path folder =
            dir.Path() / ("tandelo-" + std::to_string(::geteuid()));
        EXPECT_EQ(path, folder / "applaunchIpc");
        struct stat info {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

// Goes through an open folder, a symbolic link and an overlong path. The last adds 13 bytes for
// the slash and the socket name to 201, and 214 bytes do not fit a socket address.
TEST(ControlPipePath, UnsafeFallbackFolderIsRefused) {
    platform::testing::TempDir dir;
    const std::filesystem::path folder = dir.Path() / ("tandelo-" + std::to_string(::geteuid()));
    std::filesystem::path path;

    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    // mkdir's mode is reduced by the umask, so chmod is needed to make the folder truly open to
    // others.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(ControlPipePathFrom(nullptr, dir.Path(), path), platform::kErrorAccessDenied);

    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    const std::filesystem::path elsewhere = dir.Path() / "elsewhere";
    // The target has the right owner and mode 0700, so the link itself is the only reason left to
    // refuse it.
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    EXPECT_EQ(ControlPipePathFrom(nullptr, dir.Path(), path), platform::kErrorAccessDenied);

    // A path too long for a socket address.
    EXPECT_EQ(ControlPipePathFrom(("/" + std::string(200, 'd')).c_str(), dir.Path(), path),
              platform::kErrorInvalidParameter);
}

}  // namespace
}  // namespace netsession
