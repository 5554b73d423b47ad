// The control callback's decisions: one table of cases, with a sink that records what is
// handed to the GUI thread and which netsession calls are made.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/shell/console_messages.h"
#include "console/shell/control_callback.h"
#include "console/shell/tests/control_messages.h"

namespace {

using console::HandOver;

struct Call {
    int slot;
    int code;
    bool operator==(const Call&) const = default;
};

class RecordingSink final : public console::ControlSink {
  public:
    console::ControlState& State() override { return state; }
    bool Hand(HandOver item) override {
        handed.push_back(std::move(item));
        return true;
    }
    int SendRequest(int slot, int code, void*, int) override {
        calls.push_back({slot, code});
        return 0;
    }
    int StartPlugin(int slot) override {
        calls.push_back({slot, -1});  // -1: StartDll(slot, 1)
        return 0;
    }
    bool RecordingActive() override { return recording; }
    std::string WebServer() const override { return "web.example"; }
    std::string Scheme() const override { return "http://"; }

    console::ControlState state;
    std::vector<HandOver> handed;
    std::vector<Call> calls;
    bool recording = false;
};

using consoletest::Raw;
using consoletest::Strings;
using consoletest::Text;

struct Expect {
    std::uint32_t message;
    platform::WPARAM wParam = 0;
    bool kept = false;
    bool sent = false;
    std::string text = {};
};

struct Case {
    const char* name;
    std::function<void(console::ControlState&)> state;
    std::function<std::unique_ptr<CMessage>()> message;
    std::vector<Expect> handed;
    std::vector<Call> calls;
    std::function<void(const console::ControlState&)> after = {};
    bool recording = true;  // a recording or playback runs
};

void RunCase(const Case& c) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    sink.state.connected = true;
    sink.recording = c.recording;
    if (c.state) c.state(sink.state);
    console::DispatchControlMessage(sink, c.message());
    ASSERT_EQ(sink.handed.size(), c.handed.size());
    for (std::size_t i = 0; i < c.handed.size(); ++i) {
        const HandOver& h = sink.handed[i];
        EXPECT_EQ(h.message, c.handed[i].message) << i;
        EXPECT_EQ(h.wParam, c.handed[i].wParam) << i;
        EXPECT_EQ(h.kept != nullptr, c.handed[i].kept) << i;
        EXPECT_EQ(h.sent, c.handed[i].sent) << i;
        if (!c.handed[i].text.empty()) EXPECT_EQ(h.text, c.handed[i].text) << i;
    }
    EXPECT_EQ(sink.calls, c.calls);
    if (c.after) c.after(sink.state);
}

auto Role(int role, int startMode = -2) {
    return [=](console::ControlState& s) {
        s.role = role;
        s.startMode = startMode == -2 ? role : startMode;
    };
}

TEST(ControlCallback, TableOfMessages) {
    using namespace console;
    const std::vector<Case> cases = {
        {"1000 first wait only clears the flag", {}, [] { return Raw(1000, 0, {}); }, {}, {},
         [](const ControlState& s) { EXPECT_FALSE(s.firstWait); }},
        {"1000 later shows the locating pane",
         [](ControlState& s) { s.firstWait = false; }, [] { return Raw(1000, 0, {}); },
         {{UM_CUSTOMER_WAITING}}, {}},
        {"1000 with a prompt open refuses it",
         [](ControlState& s) { s.promptOpen = true; }, [] { return Raw(1000, 0, {}); },
         {{kHandClosePrompt}}, {}},
        {"1001 without the locating pane", {}, [] { return Raw(1001, 0, {}); }, {}, {}},
        {"1001 with it", [](ControlState& s) { s.locatingPane = true; },
         [] { return Raw(1001, 0, {}); }, {{UM_CUSTOMER_CONNECTED}}, {}},
        {"1002 link ended", {}, [] { return Raw(1002, 0, {}); }, {{UM_CONNECT_ERROR, 0}}, {}},
        {"1002 while leaving", [](ControlState& s) { s.leaving = true; },
         [] { return Raw(1002, 0, {}); }, {}, {}},
        {"1003 reset", {}, [] { return Raw(1003, 0, {}); }, {{kHandResetPanes}}, {}},
        {"1004 slot 2", {}, [] { return Raw(1004, 2, {}); }, {{UM_VOICE_STARTED, 1}}, {}},
        {"1004 slot 4", {}, [] { return Raw(1004, 4, {}); }, {{UM_HOST_STARTED}}, {}},
        {"1004 slot 12", {}, [] { return Raw(1004, 12, {}); }, {{UM_SYSINFO_STARTED}}, {}},
        {"1004 slot 10", {}, [] { return Raw(1004, 10, {}); }, {{UM_VIDEO_STARTED}}, {}},
        {"1004 slot 6", {}, [] { return Raw(1004, 6, {}); }, {}, {}},
        {"1005 slot 3 sent", {}, [] { return Raw(1005, 3, {}); },
         {{UM_VIEWER_STOPPED, 0, false, true}}, {}},
        {"1005 slot 4 is the host's own", {}, [] { return Raw(1005, 4, {}); }, {}, {}},
        {"1005 slot 10 clears the player flag", [](ControlState& s) { s.videoPlayer = true; },
         [] { return Raw(1005, 10, {}); }, {{UM_VIDEO_STOPPED, 0, false, true}}, {},
         [](const ControlState& s) { EXPECT_FALSE(s.videoPlayer); }},
        {"1005 slot 16", {}, [] { return Raw(1005, 16, {}); },
         {{UM_DOCMGR_PANE, 0, false, true}}, {}},
        {"1006 Host", Role(0), [] { return Strings(1006, 0, {"Host"}); },
         {{UM_SET_HOST_ROLE, 1, false, true}}, {}},
        {"1006 User at a conference host", Role(1), [] { return Strings(1006, 0, {"User"}); },
         {{UM_SET_HOST_ROLE, 0, false, true}}, {}},
        {"1006 a representative loses the host role", Role(3),
         [] { return Strings(1006, 0, {"User"}); },
         {{UM_OPEN_REDIRECT, 0, false, false,
           "http://web.example/dovx$/applets/Error.asp?type=-15"}},
         {{6, 4005}}, [](const ControlState& s) { EXPECT_TRUE(s.leaving); }},
        {"1007 in mode 6", Role(0, 6), [] { return Raw(1007, 0, {}); }, {{WM_CLOSE}}, {},
         [](const ControlState& s) { EXPECT_EQ(s.startMode, 0); }},
        {"1008 without the pane", {}, [] { return Raw(1008, 0, {}); }, {}, {}},
        {"2001 slot 7 granted", [](ControlState& s) { s.grantFiles = true; },
         [] { return Raw(2001, 7, {1, 2}); }, {}, {{7, 7}}},
        {"2001 slot 7 asks", {}, [] { return Raw(2001, 7, {1, 2}); },
         {{UM_CONFIRM_REQUEST, 7, true}}, {}},
        {"2001 slot 4 granted", [](ControlState& s) { s.grantScreen = true; },
         [] { return Raw(2001, 4, {}); }, {}, {{4, 7}}},
        {"2001 slot 9 asks", {}, [] { return Raw(2001, 9, {}); },
         {{UM_CONFIRM_REQUEST, 9, true}}, {}},
        {"2001 slot 12 asks", {}, [] { return Raw(2001, 12, {}); },
         {{UM_CONFIRM_REQUEST, 12, true}}, {}},
        {"2001 slot 12 granted", [](ControlState& s) { s.grantSysInfo = true; },
         [] { return Raw(2001, 12, {}); }, {}, {{12, 7}}},
        {"2001 other slot", {}, [] { return Raw(2001, 3, {}); }, {}, {}},
        {"3000 another host at a representative", Role(3),
         [] {
             std::vector<const char*> s(34, "");
             s[0] = "rep2";
             s[33] = "Host";
             return Strings(3000, 0, s);
         },
         {}, {}},
        {"3000 a customer at a representative", Role(3),
         [] {
             std::vector<const char*> s(34, "");
             s[0] = "cust";
             s[33] = "User";
             return Strings(3000, 0, s);
         },
         {{UM_CUSTOMER_PRESENT, 1, false, true}, {UM_USER_JOINED, 0, true, true}}, {}},
        {"3000 the host at an attendee", Role(0),
         [] {
             std::vector<const char*> s(34, "");
             s[0] = "boss";
             s[33] = "Host";
             return Strings(3000, 0, s);
         },
         {{UM_USER_JOINED, 0, true, true, "boss"}}, {}},
        {"3004", {}, [] { return Strings(3004, 0, {"gone"}); },
         {{UM_USER_REMOVED, 0, false, true, "gone"}}, {}},
        {"3007 without the pane", {}, [] { return Raw(3007, 0, {}); }, {}, {}},
        {"3008 alert", {}, [] { return Text(3008, "<b>x</b>"); },
         {{UM_ALERT, 0, false, false, "<b>x</b>"}}, {}},
        {"3008 unable to access in mode 6 while recording",
         [](ControlState& s) {
             s.startMode = 6;
             s.recorderControl = true;
         },
         [] { return Text(3008, "Unable to access file: x"); },
         {{WM_COMMAND, static_cast<platform::WPARAM>(ID_RECORDER_STOP), false, true},
          {UM_ALERT}},
         {}},
        {"3008 unable to access without a recording",
         [](ControlState& s) {
             s.startMode = 6;
             s.recorderControl = true;
         },
         [] { return Text(3008, "Unable to access file: x"); }, {{UM_ALERT}}, {}, {}, false},
        {"3010 refusal", [](ControlState& s) { s.requestPending = true; },
         [] { return Raw(3010, 7, {0, 0, 0, 0}); },
         {{UM_ALERT, 0, false, false, "The last request was not accepted."}}, {},
         [](const ControlState& s) { EXPECT_FALSE(s.requestPending); }},
        {"3010 two bytes are a refusal", Role(1), [] { return Raw(3010, 7, {0, 1}); },
         {{UM_ALERT}}, {}},
        {"3010 accept for slot 12 answering this console's request",
         [](ControlState& s) {
             s.role = 1;
             s.RememberRequest(12, 17);
         },
         [] { return Raw(3010, 12, {0, 0, 1}, 17); }, {}, {{12, -1}},
         [](const ControlState& s) { EXPECT_FALSE(s.grantSysInfo); }},
        {"3010 accept for slot 7 answering this console's request",
         [](ControlState& s) {
             s.role = 3;
             s.RememberRequest(7, 5);
         },
         [] { return Raw(3010, 7, {0, 0, 1}, 5); }, {}, {{7, -1}},
         [](const ControlState& s) { EXPECT_TRUE(s.grantFiles); }},
        {"3010 accept from another sender", [](ControlState& s) {
             s.role = 1;
             s.RememberRequest(7, 5);
         },
         [] { return Raw(3010, 7, {0, 0, 1}, 6); }, {}, {},
         [](const ControlState& s) { EXPECT_FALSE(s.grantFiles); }},
        {"3010 accept answering no request", Role(1), [] { return Raw(3010, 9, {0, 0, 1}, 5); },
         {}, {}, [](const ControlState& s) { EXPECT_FALSE(s.grantRecovery); }},
        {"3010 accept at an attendee", [](ControlState& s) {
             s.role = 0;
             s.RememberRequest(7, 5);
         },
         [] { return Raw(3010, 7, {0, 0, 1}, 5); }, {}, {},
         [](const ControlState& s) { EXPECT_FALSE(s.grantFiles); }},
        {"3012 with an address", {}, [] { return Strings(3012, 0, {"_top", "http://x/y"}); },
         {{UM_OPEN_REDIRECT, 0, false, false, "http://x/y"}}, {},
         [](const ControlState& s) { EXPECT_TRUE(s.leaving); }},
        {"3012 without string 1", {}, [] { return Strings(3012, 0, {"_top"}); },
         {{UM_OPEN_REDIRECT}}, {}},
        {"3015 reboot request", {}, [] { return Raw(3015, 0, {}); },
         {{UM_CONFIRM_REQUEST, 3015, true}}, {}},
        {"4024 with the queues pane", [](ControlState& s) { s.queuesPane = true; },
         [] { return Strings(4024, 0, {"q1"}); }, {{UM_QUEUE_LIST, 0, true, true}}, {}},
        {"4020 without the queues pane", {}, [] { return Strings(4020, 0, {"q1"}); }, {}, {}},
        {"an unknown id", {}, [] { return Raw(1234, 0, {}); }, {}, {}},
    };
    for (const Case& c : cases) RunCase(c);
}

TEST(ControlCallback, WithoutAConnectionEveryMessageIsReleased) {
    RecordingSink sink;  // not connected
    for (std::uint32_t id : {1003u, 1006u, 1007u, 2001u, 3000u, 3008u, 3015u}) {
        console::DispatchControlMessage(sink, Raw(id, 7, {0, 0, 1}));
    }
    EXPECT_TRUE(sink.handed.empty());
    EXPECT_TRUE(sink.calls.empty());
}

TEST(ControlCallback, AKeptMessageLivesUntilTheReceiverLetsGo) {
    RecordingSink sink;
    sink.state.connected = true;
    auto message = Raw(2001, 7, {1, 2, 3});
    CMessage* raw = message.get();
    console::DispatchControlMessage(sink, std::move(message));
    ASSERT_EQ(sink.handed.size(), 1u);
    EXPECT_EQ(sink.handed[0].kept.get(), raw);
    EXPECT_EQ(sink.handed[0].kept->link->body[2], 3);  // ASan: still alive
}

// A frame going away removes itself as the sink; a message being handed to it at that moment
// is finished first, so nothing reaches the frame once the removal has returned.
TEST(ControlCallback, RemovingTheSinkWaitsForTheDispatchUnderWay) {
    class SlowSink final : public console::ControlSink {
      public:
        console::ControlState& State() override {
            if (!entered.exchange(true)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            if (removed) reachedAfterRemoval = true;
            return state;
        }
        bool Hand(HandOver) override {
            if (removed) reachedAfterRemoval = true;
            return true;
        }
        int SendRequest(int, int, void*, int) override { return 0; }
        int StartPlugin(int) override { return 0; }
        bool RecordingActive() override { return false; }
        std::string WebServer() const override { return ""; }
        std::string Scheme() const override { return "http://"; }

        console::ControlState state;
        std::atomic<bool> entered{false};
        std::atomic<bool> removed{false};
        std::atomic<bool> reachedAfterRemoval{false};
    } sink;
    sink.state.connected = true;
    console::SetControlSink(&sink);
    std::thread netsession(
        [] { console::ControlChannelCallback(Raw(2001, 7, {1, 2, 3}).release(), 0); });
    while (!sink.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    console::SetControlSink(nullptr);
    sink.removed = true;
    netsession.join();
    EXPECT_FALSE(sink.reachedAfterRemoval);
    // Later messages find no sink and are released (ASan: nothing leaks).
    console::ControlChannelCallback(Raw(2001, 7, {1}).release(), 0);
    EXPECT_FALSE(sink.reachedAfterRemoval);
}

}  // namespace
