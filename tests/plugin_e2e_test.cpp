// The plug-in host end to end: a conference host and an attendee joined to one session on the
// loopback server over real sockets, each with a probe plug-in on the system-information slot
// (loaded with dlopen from the plug-in folder that TANDELO_PLUGIN_DIR names). The host's
// StartDll starts the attendee's plug-in through the server, slot data crosses both ways, and
// the stop is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "session/delivery/hook_table.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_host.h"
#include "session/delivery/send_request.h"
#include "session/wire/link_build.h"
#include "session/wire/message_ids.h"
#include "tests/support/probe_session_test.h"
#include "testserver/server.h"

namespace {

using namespace std::chrono_literals;
using testserver::MessageFilter;

constexpr int kSlot = netsession::kSlotSysInfo;

// The probe log's lines that start with the call's name.
std::vector<std::string> LogLines(const std::filesystem::path& path, const std::string& name) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name + " ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> WaitForLines(const std::filesystem::path& path, const std::string& name,
                                      const std::string& containing, std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        std::vector<std::string> found;
        for (const std::string& line : LogLines(path, name)) {
            if (line.find(containing) != std::string::npos) found.push_back(line);
        }
        if (found.size() >= count || std::chrono::steady_clock::now() > until) return found;
        std::this_thread::sleep_for(20ms);
    }
}

std::string Field(const std::string& line, const std::string& key) {
    const auto at = line.find(key + "=");
    if (at == std::string::npos) return "";
    const auto start = at + key.size() + 1;
    return line.substr(start, line.find(' ', start) - start);
}

class PluginEndToEnd : public probetest::ProbeSessionTest {
  protected:
    PluginEndToEnd() : ProbeSessionTest("plugin_e2e") {}

    // Both join with a plug-in entry on the slot. The two sides load different probe
    // libraries: a library loaded once per process is one plug-in. The host's probe does not
    // become ready, so it never echoes back what it receives.
    void JoinBoth() {
        PluginEntry(host, "ProbeSlowStart.dll");
        PluginEntry(user, "Probe.dll");
        ASSERT_EQ(host.Join(port, "S-77", "hal", SESSION_CONFERENCE_HOST), 0);
        ASSERT_EQ(user.Join(port, "S-77", "uma", SESSION_CONFERENCE_ATTENDEE), 0);
        ASSERT_TRUE(user.slots[0].WaitFor([&](const jointest::Seen& s) {
            return s.id == netsession::kMsgAttendeeJoined && s.strings.at(0) == host.UserId();
        }));
    }
    static void PluginEntry(jointest::Participant& who, const char* fileName) {
        who.hooks[kSlot] = {};
        who.hooks[kSlot].kind = netsession::kHookPlugin;
        who.hooks[kSlot].noticeBits = netsession::kHookNoticeStartStop;
        who.hooks[kSlot].target = const_cast<char*>(fileName);
    }
    static bool WaitUntil(const std::function<bool()>& condition) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

};

TEST_F(PluginEndToEnd, AStartMessageForASlotThatAsksWaitsForTheUsersConsent) {
    PluginEntry(host, "ProbeSlowStart.dll");
    PluginEntry(user, "Probe.dll");
    user.hooks[kSlot].noticeBits = 0;  // the user's system information asks first
    user.slots[0].Keep(netsession::kMsgStartSlot);
    ASSERT_EQ(host.Join(port, "S-78", "hal", SESSION_CONFERENCE_HOST), 0);
    ASSERT_EQ(user.Join(port, "S-78", "uma", SESSION_CONFERENCE_ATTENDEE), 0);
    ASSERT_TRUE(user.slots[0].WaitFor([&](const jointest::Seen& s) {
        return s.id == netsession::kMsgAttendeeJoined && s.strings.at(0) == host.UserId();
    }));

    // The host's start reaches the user as a start message: it goes to the control hook,
    // and nothing starts behind the question's back.
    ASSERT_EQ(::StartDll(host.handle, kSlot, 1), 0);
    _CLINK* request = user.slots[0].WaitForKept(netsession::kMsgStartSlot, kSlot, 10s);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(user.slots[kSlot].CountId(netsession::kMsgStartSlot), 0u);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(::DllActive(user.handle, kSlot), 0);

    // The user agrees: the answer goes back and the plug-in starts here.
    const std::uint64_t before = server->LastSequence();
    ASSERT_EQ(::Send(user.handle, kSlot, 7, request, 0), 0);
    EXPECT_TRUE(server->WaitForMessage(
        MessageFilter().From(user.Id()).Id(netsession::kMsgStartAnswer).After(before), 10s));
    ASSERT_TRUE(WaitUntil([&] { return ::DllActive(user.handle, kSlot) == 1; }));
    EXPECT_TRUE(server->WaitForMessage(
        MessageFilter().From(user.Id()).OnChannel(6).Id(netsession::kMsgStartSlot), 10s));
}

TEST_F(PluginEndToEnd, AfterAHandOverTheNewHostsOwnScreenIsSharedOnlyWithItsConsent) {
    constexpr int kShare = netsession::kSlotScreenHost;
    host.hooks[kShare] = {};
    host.hooks[kShare].kind = netsession::kHookPlugin;
    host.hooks[kShare].noticeBits = netsession::kHookNoticeStartStop;
    host.hooks[kShare].target = const_cast<char*>("ProbeSlowStart.dll");
    // An attendee's screen sharing asks first (stop notices only).
    user.hooks[kShare] = {};
    user.hooks[kShare].kind = netsession::kHookPlugin;
    user.hooks[kShare].noticeBits = netsession::kHookNoticeStop;
    user.hooks[kShare].target = const_cast<char*>("Probe.dll");
    user.slots[0].Keep(netsession::kMsgStartSlot);
    ASSERT_EQ(host.Join(port, "S-79", "hal", SESSION_CONFERENCE_HOST), 0);
    ASSERT_EQ(user.Join(port, "S-79", "uma", SESSION_CONFERENCE_ATTENDEE), 0);
    ASSERT_TRUE(host.slots[0].WaitFor([&](const jointest::Seen& s) {
        return s.id == netsession::kMsgAttendeeJoined && s.strings.at(0) == user.UserId();
    }));

    // The host shares its screen, then hands the host role over.
    ASSERT_EQ(::StartDll(host.handle, kShare, 1), 0);
    ASSERT_TRUE(WaitUntil([&] { return host.connection->Plugins().Running(kShare); }));
    const std::string target = user.UserId();
    ASSERT_EQ(::Send(host.handle, 0, 29, const_cast<char*>(target.c_str()), 0), 0);
    const auto changed = user.slots[0].WaitForId(netsession::kMsgRoleChanged, 10s);
    ASSERT_TRUE(changed);
    ASSERT_GE(changed->strings.size(), 5u);
    EXPECT_EQ(changed->strings.at(4), "ViewportApplet");

    // The new host's sharing is asked for, not started.
    _CLINK* request = user.slots[0].WaitForKept(netsession::kMsgStartSlot, kShare, 10s);
    ASSERT_NE(request, nullptr);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(::DllActive(user.handle, kShare), 0);

    // Accepted, it starts.
    ASSERT_EQ(::Send(user.handle, kShare, 7, request, 0), 0);
    EXPECT_TRUE(WaitUntil([&] { return ::DllActive(user.handle, kShare) == 1; }));
}

TEST_F(PluginEndToEnd, AHostsStartDllRunsTheUsersPlugInMessagesCrossAndTheStopIsReported) {
    JoinBoth();
    ASSERT_EQ(::StartDll(host.handle, kSlot, 1), 0);

    // The host's plug-in starts and tells the server, which starts the user's.
    const auto hostStart = server->WaitForMessage(
        MessageFilter().From(host.Id()).OnChannel(6).Id(netsession::kMsgStartSlot), 10s);
    ASSERT_TRUE(hostStart);
    EXPECT_EQ(hostStart->body, (testserver::Bytes{kSlot, 0, 1, 0}));
    const auto userStart = server->WaitForMessage(
        MessageFilter().From(user.Id()).OnChannel(6).Id(netsession::kMsgStartSlot), 10s);
    ASSERT_TRUE(userStart);
    EXPECT_EQ(userStart->body, (testserver::Bytes{kSlot, 0, 0, 0}));
    ASSERT_TRUE(WaitUntil([&] { return ::DllActive(user.handle, kSlot) == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return user.connection->Plugins().Running(kSlot); }));
    EXPECT_NE(::GetDllData(user.handle, kSlot, nullptr), nullptr);

    // Host to user: slot data from the host reaches the user's plug-in, which echoes it back
    // through its SendMsg; the echo reaches the server and then the host's plug-in.
    const std::uint8_t data[] = {0xA1, 0xB2, 0xC3};
    ASSERT_EQ(::Send(host.handle, kSlot, 0, const_cast<std::uint8_t*>(data), sizeof data), 0);
    const auto echo =
        server->WaitForMessage(MessageFilter().From(user.Id()).OnChannel(kSlot).Id(0), 10s);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->body, (testserver::Bytes{0xA1, 0xB2, 0xC3}));
    const auto received = WaitForLines(logPath, "ReceiveMsg", "data=a1b2c3", 2);
    ASSERT_EQ(received.size(), 2u);  // once in the user's plug-in, once in the host's
    EXPECT_NE(Field(received[0], "tid"), Field(received[1], "tid"));

    // The host stops the slot: both plug-ins stop and each side reports the stop.
    ASSERT_EQ(::StartDll(host.handle, kSlot, 0), 0);
    EXPECT_TRUE(server->WaitForMessage(
        MessageFilter().From(host.Id()).OnChannel(6).Id(netsession::kMsgStopSlot), 10s));
    const auto userStop = server->WaitForMessage(
        MessageFilter().From(user.Id()).OnChannel(6).Id(netsession::kMsgStopSlot), 10s);
    ASSERT_TRUE(userStop);
    EXPECT_EQ(userStop->body, (testserver::Bytes{kSlot, 0, 0, 0}));
    EXPECT_TRUE(WaitUntil([&] { return ::DllActive(user.handle, kSlot) == 0; }));
    EXPECT_TRUE(WaitUntil([&] { return ::DllActive(host.handle, kSlot) == 0; }));
    EXPECT_EQ(::GetDllData(user.handle, kSlot, nullptr), nullptr);
    EXPECT_EQ(WaitForLines(logPath, "StartReturned", "", 2).size(), 2u);
}

// On a user's PC the slots whose plug-in reads or changes the PC take slot data only from
// the host: a second user's data is dropped, even when its sender block names the host. The
// host's own PC still takes the users' data.
class SlotDataSender : public probetest::ProbeSessionTest,
                       public ::testing::WithParamInterface<int> {
  protected:
    SlotDataSender() : ProbeSessionTest("slot_sender") {}
    void TearDown() override {
        second.Leave();
        ProbeSessionTest::TearDown();
    }
    jointest::Participant second;
};

TEST_P(SlotDataSender, OnAUsersPcOnlyTheHostsDataReachesThePlugIn) {
    const int slot = GetParam();
    for (jointest::Participant* who : {&host, &user}) {
        who->hooks[slot] = {};
        who->hooks[slot].kind = netsession::kHookPlugin;
        who->hooks[slot].noticeBits = netsession::kHookNoticeStartStop;
        who->hooks[slot].target = const_cast<char*>(who == &host ? "ProbeSlowStart.dll" : "Probe.dll");
    }
    ASSERT_EQ(host.Join(port, "S-78", "hal", SESSION_CONFERENCE_HOST), 0);
    ASSERT_EQ(user.Join(port, "S-78", "uma", SESSION_CONFERENCE_ATTENDEE), 0);
    ASSERT_EQ(second.Join(port, "S-78", "ula", SESSION_CONFERENCE_ATTENDEE), 0);
    for (jointest::Participant* who : {&host, &user}) {
        ASSERT_TRUE(who->slots[0].WaitFor([&](const jointest::Seen& s) {
            return s.id == netsession::kMsgAttendeeJoined && !s.strings.empty() &&
                   s.strings.at(0) == second.UserId();
        }));
    }
    ASSERT_EQ(::StartDll(host.handle, slot, 1), 0);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!user.connection->Plugins().Running(slot)) {
        ASSERT_LT(std::chrono::steady_clock::now(), until);
        std::this_thread::sleep_for(20ms);
    }

    // The host's data reaches the user's plug-in, which echoes it to the host's.
    std::uint8_t fromHost[] = {0x11, static_cast<std::uint8_t>(slot)};
    ASSERT_EQ(::Send(host.handle, slot, 0, fromHost, sizeof fromHost), 0);
    char hostHex[8];
    std::snprintf(hostHex, sizeof hostHex, "11%02x", slot);
    const auto hostLines = WaitForLines(logPath, "ReceiveMsg", std::string("data=") + hostHex, 2);
    ASSERT_EQ(hostLines.size(), 2u);
    const std::string userTid = Field(hostLines[0], "tid");  // the user's plug-in took it first

    // The second user's data: plain, and with a sender block that names the host.
    std::uint8_t plain[] = {0x22, 0x22};
    ASSERT_EQ(::Send(second.handle, slot, netsession::kSendDataWithSender, plain, sizeof plain), 0);
    const std::uint8_t forgedBody[] = {0x33, 0x33};
    const std::string hostId = host.UserId();
    std::vector<std::uint8_t> forged;
    ASSERT_EQ(netsession::BuildLinkMessage(*second.connection, static_cast<std::uint16_t>(slot),
                                           netsession::kMsgSlotData, forgedBody, hostId.c_str(), 0,
                                           true, false, forged),
              0);
    ASSERT_EQ(::Send(second.handle, slot, netsession::kSendBuiltMessage, forged.data(),
                     static_cast<int>(forged.size())),
              0);
    std::uint8_t after[] = {0x55, 0x55};
    ASSERT_EQ(::Send(second.handle, slot, netsession::kSendDataWithSender, after, sizeof after), 0);
    for (const char* data : {"data=2222", "data=5555"}) {
        SCOPED_TRACE(data);
        // The host's plug-in takes it (its sender is the second user), the user's does not.
        const auto lines = WaitForLines(logPath, "ReceiveMsg", data, 1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(Field(lines[0], "tid"), userTid);
    }
    // A later message from the host still reaches the user's plug-in.
    std::uint8_t again[] = {0x44, 0x44};
    ASSERT_EQ(::Send(host.handle, slot, 0, again, sizeof again), 0);
    ASSERT_EQ(WaitForLines(logPath, "ReceiveMsg", "data=4444", 2).size(), 2u);
    for (const std::string& line : LogLines(logPath, "ReceiveMsg")) {
        const bool fromSecond = line.find("data=2222") != std::string::npos ||
                                line.find("data=3333") != std::string::npos ||
                                line.find("data=5555") != std::string::npos;
        if (fromSecond) {
            EXPECT_NE(Field(line, "tid"), userTid) << line;
        }
        // The forged one went in between: a sender block naming another attendee is dropped
        // from the wire, so it reaches no plug-in at all.
        EXPECT_EQ(line.find("data=3333"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, SlotDataSender,
                         ::testing::Values(netsession::kSlotFileTransfer, netsession::kSlotRecovery,
                                           netsession::kSlotSysInfo));

}  // namespace
