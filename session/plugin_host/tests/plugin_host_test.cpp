// The plug-in host against the real probe plug-ins (loaded with dlopen from their build
// folder), on a connection whose link is one end of a socket pair: what the plug-in is called
// with and on which thread (from the probe's call log), and what goes out to the peer.
#include "session/plugin_host/plugin_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "session/delivery/hook_delivery.h"
#include "session/delivery/start_stop_requests.h"
#include "session/plugin_host/plugin_host_blocks.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/plugin_host/plugin_routing.h"
#include "session/plugin_host/plugin_send_loop.h"
#include "session/tests/connection_test_support.h"
#include "session/wire/message_ids.h"

namespace {

using conntest::Bytes;
using conntest::Le16;
using netsession::OutgoingRoute;
using netsession::RouteAction;

// The longest WaitForCalls polls the log. Running out of time is not an error there, so a missing
// call shows up as a wrong count in the test.
constexpr auto kLogWait = std::chrono::seconds(5);

// One line of the probe's call log: the call's name and its key=value fields.
struct Call {
    std::string name;
    std::map<std::string, std::string> fields;
    // A field the line does not have makes at() throw, which fails the test instead of comparing
    // against a silently inserted empty string.
    const std::string& operator[](const std::string& key) const { return fields.at(key); }
};

// Reads the whole log afresh on every call. A file that does not exist yet gives an empty list,
// because the first getline already fails, so polling may begin before the plug-in has written
// anything.
std::vector<Call> ReadCalls(const std::filesystem::path& path) {
    std::vector<Call> calls;
    std::ifstream in(path);
    std::string line;
    // A value runs up to the next white space and may be empty. "Init a=0 b=100" gives the name
    // Init and the fields a = "0" and b = "100". Static, so that polling does not compile the
    // pattern again.
    static const std::regex field(R"((\w+)=(\S*))");
    while (std::getline(in, line)) {
        Call call;
        // For a line without a space, find gives npos and the whole line becomes the name.
        call.name = line.substr(0, line.find(' '));
        for (std::sregex_iterator it(line.begin(), line.end(), field), end; it != end; ++it) {
            call.fields[(*it)[1]] = (*it)[2];
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

// Writes two lower-case digits per byte and stops after 32 bytes, the form the tests expect in the
// log's data field. A 32-byte scan block appears whole; a longer block is compared by its
// beginning only, so its length needs a check of its own.
std::string Hex(const Bytes& bytes) {
    std::string out;
    // Two digits and the terminating zero that snprintf writes.
    char digits[3];
    for (std::size_t i = 0; i < bytes.size() && i < 32; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        out += digits;
    }
    return out;
}

// Lays the values out least significant byte first, whatever the byte order of the machine: 600
// (0x258) becomes 58 02 00 00.
Bytes Le32s(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (std::uint32_t v : values) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    return out;
}

// Gives a test a connection with the plug-in host pointed at the probe folder, and an empty call
// log. SetUp sets the log path in the environment before a plug-in can be loaded; TearDown stops
// the plug-ins before the connection and the log go.
class PluginHostTest : public conntest::ConnectedFixture {
  public:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of one another's logs.
        // Tests within one process share the path, which is why the file is removed both before
        // and after a test.
        logPath = std::filesystem::temp_directory_path() /
                  ("plugin_host_test_" + std::to_string(::getpid()) + ".log");
        std::filesystem::remove(logPath);
        ::setenv("TANDELO_PROBE_LOG", logPath.c_str(), 1);
        // The screen-sharing settings belong to the process, so a record applied by an earlier
        // test would otherwise change the defaults this one sees.
        netsession::ResetScreenSettings();
        ConnectedFixture::SetUp();
        // The connection hands out its plug-in host through a base type, while the tests need
        // calls of the concrete class. The cast gives null if the connection has another kind of
        // host.
        host = dynamic_cast<netsession::PluginHost*>(&connection->Plugins());
        ASSERT_NE(host, nullptr);
        host->SetPluginFolder(TANDELO_PROBE_DIR);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when there may be no host to stop.
        if (host != nullptr) {
            // Waiting matters here: the plug-ins' threads have to be done before the base fixture
            // takes the connection down, and a late log line must not land in the next test's
            // file.
            host->StopAll(/*wait=*/true);
            host->WaitForRecords();
        }
        ConnectedFixture::TearDown();
        ::unsetenv("TANDELO_PROBE_LOG");
        std::filesystem::remove(logPath);
    }

    // A plug-in hook on the slot, served on the delivering thread (no dispatch thread).
    void InstallPlugin(int slot, const char* fileName, void* initBlock = nullptr,
                       void* dispatchBlock = nullptr) {
        // The braces zero every field not set below. The notice bits ask for start and stop
        // notices; a test that needs other bits builds its own entry.
        _MESSAGE_HOOK entry{};
        entry.kind = netsession::kHookPlugin;
        entry.noticeBits = netsession::kHookNoticeStartStop;
        entry.target = const_cast<char*>(fileName);
        entry.initBlock = initBlock;
        entry.dispatchBlock = dispatchBlock;
        netsession::InstallHook(*connection, slot, entry);
    }
    // A local start; returns once the plug-in has started (or failed to).
    void StartSlot(int slot) {
        // A result of 0 does not say that the plug-in runs: a library without a required export
        // also gives 0 here. Besides, a failed ASSERT leaves this helper and not the test, so
        // tests check Running or LastStartResult afterwards.
        ASSERT_EQ(netsession::StartSlotLocally(*connection, slot, true), 0);
    }
    void Deliver(int slot, std::uint32_t channel, std::uint32_t id, const Bytes& body) {
        // Builds a message with the body's size and passes it on to DeliverToHook, so it is not
        // freed here. Id 0 carries slot data for ReceiveMsg; other ids, such as the feature
        // switch, are handled by the host itself.
        _CLINK* message =
            netsession::NewClink(connection.get(), body.size(), channel, id, 0, nullptr);
        ASSERT_NE(message, nullptr);
        std::copy(body.begin(), body.end(), message->body);
        netsession::DeliverToHook(*connection, message, slot, /*inlineCall=*/false);
    }
    std::vector<Call> Calls() const { return ReadCalls(logPath); }
    // Keeps the order of the log, so index 0 is the first call of that name since the test began.
    std::vector<Call> CallsNamed(const std::string& name) const {
        std::vector<Call> out;
        for (Call& call : Calls()) {
            if (call.name == name) out.push_back(std::move(call));
        }
        return out;
    }
    // Waits until the log holds at least `count` calls of the name.
    std::vector<Call> WaitForCalls(const std::string& name, std::size_t count = 1) const {
        // Reads the log again every 10 ms until there are enough calls or time is up, and then
        // returns what is there, possibly fewer than asked for. Callers check the size before they
        // index the result.
        const auto until = std::chrono::steady_clock::now() + kLogWait;
        for (;;) {
            auto calls = CallsNamed(name);
            if (calls.size() >= count || std::chrono::steady_clock::now() > until) return calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The next frame at the peer with this message id, skipping others.
    Bytes NextFrameWithId(std::uint16_t id, int waitMs = 3000) {
        // Frames with other ids are thrown away, so a test has to ask for frames in the order they
        // are sent: looking for the echo first would lose a start report that came before it. The
        // wait applies to each frame, not to the whole search.
        for (;;) {
            Bytes frame = peer.NextFrame(waitMs);
            // The id is the 16-bit value at offset 11 of a frame; the tests read the channel at
            // offset 5 and the body from offset 16. An empty frame means that nothing came, and is
            // returned for the caller to check.
            if (frame.empty() || Le16(frame, 11) == id) return frame;
        }
    }

    std::filesystem::path logPath;
    // Borrowed from the connection, and valid only until the base fixture's TearDown.
    netsession::PluginHost* host = nullptr;
};

// Follows one run from start to stop and compares thread ids from the log: Init and Start share a
// thread, while SendMsg, ReceiveMsg and Stop are seen on others.
TEST_F(PluginHostTest, StartRunsInitAndStartOnTheStartThreadAndSendMsgOnTheSendThread) {
    InstallPlugin(netsession::kSlotSysInfo, "Probe.dll");
    StartSlot(netsession::kSlotSysInfo);
    ASSERT_TRUE(host->Running(netsession::kSlotSysInfo));
    EXPECT_TRUE(host->StartThreadExists(netsession::kSlotSysInfo));
    EXPECT_EQ(::DllActive(handle, netsession::kSlotSysInfo), 1);

    // The server hears of the start: 2001 on channel 6 with the slot and flag 0 (a user).
    const Bytes report = NextFrameWithId(netsession::kMsgStartSlot);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(Le16(report, 5), netsession::kServerChannel);
    EXPECT_EQ(Bytes(report.begin() + 16, report.end()), (Bytes{12, 0, 0, 0}));

    // A message for the slot reaches ReceiveMsg; the probe echoes it back through SendMsg.
    Deliver(netsession::kSlotSysInfo, netsession::kSlotSysInfo, 0, {1, 2, 3});
    // A message from this slot is routed with code 0 to the channel of the same number, so the
    // echo is the next frame with id 0.
    const Bytes echo = NextFrameWithId(0);
    ASSERT_FALSE(echo.empty());
    EXPECT_EQ(Le16(echo, 5), netsession::kSlotSysInfo);
    EXPECT_EQ(Bytes(echo.begin() + 16, echo.end()), (Bytes{1, 2, 3}));

    // The calls come from several threads, so the log is polled rather than read once.
    const auto init = WaitForCalls("Init");
    const auto start = WaitForCalls("Start");
    const auto send = WaitForCalls("SendMsg");
    ASSERT_EQ(init.size(), 1u);
    ASSERT_EQ(start.size(), 1u);
    ASSERT_FALSE(send.empty());
    // Without an Init block: (0 for a user, 100, 100, null).
    EXPECT_EQ(init[0]["a"], "0");
    EXPECT_EQ(init[0]["b"], "100");
    EXPECT_EQ(init[0]["c"], "100");
    EXPECT_EQ(init[0]["d"], "0x0");
    EXPECT_EQ(init[0]["tid"], start[0]["tid"]);
    EXPECT_NE(send[0]["tid"], start[0]["tid"]);
    EXPECT_NE(WaitForCalls("ReceiveMsg").at(0)["tid"], start[0]["tid"]);

    // A stop: the plug-in's Stop runs, Start returns, the server hears of the stop.
    ASSERT_EQ(netsession::StartSlotLocally(*connection, netsession::kSlotSysInfo, false), 0);
    // The stop request can return before the plug-in's threads have ended; the state is stable
    // only after this wait.
    EXPECT_TRUE(host->WaitIdle(netsession::kSlotSysInfo, netsession::kPluginWaitMs));
    EXPECT_FALSE(host->Running(netsession::kSlotSysInfo));
    EXPECT_EQ(::DllActive(handle, netsession::kSlotSysInfo), 0);
    const Bytes stopReport = NextFrameWithId(netsession::kMsgStopSlot);
    ASSERT_FALSE(stopReport.empty());
    EXPECT_EQ(Bytes(stopReport.begin() + 16, stopReport.end()), (Bytes{12, 0, 0, 0}));
    EXPECT_EQ(WaitForCalls("StartReturned").size(), 1u);
    // The start thread is still inside Start when the stop comes, so Stop has to run on another
    // thread to make Start return.
    EXPECT_NE(WaitForCalls("Stop").at(0)["tid"], start[0]["tid"]);
    EXPECT_EQ(host->LastStartResult(netsession::kSlotSysInfo), 0);
}

TEST_F(PluginHostTest, AHookInitBlockIsPassedAsItIsAndTheVideoStartMessageSetsItsSizeBit) {
    // The first value lacks bit 0x10, so the test can tell whether the start message added it:
    // 0x22 | 0x10 is 0x32, logged in decimal as 50.
    netsession::PluginInitBlock block{{0x22, 176, 144, 0}};
    const std::uint8_t first[] = {7, 8, 9};
    netsession::PluginDispatchBlock dispatchBlock{42, first, sizeof first};
    InstallPlugin(netsession::kSlotVideo, "probe", &block, &dispatchBlock);
    // A start whose 6-byte body has byte 5 set to 1: bit 0x10 of the first value is set.
    Bytes header(16, 0);
    Bytes built = header;
    // The body follows 16 zero header bytes: slot 10 and flag 1 as little-endian 16-bit values,
    // then bytes 4 and 5. The last element is therefore body byte 5.
    built.insert(built.end(), {10, 0, 1, 0, 0, 1});
    ASSERT_EQ(
        netsession::PostLocalMessage(*connection, netsession::kSlotVideo, netsession::kMsgStartSlot,
                                     netsession::kSlotVideo, built, 0, false),
        0);
    ASSERT_TRUE(host->Running(netsession::kSlotVideo));
    const auto init = WaitForCalls("Init");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0]["a"], std::to_string(0x22 | 0x10));
    EXPECT_EQ(init[0]["b"], "176");
    EXPECT_EQ(init[0]["c"], "144");
    EXPECT_EQ(block.values[0], 0x22);  // the caller's block is left as it was
    // The DispatchMsg block gives the first DispatchMsg, on the start thread.
    const auto dispatch = WaitForCalls("DispatchMsg");
    ASSERT_EQ(dispatch.size(), 1u);
    EXPECT_EQ(dispatch[0]["kind"], "42");
    EXPECT_EQ(dispatch[0]["data"], "070809");
    EXPECT_EQ(dispatch[0]["tid"], init[0]["tid"]);
}

TEST_F(PluginHostTest, APlugInThatStopsByItselfIsReportedStopped) {
    ::setenv("TANDELO_PROBE_SELF_STOP_MS", "100", 1);
    InstallPlugin(netsession::kSlotSysInfo, "probeselfstop");
    StartSlot(netsession::kSlotSysInfo);
    // Reads the start report first; the search for the stop report below would skip over it and
    // lose it.
    ASSERT_FALSE(NextFrameWithId(netsession::kMsgStartSlot).empty());
    EXPECT_TRUE(host->WaitIdle(netsession::kSlotSysInfo, netsession::kPluginWaitMs));
    EXPECT_FALSE(host->Running(netsession::kSlotSysInfo));
    EXPECT_FALSE(NextFrameWithId(netsession::kMsgStopSlot).empty());
    EXPECT_EQ(WaitForCalls("SelfStop").size(), 1u);
    // Start returned without a request, so the host has no reason to call Stop, yet the server
    // still gets its stop report.
    EXPECT_TRUE(CallsNamed("Stop").empty());
    ::unsetenv("TANDELO_PROBE_SELF_STOP_MS");
}

// The control hook's view of a plug-in's start and stop notices: (id, channel) in order.
class NoticeRecorder {
  public:
    // The hook's parameter carries the recorder's address as an integer. The recorder therefore
    // has to outlive the hook that names it.
    static void Callback(void* message, std::intptr_t parameter) {
        auto* link = static_cast<_CLINK*>(message);
        auto* self = reinterpret_cast<NoticeRecorder*>(parameter);
        {
            // Notices can arrive on the host's threads while the test thread reads the list.
            std::lock_guard lock(self->mutex_);
            // The control slot may receive other messages too; they are left out so that the
            // expected list holds notices alone.
            if (link->messageId == netsession::kMsgPluginStarted ||
                link->messageId == netsession::kMsgPluginStopped)
                self->seen_.emplace_back(link->messageId, link->channel);
        }
        // The callback owns the message it is given, so it frees the ones it does not record as
        // well. The inner block has already released the lock by then.
        xFree(link);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Seen() {
        // Returns a copy made under the lock, so the caller can compare it while notices still
        // arrive.
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen_;
};

// A plug-in slot's notices go to the control hook (slot 0) with the slot as the channel, once
// per run, whether the plug-in is stopped or ends by itself; notice bits 0 give none.
TEST_F(PluginHostTest, StartAndStopNoticesReachTheControlHookOncePerRun) {
    using Seen = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    constexpr int kSlot = netsession::kSlotViewer;
    // The comparison covers order as well as content: started before stopped, each a single time,
    // with the plug-in's slot in the channel.
    const Seen both = {{netsession::kMsgPluginStarted, kSlot},
                       {netsession::kMsgPluginStopped, kSlot}};
    // The second case shows that the stop bit alone also brings the started notice; the third that
    // a hook without bits brings neither.
    const struct {
        const char* name;
        std::uint32_t bits;
        const char* plugin;
        Seen expected;
    } cases[] = {
        {"stopped, bits 1", netsession::kHookNoticeStartStop, "Probe.dll", both},
        {"stopped, bits 4", netsession::kHookNoticeStop, "Probe.dll", both},
        {"stopped, bits 0", 0, "Probe.dll", {}},
        {"ends by itself", netsession::kHookNoticeStartStop, "probeselfstop", both},
    };
    ::setenv("TANDELO_PROBE_SELF_STOP_MS", "100", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoticeRecorder control;
        _MESSAGE_HOOK controlEntry{};
        controlEntry.kind = netsession::kHookCallback;
        controlEntry.target = reinterpret_cast<void*>(&NoticeRecorder::Callback);
        controlEntry.parameter = reinterpret_cast<std::intptr_t>(&control);
        // The control hook has to be in place before the plug-in starts, or the started notice
        // would find no recorder.
        netsession::InstallHook(*connection, netsession::kSlotControl, controlEntry);
        _MESSAGE_HOOK entry{};
        entry.kind = netsession::kHookPlugin;
        entry.noticeBits = c.bits;
        entry.target = const_cast<char*>(c.plugin);
        netsession::InstallHook(*connection, kSlot, entry);

        StartSlot(kSlot);
        // The other library ends after the 100 ms set above, so a stop request here would spoil
        // the case it stands for.
        if (std::string(c.plugin) == "Probe.dll") {
            ASSERT_EQ(netsession::StartSlotLocally(*connection, kSlot, false), 0);
        }
        ASSERT_TRUE(host->WaitIdle(kSlot, netsession::kPluginWaitMs));
        host->WaitForRecords();  // the stop thread has given its notice
        EXPECT_EQ(control.Seen(), c.expected);
        // The recorder dies at the end of this pass. Replacing the hook with an empty entry keeps
        // later control messages from reaching a destroyed object.
        _MESSAGE_HOOK none{};
        netsession::InstallHook(*connection, netsession::kSlotControl, none);
    }
    ::unsetenv("TANDELO_PROBE_SELF_STOP_MS");
}

// Calls InitValuesFromBlock directly, with no plug-in running, to see the caption written through
// the block's fourth value.
TEST_F(PluginHostTest, TheViewerCaptionComesFromTheStartMessage) {
    char captionField[33];
    // Room for 32 characters and a terminating zero. Filling it with x means the final string
    // comparison holds only if the function writes that zero itself.
    std::memset(captionField, 'x', sizeof captionField);
    char* captionPointer = captionField;
    // The fourth value is the address of a pointer to the field, so the text is reached through
    // two steps. The value itself must come back unchanged; only the field's content differs.
    netsession::PluginInitBlock block{{0, 0, 0, reinterpret_cast<std::intptr_t>(&captionPointer)}};
    // Slot 3 and flag 1 as 16-bit values; the caption text starts at body byte 4.
    Bytes body = {3, 0, 1, 0};
    const std::string caption(40, 'C');  // longer than the field: 32 bytes are taken
    body.insert(body.end(), caption.begin(), caption.end());
    const auto values = netsession::InitValuesFromBlock(netsession::kSlotViewer, block, body);
    EXPECT_EQ(values[3], block.values[3]);
    EXPECT_EQ(std::string(captionField), std::string(32, 'C'));
}

// Checks the default Init pair and scan block, and then sends three messages through the echoing
// probe, of which a single one may reach the peer.
TEST_F(PluginHostTest, TheScreenSharingHostGetsTheDefaultsAndItsSettingsRecordsAreKept) {
    InstallPlugin(netsession::kSlotScreenHost, "probe");
    StartSlot(netsession::kSlotScreenHost);
    ASSERT_TRUE(host->Running(netsession::kSlotScreenHost));
    const auto init = WaitForCalls("Init");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0]["b"], "300");
    EXPECT_EQ(init[0]["c"], "200");
    const auto dispatch = WaitForCalls("DispatchMsg");
    ASSERT_EQ(dispatch.size(), 1u);
    EXPECT_EQ(dispatch[0]["kind"], "0");
    EXPECT_EQ(dispatch[0]["length"], "32");
    EXPECT_EQ(dispatch[0]["data"], Hex(Le32s({600, 600, 400, 200, 8, 0, 3, 0})));
    EXPECT_EQ(dispatch[0]["tid"], init[0]["tid"]);

    // The probe echoes a settings record: it is kept, not sent.
    Bytes record = {13};
    const Bytes values = Le32s({250, 10, 20, 1, 1});
    record.insert(record.end(), values.begin(), values.end());
    Deliver(netsession::kSlotScreenHost, netsession::kSlotScreenHost, 0, record);
    // Then a 1-byte snapshot message (dropped) and a short rectangle message (sent plain).
    Deliver(netsession::kSlotScreenHost, netsession::kSlotScreenHost, 0, {15});
    Deliver(netsession::kSlotScreenHost, netsession::kSlotScreenHost, 0, {0, 9, 9});
    // Messages go out in the order they were delivered, so finding the third one as the first
    // frame with id 0 shows that the two before it were not sent.
    const Bytes sent = NextFrameWithId(0);
    ASSERT_FALSE(sent.empty());
    // The screen-sharing host's output goes to the viewer's channel. With 3 bytes the rectangle is
    // far below the 512-byte limit and keeps code 0.
    EXPECT_EQ(Le16(sent, 5), netsession::kSlotViewer);
    EXPECT_EQ(Bytes(sent.begin() + 16, sent.end()), (Bytes{0, 9, 9}));
    // It is late enough to read the settings: the send thread handled the record before the
    // rectangle that has just arrived.
    const auto settings = netsession::CurrentScreenSettings();
    EXPECT_EQ(settings.scan.scanPeriod, 250);
    EXPECT_EQ(settings.scan.layeredWindows, 1);
    // Still the default although the record carried other numbers in its middle, which shows that
    // those bytes are ignored.
    EXPECT_EQ(settings.scan.scanLow, 600);
}

// Covers three starts that fail before Init: a library lacking an export, a library that does not
// exist and a name with a path in it. None of them may be reported to the server.
TEST_F(PluginHostTest, AMissingRequiredExportGives127AndNothingIsReported) {
    InstallPlugin(netsession::kSlotSysInfo, "ProbeNoDispatch.dll");
    StartSlot(netsession::kSlotSysInfo);
    EXPECT_TRUE(host->WaitIdle(netsession::kSlotSysInfo, netsession::kPluginWaitMs));
    // StartSlot itself succeeded, so the reason for the failure is found only in the slot's last
    // start result.
    EXPECT_EQ(host->LastStartResult(netsession::kSlotSysInfo), 127);
    EXPECT_FALSE(host->Running(netsession::kSlotSysInfo));
    EXPECT_EQ(::DllActive(handle, netsession::kSlotSysInfo), 0);
    EXPECT_TRUE(CallsNamed("Init").empty());
    EXPECT_FALSE(peer.HasData(300));  // no start report

    // A library that does not exist, or a name that is a path, is not loaded either.
    InstallPlugin(netsession::kSlotRecovery, "NoSuchPlugin.dll");
    StartSlot(netsession::kSlotRecovery);
    EXPECT_TRUE(host->WaitIdle(netsession::kSlotRecovery, netsession::kPluginWaitMs));
    EXPECT_EQ(host->LastStartResult(netsession::kSlotRecovery), netsession::kErrorModuleNotFound);
    // The slash makes PluginFileName answer an empty name, so this ends like a missing library
    // even though such a file may exist at that path.
    InstallPlugin(netsession::kSlotWebshare, "../probe/probe");
    StartSlot(netsession::kSlotWebshare);
    EXPECT_TRUE(host->WaitIdle(netsession::kSlotWebshare, netsession::kPluginWaitMs));
    EXPECT_EQ(host->LastStartResult(netsession::kSlotWebshare), netsession::kErrorModuleNotFound);
    EXPECT_FALSE(peer.HasData(300));
}

// Separates the reasons for a null answer: the slot is not started, the running library has no
// GetData, or the connection handle is null.
TEST_F(PluginHostTest, GetDllDataAnswersTheWindowOnlyWhileAPluginWithGetDataRuns) {
    InstallPlugin(netsession::kSlotSysInfo, "probenogetdata");
    EXPECT_EQ(::GetDllData(handle, netsession::kSlotSysInfo, nullptr), nullptr);
    StartSlot(netsession::kSlotSysInfo);
    ASSERT_TRUE(host->Running(netsession::kSlotSysInfo));
    EXPECT_EQ(::GetDllData(handle, netsession::kSlotSysInfo, nullptr), nullptr);

    InstallPlugin(netsession::kSlotRecovery, "probe");
    StartSlot(netsession::kSlotRecovery);
    ASSERT_TRUE(host->Running(netsession::kSlotRecovery));
    EXPECT_NE(::GetDllData(handle, netsession::kSlotRecovery, nullptr), nullptr);
    EXPECT_EQ(WaitForCalls("GetData").size(), 1u);
    EXPECT_EQ(::GetDllData(nullptr, netsession::kSlotRecovery, nullptr), nullptr);
}

TEST_F(PluginHostTest, AMessageLargerThanTheBufferCrossesWholeThroughTheSizeQuery) {
    InstallPlugin(netsession::kSlotSysInfo, "probe");
    StartSlot(netsession::kSlotSysInfo);
    ASSERT_TRUE(host->Running(netsession::kSlotSysInfo));
    Bytes big(10000);
    // The bytes change from one position to the next and repeat only after 256, so a shifted or
    // cut copy would not compare equal.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    Deliver(netsession::kSlotSysInfo, netsession::kSlotSysInfo, 0, big);
    const Bytes frame = NextFrameWithId(0);
    ASSERT_EQ(frame.size(), 16 + big.size());
    EXPECT_EQ(Bytes(frame.begin() + 16, frame.end()), big);

    std::vector<Call> pulls;
    // Other pulls answer 0 or belong to other moments; the two answers of 10000 are the size query
    // and the call that then fetches the same message.
    for (const Call& call : WaitForCalls("SendMsg", 2)) {
        if (call["result"] == "10000") pulls.push_back(call);
    }
    ASSERT_EQ(pulls.size(), 2u);
    EXPECT_EQ(pulls[0]["capacity"], "4096");  // the size query
    EXPECT_EQ(pulls[1]["capacity"], "10000");
    // The host must never ask for part of a message, and this also covers the call made after the
    // buffer has grown.
    for (const Call& call : CallsNamed("SendMsg")) EXPECT_EQ(call["flag"], "0");
}

// A fake SendMsg for the pull loop: answers from a script and notes what it was given.
struct ScriptedPull {
    // The pull loop takes a plain function pointer with no room for an object, so the script and
    // the notes are static. Reset has to come before each pull, or the previous one's state
    // remains.
    static inline std::vector<std::int32_t> answers;
    static inline std::vector<std::int32_t> capacities;
    static inline std::vector<std::int32_t> flagsSeen;
    static inline std::size_t next = 0;

    static std::int32_t SendMsg(char* buffer, std::int32_t capacity, std::int32_t* flag) {
        capacities.push_back(capacity);
        flagsSeen.push_back(*flag);
        *flag = 1;  // a plug-in that writes its flag: the next call must see 0 again
        // The end of the script answers 0, which ends the pull in the normal way.
        if (next >= answers.size()) return 0;
        const std::int32_t answer = answers[next++];
        // Fills the buffer only when the answer fits. An answer above the capacity is a size query
        // and must leave the buffer alone, and a negative one has no bytes.
        if (answer > 0 && answer <= capacity) std::memset(buffer, 0x5A, answer);
        return answer;
    }
    static void Reset(std::vector<std::int32_t> script) {
        answers = std::move(script);
        capacities.clear();
        flagsSeen.clear();
        next = 0;
    }
};

TEST(PluginSendLoop, TheAnsweredSizeIsCappedAndTheFlagIsZeroBeforeEveryCall) {
    constexpr std::int32_t kMax = plugin::kMaxMessageSize;
    // Asks for far more than the largest message, twice: the buffer grows to the cap only,
    // and the second over-large answer ends the pull instead of allocating it.
    ScriptedPull::Reset({5, 0x7FFFFFF0, 0x7FFFFFF0, 7});
    std::vector<std::size_t> delivered;
    netsession::PullPluginMessages(&ScriptedPull::SendMsg, [&](std::span<const std::uint8_t> m) {
        delivered.push_back(m.size());
        return true;
    });
    EXPECT_EQ(delivered, (std::vector<std::size_t>{5}));
    // The 5 is delivered at capacity 4096, the first huge answer at 4096 grows the buffer to the
    // cap, and the second at the cap ends the pull. The scripted 7 is never asked for, hence three
    // calls.
    EXPECT_EQ(ScriptedPull::capacities, (std::vector<std::int32_t>{4096, 4096, kMax}));
    for (std::int32_t flag : ScriptedPull::flagsSeen) EXPECT_EQ(flag, 0);

    // A refused delivery ends the pull; a negative answer does too.
    ScriptedPull::Reset({3, 3, 3});
    int deliveries = 0;
    // Answers true for the first message and false for the second, so the third scripted 3 is
    // never pulled.
    netsession::PullPluginMessages(&ScriptedPull::SendMsg,
                                   [&](std::span<const std::uint8_t>) { return ++deliveries < 2; });
    EXPECT_EQ(deliveries, 2);
    // The -1 ends the pull before deliver is called, although a message of 3 bytes would follow.
    ScriptedPull::Reset({-1, 3});
    deliveries = 0;
    netsession::PullPluginMessages(&ScriptedPull::SendMsg,
                                   [&](std::span<const std::uint8_t>) { return ++deliveries > 0; });
    EXPECT_EQ(deliveries, 0);
}

// Runs RouteOutgoing over a table and compares whole routes, so a wrong channel, code or skip
// fails a case as much as a wrong action.
TEST(PluginRouting, OutgoingMessagesGoByTheirSlotAndFirstByte) {
    const auto send = [](int channel, int code, std::size_t skip = 0) {
        return OutgoingRoute{RouteAction::kSend, channel, code, skip};
    };
    // A default-made route is a drop, with its other fields at 0; the function must leave them so
    // for the comparison to hold.
    const OutgoingRoute drop{};
    const OutgoingRoute stopSharing{RouteAction::kStopScreenSharing, 4, 9, 0};
    const OutgoingRoute settings{RouteAction::kScreenSettings, 0, 0, 0};
    struct Case {
        const char* what;
        int slot;
        Bytes message;
        bool dropOutput;
        OutgoingRoute route;
    };
    // The first byte 0 marks a rectangle. At 600 bytes it is over the limit and gets code 1.
    const Bytes rect600 = [] {
        Bytes b(600, 1);
        b[0] = 0;
        return b;
    }();
    // The same length with first byte 1: size alone must not choose the compressed code.
    const Bytes plain600(600, 1);
    // Exactly at the limit. Only messages longer than 512 bytes get code 1, so this one keeps code
    // 0.
    const Bytes rect512 = [] {
        Bytes b(512, 1);
        b[0] = 0;
        return b;
    }();
    Bytes settings21(21, 0);
    settings21[0] = 13;
    // The viewer's input goes to channel 4 and the host's output to channel 3, so each is
    // addressed to the other's slot. In the whiteboard case {7, 19, 1} the skip of 1 leaves out
    // the leading 7 and sends 19, 1 on channel 15. Several pairs differ in length alone: 15 by
    // itself is dropped, while 15, 1 is sent.
    const std::vector<Case> cases = {
        {"voice", 2, {9}, false, send(2, 11)},
        {"file transfer", 7, {9}, false, send(7, 11)},
        {"video", 10, {9}, false, send(10, 11)},
        {"whiteboard", 15, {9}, false, send(15, 11)},
        {"export replies", 6, {1}, false, send(6, 14)},
        {"webshare", 5, {9}, false, send(5, 0)},
        {"recovery", 9, {9}, false, send(9, 0)},
        {"system information", 12, {9}, false, send(12, 0)},
        {"viewer mouse", 3, {4, 1}, false, send(4, 0)},
        {"viewer key", 3, {5, 1}, false, send(4, 0)},
        {"viewer closes", 3, {6}, false, stopSharing},
        {"viewer hello", 3, {3}, false, drop},
        {"viewer via whiteboard", 3, {7, 19, 1}, false, send(15, 11, 1)},
        {"viewer drawing", 3, {14, 2}, false, send(15, 11)},
        {"viewer other", 3, {0, 1}, false, send(3, 0)},
        {"host rectangle over 512", 4, rect600, false, send(3, 1)},
        {"host rectangle of 512", 4, rect512, false, send(3, 0)},
        {"host 600 bytes not a rectangle", 4, plain600, false, send(3, 0)},
        {"host settings record", 4, settings21, false, settings},
        {"host 13 of another length", 4, {13, 1}, false, send(3, 0)},
        {"host snapshot", 4, {15}, false, drop},
        {"host 15 longer", 4, {15, 1}, false, send(3, 0)},
        {"host control", 4, {12, 1}, false, drop},
        {"host drawing", 4, {14, 2}, false, send(15, 0)},
        {"host format", 4, {11, 1, 2}, false, send(3, 0)},
        {"host output dropped", 4, {11, 1, 2}, true, drop},
        {"empty message", 3, {}, false, drop},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(netsession::RouteOutgoing(c.slot, c.message, c.dropOutput), c.route) << c.what;
    }
}

// Starts voice and then video, and checks that the host ends the first run completely before it
// begins the second.
TEST_F(PluginHostTest, StartingVideoStopsVoiceChatFirst) {
    InstallPlugin(netsession::kSlotVoice, "probenogetdata");
    InstallPlugin(netsession::kSlotVideo, "probe");
    StartSlot(netsession::kSlotVoice);
    ASSERT_TRUE(host->Running(netsession::kSlotVoice));
    StartSlot(netsession::kSlotVideo);
    ASSERT_TRUE(host->Running(netsession::kSlotVideo));
    EXPECT_FALSE(host->Running(netsession::kSlotVoice));
    // Not running is not enough: the start thread has to be gone too, which means that voice
    // chat's Start has returned.
    EXPECT_FALSE(host->StartThreadExists(netsession::kSlotVoice));

    // Voice chat's Start had returned before video's Init ran.
    const auto calls = Calls();
    std::vector<std::string> order;
    for (const Call& call : calls) {
        if (call.name == "Init" || call.name == "StartReturned") order.push_back(call.name);
    }
    // The first Init and the StartReturned belong to voice chat, the second Init to video. Video's
    // own Start has not returned, because it is still running.
    EXPECT_EQ(order, (std::vector<std::string>{"Init", "StartReturned", "Init"}));
}

TEST_F(PluginHostTest, TheAttendeeListReachesFileTransferAndVideoAsKindsZeroAndOne) {
    // Both attendees are added before the start, so the first DispatchMsg carries the complete
    // list.
    AddAttendee("host:1:a", "Host");
    AddAttendee("ann:2:b", "User");
    InstallPlugin(netsession::kSlotVideo, "probe");
    StartSlot(netsession::kSlotVideo);
    ASSERT_TRUE(host->Running(netsession::kSlotVideo));
    auto dispatch = WaitForCalls("DispatchMsg");
    ASSERT_EQ(dispatch.size(), 1u);
    const auto whole = netsession::BuildAttendeeListBlock(
        {{true, "Name host:1:a", "host:1:a"}, {false, "Name ann:2:b", "ann:2:b"}});
    EXPECT_EQ(dispatch[0]["kind"], "0");
    // Hex shows no more than 32 bytes and this block has 50: 4 for the count, 24 for the first
    // attendee and 22 for the second. The length check covers the rest.
    EXPECT_EQ(dispatch[0]["length"], std::to_string(whole.size()));
    EXPECT_EQ(dispatch[0]["data"], Hex(Bytes(whole.begin(), whole.end())));

    // A joining attendee (3000) comes as a list of one; a removed one (3004) as its id.
    auto joined = conntest::Attendee(connection.get(), "cy:4:d", "User");
    // The release passes ownership of the message along with the pointer, so the test must not
    // touch it afterwards.
    netsession::DeliverToHook(*connection, joined.release(), netsession::kSlotVideo, false);
    auto removed = conntest::Attendee(connection.get(), "ann:2:b", "User");
    // The helper builds the record as a joining attendee; changing the id turns the same record
    // into a removal.
    removed->messageId = netsession::kMsgAttendeeRemoved;
    netsession::DeliverToHook(*connection, removed.release(), netsession::kSlotVideo, false);
    dispatch = WaitForCalls("DispatchMsg", 3);
    ASSERT_EQ(dispatch.size(), 3u);
    const auto one = netsession::BuildAttendeeListBlock({{false, "Name cy:4:d", "cy:4:d"}});
    EXPECT_EQ(dispatch[1]["kind"], "0");
    EXPECT_EQ(dispatch[1]["data"], Hex(Bytes(one.begin(), one.end())));
    EXPECT_EQ(dispatch[2]["kind"], "1");
    // Seven characters of the id and its terminating zero. A removal carries neither a count nor a
    // flag or name.
    EXPECT_EQ(dispatch[2]["length"], "8");
    EXPECT_EQ(dispatch[2]["data"], Hex(Bytes{'a', 'n', 'n', ':', '2', ':', 'b', 0}));
}

TEST(PluginHostBlocks, TheAttendeeListIsACountThenFlagNameAndIdPerAttendee) {
    const auto block =
        netsession::BuildAttendeeListBlock({{true, "Al", "a:1:x"}, {false, "", "b"}});
    // The count 2 takes four bytes. Then come flag 1, "Al" and "a:1:x", each with its zero, and
    // flag 0, an empty name that is just a zero, and "b" with its zero.
    const Bytes expected = {2, 0, 0, 0, 1, 'A', 'l', 0, 'a', ':', '1', ':', 'x', 0, 0, 0, 'b', 0};
    EXPECT_EQ(Bytes(block.begin(), block.end()), expected);
    // An empty list is still a valid block, holding a count of 0.
    EXPECT_EQ(netsession::BuildAttendeeListBlock({}), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(PluginHostBlocks, FeatureSwitchesMapToTheViewerAndVideoKinds) {
    using Call = netsession::FeatureSwitchCall;
    struct Case {
        Bytes body;
        std::optional<Call> call;
    };
    // A body is the switched slot and a flag, both 16-bit; a call is the receiving slot, the kind
    // and the value. Slot 2 has no call of its own: its switch goes to slot 10 as kind 3 or 2. In
    // the last case the flag is 0x0100, so it counts as on and is passed as 255, not as its low
    // byte 0. A slot without a mapping and a body of 3 bytes give nothing.
    const std::vector<Case> cases = {
        {{3, 0, 1, 0}, Call{3, 1, 1}},     {{15, 0, 0, 0}, Call{3, 2, 0}},
        {{10, 0, 1, 0}, Call{10, 5, 1}},   {{10, 0, 0, 0}, Call{10, 4, 0}},
        {{2, 0, 1, 0}, Call{10, 3, 1}},    {{2, 0, 0, 0}, Call{10, 2, 0}},
        {{7, 0, 1, 0}, std::nullopt},      {{10, 0, 1}, std::nullopt},
        {{10, 0, 0, 1}, Call{10, 5, 255}},
    };
    for (const Case& c : cases) EXPECT_EQ(netsession::FeatureSwitchFor(c.body), c.call);
}

TEST_F(PluginHostTest, AFeatureSwitchReachesTheRunningVideoPlugIn) {
    InstallPlugin(netsession::kSlotVideo, "probe");
    InstallPlugin(netsession::kSlotVoice, "probenogetdata");  // served, not started
    // Nothing runs yet: no call, nothing kept.
    Deliver(netsession::kSlotVideo, 0, netsession::kMsgFeatureSwitch, {10, 0, 1, 0});
    StartSlot(netsession::kSlotVideo);
    ASSERT_TRUE(host->Running(netsession::kSlotVideo));
    Deliver(netsession::kSlotVideo, 0, netsession::kMsgFeatureSwitch, {10, 0, 1, 0});
    // Voice chat's switch arrives on the voice slot, but it is the video plug-in that gets the
    // call, as kind 2 with value 0.
    Deliver(netsession::kSlotVoice, 0, netsession::kMsgFeatureSwitch, {2, 0, 0, 0});
    const auto dispatch = WaitForCalls("DispatchMsg", 2);
    ASSERT_EQ(dispatch.size(), 2u);
    // That the first logged call is the one made after the start shows that the earlier switch was
    // not kept for later.
    EXPECT_EQ(dispatch[0]["kind"], "5");
    EXPECT_EQ(dispatch[0]["data"], "01");
    EXPECT_EQ(dispatch[1]["kind"], "2");
    EXPECT_EQ(dispatch[1]["data"], "00");
}

TEST(PluginLoader, HookNamesMapToLibrariesInThePluginFolderOnly) {
    // The name is put in lower case, an ending .dll in any case is removed, and lib and .so are
    // added around the rest.
    EXPECT_EQ(netsession::PluginFileName("Ftxuser.dll"), "libftxuser.so");
    EXPECT_EQ(netsession::PluginFileName("rcviewer.DLL"), "librcviewer.so");
    EXPECT_EQ(netsession::PluginFileName("sysinfouser"), "libsysinfouser.so");
    // An empty name, one that is nothing but the ending, dots, either kind of slash, a control
    // character and bytes outside ASCII all give an empty file name.
    for (const char* bad : {"", ".dll", "..", "../x", "a/b.dll", "a\\b", "x\ny", "\xC9t\xE9"}) {
        EXPECT_EQ(netsession::PluginFileName(bad), "") << bad;
    }
    // The comparison ignores both case and the ending, so a respelled name does not count as a
    // change.
    EXPECT_TRUE(netsession::SamePluginName("Ftxuser.dll", "FTXUSER"));
    EXPECT_FALSE(netsession::SamePluginName("Ftxuser.dll", "Ftxhost.dll"));
}

TEST_F(PluginHostTest, ALibraryStaysForTheNextStartUnlessItsNameChanged) {
    InstallPlugin(netsession::kSlotSysInfo, "probe");
    StartSlot(netsession::kSlotSysInfo);
    ASSERT_TRUE(host->Running(netsession::kSlotSysInfo));
    ASSERT_EQ(netsession::StartSlotLocally(*connection, netsession::kSlotSysInfo, false), 0);
    ASSERT_TRUE(host->WaitIdle(netsession::kSlotSysInfo, netsession::kPluginWaitMs));
    // The same name in another case is the same library.
    netsession::UpdateHook(*connection, netsession::kSlotSysInfo, const_cast<char*>("PROBE.dll"),
                           netsession::kUpdateTarget);
    StartSlot(netsession::kSlotSysInfo);
    ASSERT_TRUE(host->Running(netsession::kSlotSysInfo));
    // A window is answered, so the library in use still has GetData, as the probe does.
    EXPECT_NE(::GetDllData(handle, netsession::kSlotSysInfo, nullptr), nullptr);
    ASSERT_EQ(netsession::StartSlotLocally(*connection, netsession::kSlotSysInfo, false), 0);
    ASSERT_TRUE(host->WaitIdle(netsession::kSlotSysInfo, netsession::kPluginWaitMs));

    // Another name: the old library goes and the new one is loaded at the next start.
    netsession::UpdateHook(*connection, netsession::kSlotSysInfo,
                           const_cast<char*>("probenogetdata"), netsession::kUpdateTarget);
    StartSlot(netsession::kSlotSysInfo);
    ASSERT_TRUE(host->Running(netsession::kSlotSysInfo));
    // The probe would have answered a window; null shows that the library without GetData has
    // taken its place.
    EXPECT_EQ(::GetDllData(handle, netsession::kSlotSysInfo, nullptr), nullptr);
    // One Init per start: the log covers all three runs of this test.
    EXPECT_EQ(WaitForCalls("Init", 3).size(), 3u);
}

// Walks through a replay: id 1502 turns the dropping on and 1503 turns it off, and both also reach
// the plug-in as calls whose order is checked at the end.
TEST_F(PluginHostTest, DuringAReplayTheScreenSharingHostsOutputIsDropped) {
    InstallPlugin(netsession::kSlotScreenHost, "probe");
    StartSlot(netsession::kSlotScreenHost);
    ASSERT_TRUE(host->Running(netsession::kSlotScreenHost));
    const Bytes format = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    Deliver(netsession::kSlotScreenHost, netsession::kSlotScreenHost, 1502, format);
    EXPECT_TRUE(host->DropOutput());
    // Takes the start report off the link, so that the later check for silence is not disturbed by
    // it.
    ASSERT_FALSE(NextFrameWithId(netsession::kMsgStartSlot).empty());
    Deliver(netsession::kSlotScreenHost, netsession::kSlotScreenHost, 0, {11, 1, 2});
    // Echoed by the probe and pulled by the send thread, which drops it.
    const auto pulled = [&] {
        for (const Call& call : CallsNamed("SendMsg")) {
            if (call["result"] == "3") return true;
        }
        return false;
    };
    // At most 500 waits of 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !pulled(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Without this the silence below would prove nothing, since the message might simply not have
    // been pulled yet.
    ASSERT_TRUE(pulled());
    EXPECT_FALSE(peer.HasData(300));

    // The replay ends: output again, the presentation state left, a refresh asked for.
    Deliver(netsession::kSlotScreenHost, netsession::kSlotScreenHost, 1503, {});
    EXPECT_FALSE(host->DropOutput());
    // Besides the scan block from the start thread: kinds 1 and 2, in this order.
    std::vector<Call> replay;
    // Asks for three calls, because the scan block of kind 0 is among them and is filtered out
    // here.
    for (Call& call : WaitForCalls("DispatchMsg", 3)) {
        if (call["kind"] != "0") replay.push_back(std::move(call));
    }
    ASSERT_EQ(replay.size(), 2u);
    EXPECT_EQ(replay[0]["kind"], "1");
    EXPECT_EQ(replay[0]["data"], Hex(format));
    EXPECT_EQ(replay[1]["kind"], "2");
    // Leaving the presentation state is told with a block as long as the format, all zero.
    EXPECT_EQ(replay[1]["data"], Hex(Bytes(12, 0)));
    const auto refresh = WaitForCalls("ReceiveMsg", 2);
    // The first ReceiveMsg is the message delivered during the replay, the second the refresh
    // request made by the host itself.
    ASSERT_EQ(refresh.size(), 2u);
    EXPECT_EQ(refresh[1]["sender"], "127.0.0.1");
    // The log shows hexadecimal: 0x19 is the 25 expected in the frame below.
    EXPECT_EQ(refresh[1]["data"], "19");
    const Bytes sent = NextFrameWithId(0);  // the refresh byte, echoed, goes out again
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(Bytes(sent.begin() + 16, sent.end()), (Bytes{25}));
}

// Init is made to last 700 ms, so that the stop falls between the creation of the start thread and
// the call of Start.
TEST_F(PluginHostTest, AStopWhileThePlugInStartsIsNotLost) {
    ::setenv("TANDELO_PROBE_INIT_MS", "700", 1);
    InstallPlugin(netsession::kSlotSysInfo, "probeslowinit");
    // The start from another thread; the stop arrives while Init still runs.
    std::thread starter([&] { StartSlot(netsession::kSlotSysInfo); });
    // Up to 200 waits of 5 ms, about a second. Stopping before the start thread exists would test
    // a different case.
    for (int i = 0; i < 200 && !host->StartThreadExists(netsession::kSlotSysInfo); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Does not wait, since the plug-in is still in Init; WaitIdle below does the waiting once the
    // starter has been joined.
    host->Stop(netsession::kSlotSysInfo, /*wait=*/false);
    starter.join();
    EXPECT_TRUE(host->WaitIdle(netsession::kSlotSysInfo, netsession::kPluginWaitMs));
    EXPECT_FALSE(host->Running(netsession::kSlotSysInfo));
    // The stop did not cancel the run half-way: Start was still entered and then returned, a
    // single time.
    EXPECT_EQ(WaitForCalls("StartReturned").size(), 1u);
    ::unsetenv("TANDELO_PROBE_INIT_MS");
}

}  // namespace

TEST_F(PluginHostTest, CoBrowsingDataOnAUsersPcComesOnlyFromTheServerOrTheHost) {
    auto hostRecord = conntest::Attendee(connection.get(), "host:1:a", "Host");
    // This number ties a message to an attendee: a message whose senderConnection is 11 counts as
    // coming from the attendee with the role Host, and 12 as coming from an ordinary user.
    hostRecord->senderConnection = 11;
    connection->Attendees().Add(std::move(hostRecord));
    auto userRecord = conntest::Attendee(connection.get(), "ann:2:b", "User");
    userRecord->senderConnection = 12;
    connection->Attendees().Add(std::move(userRecord));
    InstallPlugin(netsession::kSlotWebshare, "probe");
    StartSlot(netsession::kSlotWebshare);
    ASSERT_TRUE(host->Running(netsession::kSlotWebshare));

    // Sends one marked byte with a chosen sender, so the log shows whose message got through.
    // Sender 0 stands for the server.
    const auto deliverFrom = [&](std::uint32_t sender, std::uint8_t marker) {
        _CLINK* message = netsession::NewClink(connection.get(), 1, netsession::kSlotWebshare,
                                               0, 0, nullptr);
        ASSERT_NE(message, nullptr);
        message->body[0] = marker;
        message->senderConnection = sender;
        netsession::DeliverToHook(*connection, message, netsession::kSlotWebshare, false);
    };
    deliverFrom(12, 0xa1);  // another attendee: dropped
    deliverFrom(11, 0xb2);  // the host
    deliverFrom(0, 0xc3);   // the server
    const auto received = WaitForCalls("ReceiveMsg", 2);
    ASSERT_EQ(received.size(), 2u);
    // Messages are received in the order of delivery, so a user's a1 would have been here, ahead
    // of b2.
    EXPECT_EQ(received[0]["data"], "b2");
    EXPECT_EQ(received[1]["data"], "c3");
    // Gives a third call time to appear in the log, since WaitForCalls returns as soon as there
    // are two.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(CallsNamed("ReceiveMsg").size(), 2u);
}
