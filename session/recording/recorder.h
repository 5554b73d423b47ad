// The recorder engine of a connection (slot 13): records the session into a local recording
// file or on the server, plays a recording back to the slots' consumers at its recorded
// times, and feeds a local recording to the recording-export plug-in in two passes. Its
// status messages 1100-1104 go to slot 17, where the caller's recorder hook sits.
//
// Threads: commands come from the caller's thread; recorded messages from the receive and
// dispatch threads and from senders; a reader thread turns a local file into 4018 batches for
// slot 13; one playback or export thread hands the loaded records on. All of them take the
// engine's lock for its state; the playback and export threads are woken by the connection's
// recorder event (auto reset).
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/wait_clock.h"
#include "session/delivery/feature_hooks.h"
#include "session/delivery/hook_table.h"
#include "session/recording/recorder_request.h"
#include "session/recording/recording_file.h"
#include "session/wire/link_message.h"
#include "session/wire/message_ids.h"

namespace netsession {

class Connection;

// Positioning while recording.
inline constexpr int kErrorRecordingPosition = 4317;
// How long a stop waits for the playback, export or reader thread.
inline constexpr std::uint32_t kRecorderStopWaitMs = 5555;

// Replay control notices to the slots.
inline constexpr std::uint32_t kMsgRecordingBegins = 1500;
inline constexpr std::uint32_t kMsgRecordingEnds = 1501;
inline constexpr std::uint32_t kMsgReplayBegins = 1502;
inline constexpr std::uint32_t kMsgReplayEnds = 1503;
inline constexpr std::uint32_t kMsgReplayPlays = 1504;
inline constexpr std::uint32_t kMsgReplayPauses = 1505;
inline constexpr std::uint32_t kMsgBeginWithoutNotice = 1506;
inline constexpr std::uint32_t kMsgReplayEndsWithoutNotice = 1507;
// The export feed's notices to slot 6.
inline constexpr std::uint32_t kMsgExportPassOneDone = 1508;
inline constexpr std::uint32_t kMsgExportDone = 1509;
inline constexpr std::uint32_t kMsgExportPassTwo = 1510;

// Export plug-in replies.
inline constexpr int kExportReplyCancel = 0;
inline constexpr int kExportReplyExport = 1;
inline constexpr int kExportReplyDone = 2;

class RecorderEngine final : public RecorderHooks {
  public:
    explicit RecorderEngine(Connection& connection);
    ~RecorderEngine() override;
    RecorderEngine(const RecorderEngine&) = delete;
    RecorderEngine& operator=(const RecorderEngine&) = delete;

    // The clock of recorded times and of the playback's waits (the system's by default).
    // Set it before recording or playing.
    void SetClock(std::shared_ptr<platform::WaitClock> clock);

    // The Recorder export on a valid connection.
    int Command(int command, std::intptr_t argument, bool quiet);
    // The Record export: 0 or a Win32 error.
    int Record(const _RECORD_PLAYBACK& request, bool prepare);
    // The Play export: 0 or a Win32 error.
    int Play(const _RECORD_PLAYBACK& request, bool exportFlag);

    // Slot 13's consumer: 4018 batches of records; anything else goes to slot 17 unless a
    // recording runs (a received message has been offered for recording already).
    void Receive(ClinkPtr message);

    // ---- RecorderHooks ----
    void Stop(bool quiet) override;
    bool ExportReply(const void* data, int count) override;
    void AfterLocalStart(int slot) override;
    void OfferReceived(_CLINK* message) override;
    void OfferBuilt(std::span<const std::uint8_t> message) override;
    bool AnnounceStart(int slot) const override;

  private:
    enum class StartedBy : std::uint8_t { kNone, kRecorder, kPlayback };
    enum class Worker : std::uint8_t { kNone, kPlayback, kExport };

    // A thread of the engine with its end event.
    struct EngineThread {
        std::thread thread;
        std::shared_ptr<platform::Event> ended;
    };

    struct Status {
        std::uint64_t records = 0;
        std::uint64_t done = 0;
        std::uint64_t timeMs = 0;
        std::uint64_t bytesOrDuration = 0;
    };

    // What a recorded message looks like to the recorder.
    struct Offered {
        std::uint32_t channel = 0;
        std::uint32_t messageId = 0;
        bool compressed = false;
        std::optional<std::uint8_t> firstByte;  // of the payload after any sender block
    };

    void RecordOffered(const Offered& offered, const _CLINK* message,
                       std::span<const std::uint8_t> header, std::span<const std::uint8_t> payload);
    bool SlotBegins(const Offered& offered);
    void PostStatus(std::uint32_t id, const Status& status, std::uint32_t error = 0);
    // Status 1103 with the error in its status and time fields.
    void PostError(int error);
    Status CurrentStatusLocked() const;
    void PostNotice(int slot, std::uint32_t id, std::span<const std::uint8_t> body = {});
    void GiveBeginNoticeLocked(int slot, std::vector<std::pair<int, std::uint32_t>>& notices);
    void PostNotices(const std::vector<std::pair<int, std::uint32_t>>& notices);

    // Sets the stop state, waits for the playback or export thread or stops the recorder
    // directly, then posts 1104 unless quiet.
    void StopAndWait(bool quiet);
    // The end of a recording, playback or export.
    void StopRecorder(bool fullClear);
    void ClearStateLocked(bool fullClear);

    // Loading a recording from 4018 batches.
    void LoadBatch(std::span<const std::uint8_t> body);
    // 0, or 11 for a head that does not load.
    int LoadHead(const RecordingRecord& record, bool& stop);
    void AppendLoaded(ClinkPtr message);

    int StartThread(EngineThread& slot, void (RecorderEngine::*run)());
    bool WaitThread(EngineThread& slot, std::uint32_t waitMs);
    bool OnThread(const EngineThread& slot);
    void RunReader();
    // No more records will be loaded.
    void MarkReaderDone();
    void RunPlayback();
    void RunExport();

    // Playback steps; false when the thread is to end.
    bool WaitForWake();
    enum class Timed { kReached, kWoken, kStop };
    Timed WaitUntilPlayTime(std::uint64_t timeMs);
    void FirstRecordRule(int slot, const _CLINK* record);
    void Deliver(const ClinkPtr& record);
    void ShareRecord(const _CLINK* record);
    // Export: the record at index, waiting until it is loaded; null at the end or on stop.
    ClinkPtr WaitForRecord(std::size_t index);
    bool Exporting() const;

    Connection& connection_;
    std::shared_ptr<platform::WaitClock> clock_;

    mutable std::mutex mutex_;  // guards everything below
    bool armed_ = false;
    bool recording_ = false;
    bool playbackRan_ = false;  // the current set-up plays or exports
    RecordRequest request_;
    int state_ = RECORDER_PLAY;
    std::size_t position_ = 0;
    std::uint64_t count_ = 0;  // records of the loaded recording
    bool loaded_ = false;
    bool readerDone_ = false;
    // Why the reader ended before the end of the file; reported once the records before the
    // damage have played.
    int readerError_ = 0;
    std::uint64_t durationMs_ = 0;
    std::uint64_t startMs_ = 0;  // 0 while the recording clock stands
    std::uint64_t currentMs_ = 0;
    RecordingWriter writer_;
    std::uint64_t recordsWritten_ = 0;
    std::uint64_t bytesRecorded_ = 0;
    std::array<std::uint64_t, kCallerHookCount> slotRecords_{};
    std::array<bool, kCallerHookCount> begun_{};
    std::array<StartedBy, kCallerHookCount> startedBy_{};
    std::array<bool, kCallerHookCount> noticeGiven_{};
    std::vector<ClinkPtr> records_;
    Worker worker_ = Worker::kNone;
    bool exportFinished_ = false;
    std::optional<int> exportReply_;        // set by the plug-in's reply, cleared before 1508
    std::condition_variable replyArrived_;  // also: a record was loaded
    // Auto reset: a record was loaded, or the reader ended. Kept apart from the command wake so
    // that loading never cuts short the wait for a record's time.
    platform::Event loadedWake_{platform::ResetMode::Auto, false};

    std::mutex threadsMutex_;  // guards the thread records
    EngineThread reader_;
    EngineThread workerThread_;
};

// Installs the recorder engine into the connection and its consumer into slot 13.
void InstallRecorderEngine(Connection& connection);
// The connection's engine; null when another RecorderHooks was installed.
RecorderEngine* FindRecorderEngine(Connection& connection);

}  // namespace netsession
