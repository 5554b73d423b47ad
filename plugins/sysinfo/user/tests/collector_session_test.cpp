// The collector as the user's plug-in of a loopback session: netsession loads
// libsysinfouser.so on slot 12, the host's requests reach it over real sockets, and what it
// answers is seen at the server, one slot message per answer, as netsession's send loop pulled
// it. The facts are this machine's /proc and a private Xvfb.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/temp_dir.h"
#include "plugins/sysinfo/common/sysinfo_messages.h"
#include "session/delivery/hook_table.h"
#include "session/wire/message_ids.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_host.h"
#include "tests/support/probe_session_test.h"
#include "tests/support/virtual_display.h"
#include "testserver/server.h"

extern char** environ;

namespace sysinfo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testserver::MessageFilter;

constexpr int kSlot = netsession::kSlotSysInfo;

// Children started from a file; killed and reaped when the object goes.
class Children {
  public:
    ~Children() {
        for (const pid_t pid : std::vector<pid_t>(pids_)) End(pid);
    }
    pid_t Start(const fs::path& program) {
        std::string path = program.string();
        std::string seconds = "600";
        char* argv[] = {path.data(), seconds.data(), nullptr};
        pid_t pid = 0;
        if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
        pids_.push_back(pid);
        return pid;
    }
    void End(pid_t pid) {
        if (std::erase(pids_, pid) == 0 || pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

  private:
    std::vector<pid_t> pids_;
};

// A window of the test's own X client.
class XClient {
  public:
    explicit XClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    ~XClient() { xcb_disconnect(c_); }
    bool Ok() const { return !xcb_connection_has_error(c_); }

    xcb_window_t Window(const std::string& utf8Title, bool mapped) {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 0, 0, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
        if (!utf8Title.empty()) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_NAME"),
                                Atom("UTF8_STRING"), 8, utf8Title.size(), utf8Title.data());
        }
        if (mapped) xcb_map_window(c_, w);
        xcb_aux_sync();
        return w;
    }
    void ClientList(const std::vector<xcb_window_t>& windows) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, screen_->root, Atom("_NET_CLIENT_LIST"),
                            XCB_ATOM_WINDOW, 32, windows.size(), windows.data());
        xcb_aux_sync();
    }

  private:
    xcb_atom_t Atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return atom;
    }
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
    xcb_screen_t* screen_;
};

class CollectorSession : public probetest::ProbeSessionTest {
  protected:
    CollectorSession() : ProbeSessionTest("sysinfo_collector") {}

    void SetUp() override {
        ASSERT_FALSE(display_.Name().empty());
        display_.Export();
        ProbeSessionTest::SetUp();
        // One plug-in folder with the collector and the host's probe, which never answers.
        fs::create_directories(folder_.Path() / "plugins");
        fs::create_symlink(TANDELO_SYSINFOUSER_LIBRARY, folder_.Path() / "plugins" / "libsysinfouser.so");
        fs::create_symlink(TANDELO_PROBE_SLOW_START_LIBRARY,
                           folder_.Path() / "plugins" / "libprobeslowstart.so");
        ::setenv(netsession::kPluginFolderVariable, (folder_.Path() / "plugins").c_str(), 1);
        Entry(host, "ProbeSlowStart.dll");
        Entry(user, "Sysinfouser.dll");
        ASSERT_EQ(host.Join(port, "S-12", "hal", SESSION_CONFERENCE_HOST), 0);
        ASSERT_EQ(user.Join(port, "S-12", "uma", SESSION_CONFERENCE_ATTENDEE), 0);
        ASSERT_TRUE(user.slots[0].WaitFor([&](const jointest::Seen& s) {
            return s.id == netsession::kMsgAttendeeJoined && s.strings.at(0) == host.UserId();
        }));
        ASSERT_EQ(::StartDll(host.handle, kSlot, 1), 0);
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!user.connection->Plugins().Running(kSlot)) {
            ASSERT_LT(std::chrono::steady_clock::now(), until);
            std::this_thread::sleep_for(20ms);
        }
    }

    static void Entry(jointest::Participant& who, const char* file) {
        who.hooks[kSlot] = {};
        who.hooks[kSlot].kind = netsession::kHookPlugin;
        who.hooks[kSlot].noticeBits = netsession::kHookNoticeStartStop;
        who.hooks[kSlot].target = const_cast<char*>(file);
    }

    // Sends the request from `from` and gathers the user's slot-12 messages after it until
    // `done` holds for the last one (or the bound passes).
    std::vector<Bytes> Ask(jointest::Participant& from, Bytes request,
                           const std::function<bool(const Bytes&)>& done,
                           std::chrono::milliseconds bound = 20s) {
        const std::uint64_t mark = server->LastSequence();
        EXPECT_EQ(::Send(from.handle, kSlot, 0, request.data(), static_cast<int>(request.size())),
                  0);
        std::vector<Bytes> answers;
        server->WaitForMessage(MessageFilter().From(user.Id()).OnChannel(kSlot).After(mark).Where(
                                   [&](const testserver::ReceivedMessage& m) { return done(m.body); }),
                               bound);
        for (const auto& m : server->Messages(MessageFilter().From(user.Id()).OnChannel(kSlot).After(mark)))
            answers.push_back(m.body);
        return answers;
    }
    std::vector<Bytes> AskList(Bytes request) {
        return Ask(host, std::move(request), [](const Bytes& b) { return !b.empty() && b[0] == SI_LIST_END; });
    }
    // What the request gets: the answers before the marker's. The marker is a request that
    // only it makes (a 5-byte overview with tag 0x7E), so its status reply ends the wait;
    // answers leave in order.
    std::vector<Bytes> AskThenMarker(Bytes request) {
        const std::uint64_t mark = server->LastSequence();
        EXPECT_EQ(::Send(host.handle, kSlot, 0, request.data(), static_cast<int>(request.size())), 0);
        Bytes marker{SI_OVERVIEW, 1, 0x7E, 0, 0};
        const Bytes markerReply{SI_OVERVIEW, 0x7E, 1, 1};
        EXPECT_EQ(::Send(host.handle, kSlot, 0, marker.data(), 5), 0);
        server->WaitForMessage(MessageFilter().From(user.Id()).OnChannel(kSlot).After(mark).Where(
                                   [&](const testserver::ReceivedMessage& m) {
                                       return m.body == markerReply;
                                   }),
                               20s);
        std::vector<Bytes> answers;
        for (const auto& m : server->Messages(MessageFilter().From(user.Id()).OnChannel(kSlot).After(mark)))
            answers.push_back(m.body);
        EXPECT_FALSE(answers.empty());
        if (!answers.empty() && answers.back() == markerReply) answers.pop_back();
        return answers;
    }

    testsupport::DisplayVariable savedDisplay_;
    testsupport::VirtualDisplay display_;
    platform::testing::TempDir folder_;
};

Bytes Head(const Bytes& b) { return Bytes(b.begin(), b.begin() + std::min<std::size_t>(4, b.size())); }

TEST_F(CollectorSession, RequestsAndTheirAnswers) {
    const struct {
        const char* name;
        Bytes request;
        std::vector<Bytes> heads;
    } cases[] = {
        {"hello of 1", {0x61}, {{0x51, 2, 1, 0}}},
        {"hello of 9", {0x61, 1, 5, 0, 1, 2, 3, 4, 5}, {{0x51, 2, 1, 0}}},
        {"overview of 5", {0x79, 1, 4, 0, 0}, {{0x79, 4, 1, 1}}},
        {"apps of 3", {0x90, 1, 6}, {{0x90, 6, 1, 1}}},
        {"procs of 3", {0xA0, 1, 5}, {{0xA0, 5, 1, 1}}},
        {"procs of 2", {0xA0, 1}, {{0xA0, 0, 1, 1}}},
        {"unknown type", {0x62, 1, 5, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answers = AskThenMarker(c.request);
        std::vector<Bytes> heads;
        for (const auto& a : answers) {
            EXPECT_EQ(a.size(), 4u);
            heads.push_back(Head(a));
        }
        EXPECT_EQ(heads, c.heads);
    }
    // A hello of each length gets its 4 bytes.
    for (const Bytes& hello : {Bytes{0x61}, Bytes{0x61, 1, 5, 0}, Bytes(9, 0x61)}) {
        const auto answers = Ask(host, hello, [](const Bytes& b) { return !b.empty() && b[0] == 0x51; });
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], (Bytes{0x51, 2, 1, 0}));
    }
}

TEST_F(CollectorSession, TheOverviewOfThisMachine) {
    const auto answers = Ask(host, {0x79, 1, 4, 0}, [](const Bytes& b) { return !b.empty() && b[0] == 0x7A; });
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].size(), kOverviewReplySize);
    EXPECT_EQ(Head(answers[0]), (Bytes{0x7A, 4, 1, 0}));
    SSysOverview o;
    ASSERT_TRUE(ReadOverviewReply(answers[0], o));
    char hostName[256] = {};
    ::gethostname(hostName, sizeof hostName - 1);
    EXPECT_EQ(o.computerName, std::string(hostName).substr(0, 15));
    EXPECT_EQ(o.version.platformId, 2u);
    EXPECT_EQ(o.version.servicePack.rfind("Linux ", 0), 0u);
    EXPECT_EQ(o.windowsFolder, "C:\\usr");
    EXPECT_EQ(o.systemFolder, "C:\\usr\\lib");
    EXPECT_GT(o.memory.totalPhys, 0u);
    // What the record was built from is checked field by field in the facts' tests; here the
    // record must be the one the codec writes back, so every unused byte is 0.
    EXPECT_EQ(WriteOverviewReply(o), answers[0]);
}

TEST_F(CollectorSession, ProcessesComeAndGoAndAFullListArrivesWholeInOrder) {
    const fs::path tools = folder_.Path() / "tools";
    fs::create_directories(tools);
    const std::string name = "editor-" + std::to_string(::getpid());
    fs::copy_file("/bin/sleep", tools / name);
    fs::permissions(tools / name, fs::perms::owner_all);
    Children children;
    const pid_t child = children.Start(tools / name);
    ASSERT_GT(child, 0);

    auto find = [&](const std::vector<Bytes>& answers) {
        for (const auto& a : answers) {
            SMsgHeader h;
            std::uint32_t id = 0;
            std::string n;
            if (ReadProcRecord(a, h, id, n) && id == static_cast<std::uint32_t>(child)) return n;
        }
        return std::string();
    };
    // The name is the executable's file name (the copy may take a moment to exec).
    std::string seen;
    for (int i = 0; i < 50 && seen != name; ++i) {
        seen = find(AskList({0xA0, 1, 5, 0}));
        if (seen != name) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(seen, name);

    children.End(child);
    EXPECT_EQ(find(AskList({0xA0, 1, 5, 0})), "");

    for (int i = 0; i < 300; ++i) ASSERT_GT(children.Start(tools / name), 0);
    const auto answers = AskList({0xA0, 1, 5, 0});
    ASSERT_GE(answers.size(), 302u);
    EXPECT_EQ(answers.front(), (Bytes{0xA2, 5, 1, 0}));
    EXPECT_EQ(answers.back(), (Bytes{0xA3, 5, 1, 0}));
    std::uint32_t last = 0;
    for (std::size_t i = 1; i + 1 < answers.size(); ++i) {
        SMsgHeader h;
        std::uint32_t id = 0;
        std::string n;
        ASSERT_TRUE(ReadProcRecord(answers[i], h, id, n)) << i;
        EXPECT_EQ(h, (SMsgHeader{SI_PROC, 5, 1, 0}));
        EXPECT_GT(id, last);
        last = id;
    }
}

std::vector<std::string> Titles(const std::vector<Bytes>& answers) {
    std::vector<std::string> titles;
    for (const auto& a : answers) {
        SMsgHeader h;
        std::string t;
        if (ReadAppRecord(a, h, t)) titles.push_back(t);
    }
    return titles;
}

TEST_F(CollectorSession, ApplicationsAreTheVisibleTitledWindows) {
    // No windows yet: the list is framed and empty.
    auto answers = AskList({0x90, 1, 6, 0});
    EXPECT_EQ(answers, (std::vector<Bytes>{{0xA2, 6, 1, 0}, {0xA3, 6, 1, 0}}));

    XClient x(display_.Name());
    ASSERT_TRUE(x.Ok());
    const xcb_window_t visible = x.Window("Visible One", true);
    x.Window("Hidden One", false);
    x.Window("", true);
    const xcb_window_t long80 = x.Window(std::string(80, 'L'), true);
    const xcb_window_t german = x.Window("Gr\xC3\xBC\xC3\x9F" "e", true);
    const xcb_window_t japanese = x.Window("\xE6\x97\xA5\xE6\x9C\xAC x", true);
    answers = AskList({0x90, 1, 6, 0});
    for (const auto& a : answers) EXPECT_EQ(a.size(), a[0] == SI_APP ? kAppRecordSize : 4u);
    EXPECT_EQ(Titles(answers), (std::vector<std::string>{"Visible One", std::string(63, 'L'),
                                                         "Gr\xFC\xDF" "e", "?? x"}));

    // A window manager's client list decides the order, minimised clients included.
    const xcb_window_t minimised = x.Window("Minimised", false);
    x.ClientList({japanese, minimised, visible, long80, german});
    EXPECT_EQ(Titles(AskList({0x90, 1, 6, 0})),
              (std::vector<std::string>{"?? x", "Minimised", "Visible One", std::string(63, 'L'),
                                        "Gr\xFC\xDF" "e"}));
}

TEST_F(CollectorSession, AnotherAttendeesRequestGetsNoAnswer) {
    jointest::Participant third;
    ASSERT_EQ(third.Join(port, "S-12", "ula", SESSION_CONFERENCE_ATTENDEE), 0);
    ASSERT_TRUE(user.slots[0].WaitFor([&](const jointest::Seen& s) {
        return s.id == netsession::kMsgAttendeeJoined && s.strings.at(0) == third.UserId();
    }));
    const std::uint64_t mark = server->LastSequence();
    Bytes procs{0xA0, 1, 5, 0};
    ASSERT_EQ(::Send(third.handle, kSlot, 0, procs.data(), 4), 0);
    // The host's own request after it is answered, and it is the only list that leaves.
    const auto answers = AskList(procs);
    ASSERT_FALSE(answers.empty());
    std::this_thread::sleep_for(500ms);  // room for a wrong answer to the third's request
    std::size_t begins = 0;
    for (const auto& m : server->Messages(MessageFilter().From(user.Id()).OnChannel(kSlot).After(mark)))
        begins += !m.body.empty() && m.body[0] == SI_LIST_BEGIN;
    EXPECT_EQ(begins, 1u);
    third.Leave();
}

}  // namespace
}  // namespace sysinfo
