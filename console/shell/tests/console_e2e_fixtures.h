// The fixtures of the confconsole end-to-end tests: console processes with the test
// variables on, each in a home of its own, on one Xvfb display against the loopback server;
// squid for the proxy cases, and a second loopback server for the server pages.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/lifecycle/connection_search_settings.h"
#include "session/wire/message_ids.h"
#include "tests/support/console_process.h"
#include "tests/support/squid_fixture.h"
#include "tests/support/virtual_display.h"
#include "testserver/server.h"

namespace consoletest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One confconsole process of the tests: the test variables on, LSan's suppressions.
class ConsoleProcess : public testsupport::ConsoleProcess {
  public:
    ConsoleProcess(const fs::path& home, const std::string& display,
                   const std::vector<std::string>& arguments,
                   std::map<std::string, std::string> overrides = {},
                   const fs::path& workingFolder = {})
        : testsupport::ConsoleProcess(TANDELO_CONFCONSOLE, home, display, arguments,
                                      WithTestVariables(std::move(overrides)), workingFolder) {}

  private:
    static std::map<std::string, std::string> WithTestVariables(
        std::map<std::string, std::string> overrides) {
        overrides.emplace("TANDELO_TEST", "1");
        overrides.emplace("LSAN_OPTIONS", "suppressions=" TANDELO_LSAN_SUPPRESSIONS);
        return overrides;
    }
};

class ConsoleEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // Short: the control pipe's path below it must fit a socket address.
        static int serial = 0;
        root_ = fs::temp_directory_path() /
                ("tce-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        fs::remove_all(root_);
        fs::create_directories(root_);
        ASSERT_FALSE(display_.Name().empty()) << "Xvfb did not start";
        ASSERT_EQ(server_.Start(), 0);
    }
    void TearDown() override {
        server_.Stop();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A console's home whose registry sends its connection straight to the server.
    fs::path Home(const std::string& name) {
        const fs::path home = root_ / name;
        fs::create_directories(home);
        setenv("TANDELO_REGISTRY_ROOT", (home / "registry").c_str(), 1);
        netsession::SavedConnectionSettings direct;
        direct.port = std::to_string(server_.Port());
        EXPECT_EQ(netsession::SaveConnectionSettings("127.0.0.1", direct), 0);
        return home;
    }

    std::vector<std::string> Session(const std::string& user, const std::string& mode,
                                     const std::string& options = "en") {
        return {"127.0.0.1:" + std::to_string(server_.Port()),
                "127.0.0.1",
                std::to_string(server_.Port()),
                "S1",
                user,
                mode,
                options};
    }

    fs::path root_;
    testsupport::VirtualDisplay display_{"1280x1024x24"};
    testserver::Server server_;
};

// The connection a console's join came on, once the server saw it.
inline std::optional<std::uint16_t> JoinedConnection(testserver::Server& server, const std::string& user) {
    const auto join =
        server.WaitForMessage(testserver::MessageFilter().Id(netsession::kMsgJoin).WithString(2, user), 90s);
    if (!join) return std::nullopt;
    return join->connection;
}

// The console reaches the server only through squid, which wants credentials: squid's own
// hosts file resolves the server's name, the console cannot.
class ConsoleThroughSquid : public ConsoleEndToEnd {
  protected:
    static constexpr const char* kServerName = "conference.invalid";

    void StartSquid() {
        squid_ = std::make_unique<testsupport::SquidFixture>(testsupport::SquidOptions{
            .basic = true, .users = {{"alice", "s3cret"}}, .hosts = {{kServerName, "127.0.0.1"}}});
        ASSERT_TRUE(squid_->Start()) << squid_->Error();
    }
    // A home without saved connection settings.
    fs::path BareHome(const std::string& name) {
        const fs::path home = root_ / name;
        fs::create_directories(home);
        return home;
    }
    std::vector<std::string> NamedSession(const std::string& user) {
        return {std::string(kServerName) + ":" + std::to_string(server_.Port()),
                kServerName,
                std::to_string(server_.Port()),
                "S1",
                user,
                "User",
                "en"};
    }
    fs::path ShotFolder() const { return fs::path(TANDELO_SCREENSHOT_DIR); }

    std::unique_ptr<testsupport::SquidFixture> squid_;
};

// Consoles whose server pages come from a second loopback server (the web server of the
// command line), started in a folder that holds the local error page. The page dialog's
// browser runs without its sandbox (the tests run as root) and with ASan's checks that its
// library trips turned off: the test sets both for the console, the product never does.
class ConsolePages : public ConsoleEndToEnd {
  protected:
    void SetUp() override {
        ConsoleEndToEnd::SetUp();
        web_ = root_ / "web";
        current_ = root_ / "current";
        for (const char* page : {"dovx$/Brightdesk/zqinvite.asp", "dovx$/bye.asp",
                                 "dovx$/applets/Error.asp", "dovx$/brightdesk/AddrFrame.asp"}) {
            fs::create_directories((web_ / page).parent_path());
            std::ofstream(web_ / page) << "<html><body style='background:#eef'><h3>" << page
                                       << "</h3></body></html>";
        }
        fs::create_directories(current_);
        std::ofstream(current_ / "error.html")
            << "<html><body><h3>Local error page</h3><p id=q></p><script>"
               "document.getElementById('q').textContent = location.search;</script>"
               "</body></html>";
        testserver::ServerOptions options;
        options.staticRoot = web_;
        pages_ = std::make_unique<testserver::Server>(options);
        ASSERT_EQ(pages_->Start(), 0);
    }
    void TearDown() override {
        pages_->Stop();
        ConsoleEndToEnd::TearDown();
    }

    std::unique_ptr<ConsoleProcess> Console(const std::string& user, const std::string& mode) {
        auto arguments = Session(user, mode);
        arguments[0] = "127.0.0.1:" + std::to_string(pages_->Port());
        return std::make_unique<ConsoleProcess>(
            Home(user), display_.Name(), arguments,
            std::map<std::string, std::string>{
                {"QTWEBENGINE_DISABLE_SANDBOX", "1"},
                {"ASAN_OPTIONS", "new_delete_type_mismatch=0:detect_leaks=0"}},
            current_);
    }
    bool Requested(const std::string& target) {
        return pages_->WaitUntil(
            [&] {
                const auto files = pages_->FileRequests();
                return std::find(files.begin(), files.end(), target) != files.end();
            },
            60s);
    }

    fs::path web_;
    fs::path current_;
    std::unique_ptr<testserver::Server> pages_;
};

}  // namespace consoletest
