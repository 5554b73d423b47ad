// The collector in a real console: a confconsole process of a support user on a private Xvfb,
// the host a netsession participant of the test, both through the loopback server. The host
// asks for system information; the user's console asks "System Information Request", and on
// OK libsysinfouser.so starts in the console and answers from the console's own PC: its
// process list names the console, and its application list the console's windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/shell/tests/x_display.h"
#include "plugins/sysinfo/common/sysinfo_messages.h"
#include "session/lifecycle/connection_search_settings.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/wire/message_ids.h"
#include "tests/support/console_process.h"
#include "tests/support/virtual_display.h"
#include "testserver/server.h"

namespace sysinfo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testserver::MessageFilter;

constexpr int kSlot = 12;
constexpr int kSendStartForUser = 35;
constexpr int kSendStart = 2001;

class ConsoleCollector : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tsi-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "plugins");
        fs::create_symlink(TANDELO_SYSINFOUSER_LIBRARY, root_ / "plugins" / "libsysinfouser.so");
        ASSERT_FALSE(display_.Name().empty());
        ASSERT_EQ(server_.Start(), 0);

        const fs::path home = root_ / "user";
        fs::create_directories(home);
        setenv("TANDELO_REGISTRY_ROOT", (home / "registry").c_str(), 1);
        netsession::SavedConnectionSettings direct;
        direct.port = std::to_string(server_.Port());
        ASSERT_EQ(netsession::SaveConnectionSettings("127.0.0.1", direct), 0);
        const std::string port = std::to_string(server_.Port());
        user_ = std::make_unique<testsupport::ConsoleProcess>(
            TANDELO_CONFCONSOLE, home, display_.Name(),
            std::vector<std::string>{"127.0.0.1:" + port, "127.0.0.1", port, "S1", "uma",
                                     "yqUser", "en"},
            std::map<std::string, std::string>{
                {"TANDELO_TEST", "1"},
                // Full stacks, so that the suppression of the GL driver's start-up leak (a
                // library unloaded before exit) finds the GL frames below it.
                {"ASAN_OPTIONS", "fast_unwind_on_malloc=0"},
                {"LSAN_OPTIONS", "suppressions=" TANDELO_LSAN_SUPPRESSIONS},
                {"TANDELO_PLUGIN_DIR", (root_ / "plugins").string()}});
        ASSERT_TRUE(user_->Started());
        const auto join = server_.WaitForMessage(
            MessageFilter().Id(netsession::kMsgJoin).WithString(2, "uma"), 90s);
        ASSERT_TRUE(join);
        userConnection_ = join->connection;

        setenv("TANDELO_REGISTRY_ROOT", (root_ / "host-registry").c_str(), 1);
        ASSERT_EQ(netsession::SaveConnectionSettings("127.0.0.1", direct), 0);
        host_ = std::make_unique<jointest::Participant>();
        ASSERT_EQ(host_->Join(server_.Port(), "S1", "tech", SESSION_SUPPORT_HOST), 0);
        ASSERT_TRUE(server_.WaitUntil(
            [&] {
                for (const auto& a : server_.Attendees("S1"))
                    if (a.connection == userConnection_) userId_ = a.userId;
                return !userId_.empty() && server_.Attendees("S1").size() == 2;
            },
            30s));
        std::this_thread::sleep_for(300ms);  // the user's console has the host's record
    }
    void TearDown() override {
        host_.reset();
        user_.reset();
        server_.Stop();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    int HostSend(int code, const void* data, int count) {
        return ::Send(host_->handle, kSlot, code, const_cast<void*>(data), count);
    }
    // The user's slot-12 messages after `mark`, once one satisfies `done`.
    std::vector<Bytes> Answers(std::uint64_t mark, const std::function<bool(const Bytes&)>& done) {
        server_.WaitForMessage(MessageFilter().From(userConnection_).OnChannel(kSlot).After(mark).Where(
                                   [&](const testserver::ReceivedMessage& m) { return done(m.body); }),
                               30s);
        std::vector<Bytes> answers;
        for (const auto& m :
             server_.Messages(MessageFilter().From(userConnection_).OnChannel(kSlot).After(mark)))
            answers.push_back(m.body);
        return answers;
    }
    std::vector<Bytes> AskList(std::uint8_t type, std::uint8_t tag) {
        const std::uint64_t mark = server_.LastSequence();
        const std::uint8_t request[] = {type, 1, tag, 0};
        EXPECT_EQ(HostSend(0, request, 4), 0);
        return Answers(mark, [](const Bytes& b) { return !b.empty() && b[0] == SI_LIST_END; });
    }

    fs::path root_;
    testsupport::VirtualDisplay display_{"1280x1024x24"};
    testserver::Server server_;
    std::unique_ptr<testsupport::ConsoleProcess> user_;
    std::unique_ptr<jointest::Participant> host_;
    std::uint16_t userConnection_ = 0;
    std::string userId_;
};

TEST_F(ConsoleCollector, AfterTheUsersOkTheConsoleAnswersFromItsOwnPc) {
    consoletest::Display x(display_.Name());
    auto mark = server_.LastSequence();
    ASSERT_EQ(::Send(host_->handle, kSlot, kSendStartForUser, const_cast<char*>(userId_.c_str()), 1), 0);
    const auto prompt = x.WaitMapped("System Information Request", 1, 30s);
    ASSERT_EQ(prompt.size(), 1u);
    std::this_thread::sleep_for(300ms);
    x.Focus(prompt[0]);
    std::this_thread::sleep_for(200ms);
    x.Key(consoletest::Display::kReturn);
    const auto answer = server_.WaitForMessage(
        MessageFilter().From(userConnection_).Id(netsession::kMsgStartAnswer).After(mark), 30s);
    ASSERT_TRUE(answer);
    ASSERT_GE(answer->body.size(), 3u);
    EXPECT_EQ(answer->body[2], 1);

    // The host's start runs the collector in the user's console.
    ASSERT_EQ(HostSend(kSendStart, "", 0), 0);
    ASSERT_TRUE(server_.WaitForMessage(
        MessageFilter().From(userConnection_).OnChannel(6).Id(netsession::kMsgStartSlot), 30s));
    mark = server_.LastSequence();
    const std::uint8_t hello[] = {SI_HELLO, 1, 5, 0};
    ASSERT_EQ(HostSend(0, hello, 4), 0);
    const auto hellos = Answers(mark, [](const Bytes& b) { return b == Bytes{0x51, 2, 1, 0}; });
    ASSERT_FALSE(hellos.empty());
    EXPECT_EQ(hellos.back(), (Bytes{0x51, 2, 1, 0}));

    // The process list names the console process itself.
    bool console = false;
    for (const Bytes& b : AskList(SI_PROCS, 5)) {
        SMsgHeader h;
        std::uint32_t id = 0;
        std::string name;
        if (ReadProcRecord(b, h, id, name) && id == static_cast<std::uint32_t>(user_->Pid()))
            console = name == "confconsole";
    }
    EXPECT_TRUE(console);

    // The application list holds every mapped, titled top-level window of the display: the
    // console's frame among them.
    std::vector<std::string> titles;
    for (const Bytes& b : AskList(SI_APPS, 6)) {
        SMsgHeader h;
        std::string title;
        if (ReadAppRecord(b, h, title)) titles.push_back(title);
    }
    std::size_t shown = 0;
    for (const auto& w : x.Windows()) {
        if (!w.mapped || w.title.empty()) continue;
        ++shown;
        EXPECT_NE(std::find(titles.begin(), titles.end(), w.title.substr(0, 63)), titles.end())
            << w.title;
    }
    EXPECT_GT(shown, 0u);
    EXPECT_EQ(titles.size(), shown);

    ASSERT_EQ(user_->SendCommand("STOP"), 0);
    EXPECT_EQ(user_->WaitExit(60s), 0);
}

}  // namespace
}  // namespace sysinfo
