// Co-browsing in real consoles, through the loopback server, on an Xvfb of the test's own. The
// start pages come from the server's static root, the test pages from a local HTTP server that
// records what the browsers load.
// - An attendee's confconsole, with the host and a second attendee as netsession participants
//   of the test.
// - A host's confconsole driven through XTest as a user would, and an attendee's confconsole
//   that follows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "console/shell/tests/x_display.h"
#include "plugins/webshare/browse_msg.h"
#include "session/delivery/send_request.h"
#include "session/wire/message_ids.h"
#include "session/lifecycle/connection_search_settings.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "tests/support/console_process.h"
#include "tests/support/http_responder.h"
#include "tests/support/virtual_display.h"
#include "testserver/server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testserver::MessageFilter;

constexpr int kCoBrowseSlot = 5;

// The loopback server with the co-browse start pages in its static root, a plug-in folder that
// holds the real libwebshare.so, and confconsole processes of the session "W1", each in a home
// of its own below the test's folder, on the test's Xvfb.
class CoBrowseSession : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(display_.Name().empty()) << "Xvfb did not start";
        root_ = fs::temp_directory_path() / ("tws-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "plugins");
        const fs::path applets = root_ / "static" / "dovx$" / "applets";
        fs::create_directories(applets);
        std::ofstream(applets / "WebshareHost.asp")
            << "<html><head><title>Host start</title></head><body>type an address</body></html>";
        std::ofstream(applets / "WebshareClient.asp")
            << "<html><head><title>Client</title></head><body>waiting for the host</body></html>";
        fs::create_symlink(TANDELO_WEBSHARE_LIBRARY, root_ / "plugins" / "libwebshare.so");

        testserver::ServerOptions options;
        options.staticRoot = root_ / "static";
        server_ = std::make_unique<testserver::Server>(options);
        ASSERT_EQ(server_->Start(), 0);
    }
    void TearDown() override {
        if (server_) server_->Stop();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A registry below the home that sends the connection straight to the server.
    void DirectRegistry(const fs::path& home) {
        setenv("TANDELO_REGISTRY_ROOT", (home / "registry").c_str(), 1);
        netsession::SavedConnectionSettings direct;
        direct.port = std::to_string(server_->Port());
        EXPECT_EQ(netsession::SaveConnectionSettings("127.0.0.1", direct), 0);
    }

    // A console of the user in the mode ("Host", "User"), once the server saw its join; its
    // connection id goes to `connection`.
    std::unique_ptr<testsupport::ConsoleProcess> StartConsole(
        const std::string& user, const std::string& mode, std::uint16_t& connection,
        std::map<std::string, std::string> extra = {}) {
        const std::string port = std::to_string(server_->Port());
        const fs::path home = root_ / user;
        fs::create_directories(home);
        DirectRegistry(home);
        std::map<std::string, std::string> env = {
            {"TANDELO_TEST", "1"},
            {"QTWEBENGINE_DISABLE_SANDBOX", "1"},
            // Not the slow unwinder on malloc: software GL compiles its shaders with a JIT that
            // allocates while it holds the unwinder's lock, and the unwind on that
            // allocation waits on the same lock for ever.
            {"ASAN_OPTIONS", "new_delete_type_mismatch=0:detect_leaks=0"},
            {"TANDELO_PLUGIN_DIR", (root_ / "plugins").string()}};
        env.merge(extra);
        auto console = std::make_unique<testsupport::ConsoleProcess>(
            TANDELO_CONFCONSOLE, home, display_.Name(),
            std::vector<std::string>{"127.0.0.1:" + port, "127.0.0.1", port, "W1", user, mode,
                                     "en"},
            env);
        EXPECT_TRUE(console->Started());
        const auto join = server_->WaitForMessage(
            MessageFilter().Id(netsession::kMsgJoin).WithString(2, user), 90s);
        EXPECT_TRUE(join);
        if (join) connection = join->connection;
        return console;
    }

    void Shot(const std::string& name) {
        testsupport::SaveScreenshot(display_.Name(), fs::path(TANDELO_SCREENSHOT_DIR) / name);
    }

    testsupport::VirtualDisplay display_{"1280x1024x24"};
    fs::path root_;
    std::unique_ptr<testserver::Server> server_;
};

// The attendee's console; the host and a second attendee are netsession participants of the
// test.
class CoBrowseConsole : public CoBrowseSession {
  protected:
    void SetUp() override {
        CoBrowseSession::SetUp();
        if (HasFatalFailure()) return;
        opened_ = root_ / "opened.txt";
        const fs::path opener = root_ / "opener.sh";
        std::ofstream(opener) << "#!/bin/sh\necho \"$1\" >> '" << opened_.string() << "'\n";
        fs::permissions(opener, fs::perms::owner_all);
        user_ = StartConsole("uma", "User", userConnection_,
                             {{"TANDELO_DEBUG", "1"}, {"TANDELO_HELP_OPENER", opener.string()}});
        ASSERT_TRUE(user_->Started());
        ASSERT_NE(userConnection_, 0);

        DirectRegistry(root_ / "host");
        host_ = std::make_unique<jointest::Participant>();
        ASSERT_EQ(host_->Join(server_->Port(), "W1", "hal", SESSION_CONFERENCE_HOST), 0);
        other_ = std::make_unique<jointest::Participant>();
        ASSERT_EQ(other_->Join(server_->Port(), "W1", "mallory", SESSION_CONFERENCE_ATTENDEE), 0);
        ASSERT_TRUE(server_->WaitUntil([&] { return server_->Attendees("W1").size() == 3; }, 30s));
        std::this_thread::sleep_for(500ms);  // the user's console has the others' records
    }
    void TearDown() override {
        other_.reset();
        host_.reset();
        user_.reset();
        CoBrowseSession::TearDown();
    }

    int SendFrom(jointest::Participant& p, const webshare::Bytes& message) {
        return ::Send(p.handle, kCoBrowseSlot, 0, const_cast<std::uint8_t*>(message.data()),
                      static_cast<int>(message.size()));
    }
    bool Requested(const std::string& path) const {
        for (const auto& r : pages_.Requests())
            if (r.target == path) return true;
        return false;
    }

    fs::path opened_;
    testsupport::HttpResponder pages_{[](const testsupport::HttpRequest& r) {
        testsupport::HttpResponse answer = testsupport::HttpResponse::Text(
            200, "<html><head><title>" + r.target + "</title></head><body style='margin:0'>"
                 "<input id='field' style='position:absolute;left:0;top:0;width:100%;height:100%'>"
                 "</body></html>");
        answer.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}};
        return answer;
    }};
    std::unique_ptr<testsupport::ConsoleProcess> user_;
    std::unique_ptr<jointest::Participant> host_;
    std::unique_ptr<jointest::Participant> other_;
    std::uint16_t userConnection_ = 0;
};

TEST_F(CoBrowseConsole, TheAttendeeFollowsOnlyTheHostAndOnlyAfterReady) {
    ASSERT_EQ(::Send(host_->handle, kCoBrowseSlot, netsession::kSendStart, const_cast<char*>(""), 0), 0);
    // Its start page completes before any ready message: a resync goes to the host.
    const auto resync = server_->WaitForMessage(
        MessageFilter().From(userConnection_).OnChannel(kCoBrowseSlot).Where(
            [](const testserver::ReceivedMessage& m) {
                const auto read = webshare::ReadBrowseMsg(m.body);
                return read && read->type == webshare::BM_RESYNC;
            }),
        90s);
    if (!resync) Shot("cobrowse_console_failed.png");
    ASSERT_TRUE(resync) << "no resync from the attendee's co-browse window";
    const auto files = server_->FileRequests();
    EXPECT_NE(std::find(files.begin(), files.end(), "/dovx$/applets/WebshareClient.asp"), files.end());

    // Before the ready message an address is dropped; after it the same one navigates.
    ASSERT_EQ(SendFrom(*host_, webshare::BuildUrlMsg(pages_.Url("/early"))), 0);
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(Requested("/early"));
    ASSERT_EQ(SendFrom(*host_, webshare::BuildBareMsg(webshare::BM_READY)), 0);
    ASSERT_EQ(SendFrom(*host_, webshare::BuildUrlMsg(pages_.Url("/early"))), 0);
    ASSERT_TRUE(server_->WaitUntil([&] { return Requested("/early"); }, 30s));

    // Another attendee's address does not move the browser; a script address from the host
    // is not loaded either.
    ASSERT_EQ(SendFrom(*other_, webshare::BuildUrlMsg(pages_.Url("/intruder"))), 0);
    ASSERT_EQ(SendFrom(*host_, webshare::BuildUrlMsg("javascript:location='" + pages_.Url("/js") + "'")), 0);
    ASSERT_EQ(SendFrom(*host_, webshare::BuildUrlMsg(pages_.Url("/page"))), 0);
    ASSERT_TRUE(server_->WaitUntil([&] { return Requested("/page"); }, 30s));
    std::this_thread::sleep_for(1000ms);
    EXPECT_FALSE(Requested("/intruder"));
    EXPECT_FALSE(Requested("/js"));
    Shot("cobrowse_console_attendee.png");

    // The host keeps the client's window: when the slot stops, the page goes to the desktop.
    ASSERT_EQ(SendFrom(*host_, webshare::BuildBareMsg(webshare::BM_KEEP_OPEN)), 0);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(::Send(host_->handle, kCoBrowseSlot, netsession::kSendStop, const_cast<char*>(""), 0), 0);
    ASSERT_TRUE(server_->WaitUntil([&] { return fs::exists(opened_) && fs::file_size(opened_) > 0; }, 30s));
    std::ifstream in(opened_);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, pages_.Url("/page"));

    ASSERT_EQ(user_->SendCommand("STOP"), 0);
    EXPECT_TRUE(user_->WaitExit(60s).has_value());
}

// The host's window size reaches the attendee's console: its co-browse window takes it (X
// geometry) within 1.5 s; sizes that are empty, negative or far beyond the screen are ignored.
// What the attendee types goes nowhere: its only slot-5 message is the resync.
TEST_F(CoBrowseConsole, TheAttendeesWindowTakesTheHostsSizeAndItsTypingStaysLocal) {
    ASSERT_EQ(::Send(host_->handle, kCoBrowseSlot, netsession::kSendStart, const_cast<char*>(""), 0), 0);
    ASSERT_TRUE(server_->WaitForMessage(MessageFilter().From(userConnection_).OnChannel(kCoBrowseSlot), 90s));
    ASSERT_EQ(SendFrom(*host_, webshare::BuildBareMsg(webshare::BM_READY)), 0);
    ASSERT_EQ(SendFrom(*host_, webshare::BuildUrlMsg(pages_.Url("/sized"))), 0);
    consoletest::Display x(display_.Name());
    ASSERT_TRUE(x.Ok());
    auto windows = x.WaitMapped("/sized", 1, 30s);
    ASSERT_EQ(windows.size(), 1u) << "no co-browse window showing the host's page";

    const auto sizeWithin = [&](int width, int height, std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        do {
            const auto found = x.Mapped("/sized");
            if (found.size() == 1 && found[0].width == width && found[0].height == height) return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    };
    ASSERT_EQ(SendFrom(*host_, webshare::BuildSizeMsg(600, 520)), 0);
    EXPECT_TRUE(sizeWithin(600, 520, 1500ms));
    ASSERT_EQ(SendFrom(*host_, webshare::BuildSizeMsg(700, 560)), 0);
    EXPECT_TRUE(sizeWithin(700, 560, 1500ms));
    // Empty, negative and beyond the screen (1280 x 1024) by more than 16 pixels: ignored.
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{-5, 300}, std::pair{1280 + 17, 500},
                               std::pair{500, 1024 + 17}}) {
        ASSERT_EQ(SendFrom(*host_, webshare::BuildSizeMsg(w, h)), 0);
    }
    std::this_thread::sleep_for(1500ms);
    windows = x.Mapped("/sized");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].width, 700);
    EXPECT_EQ(windows[0].height, 560);

    // The attendee clicks into the page's field and types.
    x.Click(windows[0].x + windows[0].width / 2, windows[0].y + windows[0].height / 2);
    x.Type("local");
    std::this_thread::sleep_for(1500ms);
    Shot("cobrowse_console_sized.png");
    const auto sent = server_->Messages(MessageFilter().From(userConnection_).OnChannel(kCoBrowseSlot));
    ASSERT_EQ(sent.size(), 1u);
    const auto only = webshare::ReadBrowseMsg(sent[0].body);
    ASSERT_TRUE(only);
    EXPECT_EQ(only->type, webshare::BM_RESYNC);

    ASSERT_EQ(::Send(host_->handle, kCoBrowseSlot, netsession::kSendStop, const_cast<char*>(""), 0), 0);
    ASSERT_EQ(user_->SendCommand("STOP"), 0);
    EXPECT_TRUE(user_->WaitExit(60s).has_value());
}


// A host's console and an attendee's, both real, on one Xvfb: the host starts co-browsing from
// its bar and browses in its co-browse window through XTest, as a user would; the attendee's
// console follows. The test pages come from a local HTTP server; each page that it serves
// carries a load number, and reports its scroll position under that number, so the host's
// page and the attendee's tell themselves apart.
class CoBrowseTwoConsoles : public CoBrowseSession {
  protected:
    void TearDown() override {
        attendee_.reset();
        host_.reset();
        CoBrowseSession::TearDown();
    }

    // For a failure: the screen, the windows, the slot's messages and the pages' requests.
    void PrintWhatHappened(consoletest::Display& x, const std::string& shot) {
        Shot(shot);
        for (const auto& w : x.Windows()) {
            if (w.mapped)
                std::printf("window '%s' %d,%d %dx%d\n", w.title.c_str(), w.x, w.y, w.width, w.height);
        }
        for (const auto& m : server_->Messages(MessageFilter().OnChannel(kCoBrowseSlot))) {
            const auto read = webshare::ReadBrowseMsg(m.body);
            std::printf("slot 5 from %d: type %d value1 %d %s\n", m.connection, read ? read->type : -1,
                        read ? read->value1 : 0, read ? read->stringA.c_str() : "(unreadable)");
        }
        for (const auto& r : pages_.Requests()) std::printf("request %s\n", r.target.c_str());
    }

    std::atomic<int> loads_{0};
    testsupport::HttpResponder pages_{[this](const testsupport::HttpRequest& r) {
        if (r.target != "/tall") return testsupport::HttpResponse::Text(404);
        const int load = ++loads_;
        testsupport::HttpResponse answer = testsupport::HttpResponse::Text(
            200, "<html><head><title>Tall page</title></head>"
                 "<body style='margin:0;background:linear-gradient(#fff,#36c)'>"
                 "<script>for(let i=1;i<=400;++i)document.write("
                 "'<div style=\"height:100px;font:24px sans-serif\">Row '+i+'</div>');"
                 "</script><script>let t;addEventListener('scroll',()=>{clearTimeout(t);"
                 "t=setTimeout(()=>fetch('/report?load=" + std::to_string(load) +
                 "&top='+Math.round(scrollY)),150);});</script></body></html>");
        answer.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}};
        return answer;
    }};
    std::unique_ptr<testsupport::ConsoleProcess> host_;
    std::unique_ptr<testsupport::ConsoleProcess> attendee_;
    std::uint16_t hostConnection_ = 0;
    std::uint16_t attendeeConnection_ = 0;
};

TEST_F(CoBrowseTwoConsoles, TheHostBrowsesFromItsBarAndTheAttendeeFollows) {
    host_ = StartConsole("hal", "Host", hostConnection_);
    attendee_ = StartConsole("uma", "User", attendeeConnection_);
    ASSERT_TRUE(server_->WaitUntil([&] { return server_->Attendees("W1").size() == 2; }, 30s));
    consoletest::Display x(display_.Name());
    ASSERT_TRUE(x.Ok());
    const auto frames = x.WaitMapped("Meeting: W1", 2, 60s);
    ASSERT_EQ(frames.size(), 2u);
    // A host's frame stands at the top-right corner of the screen.
    const consoletest::TopLevel hostFrame = frames[0].x > frames[1].x ? frames[0] : frames[1];
    // Co-browse: the sixth button of the bar below the menu bar and the banner.
    x.Click(hostFrame.x + 32 + 5 * 38, hostFrame.y + 22 + 34 + 23);
    auto hostWindows = x.WaitMapped("Host start", 1, 60s);
    ASSERT_EQ(hostWindows.size(), 1u) << "no co-browse window on the host's console";
    auto clientWindows = x.WaitMapped("Client", 1, 60s);
    ASSERT_EQ(clientWindows.size(), 1u) << "no co-browse window on the attendee's console";
    // Side by side, and clear of the host's bar (no window manager places them).
    x.Place(clientWindows[0].id, 640, 320, clientWindows[0].width, clientWindows[0].height);
    const auto files = server_->FileRequests();
    EXPECT_NE(std::find(files.begin(), files.end(), "/dovx$/applets/WebshareHost.asp"), files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), "/dovx$/applets/WebshareClient.asp"), files.end());
    const auto ofType = [&](std::uint16_t connection, std::int32_t type) {
        return MessageFilter().From(connection).OnChannel(kCoBrowseSlot).Where(
            [type](const testserver::ReceivedMessage& m) {
                const auto read = webshare::ReadBrowseMsg(m.body);
                return read && read->type == type;
            });
    };
    const auto fromHost = [&](std::int32_t type) { return ofType(hostConnection_, type); };
    // The attendee's start page completed before the host was ready: its resync.
    ASSERT_TRUE(server_->WaitForMessage(ofType(attendeeConnection_, webshare::BM_RESYNC), 60s));

    // The host types an address without a scheme into its address field.
    const std::string address = pages_.Url("/tall");
    const auto typeAddress = [&] {
        hostWindows = x.Mapped("Host start");
        if (hostWindows.size() != 1) return;
        const consoletest::TopLevel w = hostWindows[0];
        x.Click(w.x + w.width - 60, w.y + 14);
        if (!x.WaitFocus(w.id, 10s)) return;
        std::this_thread::sleep_for(200ms);
        x.KeyWith(consoletest::Display::kControl, 'a');
        x.Type(address.substr(std::string("http://").size()));
        x.Key(consoletest::Display::kReturn);
    };
    const auto loaded = [&] {
        const auto requests = pages_.Requests();
        return std::any_of(requests.begin(), requests.end(),
                           [](const auto& r) { return r.target == "/tall"; });
    };
    typeAddress();
    if (!server_->WaitUntil(loaded, 15s)) typeAddress();  // the keys went astray: once more
    const bool both = server_->WaitUntil([&] { return x.Mapped("Tall page").size() == 2; }, 60s);
    if (!both) PrintWhatHappened(x, "cobrowse_two_consoles_failed.png");
    ASSERT_TRUE(both) << "the attendee does not show the host's page";
    // The host's first page of its own makes it ready: 33, then the address.
    const auto ready = server_->WaitForMessage(fromHost(webshare::BM_READY), 10s);
    const auto url = server_->WaitForMessage(
        MessageFilter().From(hostConnection_).OnChannel(kCoBrowseSlot).Where(
            [&](const testserver::ReceivedMessage& m) {
                const auto read = webshare::ReadBrowseMsg(m.body);
                return read && read->type == webshare::BM_URL && read->stringA == address;
            }),
        10s);
    ASSERT_TRUE(ready);
    ASSERT_TRUE(url) << "the host did not announce " << address;
    EXPECT_LT(ready->sequence, url->sequence);
    Shot("cobrowse_two_consoles_page.png");

    // The host scrolls its page for 5 s without a pause: at most 6 scroll messages per
    // document reach the server.
    auto tall = x.Mapped("Tall page");
    ASSERT_EQ(tall.size(), 2u);
    const consoletest::TopLevel hostPage = tall[0].x < tall[1].x ? tall[0] : tall[1];
    const auto lastSequence = [&] {
        const auto all = server_->Messages(MessageFilter());
        return all.empty() ? std::uint64_t{0} : all.back().sequence;
    };
    const std::uint64_t before = lastSequence();
    const auto scrollEnd = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < scrollEnd) {
        x.Wheel(hostPage.x + hostPage.width / 2, hostPage.y + hostPage.height / 2, true);
        std::this_thread::sleep_for(50ms);
    }
    const std::uint64_t after = lastSequence();
    std::map<int, int> perDocument;
    int lastTop = -1;
    for (const auto& m : server_->Messages(fromHost(webshare::BM_SCROLL).After(before))) {
        if (m.sequence > after) break;
        const auto read = webshare::ReadBrowseMsg(m.body);
        ++perDocument[read->docIndex];
        EXPECT_EQ(read->docCount, 1);
        EXPECT_EQ(read->stringA, address);
    }
    // A loaded machine may hand the page's scroll reports over late: at least one came.
    ASSERT_EQ(perDocument.size(), 1u) << "no scroll message while the host scrolled";
    EXPECT_LE(perDocument[0], 6);
    // Once the page stands still (a loaded machine may still be working off the wheel), its
    // last position goes out, and then nothing more: 3 s, three send gaps, without a scroll
    // message.
    auto scrolls = server_->Messages(fromHost(webshare::BM_SCROLL));
    bool quiet = false;
    for (int i = 0; i < 8 && !quiet; ++i) {
        std::this_thread::sleep_for(3s);
        const auto now = server_->Messages(fromHost(webshare::BM_SCROLL));
        quiet = now.size() == scrolls.size();
        scrolls = now;
    }
    EXPECT_TRUE(quiet) << "the host goes on sending scroll messages for a page that stands still";
    ASSERT_FALSE(scrolls.empty());
    lastTop = webshare::ReadBrowseMsg(scrolls.back().body)->value1;
    EXPECT_GT(lastTop, 1000);
    // Both pages, the host's and the attendee's, came to rest at the host's last position (the
    // pages scroll only down, so neither passed it before).
    const auto loadsAt = [&](int top) {
        std::set<std::string> loads;
        const std::string at = "&top=" + std::to_string(top);
        for (const auto& r : pages_.Requests()) {
            const auto amp = r.target.find("&top=");
            if (r.target.rfind("/report?load=", 0) == 0 && r.target.substr(amp) == at)
                loads.insert(r.target.substr(13, amp - 13));
        }
        return loads.size();
    };
    const bool bothAtRest = server_->WaitUntil([&] { return loadsAt(lastTop) == 2; }, 10s);
    if (!bothAtRest) PrintWhatHappened(x, "cobrowse_two_consoles_scroll_failed.png");
    EXPECT_TRUE(bothAtRest) << "the attendee's page does not stand at " << lastTop;
    Shot("cobrowse_two_consoles_scrolled.png");

    // "Push New Favorite" on the host's tool bar: the dialog offers the folder, the page's title
    // and its address; OK sends them, and the attendee's console writes the shortcut.
    hostWindows = x.Mapped("Tall page");
    ASSERT_FALSE(hostWindows.empty());
    const consoletest::TopLevel hostNow =
        std::min_element(hostWindows.begin(), hostWindows.end(),
                         [](const auto& a, const auto& b) { return a.x < b.x; })[0];
    x.Click(hostNow.x + 238, hostNow.y + 14);
    const auto dialogs = x.WaitMapped("Add New Favorite", 1, 30s);
    ASSERT_EQ(dialogs.size(), 1u);
    ASSERT_TRUE(x.WaitFocus(dialogs[0].id, 10s));
    std::this_thread::sleep_for(300ms);
    Shot("cobrowse_two_consoles_favorite.png");
    x.Key(consoletest::Display::kReturn);
    const auto favorite = server_->WaitForMessage(fromHost(webshare::BM_FAVORITE), 30s);
    ASSERT_TRUE(favorite);
    const auto pushed = webshare::ReadBrowseMsg(favorite->body);
    EXPECT_EQ(pushed->folder, "Mervik Support");
    EXPECT_EQ(pushed->title, "Tall page");
    EXPECT_EQ(pushed->address, address);
    const fs::path shortcut =
        root_ / "uma" / ".local" / "share" / "tandelo" / "Favorites" / "Mervik Support" / "Tall page.url";
    ASSERT_TRUE(server_->WaitUntil([&] { return fs::exists(shortcut); }, 10s));
    std::ifstream in(shortcut, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "[DEFAULT]\r\nBASEURL=" + address + "\r\n[InternetShortcut]\r\nURL=" +
                           address + "\r\n");
    // Nothing of the favourite on the host's own PC.
    EXPECT_FALSE(fs::exists(root_ / "hal" / ".local" / "share" / "tandelo" / "Favorites"));

    // Co-browse again on the host's bar stops it: both windows close, the consoles stay.
    x.Click(hostFrame.x + 32 + 5 * 38, hostFrame.y + 22 + 34 + 23);
    EXPECT_TRUE(server_->WaitUntil([&] { return x.Mapped("Tall page").empty(); }, 30s));
    EXPECT_EQ(x.Mapped("Meeting: W1").size(), 2u);
    for (auto* console : {host_.get(), attendee_.get()}) {
        EXPECT_TRUE(console->Running());
        ASSERT_EQ(console->SendCommand("STOP"), 0);
    }
    EXPECT_TRUE(host_->WaitExit(60s).has_value());
    EXPECT_TRUE(attendee_->WaitExit(60s).has_value());
}

}  // namespace
