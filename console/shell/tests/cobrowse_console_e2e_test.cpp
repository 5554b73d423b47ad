// The attendee's side in a real console: a confconsole process of a conference attendee on
// an Xvfb of the test's own; the host and a second attendee are netsession participants of the
// test, all through the loopback server. The start page comes from the server's static root,
// the test pages from a local HTTP server that records what the attendee's browser loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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

class CoBrowseConsole : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(display_.Name().empty()) << "Xvfb did not start";
        root_ = fs::temp_directory_path() / ("tws-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "plugins");
        fs::create_directories(root_ / "static" / "dovx$" / "applets");
        std::ofstream(root_ / "static" / "dovx$" / "applets" / "WebshareClient.asp")
            << "<html><head><title>Client</title></head><body>waiting for the host</body></html>";
        fs::create_symlink(TANDELO_WEBSHARE_LIBRARY, root_ / "plugins" / "libwebshare.so");
        opened_ = root_ / "opened.txt";
        const fs::path opener = root_ / "opener.sh";
        std::ofstream(opener) << "#!/bin/sh\necho \"$1\" >> '" << opened_.string() << "'\n";
        fs::permissions(opener, fs::perms::owner_all);

        testserver::ServerOptions options;
        options.staticRoot = root_ / "static";
        server_ = std::make_unique<testserver::Server>(options);
        ASSERT_EQ(server_->Start(), 0);
        const std::string port = std::to_string(server_->Port());

        const fs::path home = root_ / "user";
        fs::create_directories(home);
        setenv("TANDELO_REGISTRY_ROOT", (home / "registry").c_str(), 1);
        netsession::SavedConnectionSettings direct;
        direct.port = port;
        ASSERT_EQ(netsession::SaveConnectionSettings("127.0.0.1", direct), 0);
        user_ = std::make_unique<testsupport::ConsoleProcess>(
            TANDELO_CONFCONSOLE, home, display_.Name(),
            std::vector<std::string>{"127.0.0.1:" + port, "127.0.0.1", port, "W1", "uma", "User",
                                     "en"},
            std::map<std::string, std::string>{
                {"TANDELO_TEST", "1"},
                {"QTWEBENGINE_DISABLE_SANDBOX", "1"},
                {"TANDELO_DEBUG", "1"},
                // Not the slow unwinder on malloc: software GL compiles its shaders with a JIT that
                // allocates while it holds the unwinder's lock, and the unwind on that
                // allocation waits on the same lock for ever.
                {"ASAN_OPTIONS", "new_delete_type_mismatch=0:detect_leaks=0"},
                {"TANDELO_HELP_OPENER", opener.string()},
                {"TANDELO_PLUGIN_DIR", (root_ / "plugins").string()}});
        ASSERT_TRUE(user_->Started());
        const auto join = server_->WaitForMessage(
            MessageFilter().Id(netsession::kMsgJoin).WithString(2, "uma"), 90s);
        ASSERT_TRUE(join);
        userConnection_ = join->connection;

        setenv("TANDELO_REGISTRY_ROOT", (root_ / "host-registry").c_str(), 1);
        ASSERT_EQ(netsession::SaveConnectionSettings("127.0.0.1", direct), 0);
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
        if (server_) server_->Stop();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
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

    testsupport::VirtualDisplay display_{"1280x1024x24"};
    fs::path root_;
    fs::path opened_;
    testsupport::HttpResponder pages_{[](const testsupport::HttpRequest& r) {
        testsupport::HttpResponse answer = testsupport::HttpResponse::Text(
            200, "<html><head><title>" + r.target + "</title></head><body style='margin:0'>"
                 "<input id='field' style='position:absolute;left:0;top:0;width:100%;height:100%'>"
                 "</body></html>");
        answer.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}};
        return answer;
    }};
    std::unique_ptr<testserver::Server> server_;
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
    if (!resync)
        testsupport::SaveScreenshot(display_.Name(),
                                    fs::path(TANDELO_SCREENSHOT_DIR) / "cobrowse_console_failed.png");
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
    testsupport::SaveScreenshot(display_.Name(),
                                fs::path(TANDELO_SCREENSHOT_DIR) / "cobrowse_console_attendee.png");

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
    testsupport::SaveScreenshot(display_.Name(),
                                fs::path(TANDELO_SCREENSHOT_DIR) / "cobrowse_console_sized.png");
    const auto sent = server_->Messages(MessageFilter().From(userConnection_).OnChannel(kCoBrowseSlot));
    ASSERT_EQ(sent.size(), 1u);
    const auto only = webshare::ReadBrowseMsg(sent[0].body);
    ASSERT_TRUE(only);
    EXPECT_EQ(only->type, webshare::BM_RESYNC);

    ASSERT_EQ(::Send(host_->handle, kCoBrowseSlot, netsession::kSendStop, const_cast<char*>(""), 0), 0);
    ASSERT_EQ(user_->SendCommand("STOP"), 0);
    EXPECT_TRUE(user_->WaitExit(60s).has_value());
}

}  // namespace
