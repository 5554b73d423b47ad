// Consent end to end: a confconsole process of a support user (and of a conference attendee)
// on a private Xvfb, a host driven by the test as a netsession participant, both through the
// loopback server. The user's plug-ins are the probes under the plug-in names; their log shows
// what started on the user's PC. The user answers the prompts with the keyboard, through XTest.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/shell/tests/x_display.h"
#include "platform/reboot.h"
#include "session/lifecycle/connection_search_settings.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/wire/message_ids.h"
#include "tests/support/console_process.h"
#include "tests/support/virtual_display.h"
#include "testserver/server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using consoletest::Display;
using consoletest::TopLevel;
using testserver::MessageFilter;

// Codes for HostSend. The first two go out with the user's id as text and a count of 1 or 2, the
// plain start with empty text and a count of 0.
constexpr int kSendStartForUser = 35;
constexpr int kSendShareRequest = 31;
constexpr int kSendStart = 2001;

// Each test calls Start and then repeats one cycle: note the server's last sequence number, send
// as the host, find the prompt by title, press a key, and read the user's reply from the server's
// messages. The sequence number is taken before the send so that an answer from an earlier round
// cannot satisfy the wait. Plug-in starts are counted separately, from the probe log.
class ConsentEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // The counter separates tests within one process and the process id separates parallel
        // runs: process 4711 uses tcc-4711-1, then tcc-4711-2.
        static int serial = 0;
        root_ = fs::temp_directory_path() /
                ("tcc-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        // Process ids are reused, and an old probes.log left in the directory would raise the
        // counts from Inits.
        fs::remove_all(root_);
        fs::create_directories(root_);
        log_ = root_ / "probes.log";
        ASSERT_FALSE(display_.Name().empty()) << "Xvfb did not start";
        ASSERT_EQ(server_.Start(), 0);
    }
    void TearDown() override {
        // Both participants go before the server they are connected to. Resetting host_ is
        // harmless when a test has already done so.
        host_.reset();
        user_.reset();
        server_.Stop();
        // The overload with an error code keeps a failed clean-up from throwing out of the
        // teardown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // The user's console in the mode, and the test's host in the session type; both joined,
    // and the host knows the user's id.
    void Start(const std::string& modeWord, int hostType,
               std::map<std::string, std::string> extra = {}) {
        const fs::path home = root_ / "user";
        fs::create_directories(home);
        // The environment belongs to the whole process, so the order matters: this root is in
        // force while the user's settings are saved and the console is started, and is switched to
        // the host's root further down.
        setenv("TANDELO_REGISTRY_ROOT", (home / "registry").c_str(), 1);
        netsession::SavedConnectionSettings direct;
        direct.port = std::to_string(server_.Port());
        ASSERT_EQ(netsession::SaveConnectionSettings("127.0.0.1", direct), 0);
        std::map<std::string, std::string> env = {
            {"TANDELO_TEST", "1"},
            {"LSAN_OPTIONS", "suppressions=" TANDELO_LSAN_SUPPRESSIONS},
            {"TANDELO_PLUGIN_DIR", TANDELO_CONSOLE_PROBE_DIR},
            {"TANDELO_PROBE_LOG", log_.string()}};
        // merge leaves keys that env already has untouched. A test can therefore add variables
        // through extra, such as the prompt tick, but cannot replace one of the four above.
        env.merge(extra);
        const std::string port = std::to_string(server_.Port());
        // Seven arguments are the full form of the command line; the sixth is the mode word under
        // test.
        user_ = std::make_unique<testsupport::ConsoleProcess>(
            TANDELO_CONFCONSOLE, home, display_.Name(),
            std::vector<std::string>{"127.0.0.1:" + port, "127.0.0.1", port, "S1", "uma",
                                     modeWord, "en"},
            env);
        ASSERT_TRUE(user_->Started());
        // The long limit covers the start of a whole process. The connection number from this join
        // is what later tells the user's messages from the host's.
        const auto join = server_.WaitForMessage(
            MessageFilter().Id(netsession::kMsgJoin).WithString(2, "uma"), 90s);
        ASSERT_TRUE(join);
        userConnection_ = join->connection;

        // A root of its own keeps the host's saved settings apart from the user's, although both
        // name the same server.
        setenv("TANDELO_REGISTRY_ROOT", (root_ / "host-registry").c_str(), 1);
        ASSERT_EQ(netsession::SaveConnectionSettings("127.0.0.1", direct), 0);
        host_ = std::make_unique<jointest::Participant>();
        ASSERT_EQ(host_->Join(server_.Port(), "S1", "tech", hostType), 0);
        // The user's id is read from the attendee list by matching the connection. The lambda
        // stores it as it polls and is done once the id is known and both participants are listed.
        ASSERT_TRUE(server_.WaitUntil(
            [&] {
                for (const auto& a : server_.Attendees("S1")) {
                    if (a.connection == userConnection_) userId_ = a.userId;
                }
                return !userId_.empty() && server_.Attendees("S1").size() == 2;
            },
            30s));
        // The user's console has the host's record (its peer is known).
        std::this_thread::sleep_for(300ms);
    }

    // The count is passed on as given and is not the length of the text: a user id goes out with 1
    // or 2. The cast is there because Send takes a non-const pointer.
    int HostSend(int slot, int code, const std::string& text, int count) {
        return ::Send(host_->handle, slot, code, const_cast<char*>(text.c_str()), count);
    }

    // Opens the log anew on each call, so lines the console has written since are seen; a log that
    // does not exist yet counts as 0. A line counts if it begins with "Init " and contains " lib="
    // followed by the library name.
    std::size_t Inits(const std::string& library) const {
        std::ifstream in(log_);
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("Init ", 0) == 0 && line.find(" lib=" + library) != std::string::npos)
                ++n;
        }
        return n;
    }
    // Waits for at least count starts, so a surplus start also passes. Use Inits where the exact
    // number matters.
    bool WaitInits(const std::string& library, std::size_t count) const {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (Inits(library) < count) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // The user's answers to the host: 3010 from the user's connection after `after`.
    std::vector<testserver::ReceivedMessage> Answers(std::uint64_t after) {
        // Returns what has arrived so far without waiting, which lets a test show that no answer
        // went out while the prompt was still open.
        return server_.Messages(
            MessageFilter().From(userConnection_).Id(netsession::kMsgStartAnswer).After(after));
    }
    std::optional<testserver::ReceivedMessage> WaitAnswer(std::uint64_t after) {
        return server_.WaitForMessage(
            MessageFilter().From(userConnection_).Id(netsession::kMsgStartAnswer).After(after),
            30s);
    }
    // The slot is the first two bytes, low byte first: 07 00 gives 7. A body that is too short
    // gives -1, which equals no slot a test expects.
    static int SlotOf(const testserver::ReceivedMessage& m) {
        return m.body.size() >= 2 ? m.body[0] | (m.body[1] << 8) : -1;
    }
    // The third byte is 1 for an accept and 0 for a refusal. A missing byte gives -1, so a
    // truncated answer does not pass as a refusal.
    static int FlagOf(const testserver::ReceivedMessage& m) {
        return m.body.size() >= 3 ? m.body[2] : -1;
    }

    // The prompt with the title, once mapped.
    std::optional<TopLevel> Prompt(Display& x, const std::string& title) {
        const auto found = x.WaitMapped(title, 1, 30s);
        if (found.empty()) return std::nullopt;
        std::this_thread::sleep_for(300ms);  // painted
        return found[0];
    }
    // The user answers with the keyboard: Return is OK, Escape is Cancel.
    void Answer(Display& x, const TopLevel& prompt, bool ok) {
        // XTest keys go to whichever window has the focus, so the prompt must hold it before the
        // key is sent; the pause gives the change time to take effect.
        x.Focus(prompt);
        std::this_thread::sleep_for(200ms);
        x.Key(ok ? Display::kReturn : Display::kEscape);
    }
    // Needed between two requests of the same kind: their prompts share a title, and Prompt would
    // otherwise find the old window still closing.
    bool WaitUnmapped(Display& x, const std::string& title) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!x.Mapped(title).empty()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    fs::path root_;
    fs::path log_;
    // Declared before user_, so it is destroyed after the console that draws on it. The locating
    // pane test relies on this size for the screen centre, 640 by 512.
    testsupport::VirtualDisplay display_{"1280x1024x24"};
    testserver::Server server_;
    std::unique_ptr<testsupport::ConsoleProcess> user_;
    std::unique_ptr<jointest::Participant> host_;
    // This and userId_ are filled in by Start; before that they match no participant.
    std::uint16_t userConnection_ = 0;
    std::string userId_;
};

// The steps build on each other in one session: a refusal is not remembered and the next request
// prompts again, while an accept holds for later requests. Reordering them changes what each one
// proves.
TEST_F(ConsentEndToEnd, FileTransferIsAskedAndStartsOnlyAfterOk) {
    Start("yqUser", SESSION_SUPPORT_HOST);
    Display x(display_.Name());

    // Cancel: the host is refused, nothing starts, and the next request is asked again.
    auto mark = server_.LastSequence();
    ASSERT_EQ(HostSend(7, kSendStartForUser, userId_, 1), 0);
    auto prompt = Prompt(x, "File Transfer Request");
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-consent-file-transfer.png"));
    EXPECT_TRUE(Answers(mark).empty());
    Answer(x, *prompt, false);
    auto answer = WaitAnswer(mark);
    ASSERT_TRUE(answer);
    EXPECT_EQ(SlotOf(*answer), 7);
    EXPECT_EQ(FlagOf(*answer), 0);
    ASSERT_TRUE(WaitUnmapped(x, "File Transfer Request"));

    // A plain start without a request is asked like one; refused, the plug-in never starts.
    mark = server_.LastSequence();
    ASSERT_EQ(HostSend(7, kSendStart, "", 0), 0);
    prompt = Prompt(x, "File Transfer Request");
    ASSERT_TRUE(prompt);
    Answer(x, *prompt, false);
    ASSERT_TRUE(WaitAnswer(mark));
    ASSERT_TRUE(WaitUnmapped(x, "File Transfer Request"));
    // An absence cannot be waited for, so a plug-in started in error gets this long to reach the
    // log before the count is read.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Inits("libftxuser.so"), 0u);

    // OK: the host receives the accept; its start then starts ftxuser here.
    mark = server_.LastSequence();
    ASSERT_EQ(HostSend(7, kSendStartForUser, userId_, 1), 0);
    prompt = Prompt(x, "File Transfer Request");
    ASSERT_TRUE(prompt);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Inits("libftxuser.so"), 0u);  // not before the user's OK
    Answer(x, *prompt, true);
    answer = WaitAnswer(mark);
    ASSERT_TRUE(answer);
    EXPECT_EQ(SlotOf(*answer), 7);
    EXPECT_EQ(FlagOf(*answer), 1);
    ASSERT_TRUE(WaitUnmapped(x, "File Transfer Request"));
    ASSERT_EQ(HostSend(7, kSendStart, "", 0), 0);
    EXPECT_TRUE(WaitInits("libftxuser.so", 1));

    // Granted: the next request is accepted without a prompt.
    mark = server_.LastSequence();
    ASSERT_EQ(HostSend(7, kSendStartForUser, userId_, 1), 0);
    answer = WaitAnswer(mark);
    ASSERT_TRUE(answer);
    EXPECT_EQ(FlagOf(*answer), 1);
    EXPECT_TRUE(x.Mapped("File Transfer Request").empty());

    // The console must also end cleanly after the plug-in has run, which the exit code of 0 shows.
    ASSERT_EQ(user_->SendCommand("STOP"), 0);
    EXPECT_EQ(user_->WaitExit(60s), 0);
}

TEST_F(ConsentEndToEnd, SystemInformationAndALeftAlonePromptRefuses) {
    // At 40 ms a tick, the 30th tick comes after about 1.2 seconds, well inside the 30 seconds
    // that WaitAnswer allows. Prompt uses up about 300 ms of that before it returns.
    Start("yqUser", SESSION_SUPPORT_HOST, {{"TANDELO_PROMPT_TICK_MS", "40"}});
    Display x(display_.Name());

    // Nobody answers: the 30th tick refuses.
    auto mark = server_.LastSequence();
    ASSERT_EQ(HostSend(12, kSendStartForUser, userId_, 1), 0);
    ASSERT_TRUE(Prompt(x, "System Information Request"));
    auto answer = WaitAnswer(mark);
    ASSERT_TRUE(answer);
    EXPECT_EQ(SlotOf(*answer), 12);
    EXPECT_EQ(FlagOf(*answer), 0);
    EXPECT_TRUE(WaitUnmapped(x, "System Information Request"));
    EXPECT_EQ(Inits("libsysinfouser.so"), 0u);
}

TEST_F(ConsentEndToEnd, WithTheSwitchOffFileTransferIsAcceptedWithoutAPrompt) {
    // Set before Start, so the text is already on the server when the console joins the session.
    server_.SetSettingsText("S1", "[Common]\r\nFileTransferPrompt=False\r\n");
    Start("yqUser", SESSION_SUPPORT_HOST);
    Display x(display_.Name());
    const auto mark = server_.LastSequence();
    ASSERT_EQ(HostSend(7, kSendStartForUser, userId_, 1), 0);
    const auto answer = WaitAnswer(mark);
    ASSERT_TRUE(answer);
    EXPECT_EQ(FlagOf(*answer), 1);
    EXPECT_TRUE(x.Mapped("File Transfer Request").empty());
}

TEST_F(ConsentEndToEnd, AnAcceptedRebootReachesTheRebootStepAndAFailedRestartAsksTheUser) {
    // The console's reboot step leaves its trace in this file. The second variable gives that step
    // the result 5, the failure that brings up the manual prompt.
    const fs::path record = root_ / "reboots.log";
    Start("yqUser", SESSION_SUPPORT_HOST,
          {{platform::kRebootRecordVariable, record.string()},
           {platform::kRebootResultVariable, "5"}});
    Display x(display_.Name());
    // The host's reboot request as the server relays it.
    testserver::OutgoingMessage reboot;
    reboot.channel = 8;
    reboot.messageId = netsession::kMsgRebootRequest;
    // The server sends this message itself, so it has to carry the host's id as its origin.
    reboot.connectionId = host_->Id();
    reboot.body = testserver::PackStrings({"http://127.0.0.1/help?SID=1&LID=2", "127.0.0.1"});
    ASSERT_TRUE(server_.SendMessage(userConnection_, reboot));
    const auto prompt = Prompt(x, "System Reboot Request");
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-consent-reboot.png"));
    Answer(x, *prompt, true);
    // This window follows the failed restart, so once it is mapped the reboot step has run and the
    // record can be read. Reading it straight after the key press would race with the console.
    const auto manual = x.WaitMapped("Manual Reboot...", 1, 30s);
    ASSERT_EQ(manual.size(), 1u);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-manual-reboot.png"));
    std::ifstream in(record);
    const std::string recorded((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    EXPECT_EQ(recorded, "reboot\n");
}

TEST_F(ConsentEndToEnd, ASessionChangeClosesTheOpenPromptAsARefusal) {
    Start("yqUser", SESSION_SUPPORT_HOST);
    Display x(display_.Name());
    const auto mark = server_.LastSequence();
    ASSERT_EQ(HostSend(9, kSendStartForUser, userId_, 1), 0);
    ASSERT_TRUE(Prompt(x, "System Recovery Request"));
    // The host leaves: the user's console hears 3004.
    host_.reset();
    // No key was pressed, so this refusal comes from the console itself. It must still name slot 9
    // so that it can be matched to the request.
    const auto answer = WaitAnswer(mark);
    ASSERT_TRUE(answer);
    EXPECT_EQ(SlotOf(*answer), 9);
    EXPECT_EQ(FlagOf(*answer), 0);
    EXPECT_TRUE(WaitUnmapped(x, "System Recovery Request"));
    EXPECT_EQ(Inits("librescueagent.so"), 0u);
}

TEST_F(ConsentEndToEnd, AConferenceAttendeeIsAskedForFilesAndItsOwnScreenOnly) {
    Start("User", SESSION_CONFERENCE_HOST);
    Display x(display_.Name());
    // File transfer: refused, then accepted.
    auto mark = server_.LastSequence();
    ASSERT_EQ(HostSend(7, kSendStart, "", 0), 0);
    auto prompt = Prompt(x, "File Transfer Request");
    ASSERT_TRUE(prompt);
    Answer(x, *prompt, false);
    ASSERT_TRUE(WaitAnswer(mark));
    ASSERT_TRUE(WaitUnmapped(x, "File Transfer Request"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Inits("libftxuser.so"), 0u);
    // The earlier refusal does not stick, so the same start prompts again. Here OK alone starts
    // the plug-in, unlike the support session, where the host sends its start after the accept.
    ASSERT_EQ(HostSend(7, kSendStart, "", 0), 0);
    prompt = Prompt(x, "File Transfer Request");
    ASSERT_TRUE(prompt);
    Answer(x, *prompt, true);
    EXPECT_TRUE(WaitInits("libftxuser.so", 1));

    // Voice and video start without a prompt.
    for (const auto& [slot, library] : {std::pair{2, "libvoicechat.so"},
                                        std::pair{10, "libvideoconf.so"}}) {
        // Slots 2 and 10 get the same plain start that prompts on slot 7, so the difference lies
        // in the slot, not in the message.
        ASSERT_EQ(HostSend(slot, kSendStart, "", 0), 0);
        EXPECT_TRUE(WaitInits(library, 1)) << library;
    }
    EXPECT_TRUE(x.Mapped("File Transfer Request").empty());

    // The share request: the screen-sharing host starts only after OK.
    ASSERT_EQ(HostSend(0, kSendShareRequest, userId_, 2), 0);
    prompt = Prompt(x, "View Desktop Request");
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-consent-view-desktop.png"));
    // Leaves time for a start in error to be logged while the prompt is still unanswered.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Inits("librchost.so"), 0u);
    Answer(x, *prompt, true);
    EXPECT_TRUE(WaitInits("librchost.so", 1));

}

}  // namespace

namespace {

// A waiting support user: the locating pane in a 400 x 300 frame until the session information
// says a representative took the session (no "QUEUE": netsession turns it into 1001).
TEST_F(ConsentEndToEnd, TheLocatingPaneGivesWayWhenARepresentativeTakesTheUser) {
    // Queue mode has to be on before the user joins, or the console would not come up as a waiting
    // user.
    server_.SetQueueMode(true);
    Start("yqUser", SESSION_SUPPORT_HOST);
    Display x(display_.Name());
    auto frames = x.WaitMapped("Halvern Remote Support", 1, 30s);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].width, 400);
    EXPECT_EQ(frames[0].height, 300);
    // The frame is centred on the 1280 by 1024 screen: at 400 by 300 its corner is at 440, 362,
    // and 440 + 200 = 640, 362 + 150 = 512.
    EXPECT_EQ(frames[0].x + frames[0].width / 2, 640);
    EXPECT_EQ(frames[0].y + frames[0].height / 2, 512);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-locating.png"));

    // Fields are found by position, so the list has its full 50 entries and those not set here go
    // out as empty strings.
    std::vector<std::string> info(50);
    info[0] = userId_;
    info[1] = "S1";
    info[2] = "uma";
    info[4] = "tech";  // not "QUEUE"
    info[28] = "Disable";
    testserver::OutgoingMessage session;
    session.messageId = 4004;
    session.body = testserver::PackStrings(info);
    ASSERT_TRUE(server_.SendMessage(userConnection_, session));
    const auto end = std::chrono::steady_clock::now() + 30s;
    // Both stages use the same window title, so the width tells them apart: 400 while locating,
    // 270 once connected. On a timeout the loop just ends and the checks below report the frame as
    // it was last seen.
    for (;;) {
        frames = x.Mapped("Halvern Remote Support");
        if ((frames.size() == 1 && frames[0].width == 270) ||
            std::chrono::steady_clock::now() > end) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    // Stops the test here if the frame is missing or doubled, since the next lines index the first
    // entry.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].width, 270);
    EXPECT_EQ(frames[0].height, 400);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(x.Screenshot(fs::path(TANDELO_SCREENSHOT_DIR) / "e2e-customer-connected.png"));
    ASSERT_EQ(user_->SendCommand("STOP"), 0);
    EXPECT_EQ(user_->WaitExit(60s), 0);
}

}  // namespace
