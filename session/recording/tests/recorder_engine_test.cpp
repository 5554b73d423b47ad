// The recorder engine on a connection whose link is one end of a socket pair: recording into
// a local file, playback at the recorded times on a hand-moved clock, positioning, sharing,
// recording and playback on the server, and the export's two passes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/byte_io.h"
#include "platform/tests/temp_dir.h"
#include "platform/wait_clock.h"
#include "session/recording/recorder.h"
#include "session/recording/recording_file.h"
#include "session/recording/tests/recorder_test_support.h"
#include "session/tests/connection_test_support.h"

namespace {

using netsession::FindRecorderEngine;
using rectest::Collector;
using rectest::Request;

constexpr std::uint16_t kRecorderRequestId = 4017;
constexpr std::uint16_t kPlaybackId = 4018;

// Every test shares one engine, found on the fixture's connection, and a clock that moves when the
// test moves it. A test installs hooks, drives the C-style calls through the handle, then checks
// what the collector saw, what the peer received or what the file holds.
class RecorderEngineTest : public conntest::ConnectedFixture {
  protected:
    void SetUp() override {
        // The base set-up comes first because the connection and the handle used below belong to
        // it.
        ConnectedFixture::SetUp();
        engine = FindRecorderEngine(*connection);
        // A fatal failure here ends the set-up and skips the test body, so the null engine is not
        // dereferenced on the next line.
        ASSERT_NE(engine, nullptr);
        engine->SetClock(clock);
    }
    // The recorder is stopped while the connection still stands; the base tear-down follows. It
    // also runs for tests that have stopped already, so a stop on an idle recorder has to be
    // harmless.
    void TearDown() override {
        ::Recorder(handle, RECORDER_STOP, -1, 1);
        ConnectedFixture::TearDown();
    }

    // The entries are indexes into the hook table. Notices of the recorder come through entry 13
    // but are looked up in the collector under slot 17, so a test that waits for them must list
    // 13.
    void UseHooks(std::initializer_list<int> entries) {
        collector.Install(hookTable, entries);
        ::SetHooks(handle, hookTable, /*noThreads=*/1);
    }

    // The next frame the peer receives with the id (others are skipped).
    conntest::Bytes FrameWithId(std::uint16_t id) {
        // Frames passed over are consumed, so a test has to ask for ids in the order they were
        // sent. An empty frame means nothing more came within the wait and ends the search at
        // once; the id is the little-endian word at offset 11 of the 16-byte header.
        for (int i = 0; i < 50; ++i) {
            conntest::Bytes frame = peer.NextFrame(2000);
            if (frame.empty()) return {};
            if (conntest::Le16(frame, 11) == id) return frame;
        }
        return {};
    }

    // Records a voice message, 150 ms later pauses for ten seconds, 50 ms after the resume a
    // chat line, and stops 40 ms later. The recording's time starts with its first record and
    // stands while paused, so the records lie at 0 and 150 ms and the duration is 190 ms.
    void RecordSample(const std::filesystem::path& path) {
        auto request = Request({netsession::kSlotChat, netsession::kSlotVoice}, path.c_str());
        request.title = "Weekly review";
        ASSERT_EQ(::Record(handle, &request, 0), 0);
        // This wait lies before the first record and so does not count towards the recorded times:
        // the voice record is still expected at 0.
        clock->Advance(100);
        std::uint8_t voice[] = {9, 8, 7};
        ASSERT_EQ(::Send(handle, netsession::kSlotVoice, 0, voice, 3), 0);
        clock->Advance(150);
        ASSERT_EQ(::Recorder(handle, RECORDER_PAUSE, -1, 0), 0);
        clock->Advance(10000);
        ASSERT_EQ(::Recorder(handle, RECORDER_PLAY, -1, 0), 0);
        clock->Advance(50);
        ASSERT_EQ(::Send(handle, netsession::kSlotChat, 3, const_cast<char*>("hello"), 0), 0);
        clock->Advance(40);
        ASSERT_EQ(::Recorder(handle, RECORDER_STOP, -1, 0), 0);
    }

    platform::testing::TempDir dir;
    // Shared ownership lets the engine and the fixture hold the same clock. It starts at 5000
    // rather than 0, so a record stamped with the raw clock value instead of the time since the
    // first record would be noticed.
    std::shared_ptr<platform::ManualWaitClock> clock =
        std::make_shared<platform::ManualWaitClock>(5000);
    netsession::RecorderEngine* engine = nullptr;
    Collector collector;
    // Seventeen entries make 16 the highest valid index. The table is a member, so it stays in
    // place for the whole test after it has been passed to SetHooks.
    _MESSAGE_HOOK hookTable[17] = {};
};

TEST_F(RecorderEngineTest, RecordsIntoLocalFileWithoutPauseGap) {
    UseHooks({1, 2, 13});
    const auto path = dir / "session.qrec";
    RecordSample(path);

    // The recording request told the server that the recording is local.
    const conntest::Bytes request = FrameWithId(kRecorderRequestId);
    // 16 header bytes, then a 16-bit word and the 32-bit server-recording field. The byte checked
    // at 16 + 2 is the low byte of that field, which is 1 in the server recording test.
    ASSERT_GE(request.size(), 16u + 6u);
    EXPECT_EQ(conntest::Le16(request, 5), 6);
    EXPECT_EQ(request[16 + 2], 0) << "local recordings are not recorded by the server";

    // The file is read after the stop, because the duration and the final counts reach the head
    // when the writer closes.
    netsession::RecordingReader reader;
    ASSERT_EQ(reader.Open(path), 0);
    EXPECT_EQ(reader.Head().records, 2u);
    EXPECT_EQ(reader.Head().title, "Weekly review");
    EXPECT_EQ(reader.Head().voiceRecords, 1u);
    EXPECT_EQ(reader.Head().chatRecords, 1u);
    EXPECT_EQ(reader.Head().durationMs, 190u);
    netsession::RecordingRecord first, second;
    ASSERT_EQ(reader.ReadNext(first), 0);
    ASSERT_EQ(reader.ReadNext(second), 0);
    EXPECT_EQ(first.timeMs, 0u);
    EXPECT_EQ(first.Fields().channel, 2);
    EXPECT_EQ(first.payload, (std::vector<std::uint8_t>{9, 8, 7}));
    EXPECT_EQ(second.timeMs, 150u) << "the paused ten seconds leave no gap";
    EXPECT_EQ(second.Fields().channel, 1);

    // Progress after each record, then the stop.
    const auto progress = collector.Of(17, netsession::kMsgRecorderProgress);
    // Two records give two notices. In each, value 1 is the number of records so far and value 2
    // the time of the latest one.
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[1].values.at(1), 2);
    EXPECT_EQ(progress[1].values.at(2), 150);
    EXPECT_EQ(collector.Of(17, netsession::kMsgRecorderStopped).size(), 1u);
    EXPECT_EQ(::Recorder(handle, RECORDER_QUERY, 0, 0), 0);
}

TEST_F(RecorderEngineTest, PositioningWhileRecordingIsRefused) {
    UseHooks({13});
    const auto path = dir / "r.qrec";
    auto request = Request({netsession::kSlotVoice}, path.c_str());
    ASSERT_EQ(::Record(handle, &request, 0), 0);
    // Query with 1 asks whether a recording is running; query with 0 asks whether the recorder is
    // in use at all, which is also true during playback or after a mere prepare.
    EXPECT_EQ(::Recorder(handle, RECORDER_QUERY, 1, 0), 1);
    // A position of 0 or more asks for a move, which a running recording refuses; RecordSample
    // passes -1 to resume without moving. The query after it checks that the refusal leaves the
    // recording going.
    EXPECT_EQ(::Recorder(handle, RECORDER_PLAY, 0, 0), netsession::kErrorRecordingPosition);
    EXPECT_EQ(::Recorder(handle, RECORDER_QUERY, 1, 0), 1);
    ::Recorder(handle, RECORDER_STOP, -1, 1);
    // Stopped before any record: the file holds nothing.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(RecorderEngineTest, ViewerRecordsWaitForAnUncompressedStartAndVideoForItsStart) {
    UseHooks({13});
    const auto path = dir / "begin.qrec";
    auto request = Request({netsession::kSlotViewer, netsession::kSlotVideo}, path.c_str());
    ASSERT_EQ(::Record(handle, &request, 0), 0);
    // The first byte of each message is what decides whether it may start a stream; the second is
    // a different tag per message, so the survivors can be told apart in the file. The vector is
    // taken by value because Send wants a writable pointer.
    auto send = [this](int slot, std::vector<std::uint8_t> bytes) {
        ASSERT_EQ(::Send(handle, slot, 0, bytes.data(), static_cast<int>(bytes.size())), 0);
    };
    send(3, {5, 1, 1});   // before the viewer's start: dropped
    send(3, {11, 2, 2});  // the start
    send(3, {5, 3, 3});
    send(10, {1, 4, 4});  // a video key message before the video's start: dropped
    send(10, {6, 5, 5});  // the start
    // It has the same first byte as the dropped video message; it is kept now because the start
    // came before it.
    send(10, {1, 6, 6});
    ::Recorder(handle, RECORDER_STOP, -1, 1);

    netsession::RecordingReader reader;
    ASSERT_EQ(reader.Open(path), 0);
    // Collects the tag byte of each stored record in file order. The loop ends on any non-zero
    // answer, so a damaged tail would show up as missing tags.
    std::vector<std::uint8_t> firstBytes;
    netsession::RecordingRecord record;
    while (reader.ReadNext(record) == 0) firstBytes.push_back(record.payload.at(1));
    // Tags 1 and 4 are missing. Message 4 came after the viewer's start and was still dropped, so
    // each channel waits for a start of its own.
    EXPECT_EQ(firstBytes, (std::vector<std::uint8_t>{2, 3, 5, 6}));
}

TEST_F(RecorderEngineTest, AppendingToAForeignFileFailsWith11) {
    UseHooks({13});
    const auto path = dir / "foreign.qrec";
    // At 2000 bytes the file is longer than the 1050-byte head, so it is refused for its content
    // and not for its length. The temporary stream closes at the end of the statement, which puts
    // the bytes in the file before Record opens it.
    std::ofstream(path) << std::string(2000, 'x');
    auto request = Request({netsession::kSlotVoice}, path.c_str());
    request.append = 1;
    // The failure is told twice: as the return value here and as an error notice through the hook,
    // which may arrive later and is therefore waited for.
    EXPECT_EQ(::Record(handle, &request, 0), 11);
    ASSERT_TRUE(collector.WaitFor(17, netsession::kMsgRecorderError));
    EXPECT_EQ(collector.Of(17, netsession::kMsgRecorderError).at(0).status, 11u);
    EXPECT_EQ(::Recorder(handle, RECORDER_QUERY, 0, 0), 0);
    // An unchanged size shows that the refused append neither emptied the file nor added a head or
    // a record to it.
    EXPECT_EQ(std::filesystem::file_size(path), 2000u) << "the file is left as it was";
}

TEST_F(RecorderEngineTest, PlaybackDeliversAtRecordedTimesAndRestartsPastTheEnd) {
    UseHooks({1, 2, 13});
    const auto path = dir / "session.qrec";
    RecordSample(path);
    // The chat line sent while recording may already have been collected under the same slot and
    // id, so later checks count from this baseline.
    const std::size_t chatBefore = collector.Of(1, 3).size();

    auto play = Request({netsession::kSlotChat, netsession::kSlotVoice}, path.c_str());
    ASSERT_EQ(::Play(handle, &play, 0), 0);
    ASSERT_TRUE(collector.WaitFor(17, netsession::kMsgRecorderLoaded));
    const auto loaded = collector.Of(17, netsession::kMsgRecorderLoaded).at(0);
    // Value 0 of the loaded notice is the number of records without the head, and value 3 the
    // duration in ms.
    EXPECT_EQ(loaded.values.at(0), 2);
    EXPECT_EQ(loaded.values.at(3), 190);

    // The first record at once, the next one only when its time has come.
    ASSERT_TRUE(collector.WaitFor(2, 0));
    const auto voice = collector.Of(2, 0).at(0);
    EXPECT_EQ(voice.time, 0);
    EXPECT_EQ(voice.body, (std::vector<std::uint8_t>{9, 8, 7}));
    EXPECT_NE(voice.flags & netsession::kClinkReplayed, 0u);

    // The clock may move only once the playback thread is waiting on it. Advanced earlier, the
    // step could pass before the thread has worked out its deadline, and the record would then
    // come too late.
    ASSERT_TRUE(clock->WaitForWaiters(1, 5000));
    // One step to just short of the chat record's time and one of a single millisecond: a delivery
    // that is early or late by 1 ms fails the test.
    clock->Advance(149);
    ASSERT_TRUE(clock->WaitForWaiters(1, 5000));
    EXPECT_EQ(collector.Of(1, 3).size(), chatBefore) << "delivered before its time";
    clock->Advance(1);
    ASSERT_TRUE(collector.WaitFor(1, 3, chatBefore + 1));
    const auto chat = collector.Of(1, 3).back();
    EXPECT_EQ(chat.time, 150);
    // The text of a chat message is its fourth string, hence the size check before index 3 is
    // read.
    ASSERT_GE(chat.strings.size(), 4u);
    EXPECT_EQ(chat.strings[3], "hello");

    ASSERT_TRUE(clock->WaitForWaiters(1, 5000));
    // The end is reported when the recorded duration is reached, not with the last record: 190 -
    // 150 leaves 40 ms to wait.
    clock->Advance(40);
    // The streamed text is built on failure alone and lists everything collected as slot:id, to
    // show what came in place of the end notice.
    ASSERT_TRUE(collector.WaitFor(17, netsession::kMsgRecorderEnd)) << [&] {
        std::string ids;
        for (const auto& seen : collector.All()) {
            ids += std::to_string(seen.slot) + ":" + std::to_string(seen.id) + " ";
        }
        return ids;
    }();

    // A position past the last record plays from the first.
    EXPECT_EQ(::Recorder(handle, RECORDER_PLAY, 99, 0), 0);
    // The wait for a second voice message works because the collector keeps the first. It also
    // shows that the end notice leaves the recording loaded, so it can be played again without
    // another Play.
    ASSERT_TRUE(collector.WaitFor(2, 0, 2));
    EXPECT_EQ(collector.Of(2, 0).at(1).time, 0);
    EXPECT_EQ(::Recorder(handle, RECORDER_QUERY, 0, 0), 1);
    EXPECT_EQ(::Recorder(handle, RECORDER_STOP, -1, 0), 0);
    EXPECT_EQ(::Recorder(handle, RECORDER_QUERY, 0, 0), 0);
}

TEST_F(RecorderEngineTest, SharedReplayIsSentOnMarkedReplayed) {
    UseHooks({2, 13});
    const auto path = dir / "shared.qrec";
    RecordSample(path);
    // Recording sent the same voice message live on channel 2. Those frames are taken out first,
    // so that the one found below can come from the replay alone.
    peer.AllFrames();

    auto play = Request({netsession::kSlotVoice}, path.c_str());
    play.share = 1;
    ASSERT_EQ(::Play(handle, &play, 0), 0);
    ASSERT_TRUE(collector.WaitFor(17, netsession::kMsgRecorderLoaded));
    ASSERT_TRUE(collector.WaitFor(2, 0));
    conntest::Bytes frame;
    // Other frames may precede the voice one, so up to ten are looked at and the first on channel
    // 2 is kept.
    for (int i = 0; i < 10 && frame.empty(); ++i) {
        conntest::Bytes next = peer.NextFrame(2000);
        ASSERT_FALSE(next.empty());
        if (conntest::Le16(next, 5) == 2) frame = next;
    }
    EXPECT_NE(conntest::Le16(frame, 7) & 0x0080, 0) << "a shared replay carries the replayed flag";
    // Comparing the last three bytes leaves room for anything that may stand between the header
    // and the voice data.
    EXPECT_EQ(std::vector<std::uint8_t>(frame.end() - 3, frame.end()),
              (std::vector<std::uint8_t>{9, 8, 7}));
}

// Files may not grow past 1000 bytes for the length of the scope (writes then fail with
// EFBIG instead of raising SIGXFSZ).
class FileSizeLimit {
  public:
    // The limit holds for the whole process, so the scope should cover little more than the write
    // under test. Lowering just the soft limit lets the destructor raise it again without
    // privileges.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The signal is ignored before the limit drops, and the destructor restores the limit
        // before the handler. In any other order a write past the limit could kill the test
        // process.
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    sighandler_t previous_{};
};

TEST_F(RecorderEngineTest, SharedViewerReplayStartsTheScreenShareAndEndsWithNotices) {
    UseHooks({3, 4, 13});
    const auto path = dir / "viewer.qrec";
    auto request = Request({netsession::kSlotScreenHost}, path.c_str());  // 4 selects 3 too
    ASSERT_EQ(::Record(handle, &request, 0), 0);
    std::vector<std::uint8_t> picture(24, 0);
    // A first byte of 11 makes this a viewer start; without it the message would not be recorded
    // and there would be nothing to replay.
    picture[0] = 11;
    for (std::uint8_t i = 1; i < 24; ++i) picture[i] = i;
    ASSERT_EQ(::Send(handle, 3, 0, picture.data(), static_cast<int>(picture.size())), 0);
    ::Recorder(handle, RECORDER_STOP, -1, 1);
    peer.AllFrames();

    auto play = Request({netsession::kSlotViewer, netsession::kSlotScreenHost}, path.c_str());
    play.share = 1;
    // The notice is asked for slot 3 and not for slot 4, so the stop has to report the end of the
    // replay in two different ways, one per slot.
    play.notices[netsession::kSlotViewer] = 1;
    ASSERT_EQ(::Play(handle, &play, 0), 0);
    ASSERT_TRUE(collector.WaitFor(3, 0));
    // No screen-sharing host runs: its start is reported for slot 4 (code 6: 2001 on 6).
    const conntest::Bytes start = FrameWithId(2001);
    // The 16-byte header and the 16-bit slot number behind it, which is read on the next line.
    ASSERT_GE(start.size(), 18u);
    EXPECT_EQ(conntest::Le16(start, 16), 4);

    ASSERT_EQ(::Recorder(handle, RECORDER_STOP, -1, 0), 0);
    // The count is taken without waiting, so the end messages must have been delivered by the time
    // the stop returns.
    EXPECT_EQ(collector.Of(3, netsession::kMsgReplayEnds).size(), 1u);
    EXPECT_EQ(collector.Of(4, netsession::kMsgReplayEndsWithoutNotice).size(), 1u);
    // The host started by the playback no longer runs: its stop goes to the server.
    const conntest::Bytes stop = FrameWithId(2002);
    ASSERT_GE(stop.size(), 18u);
    EXPECT_EQ(conntest::Le16(stop, 16), 4);
}

TEST_F(RecorderEngineTest, PreparingStartsTheSelectedSlotsButTheViewer) {
    UseHooks({2, 3, 4, 13});
    const auto path = dir / "prepare.qrec";
    auto request = Request({netsession::kSlotVoice, netsession::kSlotScreenHost}, path.c_str());
    // Selecting slot 4 brings in slot 3 as well, yet preparing starts 2 and 4 and leaves 3 alone.
    // At the hooks 2001 is the start and 2002 the stop.
    ASSERT_EQ(::Record(handle, &request, /*prepare=*/1), 0);
    EXPECT_EQ(collector.Of(2, 2001).size(), 1u);
    EXPECT_EQ(collector.Of(4, 2001).size(), 1u);
    EXPECT_TRUE(collector.Of(3, 2001).empty());
    EXPECT_EQ(::Recorder(handle, RECORDER_QUERY, 0, 0), 1);
    EXPECT_EQ(::Recorder(handle, RECORDER_QUERY, 1, 0), 0) << "prepared, not yet recording";
    // The stop takes down what the recorder started.
    ::Recorder(handle, RECORDER_STOP, -1, 1);
    EXPECT_EQ(collector.Of(2, 2002).size(), 1u);
    EXPECT_EQ(collector.Of(4, 2002).size(), 1u);
}

TEST_F(RecorderEngineTest, WriteErrorEndsTheRecordingWith1103) {
    UseHooks({13});
    const auto path = dir / "full.qrec";
    auto request = Request({netsession::kSlotVoice}, path.c_str());
    ASSERT_EQ(::Record(handle, &request, 0), 0);
    std::uint8_t voice[] = {1, 2, 3};
    {
        // Record has already created the file, which stays empty until the first record. That
        // record brings the 1050-byte head with it, which cannot fit under 1000 bytes, so the very
        // first write fails.
        FileSizeLimit limit(1000);  // less than the head's room
        ::Send(handle, netsession::kSlotVoice, 0, voice, 3);
    }
    // The failure shows up as a notice and as a recording that has ended; the result of the Send
    // that triggered it is not looked at.
    ASSERT_TRUE(collector.WaitFor(17, netsession::kMsgRecorderError));
    EXPECT_NE(collector.Of(17, netsession::kMsgRecorderError).at(0).status, 0u);
    EXPECT_EQ(::Recorder(handle, RECORDER_QUERY, 1, 0), 0);
}

TEST_F(RecorderEngineTest, ACutRecordingPlaysItsWholeRecordsThenReports11) {
    UseHooks({2, 13});
    const auto path = dir / "damaged.qrec";
    RecordSample(path);
    // The chat line, the last record, loses its last bytes.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 2);
    // Voice alone is selected although the damaged record is a chat line: the damage is reported
    // whichever slots are played.
    auto play = Request({netsession::kSlotVoice}, path.c_str());
    ASSERT_EQ(::Play(handle, &play, 0), 0);
    ASSERT_TRUE(collector.WaitFor(17, netsession::kMsgRecorderError));
    EXPECT_EQ(collector.Of(17, netsession::kMsgRecorderError).at(0).status, 11u);
    ASSERT_EQ(collector.Of(17, netsession::kMsgRecorderLoaded).size(), 1u);
    // The head still names two records, but the cut one does not count, so one is announced.
    EXPECT_EQ(collector.Of(17, netsession::kMsgRecorderLoaded).at(0).values.at(0), 1);
    // The voice record came first.
    const auto voice = collector.Of(2, 0);
    ASSERT_EQ(voice.size(), 1u);
    EXPECT_EQ(voice.at(0).body, (std::vector<std::uint8_t>{9, 8, 7}));
    // A copy of the list, so the iterators compared below stay valid and their order is the order
    // of arrival. A voice message that never came would give the end iterator and fail the
    // comparison.
    const auto all = collector.All();
    const auto at = [&](int slot, std::uint32_t id) {
        return std::find_if(all.begin(), all.end(), [&](const rectest::Seen& seen) {
            return seen.slot == slot && seen.id == id;
        });
    };
    EXPECT_LT(at(2, 0), at(17, netsession::kMsgRecorderError));
    // The recorder has stopped.
    for (int i = 0; i < 200 && ::Recorder(handle, RECORDER_QUERY, 0, 0) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(::Recorder(handle, RECORDER_QUERY, 0, 0), 0);

    // A cut first record: nothing to play, the error all the same.
    const auto first = dir / "first.qrec";
    std::filesystem::copy_file(path, first);
    // Ten bytes after the head are less than the 24 of a record's time and header, so not even the
    // first record can be framed.
    std::filesystem::resize_file(first, netsession::kRecordingHeadSize + 10);
    auto again = Request({netsession::kSlotVoice}, first.c_str());
    // Play still returns 0, because a damaged record does not fail the opening of the file; the
    // error comes as a notice.
    ASSERT_EQ(::Play(handle, &again, 0), 0);
    // The collector still holds the error of the first playback, so this one is the second, at
    // index 1.
    ASSERT_TRUE(collector.WaitFor(17, netsession::kMsgRecorderError, 2));
    EXPECT_EQ(collector.Of(17, netsession::kMsgRecorderError).at(1).status, 11u);
}

TEST_F(RecorderEngineTest, AHeadNamingNoRecordsStopsTheRecorderQuietly) {
    UseHooks({13});
    const auto path = dir / "empty.qrec";
    {
        // A default head has no records, so its string 0 is 1, the head itself. The parser takes a
        // count below 2 as no records, which makes this a valid but empty recording.
        const std::vector<std::uint8_t> head = netsession::BuildRecordingHead({});
        // The stream lives in its own block so that it is flushed and closed before Play opens the
        // file.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()),
                  static_cast<std::streamsize>(head.size()));
    }
    auto play = Request({netsession::kSlotVoice}, path.c_str());
    // An empty recording is accepted and the recorder then stops by itself, with neither a loaded
    // notice nor a stopped one.
    ASSERT_EQ(::Play(handle, &play, 0), 0);
    for (int i = 0; i < 500 && ::Recorder(handle, RECORDER_QUERY, 0, 0) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(::Recorder(handle, RECORDER_QUERY, 0, 0), 0);
    // Whatever the recorder would still post is behind the stop: give it the time to arrive.
    EXPECT_FALSE(collector.WaitFor(17, netsession::kMsgRecorderError, 1, 300));
    EXPECT_TRUE(collector.Of(17, netsession::kMsgRecorderStopped).empty());
    EXPECT_TRUE(collector.Of(17, netsession::kMsgRecorderLoaded).empty());
}

TEST_F(RecorderEngineTest, MissingPathIsRefused) {
    auto play = Request({netsession::kSlotVoice}, nullptr);
    // 87 is the invalid-parameter code for the missing path, and 6 below the invalid-handle code
    // for the null handle. The query between them shows that a refused Play leaves the recorder
    // idle.
    EXPECT_EQ(::Play(handle, &play, 0), 87);
    EXPECT_EQ(::Recorder(handle, RECORDER_QUERY, 0, 0), 0);
    EXPECT_EQ(::Recorder(nullptr, RECORDER_QUERY, 0, 0), 6);
}

TEST_F(RecorderEngineTest, ServerRecordingSendsRequestAndCommands) {
    UseHooks({13});
    auto request = Request({netsession::kSlotViewer}, nullptr, /*localFile=*/false);
    request.owner = "owner1";
    request.title = "DEMO";
    request.accessList = "ann,bob";
    ASSERT_EQ(::Record(handle, &request, 0), 0);
    const conntest::Bytes frame = FrameWithId(kRecorderRequestId);
    ASSERT_FALSE(frame.empty());
    platform::ByteReader reader(std::span<const std::uint8_t>(frame).subspan(16));
    // Starts at 1 so that the check for 0 proves the field was really read from the frame.
    std::uint16_t zero = 1;
    std::uint32_t serverRecords = 0;
    ASSERT_TRUE(reader.ReadU16(zero) && reader.ReadU32(serverRecords));
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(serverRecords, 1u);
    // The 24 strings: a 16-bit count, then NUL-terminated texts.
    std::uint16_t count = 0;
    ASSERT_TRUE(reader.ReadU16(count));
    EXPECT_EQ(count, 24u);
    std::vector<std::string> strings;
    std::string current;
    // The texts begin after the 16-byte header and 8 bytes of fields: 2 for the word, 4 for the
    // server-recording field and 2 for the count. Every zero byte ends a string, so two in a row
    // give an empty one.
    for (std::size_t i = 16 + 8; i < frame.size(); ++i) {
        if (frame[i] == 0) {
            strings.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(frame[i]);
        }
    }
    ASSERT_GE(strings.size(), 24u);
    EXPECT_EQ(strings[0], "Active");
    EXPECT_EQ(strings[1], "Active");
    EXPECT_EQ(strings[2], "");
    EXPECT_EQ(strings[4], "owner1");
    EXPECT_EQ(strings[5], "DEMO");
    EXPECT_EQ(strings[6], "ann,bob");
    // From string 7 on, the index is 7 plus the slot: the viewer, slot 3, is selected and reads
    // Active, while voice, slot 2, is not and stays empty.
    EXPECT_EQ(strings[7 + 3], "Active");
    EXPECT_EQ(strings[7 + 2], "");

    // Commands go to the server as 8-byte 4017 bodies: pause 2, resume 3, stop 1.
    for (const auto& [command, told] :
         {std::pair{RECORDER_PAUSE, 2}, {RECORDER_PLAY, 3}, {RECORDER_STOP, 1}}) {
        // The order matters: play with -1 is a resume because a pause came before it, and the stop
        // comes last because it ends the recording.
        ASSERT_EQ(::Recorder(handle, command, -1, 0), 0);
        const conntest::Bytes sent = FrameWithId(kRecorderRequestId);
        ASSERT_EQ(sent.size(), 16u + 8u);
        EXPECT_EQ(conntest::Le16(sent, 16), told);
    }
}

// A 4018 batch as the server streams it: records back to back.
conntest::Bytes Batch(std::initializer_list<const std::vector<std::uint8_t>*> records) {
    // Nothing separates the records; the reader finds where each ends from the length field in its
    // own header.
    conntest::Bytes body;
    for (const auto* record : records) body.insert(body.end(), record->begin(), record->end());
    return body;
}

// Hands the batch straight to slot 13 of the connection as a 4018 message, without passing through
// the socket, so a test decides exactly how records are split over messages.
void DeliverBatch(netsession::Connection& connection, const conntest::Bytes& body) {
    _CLINK* message = netsession::NewClink(&connection, body.size(), 13, kPlaybackId, 0, nullptr);
    std::copy(body.begin(), body.end(), message->body);
    connection.DeliverToSlot(message, 13);
}

TEST_F(RecorderEngineTest, ServerPlaybackPlaysStreamedBatches) {
    UseHooks({2, 13});
    // With localFile off the text names a recording on the server instead of a file, and Play
    // sends a request where it would otherwise open a path.
    auto play = Request({netsession::kSlotVoice}, "rec-7", /*localFile=*/false);
    ASSERT_EQ(::Play(handle, &play, 0), 0);
    const conntest::Bytes request = FrameWithId(kPlaybackId);
    ASSERT_FALSE(request.empty());
    EXPECT_EQ(conntest::Le16(request, 5), 6);

    netsession::RecordingHead head;
    head.records = 2;
    head.durationMs = 70;
    const auto headBytes = netsession::BuildRecordingHead(head);
    auto stored = [](std::uint64_t time, std::vector<std::uint8_t> payload) {
        // The magic and the channel are all that has to be filled in. MakeStoredRecord adds the
        // stored flag and the length field, here 3 + 11 = 14 for a three-byte payload.
        std::uint8_t header[16] = {0x10, 0x04};
        header[5] = 2;  // channel
        netsession::RecordingRecord record;
        EXPECT_EQ(netsession::MakeStoredRecord(time, header, payload, record), 0);
        platform::ByteWriter writer;
        netsession::WriteRecord(record, writer);
        return writer.Take();
    };
    const auto first = stored(20, {1, 1, 1});
    const auto second = stored(60, {2, 2, 2});
    DeliverBatch(*connection, conntest::Bytes(8, 0));  // carries no records
    // The head and the first record share a batch and the second record comes in one of its own,
    // so playback has to carry its state from one message to the next.
    DeliverBatch(*connection, Batch({&headBytes, &first}));
    DeliverBatch(*connection, Batch({&second}));
    ASSERT_TRUE(collector.WaitFor(17, netsession::kMsgRecorderLoaded));

    ASSERT_TRUE(clock->WaitForWaiters(1, 5000));
    // The first record lies at 20 ms, so even it has to be waited for; another 40 ms then reach
    // the second at 60.
    clock->Advance(20);
    ASSERT_TRUE(collector.WaitFor(2, 0));
    ASSERT_TRUE(clock->WaitForWaiters(1, 5000));
    clock->Advance(40);
    ASSERT_TRUE(collector.WaitFor(2, 0, 2));
    EXPECT_EQ(collector.Of(2, 0).at(1).body, (std::vector<std::uint8_t>{2, 2, 2}));
    EXPECT_EQ(collector.Of(2, 0).at(1).time, 60);

    // Stopping a server playback tells the server (4018 on channel 6 for slot 2).
    peer.AllFrames();
    ASSERT_EQ(::Recorder(handle, RECORDER_STOP, -1, 0), 0);
    const conntest::Bytes stop = FrameWithId(kPlaybackId);
    // The stop has a body of 9 bytes behind the header, and its first word is the number of the
    // selected slot.
    ASSERT_EQ(stop.size(), 16u + 9u);
    EXPECT_EQ(conntest::Le16(stop, 16), 2);
}

// The export's passes at the hook of slot 6, which answers 1508 at once on the export thread.
struct ExportCase {
    std::uint8_t reply;
    bool secondPass;
};

class RecorderExportTest : public RecorderEngineTest,
                           public ::testing::WithParamInterface<ExportCase> {};

TEST_P(RecorderExportTest, TwoPassesAndTheReply) {
    UseHooks({6, 13});
    const auto path = dir / "export.qrec";
    RecordSample(path);
    const std::uint8_t reply = GetParam().reply;
    // Set after the sample is recorded and before Play, so it is in place when the first pass
    // ends. The reply is sent from inside the hook, so the engine has to keep an answer that
    // arrives before it starts waiting for one.
    collector.onMessage = [this, reply](const rectest::Seen& seen) {
        if (seen.slot == 6 && seen.id == netsession::kMsgExportPassOneDone) {
            std::uint8_t byte = reply;
            ::Send(handle, 6, 14, &byte, 1);  // before the export thread waits for it
        }
    };
    // No slot is selected, yet both records reach slot 6: an export does not depend on the
    // selection.
    auto request = Request({}, path.c_str());
    ASSERT_EQ(::Play(handle, &request, /*exportFlag=*/1), 0);
    ASSERT_TRUE(collector.WaitFor(6, netsession::kMsgExportPassOneDone));
    const auto done = collector.Of(6, netsession::kMsgExportPassOneDone).at(0);
    // The body is the duration in ms, low byte first: 190 fits in one byte, so the next is 0.
    ASSERT_EQ(done.body.size(), 8u);
    EXPECT_EQ(done.body[0], 190);
    EXPECT_EQ(done.body[1], 0);
    // Pass 1 fed both records, without waiting for their times.
    EXPECT_EQ(collector.Of(6, 0).size() + collector.Of(6, 3).size(), 2u);

    if (GetParam().secondPass) {
        ASSERT_TRUE(collector.WaitFor(6, netsession::kMsgExportDone));
        // The second pass feeds the same two records again, now both under a single id of its own.
        EXPECT_EQ(collector.Of(6, netsession::kMsgExportPassTwo).size(), 2u);
        // The plug-in's "done" after the export stops it.
        std::uint8_t finished = netsession::kExportReplyDone;
        ::Send(handle, 6, 14, &finished, 1);
        EXPECT_TRUE(collector.WaitFor(6, 2002));
    } else {
        // The stop of slot 6 marks the end of the cancelled export, so the two checks for absent
        // messages come after it.
        ASSERT_TRUE(collector.WaitFor(6, 2002)) << "a cancelled export stops the plug-in";
        EXPECT_TRUE(collector.Of(6, netsession::kMsgExportPassTwo).empty());
        EXPECT_TRUE(collector.Of(6, netsession::kMsgExportDone).empty());
    }
    // The start came long before this point; the collector keeps what it has seen, so the check
    // can stand last and serve both branches.
    EXPECT_TRUE(collector.WaitFor(6, 2001)) << "the export plug-in was started";
}

INSTANTIATE_TEST_SUITE_P(Replies, RecorderExportTest,
                         ::testing::Values(ExportCase{1, true}, ExportCase{2, true},
                                           ExportCase{0, false}));

}  // namespace
