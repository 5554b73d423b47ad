// confconsole end to end: real console processes on one Xvfb display against the loopback
// server, observed through the server and the display's top-level windows. Each console has
// its own home, runtime folder, registry root and (empty) plug-in folder.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/connection_search_settings.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/recording/recording_file.h"
#include "session/wire/message_ids.h"
#include "session/wire/tests/link_test_support.h"
#include "console/shell/tests/console_e2e_fixtures.h"
#include "console/shell/tests/x_display.h"
#include "tests/support/console_process.h"
#include "tests/support/squid_fixture.h"
#include "tests/support/virtual_display.h"
#include "testserver/server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testserver::MessageFilter;
using consoletest::ConsoleEndToEnd;
using consoletest::ConsoleProcess;
using consoletest::ConsoleThroughSquid;
using consoletest::Display;
using consoletest::JoinedConnection;
using consoletest::TopLevel;

// A listener on a free loopback port that never answers (connections wait in its backlog).
class SilentListener {
  public:
    // Lets the kernel choose a port and reads it back with getsockname(). port_ stays 0 when bind,
    // listen or getsockname fails, so a test must check Port() first. There is no accept(): the
    // kernel completes the handshake by itself, so a client gets an open connection on which no
    // byte arrives.
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so sin_port is 0, which asks bind() for any free port.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 16) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
            port_ = ntohs(a.sin_port);
        }
    }
    ~SilentListener() { close(fd_); }
    std::uint16_t Port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};


// Follows two consoles in one session through their whole life: what their joins say, where their
// frames stand, how they close and what the host leaves in its registry.
TEST_F(ConsoleEndToEnd, HostAndUserJoinAndCloseCleanly) {
    ConsoleProcess host(Home("host"), display_.Name(), Session("hal", "Host"));
    ConsoleProcess user(Home("user"), display_.Name(), Session("uma", "User", "en del=x"));
    ASSERT_TRUE(host.Started() && user.Started());

    // The long bound covers the start of two processes. Once both attendees are listed their joins
    // have arrived, so the two lookups below can do with 5 s.
    ASSERT_TRUE(server_.WaitUntil([&] { return server_.Attendees("S1").size() == 2; }, 90s));
    // String 2 of a join is the user's name, which tells the two joins apart.
    const auto hostJoin =
        server_.WaitForMessage(MessageFilter().Id(netsession::kMsgJoin).WithString(2, "hal"), 5s);
    const auto userJoin =
        server_.WaitForMessage(MessageFilter().Id(netsession::kMsgJoin).WithString(2, "uma"), 5s);
    ASSERT_TRUE(hostJoin && userJoin);
    EXPECT_EQ(hostJoin->String(0), "S1");
    EXPECT_EQ(hostJoin->String(1), "Vistaro");
    EXPECT_EQ(hostJoin->String(3), "Host");
    EXPECT_EQ(userJoin->String(3), "User");
    EXPECT_EQ(hostJoin->String(5), "http");
    // The user was started with "del=x" among its options; the join has the letter in upper case.
    EXPECT_EQ(userJoin->String(8), "X");
    EXPECT_FALSE(hostJoin->String(19).empty());  // the capability string of the hook table

    Display x(display_.Name());
    ASSERT_TRUE(x.Ok());
    // Both frames have the same title, so the wait is for two windows.
    const auto frames = x.WaitMapped("Meeting: S1", 2, 30s);
    ASSERT_EQ(frames.size(), 2u);
    // The title does not say whose frame is whose and the order is open, so each place is looked
    // for in both. The host's is the top right corner, 1280 - 270 = 1010; the user's is the
    // centre, (1280 - 270) / 2 = 505 and (1024 - 400) / 2 = 312.
    bool hostPlaced = false, userPlaced = false;
    for (const auto& f : frames) {
        EXPECT_EQ(f.width, 270);
        EXPECT_EQ(f.height, 400);
        hostPlaced |= f.x == 1010 && f.y == 0;
        userPlaced |= f.x == 505 && f.y == 312;
    }
    EXPECT_TRUE(hostPlaced);
    EXPECT_TRUE(userPlaced);

    // The user closes both frames; a second close during the disconnect changes nothing.
    const auto before = server_.LastSequence();
    for (const auto& f : frames) {
        x.DeleteWindow(f.id);
        x.DeleteWindow(f.id);
    }
    EXPECT_EQ(host.WaitExit(60s), 0);
    EXPECT_EQ(user.WaitExit(60s), 0);
    // Four close requests, two goodbyes: one from each console. Counted after both processes have
    // ended, when neither can send another.
    EXPECT_EQ(server_.Messages(MessageFilter().Id(netsession::kMsgGoodbye).After(before)).size(),
              2u);
    // The host's bar layout is kept under its profile section.
    setenv("TANDELO_REGISTRY_ROOT", (host.Home() / "registry").c_str(), 1);
    // Home("user") had left the registry variable on the user's folder, so it had to go back to
    // the host's before this read.
    platform::RegValue layout;
    EXPECT_EQ(platform::RegistryStore(platform::RootKey::CurrentUser)
                  .GetValue("Software\\Halvern\\Tandelo32\\confconsole\\CommandBarsWCH", "Layout",
                            layout),
              0);
    EXPECT_FALSE(layout.data.empty());
}

// Three arguments instead of the seven that Session() builds. The console must report this without
// opening a frame or a connection, so the server's connections are checked both while the box is
// up and after the exit.
TEST_F(ConsoleEndToEnd, WrongArgumentCountShowsInvalidParametersAndExitsAfterOk) {
    ConsoleProcess console(Home("bad"), display_.Name(), {"a", "b", "c"});
    ASSERT_TRUE(console.Started());
    Display x(display_.Name());
    const auto boxes = x.WaitMapped("Error", 1, 30s);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(x.Mapped("Meeting: S1").empty());
    EXPECT_TRUE(server_.Connections().empty());
    // OK: the box's default button takes Return.
    x.DeleteWindow(boxes[0].id);
    const auto status = console.WaitExit(30s);
    // An empty status means that the console did not exit in time; it has to be ruled out before
    // the value is read.
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_TRUE(server_.Connections().empty());
}

// The mode word "Test" leads to a result window instead of a session. The join is looked for a
// second time after the exit, since a console could still send one while it closes.
TEST_F(ConsoleEndToEnd, ConnectionTestShowsTheResultAndSendsNoJoin) {
    ConsoleProcess console(Home("test"), display_.Name(), Session("tess", "Test"));
    Display x(display_.Name());
    const auto result = x.WaitMapped("Roraruzodaduz Client", 1, 60s);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_TRUE(server_.Messages(MessageFilter().Id(netsession::kMsgJoin)).empty());
    x.DeleteWindow(result[0].id);
    EXPECT_EQ(console.WaitExit(60s), 0);
    EXPECT_TRUE(server_.Messages(MessageFilter().Id(netsession::kMsgJoin)).empty());
}

TEST_F(ConsoleEndToEnd, CancelWhileConnectingEndsTheConsoleWithoutAJoin) {
    // The console's connection opens here and then waits, which keeps "Connecting..." on screen
    // long enough to be cancelled.
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    // Home() would save the real server's port, so this test writes the settings itself, with the
    // silent port. The same port goes into the console's third argument.
    const fs::path home = root_ / "cancel";
    setenv("TANDELO_REGISTRY_ROOT", (home / "registry").c_str(), 1);
    netsession::SavedConnectionSettings direct;
    direct.port = std::to_string(silent.Port());
    ASSERT_EQ(netsession::SaveConnectionSettings("127.0.0.1", direct), 0);
    ConsoleProcess console(home, display_.Name(),
                           {"127.0.0.1:" + std::to_string(server_.Port()), "127.0.0.1",
                            std::to_string(silent.Port()), "S1", "carl", "User", "en"});
    Display x(display_.Name());
    const auto dialogs = x.WaitMapped("Connecting...", 1, 60s);
    ASSERT_EQ(dialogs.size(), 1u);
    const TopLevel& d = dialogs[0];
    // Cancel: centred, its bottom edge at two thirds of the height plus 21.
    std::this_thread::sleep_for(300ms);
    // 8 pixels above the button's bottom edge, so inside the button. In a dialog 300 high that is
    // 200 + 21 - 8 = 213 below its top.
    x.Click(d.x + d.width / 2, d.y + 2 * d.height / 3 + 21 - 8);
    const auto clicked = std::chrono::steady_clock::now();
    EXPECT_EQ(console.WaitExit(30s), 0);
    // The wait above allows 30 s, so that a late exit is still seen as an exit; this line holds
    // the console to 10 s from the click.
    EXPECT_LT(std::chrono::steady_clock::now() - clicked, 10s);
    EXPECT_TRUE(server_.Messages(MessageFilter().Id(netsession::kMsgJoin)).empty());
}


// Socket inodes of the process's TCP sockets (every TCP socket of the system is listed in
// /proc/net/tcp and tcp6 by inode).
std::vector<std::string> TcpSocketsOf(pid_t pid) {
    // Works in two passes: the inodes in the kernel's TCP tables first, then the process's
    // descriptors, keeping those found in both. Unix and UDP sockets have "socket:" links too, but
    // drop out because the TCP tables do not list their inodes.
    std::vector<std::string> tcpInodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string field;
            // The body is empty because the condition does the reading; field is left holding the
            // last one read.
            for (int i = 0; i < 10 && fields >> field; ++i) {
            }
            tcpInodes.push_back(field);  // the tenth field
        }
    }
    std::vector<std::string> found;
    std::error_code ec;
    // With an error code a folder that cannot be opened gives an empty range instead of an
    // exception.
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        // A descriptor may close between the listing and this read. The path is then empty and the
        // next line skips it.
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (target.rfind("socket:[", 0) != 0) continue;
        // Cuts off the 8 characters of "socket:[" and the closing bracket: "socket:[12345]" has 14
        // characters, and 14 - 9 leaves the 5 digits.
        const std::string inode = target.substr(8, target.size() - 9);
        if (std::find(tcpInodes.begin(), tcpInodes.end(), inode) != tcpInodes.end()) {
            found.push_back(inode);
        }
    }
    return found;
}

// Compares three consoles: a host and a user in S1, where the page wants a cipher that the join
// did not bring, and a host in S2, enciphered from its join. Just the first of them may send a
// request.
TEST_F(ConsoleEndToEnd, AConferenceHostAsksOnceForTheCipherThatThePageWants) {
    const std::string page = "[Common]\r\nEncryptSession=TRUE\r\n";
    // Both pages are set before a console starts, so they are in place at the first join.
    server_.SetSettingsText("S1", page);
    server_.SetSettingsText("S2", page);
    ConsoleProcess host(Home("host"), display_.Name(), Session("hal", "Host"));
    ConsoleProcess user(Home("user"), display_.Name(), Session("uma", "User"));
    ASSERT_TRUE(host.Started() && user.Started());
    const auto hostConnection = JoinedConnection(server_, "hal");
    const auto userConnection = JoinedConnection(server_, "uma");
    ASSERT_TRUE(hostConnection && userConnection);
    // The host's request has to take effect on the server, not merely be sent.
    EXPECT_TRUE(server_.WaitUntil([&] { return server_.SessionCipherOn("S1"); }, 60s));

    // A session enciphered from its join: its host has nothing to ask for.
    server_.SetCipherAtJoin(true);
    auto second = Session("hugo", "Host");
    // Index 3 is the session's name in the list that Session() builds.
    second[3] = "S2";
    ConsoleProcess enciphered(Home("enciphered"), display_.Name(), second);
    ASSERT_TRUE(enciphered.Started());
    const auto encipheredConnection = JoinedConnection(server_, "hugo");
    ASSERT_TRUE(encipheredConnection);
    ASSERT_TRUE(server_.WaitUntil([&] { return server_.Attendees("S2").size() == 1; }, 30s));
    Display x(display_.Name());
    // Shows that this console got past its join before it is stopped. Without that, finding no
    // request from it would prove little.
    EXPECT_EQ(x.WaitMapped("Meeting: S2", 1, 60s).size(), 1u);

    // Everything each console sent is in once it has said goodbye.
    for (ConsoleProcess* console : {&host, &user, &enciphered}) {
        ASSERT_EQ(console->SendCommand("STOP"), 0);
        EXPECT_EQ(console->WaitExit(60s), 0);
    }
    // Counts by connection, message id and first string, so that other session control messages
    // from the same console are left out.
    const auto requests = [&](std::uint16_t connection) {
        return server_
            .Messages(MessageFilter().From(connection).Id(netsession::kMsgSessionControl).WithString(
                0, "Cipher"))
            .size();
    };
    EXPECT_EQ(requests(*hostConnection), 1u);
    EXPECT_EQ(requests(*userConnection), 0u);
    EXPECT_EQ(requests(*encipheredConnection), 0u);
}

// The pipe command must end as closing the frame does: exit status 0 and one goodbye to the
// server.
TEST_F(ConsoleEndToEnd, StopThroughTheControlPipeClosesTheConsoleAsTheUserWould) {
    ConsoleProcess host(Home("host"), display_.Name(), Session("hal", "Host"));
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(JoinedConnection(server_, "hal"));
    Display x(display_.Name());
    ASSERT_EQ(x.WaitMapped("Meeting: S1", 1, 30s).size(), 1u);
    // Taken after the join and the frame, so that what is counted below was sent because of the
    // command.
    const auto before = server_.LastSequence();
    ASSERT_EQ(host.SendCommand("STOP"), 0);
    EXPECT_EQ(host.WaitExit(60s), 0);
    EXPECT_EQ(server_.Messages(MessageFilter().Id(netsession::kMsgGoodbye).After(before)).size(),
              1u);
}

TEST_F(ConsoleEndToEnd, HiddenRecorderShowsOnlyItsPopupAndStopEndsIt) {
    ConsoleProcess hidden(Home("hidden"), display_.Name(), Session("rex", "Hide"));
    ASSERT_TRUE(hidden.Started());
    ASSERT_TRUE(JoinedConnection(server_, "rex"));
    Display x(display_.Name());
    const auto popup = x.WaitMapped("Client Initialized", 1, 30s);
    ASSERT_EQ(popup.size(), 1u);
    // Taken when the popup was first seen, so the 30 s bound runs from there and not from the
    // start of the process.
    const auto shown = std::chrono::steady_clock::now();
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-client-initialized.png"));
    // Unmapped again after 1.5 s.
    const auto end = shown + 30s;
    // Polls every 20 ms and leaves the loop on the bound as well; the check after it tells the two
    // cases apart.
    while (!x.Mapped("Client Initialized").empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
    // Only that it goes: its time on screen is not measured on a loaded machine.
    EXPECT_TRUE(x.Mapped("Client Initialized").empty());
    // Neither the frame nor "Connecting..." was ever shown (a window that never showed has no
    // X window at all).
    for (const auto& w : x.Windows()) {
        // Goes through all windows and not just the mapped ones: "Connecting..." must not exist at
        // all, whereas the frame's window may exist as long as it is not mapped.
        EXPECT_NE(w.title, "Connecting...");
        if (w.title == "Halvern Web Conferencing") EXPECT_FALSE(w.mapped);
    }
    // The popup's going is not the console's end: the process still runs and has said no goodbye.
    EXPECT_TRUE(hidden.Running());
    EXPECT_TRUE(server_.Messages(MessageFilter().Id(netsession::kMsgGoodbye)).empty());
    // "STOP" closes it for real: the server sees its goodbye.
    const auto before = server_.LastSequence();
    ASSERT_EQ(hidden.SendCommand("STOP"), 0);
    EXPECT_EQ(hidden.WaitExit(60s), 0);
    EXPECT_EQ(server_.Messages(MessageFilter().Id(netsession::kMsgGoodbye).After(before)).size(),
              1u);
}

// "PLAY:PATH:x:TITLE:y" on the control pipe of running consoles: the conference host shows its
// recorder bar and asks the server for the recording it keeps; a conference user is told to
// leave the session first and asks for nothing.
TEST_F(ConsoleEndToEnd, PlayOnTheControlPipeReachesTheRecorderOfARunningConsole) {
    {
        // Three chat records whose first arguments are 0, 100 and 200, then Close(300). The
        // recording is finished before a console starts, so it is complete when the host asks for
        // it.
        netsession::RecordingWriter writer;
        ASSERT_EQ(writer.Create(server_.RecordingsFolder() / "weekly.qrec", "Weekly"), 0);
        for (int i = 0; i < 3; ++i) {
            const linktest::Bytes chat =
                linktest::List({"10:00", "Ann", "ann", "line " + std::to_string(i)});
            ASSERT_EQ(writer.Append(static_cast<std::uint64_t>(i) * 100,
                                    linktest::Header(1, 0, chat.size()), chat),
                      0);
        }
        ASSERT_EQ(writer.Close(300), 0);
    }
    ConsoleProcess host(Home("host"), display_.Name(), Session("hal", "Host"));
    ASSERT_TRUE(host.Started());
    const auto hostConnection = JoinedConnection(server_, "hal");
    ASSERT_TRUE(hostConnection);
    ConsoleProcess user(Home("user"), display_.Name(), Session("uma", "User"));
    ASSERT_TRUE(user.Started());
    const auto userConnection = JoinedConnection(server_, "uma");
    ASSERT_TRUE(userConnection);
    Display x(display_.Name());
    ASSERT_EQ(x.WaitMapped("Meeting: S1", 2, 30s).size(), 2u);
    // Finds the requests of one connection that name this recording, so the same check shows their
    // presence for the host and their absence for the user.
    const auto playRequests = [&](std::uint16_t connection) {
        return server_.Messages(MessageFilter().From(connection).Id(4018).Where(
            [](const testserver::ReceivedMessage& m) { return m.String(0) == "weekly.qrec"; }));
    };

    ASSERT_EQ(user.SendCommand("PLAY:PATH:weekly.qrec:TITLE:Weekly review"), 0);
    const auto refused = x.WaitMapped("Halvern Roraruzodaduz Player", 1, 30s);
    ASSERT_EQ(refused.size(), 1u);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-play-refused.png"));
    x.DeleteWindow(refused[0].id);
    // Looked at after the box was shown and closed: by then the user's console has dealt with the
    // command, so a request would have had time to arrive.
    EXPECT_TRUE(playRequests(*userConnection).empty());

    ASSERT_EQ(host.SendCommand("PLAY:PATH:weekly.qrec:TITLE:Weekly review"), 0);
    // Polls for the request itself, since the command's return says nothing about when the
    // recorder acts on it.
    ASSERT_TRUE(server_.WaitUntil([&] { return !playRequests(*hostConnection).empty(); }, 30s));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-play-host.png"));
    // The host must not get the box that the user got.
    EXPECT_TRUE(x.Mapped("Halvern Roraruzodaduz Player").empty());

    ASSERT_EQ(host.SendCommand("STOP"), 0);
    EXPECT_EQ(host.WaitExit(60s), 0);
    ASSERT_EQ(user.SendCommand("STOP"), 0);
    EXPECT_EQ(user.WaitExit(60s), 0);
}

// The centre of the pixels of one colour inside a window's area of the screen; nothing when
// none shows.
std::optional<std::pair<int, int>> ColourCentre(Display& x, const TopLevel& window, int red, int green,
                                                int blue) {
    // Averages the positions of the pixels that match the colour exactly. The capture has four
    // bytes for each pixel in the order blue, green, red and one unused, row after row.
    const auto pixels = x.Pixels(window.x, window.y, window.width, window.height);
    long sumX = 0, sumY = 0, count = 0;
    // The bound keeps an incomplete last pixel out, and an empty capture gives no turn at all.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        if (pixels[i] != blue || pixels[i + 1] != green || pixels[i + 2] != red) continue;
        // The pixel's number splits into column and row by the window's width: number 1000 in a
        // window 270 wide is column 190 of row 3.
        const long at = static_cast<long>(i / 4);
        sumX += at % window.width;
        sumY += at / window.width;
        ++count;
    }
    if (count == 0) return std::nullopt;
    // Adds the window's corner, so the result is a place on the screen that Click() can take as it
    // is.
    return std::pair<int, int>{window.x + static_cast<int>(sumX / count),
                               window.y + static_cast<int>(sumY / count)};
}

// Recording and Export in a running conference host's console: its recorder bar shown through
// the Recorder menu and driven with XTest clicks on the buttons found on the screen by their
// pictures (Play green, Record red; the transport buttons are equally wide); the file named in
// the bar's Save dialog; a peer's chat lines recorded; Stop; the file read back; Options
// "Export..." opens the export plug-in's dialog on the recording, which writes the AVI file.
TEST_F(ConsoleEndToEnd, RecordAndExportThroughTheRecorderBarOfARunningConsole) {
    // The folder holds nothing but a link to the export library, so the plug-in that the console
    // finds there is known.
    const fs::path plugins = root_ / "plugins";
    fs::create_directories(plugins);
    fs::create_symlink(TANDELO_RECEXPORT_LIBRARY, plugins / "librecexport.so");
    const fs::path home = Home("host");
    // Without the leak check: the GL driver that Qt loads for the export dialog keeps its
    // strdup'ed strings in a module that is unloaded by exit, which no suppression can name
    // with the fast unwinder, and the full one deadlocks against the web view's GL.
    ConsoleProcess host(home, display_.Name(), Session("hal", "Host"),
                        {{"TANDELO_PLUGIN_DIR", plugins.string()},
                         {"ASAN_OPTIONS", "new_delete_type_mismatch=0:detect_leaks=0"}});
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(JoinedConnection(server_, "hal"));
    Display x(display_.Name());
    const auto frames = x.WaitMapped("Meeting: S1", 1, 30s);
    ASSERT_EQ(frames.size(), 1u);
    std::this_thread::sleep_for(1s);

    // Recorder > Show Recorder, unless the bar already shows.
    auto findBar = [&](std::chrono::milliseconds bound) {
        // Looks at least once, even with a short bound, and stops as soon as both pictures show.
        // On a timeout the last look is returned, in which either place may be empty.
        const auto end = std::chrono::steady_clock::now() + bound;
        std::optional<std::pair<int, int>> play, record;
        do {
            // Looked up anew in each round, so a frame that moved or changed its size in between
            // is still searched in the right place.
            const TopLevel frame = x.Mapped("Meeting: S1").at(0);
            play = ColourCentre(x, frame, 0, 150, 0);
            record = ColourCentre(x, frame, 210, 0, 0);
            if (play && record) break;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < end);
        return std::pair{play, record};
    };
    auto [play, record] = findBar(1s);
    if (!play || !record) {
        // The keys go to the focused window, so the frame needs the focus before Alt+R opens the
        // menu and "s" chooses the entry.
        x.Focus(frames[0]);
        x.KeyWith(Display::kAlt, 'r');
        std::this_thread::sleep_for(500ms);
        x.Type("s");
        std::tie(play, record) = findBar(10s);
    }
    ASSERT_TRUE(play && record) << "the recorder bar's Play and Record pictures";
    // Record is the third button after Play, so a third of the distance is one button's width, and
    // Stop is the button next to Play. With Play at 20 and Record at 92, step is 24 and Stop is at
    // 44.
    const int step = (record->first - play->first) / 3;
    // Refuses a chance match, such as the two colours found almost in the same place or in the
    // wrong order.
    ASSERT_GT(step, 10);
    const std::pair<int, int> stop{play->first + step, play->second};

    // Record: the Save dialog takes the file's name as typed.
    const fs::path file = home / "weekly.qrec";
    x.Click(record->first, record->second);
    const auto save = x.WaitMapped("Save Recording", 1, 30s);
    ASSERT_EQ(save.size(), 1u);
    // Clicks and keys sent to a dialog that has not been drawn yet could be lost.
    EXPECT_TRUE(x.WaitPainted(save[0], 10s));
    // Typed into its name box (the row above the file type's, at the bottom), as a user does;
    // again when a loaded machine lost the keys.
    for (int attempt = 0; attempt < 3 && !fs::exists(file); ++attempt) {
        std::this_thread::sleep_for(500ms);
        const auto shown = x.Mapped("Save Recording");
        // A dialog that has gone has taken some name; whether it was the right one shows in the
        // check for the file after the loop.
        if (shown.empty()) break;
        x.Click(shown[0].x + shown[0].width / 2, shown[0].y + shown[0].height - 53);
        std::this_thread::sleep_for(300ms);
        // Selects what is in the box, so a second attempt replaces the remains of the first
        // instead of adding to them.
        x.KeyWith(Display::kControl, 'a');
        x.Type(file.string());
        x.Key(Display::kReturn);
        // Used just to wait: the result is not needed, since the loop's condition looks for the
        // file again.
        server_.WaitUntil([&] { return fs::exists(file); }, 10s);
    }
    // Taken before the assertion below, which would end the test without a picture of what was on
    // the screen.
    if (!fs::exists(file)) x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-recording-save-failed.png");
    ASSERT_TRUE(fs::exists(file)) << "no recording file";
    EXPECT_TRUE(x.Mapped("Save Recording").empty());

    // A peer's chat lines are recorded.
    Home("bob");
    // This participant runs inside the test's own process. Home("bob") was called for its effect
    // on the registry variable, which now points to settings that lead straight to the server.
    jointest::Participant peer;
    ASSERT_EQ(peer.Join(server_.Port(), "S1", "bob", 0), 0);
    for (int i = 0; i < 3; ++i) {
        std::string line = "line " + std::to_string(i);
        ASSERT_EQ(::Send(peer.handle, 0, netsession::kSendChatLine, line.data(), 0), 0);
    }
    // Gives the lines time to go through the server to the host's recorder; a Stop that came too
    // early would leave them out of the file.
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-recording.png"));

    // Stop: the file loads back with the chat records.
    x.Click(stop.first, stop.second);
    std::uint64_t chats = 0;
    // Opens the file anew at each try, since the console may not have finished it; a failed Open()
    // simply means another try. chats is kept outside the lambda so that the failure message can
    // show the last number read.
    EXPECT_TRUE(server_.WaitUntil(
        [&] {
            netsession::RecordingReader reader;
            if (reader.Open(file) != 0) return false;
            chats = reader.Head().chatRecords;
            return chats >= 3;
        },
        30s))
        << chats << " chat records";

    // Options (right of the transport buttons, its text the first dark pixels after Rewind),
    // then its last entry, "Export...": the export plug-in's dialog.
    const TopLevel frame = x.Mapped("Meeting: S1").at(0);
    // Rewind is the fifth button after Play, and its right edge lies half a width past its centre.
    // With Play at 20 and a step of 24 that is 20 + 120 + 12 = 152.
    const int rewindRight = play->first + 5 * step + step / 2;
    // One row of pixels at the height of the buttons' centres, reaching to the frame's right edge,
    // is enough to meet the text.
    const auto row = x.Pixels(rewindRight, play->second, frame.x + frame.width - rewindRight, 1);
    int optionsX = -1;
    for (std::size_t i = 0; i + 3 < row.size(); i += 4) {
        // Dark means that blue, green and red together stay below 300, an average under 100 each.
        if (row[i] + row[i + 1] + row[i + 2] < 3 * 100) {
            optionsX = rewindRight + static_cast<int>(i / 4);
            break;
        }
    }
    ASSERT_GE(optionsX, 0) << "the Options button's text";
    // The popup is recognised by the number of windows and not by a title: it must be greater
    // after the click than here.
    const auto before = x.Windows().size();
    // A little to the right of the first dark pixel, so that the click lands on the text and not
    // on its edge.
    x.Click(optionsX + 12, play->second);
    std::this_thread::sleep_for(800ms);
    EXPECT_GT(x.Windows().size(), before) << "the Options popup";
    // In a menu that has just opened, Up goes to the last entry, so the test need not know how
    // many there are.
    x.Key(Display::kUp);
    std::this_thread::sleep_for(200ms);
    x.Key(Display::kReturn);
    const auto exportDialog = x.WaitMapped("Export to AVI", 1, 30s);
    ASSERT_EQ(exportDialog.size(), 1u);
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-export.png"));
    // The dialog first asks for the AVI file; then its Export button (bottom right) runs it.
    const fs::path avi = home / "weekly.avi";
    std::optional<TopLevel> aviDialog;
    // Chosen by what it is not: a mapped window wider than 300 that is neither the frame nor the
    // export dialog. The width keeps small windows out.
    for (const auto& w : x.Windows())
        if (w.mapped && w.title != "Export to AVI" && w.title != "Meeting: S1" && w.width > 300) aviDialog = w;
    ASSERT_TRUE(aviDialog) << "the AVI file's dialog";
    // The same steps as for the recording's name, but here the sign of success is that the dialog
    // closes, because the AVI file is written later, by the export itself.
    for (int attempt = 0; attempt < 3; ++attempt) {
        x.Click(aviDialog->x + aviDialog->width / 2, aviDialog->y + aviDialog->height - 53);
        std::this_thread::sleep_for(300ms);
        x.KeyWith(Display::kControl, 'a');
        x.Type(avi.string());
        x.Key(Display::kReturn);
        std::this_thread::sleep_for(1s);
        bool open = false;
        // Compared by window id, so another window that happens to be open is not taken for this
        // dialog.
        for (const auto& w : x.Windows()) open = open || (w.mapped && w.id == aviDialog->id);
        if (!open) break;
    }
    const TopLevel dialog = x.Mapped("Export to AVI").at(0);
    // The button's place is counted from the bottom right corner, so it does not depend on the
    // dialog's size.
    x.Click(dialog.x + dialog.width - 137, dialog.y + dialog.height - 23);
    // Complete: a RIFF AVI whose size field, written as the file closes, covers the file.
    EXPECT_TRUE(server_.WaitUntil(
        [&] {
            // Opened afresh at each try while the export is running. A file that is absent or
            // shorter than 12 bytes fails the read and counts as not ready.
            std::ifstream in(avi, std::ios::binary);
            char head[12] = {};
            if (!in.read(head, sizeof head)) return false;
            // The size has its lowest byte first. The casts to an unsigned byte prevent sign
            // extension: a byte 0x80 has to add 128, not -128.
            const std::uint32_t size = static_cast<std::uint8_t>(head[4]) |
                                       static_cast<std::uint8_t>(head[5]) << 8 |
                                       static_cast<std::uint8_t>(head[6]) << 16 |
                                       static_cast<std::uint32_t>(static_cast<std::uint8_t>(head[7])) << 24;
            // A RIFF size leaves out the tag and the size field itself, 8 bytes together: a
            // complete file of 5000 bytes says 4992.
            return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0 &&
                   size + 8 == fs::file_size(avi);
        },
        60s))
        << "the exported file";
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-export-done.png"));
    x.DeleteWindow(dialog.id);

    peer.Leave();
    ASSERT_EQ(host.SendCommand("STOP"), 0);
    EXPECT_EQ(host.WaitExit(60s), 0);
}

// The mode word carries the queue's name after the colon, and that name must come back as the
// first string of the request to join the queue.
TEST_F(ConsoleEndToEnd, RepresentativeAsksForItsQueuesRightAfterTheJoin) {
    ConsoleProcess rep(Home("rep"), display_.Name(), Session("rita", "yqHost:q1"));
    ASSERT_TRUE(rep.Started());
    const auto connection = JoinedConnection(server_, "rita");
    ASSERT_TRUE(connection);
    // The entries are asked for last of the three, so once this request is in, the list read below
    // has the other two as well.
    ASSERT_TRUE(server_.WaitForMessage(
        MessageFilter().From(*connection).Id(netsession::kMsgQueueEntries), 30s));
    std::vector<testserver::ReceivedMessage> queueRequests;
    // Keeps the order of arrival and drops other messages, so what is checked is the order of
    // these three among themselves.
    for (const auto& m : server_.Messages(MessageFilter().From(*connection))) {
        if (m.messageId == netsession::kMsgQueueList || m.messageId == netsession::kMsgJoinQueue ||
            m.messageId == netsession::kMsgQueueEntries) {
            queueRequests.push_back(m);
        }
    }
    // Has to be fatal: the lines below use the indexes 0 to 2.
    ASSERT_EQ(queueRequests.size(), 3u);
    EXPECT_EQ(queueRequests[0].messageId, netsession::kMsgQueueList);
    EXPECT_EQ(queueRequests[1].messageId, netsession::kMsgJoinQueue);
    EXPECT_EQ(queueRequests[1].String(0), "q1");
    EXPECT_EQ(queueRequests[1].String(1), "Enable");
    EXPECT_EQ(queueRequests[1].String(2), "Enable");
    EXPECT_EQ(queueRequests[2].messageId, netsession::kMsgQueueEntries);
    ASSERT_EQ(rep.SendCommand("STOP"), 0);
    EXPECT_EQ(rep.WaitExit(60s), 0);
}

// An empty argument list is a valid start, unlike a wrong number of arguments: it opens the
// player's window and no session.
TEST_F(ConsoleEndToEnd, PlayerWithoutArgumentsOpensNoSocket) {
    ConsoleProcess player(Home("player"), display_.Name(), {});
    ASSERT_TRUE(player.Started());
    Display x(display_.Name());
    const auto frames = x.WaitMapped("Halvern Roraruzodaduz Player", 1, 60s);
    ASSERT_EQ(frames.size(), 1u);
    std::this_thread::sleep_for(500ms);  // painted
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-player.png"));
    // Checked from both sides: the process holds no TCP socket, whatever its destination, and the
    // server has seen no connection.
    EXPECT_TRUE(TcpSocketsOf(player.Pid()).empty());
    EXPECT_TRUE(server_.Connections().empty());
    x.DeleteWindow(frames[0].id);
    EXPECT_EQ(player.WaitExit(60s), 0);
}

TEST_F(ConsoleEndToEnd, AlertsAndRefusalsFromTheSessionShowTheirBoxesAsPlainText) {
    ConsoleProcess user(Home("user"), display_.Name(), Session("uma", "User"));
    ASSERT_TRUE(user.Started());
    const auto connection = JoinedConnection(server_, "uma");
    ASSERT_TRUE(connection);
    Display x(display_.Name());
    // The frame has to be up first, so that the messages sent below reach a console that has
    // finished joining.
    ASSERT_EQ(x.WaitMapped("Meeting: S1", 1, 30s).size(), 1u);

    testserver::OutgoingMessage alert;
    alert.messageId = 3008;
    // Text with tags in it, so that the screenshot shows how the box treats them.
    const std::string text = "<b>x</b>";
    alert.body.assign(text.begin(), text.end());
    // The text is sent with its closing zero byte.
    alert.body.push_back(0);
    ASSERT_TRUE(server_.SendMessage(*connection, alert));
    const auto alerts = x.WaitMapped("Alert", 1, 30s);
    ASSERT_EQ(alerts.size(), 1u);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-alert.png"));
    // Closed before the next message goes out, so the second box does not have to wait for the
    // first.
    x.DeleteWindow(alerts[0].id);

    // A refusal of this console's request: slot 7, body byte 2 is 0.
    testserver::OutgoingMessage refusal;
    refusal.messageId = 3010;
    refusal.body = {7, 0, 0, 0};
    ASSERT_TRUE(server_.SendMessage(*connection, refusal));
    const auto denied = x.WaitMapped("Request Denied", 1, 30s);
    ASSERT_EQ(denied.size(), 1u);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-request-denied.png"));
    x.DeleteWindow(denied[0].id);

    ASSERT_EQ(user.SendCommand("STOP"), 0);
    EXPECT_EQ(user.WaitExit(60s), 0);
}

TEST_F(ConsoleEndToEnd, HelpContentsHandsTheUserGuideToTheOpener) {
    const fs::path opened = root_ / "opened.txt";
    const fs::path opener = root_ / "opener.sh";
    {
        std::ofstream script(opener);
        // Writes its arguments one to a line into a ".part" file and renames that at the end. As
        // opened.txt appears with the rename, the loop that waits for it cannot read half an
        // address.
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << opened.string() << ".part'\n"
               << "mv '" << opened.string() << ".part' '" << opened.string() << "'\n";
    }
    // The block above has closed the script, so it is written out in full before it is made
    // executable and handed to the console.
    fs::permissions(opener, fs::perms::owner_all);
    ConsoleProcess user(Home("user"), display_.Name(), Session("uma", "User"),
                        {{"TANDELO_HELP_OPENER", opener.string()}});
    ASSERT_TRUE(user.Started());
    ASSERT_TRUE(JoinedConnection(server_, "uma"));
    Display x(display_.Name());
    const auto frames = x.WaitMapped("Meeting: S1", 1, 30s);
    ASSERT_EQ(frames.size(), 1u);
    std::this_thread::sleep_for(300ms);
    // The attendee's Help bar: "Help" at its left, then "Contents" by its mnemonic.
    x.Click(frames[0].x + 24, frames[0].y + 9);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-help-menu.png"));
    x.Type("c");
    const auto end = std::chrono::steady_clock::now() + 30s;
    // The opener runs in a process of its own, so its file is waited for. If it does not come, the
    // address read below stays empty and the comparison fails.
    while (!fs::exists(opened) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    std::ifstream in(opened);
    std::string address;
    std::getline(in, address);
    // The guide's host and port are those of the web server named in the console's first argument.
    EXPECT_EQ(address, "http://127.0.0.1:" + std::to_string(server_.Port()) +
                           "/dovx$/Brightdesk/UserGuide/EN/User_Guide.htm");
    ASSERT_EQ(user.SendCommand("STOP"), 0);
    EXPECT_EQ(user.WaitExit(60s), 0);
}


TEST_F(ConsoleThroughSquid, AsksForTheProxyServerThenForCredentialsAndJoinsThroughTheTunnel) {
    StartSquid();
    // Without saved settings, and with a server name that resolves just inside squid, the console
    // cannot connect directly and has to ask for a proxy.
    ConsoleProcess console(BareHome("asked"), display_.Name(), NamedSession("uma"));
    ASSERT_TRUE(console.Started());
    Display x(display_.Name());

    const auto server = x.WaitMapped("Proxy Server", 1, 90s);
    ASSERT_EQ(server.size(), 1u);
    // The dialogs must come one after the other: credentials are not asked for before a proxy has
    // been named.
    EXPECT_TRUE(x.Mapped("Proxy Authentication").empty());
    std::this_thread::sleep_for(300ms);
    // The first box has the focus when the dialog opens, so the address, Tab and the port fill
    // both boxes without a click.
    x.Focus(server[0]);
    x.Type("127.0.0.1");
    x.Key(Display::kTab);
    x.Type(squid_->PortText());
    EXPECT_TRUE(x.Screenshot(ShotFolder() / "e2e-proxy-server.png"));
    x.Key(Display::kReturn);

    const auto credentials = x.WaitMapped("Proxy Authentication", 1, 60s);
    ASSERT_EQ(credentials.size(), 1u);
    std::this_thread::sleep_for(300ms);
    x.Focus(credentials[0]);
    x.Type("alice");
    x.Key(Display::kTab);
    x.Type("s3cret");
    EXPECT_TRUE(x.Screenshot(ShotFolder() / "e2e-proxy-authentication.png"));
    x.Key(Display::kReturn);

    // The join can arrive just by way of the tunnel, so seeing the attendee shows that the proxy
    // took the credentials.
    ASSERT_TRUE(server_.WaitUntil([&] { return server_.Attendees("S1").size() == 1; }, 60s));
    EXPECT_TRUE(
        server_.WaitForMessage(MessageFilter().Id(netsession::kMsgJoin).WithString(2, "uma"), 5s));
    const auto frames = x.WaitMapped("Meeting: S1", 1, 30s);
    ASSERT_EQ(frames.size(), 1u);
    x.DeleteWindow(frames[0].id);
    EXPECT_EQ(console.WaitExit(60s), 0);
    // squid logs a tunnel when it closes.
    std::vector<std::string> log;
    // A line with both CONNECT and the user's name shows that the tunnel was opened under the
    // credentials typed above. The log is kept outside the lambda to be printed afterwards.
    EXPECT_TRUE(server_.WaitUntil(
        [&] {
            log = squid_->AccessLog();
            return std::any_of(log.begin(), log.end(), [](const std::string& line) {
                return line.find("CONNECT") != std::string::npos &&
                       line.find(" alice") != std::string::npos;
            });
        },
        10s));
    for (const auto& line : log) std::printf("squid: %s\n", line.c_str());
}

// The environment already names squid, so the first dialog is left out and the console goes
// straight to the credentials.
TEST_F(ConsoleThroughSquid, WithTheSystemProxyOnlyCredentialsAreAskedAndCancelEndsTheConsole) {
    StartSquid();
    ConsoleProcess console(BareHome("cancelled"), display_.Name(), NamedSession("carl"),
                           {{"http_proxy", "http://127.0.0.1:" + squid_->PortText()}});
    ASSERT_TRUE(console.Started());
    Display x(display_.Name());

    const auto credentials = x.WaitMapped("Proxy Authentication", 1, 90s);
    ASSERT_EQ(credentials.size(), 1u);
    EXPECT_TRUE(x.Mapped("Proxy Server").empty());
    std::this_thread::sleep_for(300ms);
    x.Focus(credentials[0]);
    x.Key(Display::kEscape);  // Cancel

    const auto status = console.WaitExit(60s);
    // An empty status is not equal to 0, so this fails for a console that is still running too. It
    // is not fatal, so that the block below can still record what is on the screen.
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(server_.Messages(MessageFilter().Id(netsession::kMsgJoin)).empty());
    if (!status) {
        // Still running: whatever it shows now is the fault.
        EXPECT_TRUE(x.Screenshot(ShotFolder() / "e2e-proxy-cancel-stuck.png"));
        EXPECT_TRUE(x.Mapped("Proxy Authentication").empty()) << "asked a second time";
    }
}

}  // namespace

using consoletest::ConsolePages;

TEST_F(ConsolePages, ABadModeWordShowsTheLocalPageConnectsNowhereAndEndsWithIt) {
    // Built here and not by Console(), because the web address in Session()'s arguments is the one
    // of server_. Both addresses of the command line then lead there, and its list of connections
    // shows if either was used.
    ConsoleProcess console(Home("bad"), display_.Name(), Session("uma", "Sideways"),
                           {{"QTWEBENGINE_DISABLE_SANDBOX", "1"},
                            {"ASAN_OPTIONS", "new_delete_type_mismatch=0:detect_leaks=0"}},
                           current_);
    ASSERT_TRUE(console.Started());
    Display x(display_.Name());
    const auto pages = x.WaitMapped("Roraruzodaduz Client", 1, 60s);
    ASSERT_EQ(pages.size(), 1u);
    // 400 x 300, centred on the 1280 x 1024 screen.
    EXPECT_EQ(pages[0].x, 440);
    // (1024 - 300) / 2 = 362, as (1280 - 400) / 2 = 440 for the left edge.
    EXPECT_EQ(pages[0].y, 362);
    EXPECT_EQ(pages[0].width, 400);
    EXPECT_EQ(pages[0].height, 300);
    EXPECT_TRUE(x.WaitPainted(pages[0], 60s));
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-bad-mode-page.png"));
    EXPECT_TRUE(x.Mapped("Meeting: S1").empty());
    EXPECT_TRUE(server_.Connections().empty());
    // The page has to come from the console's working folder, so the page server must not have
    // been asked for anything.
    EXPECT_TRUE(pages_->FileRequests().empty());
    x.DeleteWindow(pages[0].id);
    const auto status = console.WaitExit(60s);
    ASSERT_TRUE(status);
    // A refused command line ends with 1, unlike the 0 of a session that was closed.
    EXPECT_EQ(*status, 1);
    EXPECT_TRUE(server_.Connections().empty());
}

TEST_F(ConsolePages, InviteOpensTheInvitationBesideTheFrame) {
    auto host = Console("hal", "Host");
    ASSERT_TRUE(host->Started());
    ASSERT_TRUE(JoinedConnection(server_, "hal"));
    Display x(display_.Name());
    const auto frames = x.WaitMapped("Meeting: S1", 1, 30s);
    ASSERT_EQ(frames.size(), 1u);
    std::this_thread::sleep_for(300ms);
    // The host's menu bar: "Preferences", then "Invite"; its one entry by its mnemonic.
    x.Click(frames[0].x + 108, frames[0].y + 9);
    std::this_thread::sleep_for(500ms);
    x.Type("i");
    // cw and ch in the address are the page's width and height, and the window must take that
    // size: 400 by 350.
    ASSERT_TRUE(Requested("/dovx$/Brightdesk/zqinvite.asp?cli=w32&ch=350&cw=400&UID=hal&SID=S1"));
    const auto pages = x.WaitMapped("Roraruzodaduz Client", 1, 60s);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, 400);
    EXPECT_EQ(pages[0].height, 350);
    EXPECT_TRUE(x.WaitPainted(pages[0], 60s));
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-invite.png"));
    // The frame stays; closing the page shows it again and leaves the session as it was.
    x.DeleteWindow(pages[0].id);
    // Polls until the page has gone, so the frame is looked at in its final state.
    ASSERT_TRUE(server_.WaitUntil([&] { return x.Mapped("Roraruzodaduz Client").empty(); }, 30s));
    EXPECT_EQ(x.Mapped("Meeting: S1").size(), 1u);
    // Closing an invitation leaves the console running, whereas closing a page that the server
    // redirected to ends it.
    EXPECT_TRUE(host->Running());
    ASSERT_EQ(host->SendCommand("STOP"), 0);
    EXPECT_EQ(host->WaitExit(60s), 0);
}

// A 24-bit bottom-up bitmap file, left half one colour, right half pure green (the banner's
// colour key).
std::vector<std::uint8_t> TwoColourBmp(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes and gets (15 + 3) /
    // 4 * 4 = 16; the 360 bytes of a width of 120 need no padding.
    const int row = (width * 3 + 3) / 4 * 4;
    // The pixels start at byte 54, after a file header of 14 bytes and an info header of 40.
    const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * height);
    std::vector<std::uint8_t> bytes(size, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        // Numbers in the header have their lowest byte first, whatever the machine's own order.
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    // A positive height means that the first row in the file is the bottom one.
    put32(22, static_cast<std::uint32_t>(height));
    // One plane and 24 bits for each pixel. Both are 16-bit fields whose upper bytes stay 0, and
    // the fields not set here, such as the compression, are meant to be 0 too.
    bytes[26] = 1;
    bytes[28] = 24;
    put32(34, static_cast<std::uint32_t>(row * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bytes[54 + y * row + x * 3];
            // From the middle column on the pixel has the key colour: in a picture 120 wide these
            // are columns 60 to 119.
            const bool key = x >= width / 2;
            // A bitmap stores a pixel as blue, green, red.
            p[0] = key ? 0 : b;
            p[1] = key ? 255 : g;
            p[2] = key ? 0 : r;
        }
    return bytes;
}

TEST_F(ConsolePages, TheBannerComesFromTheServerIntoTheClientFolderAndShowsWithoutItsKey) {
    const std::vector<std::uint8_t> banner = TwoColourBmp(120, 20, 200, 30, 40);
    {
        std::ofstream out(web_ / "dovx$/wcBanner.bmp", std::ios::binary);
        // In place before the console starts, so that its first request already finds the picture.
        out.write(reinterpret_cast<const char*>(banner.data()), static_cast<std::streamsize>(banner.size()));
    }
    auto host = Console("hal", "Host");
    ASSERT_TRUE(host->Started());
    ASSERT_TRUE(JoinedConnection(server_, "hal"));
    ASSERT_TRUE(Requested("/dovx$/wcBanner.bmp"));
    // The file lands in the console's client folder, byte for byte.
    std::optional<fs::path> landed;
    // Searches the whole home, so the test does not depend on where the client folder lies in it.
    // The size is compared as well, which keeps a half written file from counting as landed.
    ASSERT_TRUE(pages_->WaitUntil(
        [&] {
            // With error codes, a file or folder that vanishes during the search does not throw
            // out of the poll.
            std::error_code ignored;
            for (auto it = fs::recursive_directory_iterator(host->Home(), ignored);
                 it != fs::recursive_directory_iterator(); it.increment(ignored))
                if (it->path().filename() == "wcBanner.bmp" && fs::file_size(it->path(), ignored) == banner.size())
                    landed = it->path();
            return landed.has_value();
        },
        30s));
    std::ifstream in(*landed, std::ios::binary);
    // The search compared just the name and the size; this compares the content.
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), banner);
    // The frame shows the picture's colour, and its pure green nowhere (the bar shows through).
    Display x(display_.Name());
    const auto frames = x.WaitMapped("Meeting: S1", 1, 30s);
    ASSERT_EQ(frames.size(), 1u);
    const auto count = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        // Captured anew at each call, because count() is used to poll while the frame is still
        // being drawn.
        const auto pixels = x.Pixels(frames[0].x, frames[0].y, frames[0].width, frames[0].height);
        std::size_t n = 0;
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
            n += pixels[i] == b && pixels[i + 1] == g && pixels[i + 2] == r;
        return n;
    };
    // The left half of a picture of 120 by 20 has 60 * 20 = 1200 pixels. More are allowed, since
    // the frame may have the same colour elsewhere.
    EXPECT_TRUE(pages_->WaitUntil([&] { return count(200, 30, 40) >= 60 * 20; }, 30s)) << count(200, 30, 40);
    // Comes after the wait above: before the banner is drawn there could be no green to find.
    EXPECT_EQ(count(0, 255, 0), 0u);
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-banner.png"));
    ASSERT_EQ(host->SendCommand("STOP"), 0);
    EXPECT_EQ(host->WaitExit(60s), 0);
}

TEST_F(ConsolePages, ARedirectOpensOnlyWebPagesAndItsPageEndsTheConsole) {
    const std::string base = "http://127.0.0.1:" + std::to_string(pages_->Port());
    const struct {
        const char* user;
        const char* mode;
        const char* frame;  // the frame's title
        // What the server sends. It differs from requested, the path that the page server must
        // see, where the console adds the lead id or replaces the address.
        std::string address;
        std::string requested;
    } cases[] = {
        {"uma", "User", "Meeting: S1", base + "/dovx$/bye.asp?cw=300&ch=200",
         "/dovx$/bye.asp?cw=300&ch=200"},
        // The support user's lead id joins the e-mail error page's address, encoded.
        {"ulla", "yqUser:L 42", "Halvern Remote Support",
         base + "/dovx$/applets/Error.asp?type=-10",
         "/dovx$/applets/Error.asp?type=-10&lead=L%2042"},
        // Anything but a web page opens the error page of type -4 instead.
        {"fred", "User", "Meeting: S1", "file:///etc/passwd", "/dovx$/applets/Error.asp?type=-4"},
    };
    Display x(display_.Name());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // One console at a time: it has ended before the next round starts, so a window with the
        // same title cannot be left over from an earlier row.
        auto user = Console(c.user, c.mode);
        ASSERT_TRUE(user->Started());
        const auto connection = JoinedConnection(server_, c.user);
        ASSERT_TRUE(connection);
        // The frame must be up before the redirect is sent, since its hiding is checked below.
        ASSERT_EQ(x.WaitMapped(c.frame, 1, 30s).size(), 1u);
        // The server closes the session with a page, on its control channel.
        ASSERT_TRUE(server_.SendStrings(*connection, netsession::kServerControlChannel,
                                        netsession::kMsgRoleOrPage, {"_top", c.address}));
        ASSERT_TRUE(Requested(c.requested));
        const auto pages = x.WaitMapped("Roraruzodaduz Client", 1, 60s);
        ASSERT_EQ(pages.size(), 1u);
        // The frame hides while the page is up.
        EXPECT_TRUE(server_.WaitUntil([&] { return x.Mapped(c.frame).empty(); }, 30s));
        EXPECT_TRUE(x.WaitPainted(pages[0], 60s));
        // This row's address is the one that names a size, cw=300 and ch=200. The conversion to
        // std::string makes it a comparison of text and not of two pointers.
        if (std::string(c.user) == "uma") {
            EXPECT_EQ(pages[0].width, 300);
            EXPECT_EQ(pages[0].height, 200);
            EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-redirect.png"));
        }
        x.DeleteWindow(pages[0].id);
        // Closing the page ends the console without a STOP, and with the status of a normal close.
        EXPECT_EQ(user->WaitExit(60s), 0);
    }
}

// The server hands the host role to an attendee's console and takes it back. The console's
// plug-ins are the probes (their log shows what started with which record), its help opener
// a script that writes down the address it was given.
class ConsoleHandOver : public ConsolePages {
  protected:
    // Sets opener_, opened_ and log_ and writes the script before the console starts, since their
    // paths go into its environment. Records() and the test read them later, so this has to be
    // called first.
    std::unique_ptr<ConsoleProcess> Attendee() {
        auto arguments = Session("uma", "User");
        // Sends the console to the second server for its pages, while the session itself stays on
        // server_.
        arguments[0] = "127.0.0.1:" + std::to_string(pages_->Port());
        opener_ = root_ / "opener.sh";
        opened_ = root_ / "opened.txt";
        {
            std::ofstream script(opener_);
            // The rename is the last step, so whoever waits for opened_ to exist finds the full
            // address in it.
            script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << opened_.string() << ".part'\n"
                   << "mv '" << opened_.string() << ".part' '" << opened_.string() << "'\n";
        }
        fs::permissions(opener_, fs::perms::owner_all);
        log_ = root_ / "probes.log";
        return std::make_unique<ConsoleProcess>(
            Home("uma"), display_.Name(), arguments,
            std::map<std::string, std::string>{
                {"QTWEBENGINE_DISABLE_SANDBOX", "1"},
                {"ASAN_OPTIONS", "new_delete_type_mismatch=0:detect_leaks=0"},
                {"TANDELO_PLUGIN_DIR", TANDELO_CONSOLE_PROBE_DIR},
                {"TANDELO_PROBE_LOG", log_.string()},
                {"TANDELO_HELP_OPENER", opener_.string()}},
            current_);
    }
    // The probe log's "Record" lines of a library.
    std::vector<std::string> Records(const std::string& library) const {
        // Reads the log from the start at each call. A log that does not exist yet gives an empty
        // list, so the function can be polled.
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            // The line must begin with "Record "; the library's name is looked for together with
            // its key, so the same name under another key does not count.
            if (line.rfind("Record ", 0) == 0 && line.find(" lib=" + library) != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }
    // The frame's first menu, then the entry of its mnemonic.
    void FirstMenuEntry(Display& x, const TopLevel& frame, int menuX, const std::string& key) {
        // 9 pixels down is the middle of the menu bar's row. The pause after the click gives the
        // menu time to open, as the key would otherwise go to the frame.
        x.Click(frame.x + menuX, frame.y + 9);
        std::this_thread::sleep_for(500ms);
        x.Type(key);
    }

    fs::path opener_;
    fs::path opened_;
    fs::path log_;
};

TEST_F(ConsoleHandOver, TheHostRoleComesAndGoesWithItsMenusAndSettings) {
    auto user = Attendee();
    ASSERT_TRUE(user->Started());
    const auto connection = JoinedConnection(server_, "uma");
    ASSERT_TRUE(connection);
    // The messages that move the role name the attendee by the server's user id, so it has to be
    // looked up first, by the connection that the join came on.
    std::string userId;
    ASSERT_TRUE(server_.WaitUntil(
        [&] {
            for (const auto& a : server_.Attendees("S1")) {
                if (a.connection == *connection) userId = a.userId;
            }
            return !userId.empty();
        },
        30s));
    Display x(display_.Name());
    auto frames = x.WaitMapped("Meeting: S1", 1, 30s);
    ASSERT_EQ(frames.size(), 1u);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-handover-attendee.png"));
    // The menu bar's row of the frame, to see it change with the role.
    const TopLevel f = frames[0];
    // Used twice: the bar must differ from this picture while the console is host and be equal to
    // it once the role has gone back.
    const auto attendeeBar = x.Pixels(f.x, f.y, f.width, 20);

    // The host role, with the video applet to start: the console reloads its settings for the
    // role before netsession starts the video plug-in, so the plug-in gets the host's record.
    auto before = server_.LastSequence();
    // The strings are the new role, the kind of message, the attendee's id, "UnLock" and the
    // applet to start. The message that takes the role back has no fifth string.
    ASSERT_TRUE(server_.SendStrings(*connection, netsession::kServerControlChannel,
                                    netsession::kMsgRoleOrPage,
                                    {"Host", "TransferControl", userId, "UnLock", "VideoApplet"}));
    ASSERT_TRUE(server_.WaitUntil([&] { return !Records("libvideoconf.so").empty(); }, 60s));
    // Looks at the latest record, the one written for this start of the plug-in.
    EXPECT_NE(Records("libvideoconf.so").back().find(" host=1"), std::string::npos)
        << Records("libvideoconf.so").back();
    // Limited to messages after the hand-over, so something sent at the join cannot satisfy it.
    EXPECT_TRUE(server_.WaitForMessage(
        MessageFilter().From(*connection).Id(netsession::kMsgSessionControl).After(before), 30s));
    // The host's menu bar: its Invite menu opens the invitation.
    ASSERT_TRUE(x.WaitChanged(f.x, f.y, f.width, 20, attendeeBar, 30s));
    std::this_thread::sleep_for(300ms);
    // Taken after a pause, when the bar is fully drawn. With a half painted picture the rest of
    // the drawing would pass for the change back.
    const auto hostBar = x.Pixels(f.x, f.y, f.width, 20);
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-handover-host.png"));
    // The entry sits at the same place as in the bar of a console that was started as host.
    FirstMenuEntry(x, f, 108, "i");
    ASSERT_TRUE(Requested("/dovx$/Brightdesk/zqinvite.asp?cli=w32&ch=350&cw=400&UID=uma&SID=S1"));
    const auto pages = x.WaitMapped("Roraruzodaduz Client", 1, 60s);
    ASSERT_EQ(pages.size(), 1u);
    x.DeleteWindow(pages[0].id);
    // The page must be gone before the role changes again, so that it does not cover the frame or
    // take the keys.
    ASSERT_TRUE(server_.WaitUntil([&] { return x.Mapped("Roraruzodaduz Client").empty(); }, 30s));

    // The role back: the attendee's Help bar again, whose Contents reach the opener.
    ASSERT_TRUE(server_.SendStrings(*connection, netsession::kServerControlChannel,
                                    netsession::kMsgRoleOrPage,
                                    {"User", "TransferControl", userId, "UnLock"}));
    ASSERT_TRUE(x.WaitChanged(f.x, f.y, f.width, 20, hostBar, 30s));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(x.Pixels(f.x, f.y, f.width, 20) == attendeeBar);  // the Help bar again
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-handover-back.png"));
    // Reaching the guide this way shows that the Help menu works again and is not just drawn.
    FirstMenuEntry(x, f, 24, "c");
    const auto end = std::chrono::steady_clock::now() + 30s;
    // Ends on the bound too; a missing file then shows as an empty address in the comparison
    // below.
    while (!fs::exists(opened_) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    std::ifstream in(opened_);
    std::string address;
    std::getline(in, address);
    EXPECT_EQ(address, "http://127.0.0.1:" + std::to_string(pages_->Port()) +
                           "/dovx$/Brightdesk/UserGuide/EN/User_Guide.htm");
    ASSERT_EQ(user->SendCommand("STOP"), 0);
    EXPECT_EQ(user->WaitExit(60s), 0);
}
