// Recording, playback and export end to end: a conference host (and a user) joined to one
// session on the loopback server over real sockets. The server records on the host's request
// and streams the recording back on channel 13; replay control reaches probe plug-ins running
// in the host's slots; a local recording is exported through the export probe plug-in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/tests/temp_dir.h"
#include "session/delivery/hook_table.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_host.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/recording/recorder.h"
#include "session/recording/recording_file.h"
#include "session/recording/tests/recorder_test_support.h"
#include "session/wire/message_ids.h"
#include "tests/support/probe_session_test.h"
#include "testserver/server.h"

namespace {

using namespace std::chrono_literals;
using testserver::MessageFilter;

// Reads the whole log again every 20 ms until at least count lines contain the text, or 10 seconds
// pass. It doesn't fail on a timeout but returns what it found, so callers compare the size
// themselves. More than count lines can come back, which an exact size check then catches. A count
// of 0 is met by the first read, so the call doesn't wait.
std::vector<std::string> WaitForLines(const std::filesystem::path& path,
                                      const std::string& containing, std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        std::vector<std::string> found;
        // The stream is opened afresh each round; a log that doesn't exist yet simply yields no
        // lines and is tried again.
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            if (line.find(containing) != std::string::npos) found.push_back(line);
        }
        if (found.size() >= count || std::chrono::steady_clock::now() > until) return found;
        std::this_thread::sleep_for(20ms);
    }
}

// The condition is tested before the clock, so it runs at least once and possibly hundreds of
// times. It must therefore be repeatable.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Slot numbers index selected directly and must lie within that array. An empty list selects no
// slot, which is how the export test asks for its playback.
_RECORD_PLAYBACK Request(std::initializer_list<int> slots, const char* path, bool localFile) {
    _RECORD_PLAYBACK request;
    request.localFile = localFile ? 1 : 0;
    for (int slot : slots) request.selected[slot] = 1;
    request.path = path;
    return request;
}

// Tests observe two places: seen collects the messages delivered to the host's own hooks, while
// logPath holds what the probe plug-ins wrote. Both fill asynchronously, so each check waits on
// one or the other.
class RecordingEndToEnd : public probetest::ProbeSessionTest {
  protected:
    RecordingEndToEnd() : ProbeSessionTest("recording_e2e") {}

    // The collector is installed before the test body runs, so its hooks are already in the table
    // when the host joins.
    void SetUp() override {
        ProbeSessionTest::SetUp();
        // The host's voice slot and recorder bar (slot 17).
        seen.Install(host.hooks.data(), {2, 13});
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT, which may leave a recording or playback going.
        // It is stopped while the host's handle is still there; the null check covers a test that
        // ended before the host had one.
        if (host.handle != nullptr) ::Recorder(host.handle, RECORDER_STOP, -1, 1);
        ProbeSessionTest::TearDown();
        ::unsetenv("TANDELO_PROBE_EXPORT_REPLY");
    }
    // The entry is reset first, so nothing from an earlier hook on that slot remains. The
    // const_cast only fits the field's type; the callers pass string literals, whose storage lasts
    // for the whole run.
    static void PluginEntry(jointest::Participant& who, int slot, const char* fileName) {
        who.hooks[slot] = {};
        who.hooks[slot].kind = netsession::kHookPlugin;
        who.hooks[slot].target = const_cast<char*>(fileName);
    }

    rectest::Collector seen;
    // Members are destroyed after TearDown, so the recorder is told to stop while the folder of
    // the local recordings still exists.
    platform::testing::TempDir dir;
};

TEST_F(RecordingEndToEnd, ServerRecordsAndStreamsTheRecordingBackOnChannel13) {
    ASSERT_EQ(host.Join(port, "S-31", "hal", SESSION_CONFERENCE_HOST), 0);
    ASSERT_EQ(user.Join(port, "S-31", "uma", SESSION_CONFERENCE_ATTENDEE), 0);

    auto request = Request({netsession::kSlotVoice}, nullptr, /*localFile=*/false);
    request.title = "DEMO";
    ASSERT_EQ(::Record(host.handle, &request, 0), 0);
    ASSERT_TRUE(server->WaitForMessage(MessageFilter()
                                           .From(host.Id())
                                           .OnChannel(6)
                                           .Id(netsession::kMsgServerRecording)
                                           .WithString(5, "DEMO")
                                           .WithString(7 + 2, "Active"),
                                       10s));
    // The server names its recording (4017 with value 4, passed on as 1105).
    ASSERT_TRUE(seen.WaitFor(17, netsession::kMsgRecorderServerNotice, 1, 10000));
    const auto named = seen.Of(17, netsession::kMsgRecorderServerNotice).at(0);
    ASSERT_FALSE(named.strings.empty());
    const std::string name = named.strings[0];

    const std::uint8_t voice[] = {5, 6, 7};
    ASSERT_EQ(::Send(user.handle, netsession::kSlotVoice, 0, const_cast<std::uint8_t*>(voice), 3),
              0);
    // The voice travels on the user's connection and the stop on the host's, so the stop could
    // otherwise overtake it and leave the recording without its one record.
    ASSERT_TRUE(seen.WaitFor(2, 0, 1, 10000));
    ASSERT_EQ(::Recorder(host.handle, RECORDER_STOP, -1, 0), 0);
    ASSERT_TRUE(server->WaitForMessage(MessageFilter()
                                           .From(host.Id())
                                           .OnChannel(6)
                                           .Id(netsession::kMsgServerRecording)
                                           .Where([](const testserver::ReceivedMessage& m) {
                                               // The start request had the same sender, channel and
                                               // id, so the body has to tell this message apart.
                                               // The size is tested before the first byte is read.
                                               return m.body.size() == 8 && m.body[0] == 1;
                                           }),
                                       10s));
    netsession::RecordingReader reader;
    // The file may not be complete at once, so it is reopened until its head counts the single
    // voice packet. Each attempt closes the reader first because the previous one may have opened
    // it.
    ASSERT_TRUE(WaitUntil([&] {
        reader.Close();
        return reader.Open(server->RecordingsFolder() / name) == 0 && reader.Head().records == 1;
    }));

    // Playback of the server's recording, with an empty 8-byte batch among the records.
    auto play = Request({netsession::kSlotVoice}, name.c_str(), /*localFile=*/false);
    ASSERT_EQ(::Play(host.handle, &play, 0), 0);
    ASSERT_TRUE(server->WaitForMessage(
        MessageFilter().From(host.Id()).Id(netsession::kMsgServerPlayback).WithString(0, name),
        10s));
    // The batch carries no record; the replayed voice and the end notice must still arrive after
    // it.
    testserver::OutgoingMessage empty;
    empty.channel = 13;
    empty.messageId = netsession::kMsgServerPlayback;
    empty.body.assign(8, 0);
    ASSERT_TRUE(server->SendMessage(host.Id(), empty));
    ASSERT_TRUE(seen.WaitFor(17, netsession::kMsgRecorderLoaded, 1, 10000));
    // The collector still holds the live packet from the recording phase, so the replayed one is
    // the second, at index 1.
    ASSERT_TRUE(seen.WaitFor(2, 0, 2, 10000));
    const auto replayed = seen.Of(2, 0).at(1);
    // The live packet had the same bytes 5, 6, 7, so only this flag shows that the message came
    // from playback.
    EXPECT_NE(replayed.flags & netsession::kClinkReplayed, 0u);
    EXPECT_EQ(replayed.body, (std::vector<std::uint8_t>{5, 6, 7}));
    EXPECT_TRUE(seen.WaitFor(17, netsession::kMsgRecorderEnd, 1, 10000));
}

TEST_F(RecordingEndToEnd, ReplayControlReachesThePlugInsOfSlots4And10) {
    // Two slots run at once and need two different libraries, since a library loaded once per
    // process is one plug-in.
    PluginEntry(host, netsession::kSlotScreenHost, "ProbeNoGetData.dll");
    PluginEntry(host, netsession::kSlotVideo, "Probe.dll");
    ASSERT_EQ(host.Join(port, "S-32", "hal", SESSION_CONFERENCE_HOST), 0);
    ASSERT_EQ(::StartDll(host.handle, netsession::kSlotScreenHost, 1), 0);
    ASSERT_EQ(::StartDll(host.handle, netsession::kSlotVideo, 1), 0);
    // Recording starts only when both plug-ins run, so that they are there to receive the control
    // messages sent at its start.
    ASSERT_TRUE(WaitUntil([&] {
        return host.connection->Plugins().Running(netsession::kSlotScreenHost) &&
               host.connection->Plugins().Running(netsession::kSlotVideo);
    }));

    const auto path = dir / "replay.qrec";
    auto request = Request({netsession::kSlotScreenHost, netsession::kSlotVideo}, path.c_str(),
                           /*localFile=*/true);
    request.notices[netsession::kSlotScreenHost] = 1;
    request.notices[netsession::kSlotVideo] = 1;
    ASSERT_EQ(::Record(host.handle, &request, 0), 0);
    // 1500: the host presents (kind 1, 12 zero bytes) and refreshes (25); video enters its
    // recording phase (kind 9, {0, 1}) and is asked for a key frame (10).
    EXPECT_EQ(WaitForLines(logPath, "kind=1 length=12 data=000000000000000000000000", 1).size(),
              1u);
    // The log shows data in hex: 19 is the refresh byte 25, and 0a below is the key frame request
    // 10.
    EXPECT_EQ(WaitForLines(logPath, "sender=127.0.0.1 length=1 data=19", 1).size(), 1u);
    EXPECT_EQ(WaitForLines(logPath, "kind=9 length=2 data=0001", 1).size(), 1u);
    EXPECT_EQ(WaitForLines(logPath, "sender=127.0.0.1 length=1 data=0a", 1).size(), 1u);

    // 1501 at the stop.
    ASSERT_EQ(::Recorder(host.handle, RECORDER_STOP, -1, 0), 0);
    EXPECT_EQ(WaitForLines(logPath, "kind=2 length=12", 1).size(), 1u);
    // The first byte has gone from 0 to 1 since the start, so this text can't match the earlier
    // 0001 line.
    EXPECT_EQ(WaitForLines(logPath, "kind=9 length=2 data=0101", 1).size(), 1u);
}

// A local recording of the user's voice, exported through the export probe on slot 6.
class RecordingExport : public RecordingEndToEnd,
                        public ::testing::WithParamInterface<const char*> {};

// Pass 1 feeds the three voice records as kind 0 and ends with kind 2, which the probe answers
// with the reply byte. With 1, the records come again as kind 1 and kind 3 closes the export,
// answered with 2. With 0, no second pass follows.
TEST_P(RecordingExport, TwoPassesFollowThePlugInsReply) {
    const std::string reply = GetParam();
    ::setenv("TANDELO_PROBE_EXPORT_REPLY", reply.c_str(), 1);
    PluginEntry(host, netsession::kSlotServer, "ProbeExport.dll");
    ASSERT_EQ(host.Join(port, "S-33", "hal", SESSION_CONFERENCE_HOST), 0);
    ASSERT_EQ(user.Join(port, "S-33", "uma", SESSION_CONFERENCE_ATTENDEE), 0);

    const auto path = dir / "export.qrec";
    auto request = Request({netsession::kSlotVoice}, path.c_str(), /*localFile=*/true);
    ASSERT_EQ(::Record(host.handle, &request, 0), 0);
    for (std::uint8_t n = 1; n <= 3; ++n) {
        const std::uint8_t voice[] = {n, n, n};
        ASSERT_EQ(::Send(user.handle, 2, 0, const_cast<std::uint8_t*>(voice), 3), 0);
        // The count is cumulative: after the nth send the host must have n packets, so all three
        // have arrived before the stop.
        ASSERT_TRUE(seen.WaitFor(2, 0, n, 10000));
    }
    ASSERT_EQ(::Recorder(host.handle, RECORDER_STOP, -1, 0), 0);

    auto exportRequest = Request({}, path.c_str(), /*localFile=*/true);
    ASSERT_EQ(::Play(host.handle, &exportRequest, /*exportFlag=*/1), 0);
    // The lambda runs only if the check fails; it then adds the whole log and the plug-in's last
    // start result to the message.
    EXPECT_EQ(WaitForLines(logPath, "Feed kind=0 channel=2", 3).size(), 3u) << [&] {
        std::ifstream in(logPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str() + " last start: " +
               std::to_string(dynamic_cast<netsession::PluginHost&>(host.connection->Plugins())
                                  .LastStartResult(netsession::kSlotServer));
    }();
    EXPECT_EQ(WaitForLines(logPath, "Feed kind=2", 1).size(), 1u);
    if (reply == "1") {
        EXPECT_EQ(WaitForLines(logPath, "Feed kind=1 channel=2", 3).size(), 3u);
        EXPECT_EQ(WaitForLines(logPath, "Feed kind=3", 1).size(), 1u);
    } else {
        // Absence can't be polled for, so an unwanted second pass gets 300 ms to show up before
        // the log is read once.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(WaitForLines(logPath, "Feed kind=1", 0).empty());
    }
    // Done (2) after the export, or cancel (0) after pass 1: the plug-in is stopped.
    EXPECT_EQ(WaitForLines(logPath, "StartReturned", 1).size(), 1u);
    // The probe writes StartReturned before its Start returns to the host, so the slot may still
    // count as active for a moment and is polled.
    EXPECT_TRUE(WaitUntil([&] { return ::DllActive(host.handle, netsession::kSlotServer) == 0; }));
    EXPECT_EQ(::Recorder(host.handle, RECORDER_QUERY, 0, 0), 0);
}

// Each value becomes the probe's reply and also picks the branch of checks; anything other than
// "1" would be held to the cancel checks.
INSTANTIATE_TEST_SUITE_P(Replies, RecordingExport, ::testing::Values("1", "0"));

}  // namespace
