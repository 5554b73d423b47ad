// confconsole end to end, the session's way out and back in: the representative's address
// book, the connection-error page when the link ends and when the connect fails (whose
// preferences give the next connect its proxy), and the bar layout kept from one run to the
// next.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "console/shell/tests/console_e2e_fixtures.h"
#include "console/shell/tests/x_display.h"
#include "session/wire/message_ids.h"
#include "testserver/server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using consoletest::ConsoleEndToEnd;
using consoletest::ConsoleProcess;
using consoletest::ConsoleThroughSquid;
using consoletest::Display;
using consoletest::JoinedConnection;
using consoletest::TopLevel;
using testserver::MessageFilter;

fs::path Shot(const std::string& name) { return fs::path(TANDELO_SCREENSHOT_DIR) / name; }

// A loopback port on which nothing listens (bound once, then closed again).
std::uint16_t DeadPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    std::uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
        port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

// The browser of the page dialog runs without its sandbox (the tests run as root) and with
// ASan's checks that its library trips turned off; the product sets neither.
std::map<std::string, std::string> PageVariables() {
    return {{"QTWEBENGINE_DISABLE_SANDBOX", "1"},
            {"ASAN_OPTIONS", "new_delete_type_mismatch=0:detect_leaks=0"}};
}

}  // namespace

using consoletest::ConsolePages;

TEST_F(ConsolePages, TheRepresentativeOpensItsAddressBookBesideTheFrame) {
    auto rep = Console("rita", "yqHost:q1");
    ASSERT_TRUE(rep->Started());
    ASSERT_TRUE(JoinedConnection(server_, "rita"));
    Display x(display_.Name());
    const auto frames = x.WaitMapped("Halvern Remote Support", 1, 30s);
    ASSERT_EQ(frames.size(), 1u);
    const TopLevel f = frames[0];
    // A host: the top-right corner of the work area.
    EXPECT_EQ(f.x, 1280 - f.width);
    EXPECT_EQ(f.y, 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(x.Screenshot(Shot("e2e-representative.png")));

    // Menu 313: Preferences, Invite, Address Book, Help. The Invite menu, then the next one.
    x.Click(f.x + 108, f.y + 9);
    std::this_thread::sleep_for(500ms);
    x.Key(Display::kRight);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(x.Screenshot(Shot("e2e-address-book-menu.png")));
    x.Type("a");
    ASSERT_TRUE(Requested("/dovx$/brightdesk/AddrFrame.asp?UID=rita&SID=S1&rc=w32&ch=400&cw=650"));
    const auto pages = x.WaitMapped("Roraruzodaduz Client", 1, 60s);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, 650);
    EXPECT_EQ(pages[0].height, 400);
    EXPECT_TRUE(x.WaitPainted(pages[0], 60s));
    EXPECT_TRUE(x.Screenshot(Shot("e2e-address-book.png")));
    // The frame stays while the page is up, and after it.
    EXPECT_EQ(x.Mapped("Halvern Remote Support").size(), 1u);
    x.DeleteWindow(pages[0].id);
    ASSERT_TRUE(server_.WaitUntil([&] { return x.Mapped("Roraruzodaduz Client").empty(); }, 30s));
    EXPECT_EQ(x.Mapped("Halvern Remote Support").size(), 1u);

    // The representative's preferences open on the Queues page.
    x.Click(f.x + 30, f.y + 9);
    std::this_thread::sleep_for(500ms);
    x.Type("p");
    const auto sheets = x.WaitMapped("Preferences", 1, 30s);
    ASSERT_EQ(sheets.size(), 1u);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(x.Screenshot(Shot("e2e-representative-preferences.png")));
    x.Focus(sheets[0]);
    x.Key(Display::kEscape);
    ASSERT_TRUE(server_.WaitUntil([&] { return x.Mapped("Preferences").empty(); }, 30s));

    EXPECT_TRUE(rep->Running());
    ASSERT_EQ(rep->SendCommand("STOP"), 0);
    EXPECT_EQ(rep->WaitExit(60s), 0);
}

// The server goes away in the middle of the session and does not come back: once netsession
// gives up repairing the link, the console shows the connection-error page without the help
// and preferences buttons, and closing it ends the console.
TEST_F(ConsolePages, ALinkThatEndsShowsTheConnectionErrorPageWithoutButtons) {
    auto user = Console("uma", "User");
    ASSERT_TRUE(user->Started());
    ASSERT_TRUE(JoinedConnection(server_, "uma"));
    Display x(display_.Name());
    ASSERT_EQ(x.WaitMapped("Meeting: S1", 1, 30s).size(), 1u);

    server_.Stop();
    // netsession tries to bring the link back for 33 s before it reports the end.
    ASSERT_TRUE(Requested("/dovx$/applets/Error.asp?type=-3"));
    const auto pages = x.WaitMapped("Roraruzodaduz Client", 1, 60s);
    ASSERT_EQ(pages.size(), 1u);
    // Centred at 400 x 300: no band for the buttons.
    EXPECT_EQ(pages[0].width, 400);
    EXPECT_EQ(pages[0].height, 300);
    EXPECT_EQ(pages[0].x, 440);
    EXPECT_EQ(pages[0].y, 362);
    EXPECT_TRUE(x.WaitPainted(pages[0], 60s));
    EXPECT_TRUE(server_.WaitUntil([&] { return x.Mapped("Meeting: S1").empty(); }, 30s));
    EXPECT_TRUE(x.Screenshot(Shot("e2e-link-ended.png")));
    EXPECT_TRUE(user->Running());
    x.DeleteWindow(pages[0].id);
    EXPECT_EQ(user->WaitExit(60s), 0);
}

// The proxy the user answers with leads nowhere, so the connect fails: the connection-error
// page offers the preferences, whose Proxy Settings page names squid, and the console
// connects again, straight through squid.
TEST_F(ConsoleThroughSquid, AFailedConnectOffersThePreferencesWhoseProxyTheNextConnectTakes) {
    StartSquid();
    // The web server is the unreachable name too: the page falls back to the local copy.
    const fs::path current = root_ / "current";
    fs::create_directories(current);
    std::ofstream(current / "error.html")
        << "<html><body style='background:#fee'><h3>Connection error</h3><p id=q></p><script>"
           "document.getElementById('q').textContent = location.search;</script>"
           "</body></html>";
    ConsoleProcess console(BareHome("prefs"), display_.Name(), NamedSession("uma"),
                           PageVariables(), current);
    ASSERT_TRUE(console.Started());
    Display x(display_.Name());

    const auto question = x.WaitMapped("Proxy Server", 1, 90s);
    ASSERT_EQ(question.size(), 1u);
    std::this_thread::sleep_for(300ms);
    x.Focus(question[0]);
    x.Type("127.0.0.1");
    x.Key(Display::kTab);
    x.Type(std::to_string(DeadPort()));
    x.Key(Display::kReturn);

    const auto pages = x.WaitMapped("Roraruzodaduz Client", 1, 90s);
    ASSERT_EQ(pages.size(), 1u);
    const TopLevel page = pages[0];
    // 400 x 300 and the 40-pixel band of the help and preferences buttons.
    EXPECT_EQ(page.width, 400);
    EXPECT_EQ(page.height, 340);
    EXPECT_TRUE(x.WaitPainted(page, 60s));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(x.Screenshot(ShotFolder() / "e2e-connect-error-page.png"));
    EXPECT_TRUE(server_.Messages(MessageFilter().Id(netsession::kMsgJoin)).empty());

    // The preferences button, 90 pixels left of the right edge.
    x.Click(page.x + page.width - 90 + 20, page.y + 10 + 14);
    const auto sheets = x.WaitMapped("Settings", 1, 30s);
    ASSERT_EQ(sheets.size(), 1u);
    const TopLevel sheet = sheets[0];
    // Over the page that offered it.
    EXPECT_LT(std::abs(sheet.x + sheet.width / 2 - (page.x + page.width / 2)), 2);
    EXPECT_LT(std::abs(sheet.y + sheet.height / 2 - (page.y + page.height / 2)), 2);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(x.Screenshot(ShotFolder() / "e2e-settings-proxy.png"));
    // "Use proxy server" at the top left of the page; then the address and the port.
    x.Click(sheet.x + 29, sheet.y + 55);
    std::this_thread::sleep_for(300ms);
    x.Key(Display::kTab);
    x.Type("127.0.0.1");
    x.Key(Display::kTab);
    x.Type(squid_->PortText());
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(x.Screenshot(ShotFolder() / "e2e-settings-proxy-filled.png"));
    x.Key(Display::kReturn);

    // Straight to squid, which wants credentials; the proxy is not asked for again.
    const auto credentials = x.WaitMapped("Proxy Authentication", 1, 90s);
    ASSERT_EQ(credentials.size(), 1u);
    EXPECT_TRUE(x.Mapped("Proxy Server").empty());
    EXPECT_TRUE(x.Mapped("Roraruzodaduz Client").empty());
    std::this_thread::sleep_for(300ms);
    x.Focus(credentials[0]);
    x.Type("alice");
    x.Key(Display::kTab);
    x.Type("s3cret");
    x.Key(Display::kReturn);

    ASSERT_TRUE(server_.WaitUntil([&] { return server_.Attendees("S1").size() == 1; }, 60s));
    const auto frames = x.WaitMapped("Meeting: S1", 1, 30s);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(x.Mapped("Proxy Server").empty());
    x.DeleteWindow(frames[0].id);
    EXPECT_EQ(console.WaitExit(60s), 0);
    const std::string tunnel =
        "CONNECT " + std::string(kServerName) + ":" + std::to_string(server_.Port());
    std::vector<std::string> log;
    EXPECT_TRUE(server_.WaitUntil(
        [&] {
            log = squid_->AccessLog();
            return std::any_of(log.begin(), log.end(), [&tunnel](const std::string& line) {
                return line.find(tunnel) != std::string::npos &&
                       line.find(" alice") != std::string::npos;
            });
        },
        10s));
    for (const auto& line : log) std::printf("squid: %s\n", line.c_str());
}

// The host moves its main buttons bar off the frame; the next run puts it back where it was.
TEST_F(ConsoleEndToEnd, TheHostsBarPlacementComesBackInTheNextRun) {
    constexpr const char* kBar = "Web Conferencing Controls";
    const fs::path home = Home("host");
    Display x(display_.Name());
    TopLevel moved;
    {
        ConsoleProcess host(home, display_.Name(), Session("hal", "Host"));
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(JoinedConnection(server_, "hal"));
        const auto frames = x.WaitMapped("Meeting: S1", 1, 30s);
        ASSERT_EQ(frames.size(), 1u);
        const TopLevel f = frames[0];
        EXPECT_TRUE(x.Mapped(kBar).empty());  // docked: no window of its own
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(x.Screenshot(Shot("e2e-layout-first.png")));
        // The bar's handle, at its left end below the banner and the menu bar.
        x.Drag(f.x + 4, f.y + 34 + 22 + 12, 300, 500);
        const auto floating = x.WaitMapped(kBar, 1, 30s);
        ASSERT_EQ(floating.size(), 1u);
        moved = floating[0];
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(x.Screenshot(Shot("e2e-layout-moved.png")));
        x.DeleteWindow(f.id);
        ASSERT_EQ(host.WaitExit(60s), 0);
    }
    ConsoleProcess again(home, display_.Name(), Session("hal", "Host"));
    ASSERT_TRUE(again.Started());
    ASSERT_EQ(x.WaitMapped("Meeting: S1", 1, 60s).size(), 1u);
    const auto restored = x.WaitMapped(kBar, 1, 30s);
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].x, moved.x);
    EXPECT_EQ(restored[0].y, moved.y);
    EXPECT_EQ(restored[0].width, moved.width);
    EXPECT_EQ(restored[0].height, moved.height);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(x.Screenshot(Shot("e2e-layout-restored.png")));
    ASSERT_EQ(again.SendCommand("STOP"), 0);
    EXPECT_EQ(again.WaitExit(60s), 0);
}
