#include "session/recording/recorder.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/byte_io.h"
#include "platform/debug.h"
#include "platform/errors.h"
#include "session/delivery/connection.h"
#include "session/delivery/hook_delivery.h"
#include "session/delivery/outgoing.h"
#include "session/delivery/send_request.h"
#include "session/delivery/start_stop_requests.h"
#include "session/plugin_host/plugin_host.h"
#include "session/recording/export_feed.h"
#include "session/wire/link_alloc.h"
#include "session/wire/message_ids.h"
#include "session/wire/scramble.h"
#include "session/wire/wire_header.h"

namespace netsession {
namespace {

constexpr std::uint32_t kRecorderChannel = kSlotRecorderEngine;
constexpr std::uint8_t kViewerStartKey = 11;
constexpr std::uint8_t kViewerStartFull = 2;
constexpr std::uint8_t kVideoStartType = 6;
constexpr std::uint8_t kVideoKeyType = 1;
constexpr std::uint32_t kServerRecordingResume = 3;
constexpr std::size_t kEmptyPlaybackBatch = 8;
constexpr std::size_t kCompressAbove = 512;
constexpr std::size_t kReplayBeginBodySize = 12;
// How often a waiting engine thread looks at the connection's stop flag.
constexpr std::uint32_t kWaitSliceMs = 250;
// How long playback waits for the reader to load the next record before it looks again.
constexpr std::uint32_t kLoadSliceMs = 20;
// The loaded-record array never reserves more than this up front.
constexpr std::size_t kReserveLimit = 65536;

bool RecordedId(std::uint32_t id) {
    return id == kMsgSlotData || id == kMsgChatLine;
}

// The first payload byte after a sender block and its inner header, when there is one.
std::optional<std::uint8_t> FirstPayloadByte(std::span<const std::uint8_t> payload,
                                             bool senderBlock) {
    std::size_t at = 0;
    if (senderBlock) {
        if (payload.size() < 4) return std::nullopt;
        at = std::size_t{payload[2]} | (std::size_t{payload[3]} << 8);
        at += kLinkHeaderSize;
    }
    if (at >= payload.size()) return std::nullopt;
    return payload[at];
}

// While a recording is played back (not recorded) the viewer and the screen-sharing host may
// run together.
void SetPlaybackShares(Connection& connection, bool on) {
    if (auto* host = dynamic_cast<PluginHost*>(&connection.Plugins())) {
        host->SetPlaybackSharesWithViewer(on);
    }
}

std::int64_t LoadedTime(const _CLINK* record) {
    return record->time < 0 ? 0 : record->time;
}

}  // namespace

RecorderEngine::RecorderEngine(Connection& connection)
    : connection_(connection), clock_(platform::SystemWaitClock()) {}

RecorderEngine::~RecorderEngine() {
    for (EngineThread* each : {&reader_, &workerThread_}) {
        if (!each->thread.joinable()) continue;
        if (each->thread.get_id() == std::this_thread::get_id()) {
            each->thread.detach();
        } else {
            each->thread.join();
        }
    }
}

void RecorderEngine::SetClock(std::shared_ptr<platform::WaitClock> clock) {
    if (!clock) return;
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

// ---- Status and notices ----

void RecorderEngine::PostStatus(std::uint32_t id, const Status& status, std::uint32_t error) {
    constexpr std::size_t kValues = 4;
    _CLINK* message = NewClink(&connection_, kValues * 8, kRecorderChannel, id, 0, nullptr);
    if (message == nullptr) return;
    platform::ByteWriter values;
    values.PutU64(status.records);
    values.PutU64(status.done);
    values.PutU64(status.timeMs);
    values.PutU64(status.bytesOrDuration);
    std::copy(values.Bytes().begin(), values.Bytes().end(), message->body);
    message->kind = kClinkInt64Array;
    message->count = kValues;
    message->status = error;
    DeliverToHook(connection_, message, kSlotRecorderBar, /*inlineCall=*/false);
}

void RecorderEngine::PostError(int error) {
    Status status;
    {
        std::lock_guard lock(mutex_);
        status = CurrentStatusLocked();
    }
    status.timeMs = static_cast<std::uint32_t>(error);
    PostStatus(kMsgRecorderError, status, static_cast<std::uint32_t>(error));
}

RecorderEngine::Status RecorderEngine::CurrentStatusLocked() const {
    Status status;
    if (recording_) {
        status.records = writer_.IsOpen() ? writer_.Head().records : recordsWritten_;
        status.done = recordsWritten_;
        status.timeMs = startMs_ != 0 ? clock_->NowMs() - startMs_ : durationMs_;
        status.bytesOrDuration = writer_.IsOpen() ? writer_.FileBytes() : bytesRecorded_;
    } else {
        status.records = count_;
        status.done = position_;
        status.timeMs = currentMs_;
        status.bytesOrDuration = durationMs_;
    }
    return status;
}

void RecorderEngine::PostNotice(int slot, std::uint32_t id, std::span<const std::uint8_t> body) {
    _CLINK* message =
        NewClink(&connection_, body.size(), static_cast<std::uint32_t>(slot), id, 0, nullptr);
    if (message == nullptr) return;
    std::copy(body.begin(), body.end(), message->body);
    DeliverToHook(connection_, message, slot, /*inlineCall=*/false);
}

void RecorderEngine::GiveBeginNoticeLocked(int slot,
                                           std::vector<std::pair<int, std::uint32_t>>& notices) {
    notices.emplace_back(slot,
                         request_.Notices(slot) ? kMsgRecordingBegins : kMsgBeginWithoutNotice);
    noticeGiven_[static_cast<std::size_t>(slot)] = true;
}

void RecorderEngine::PostNotices(const std::vector<std::pair<int, std::uint32_t>>& notices) {
    for (const auto& [slot, id] : notices) PostNotice(slot, id);
}

// ---- Commands ----

int RecorderEngine::Command(int command, std::intptr_t argument, bool quiet) {
    std::unique_lock lock(mutex_);
    if (command == RECORDER_QUERY) {
        switch (argument) {
            case 0:
                return armed_ ? 1 : 0;
            case 1:
                return recording_ ? 1 : 0;
            case 2:
                return state_ == RECORDER_PAUSE ? 1 : 0;
            case 3:
                return static_cast<int>(std::min<std::size_t>(position_, INT32_MAX));
            default:
                return static_cast<int>(std::min<std::size_t>(records_.size(), INT32_MAX));
        }
    }
    if (argument != -1) {
        if (recording_) return kErrorRecordingPosition;
        const std::uint64_t wanted = argument < 0 ? count_ : static_cast<std::uint64_t>(argument);
        position_ = wanted >= count_ ? 0 : static_cast<std::size_t>(wanted);
        if (command == RECORDER_PLAY && position_ < records_.size()) {
            currentMs_ = static_cast<std::uint64_t>(LoadedTime(records_[position_].get()));
        }
    }
    state_ = command;
    connection_.RecorderWake().Set();

    if (recording_) {
        const std::uint32_t told =
            command == RECORDER_PLAY ? kServerRecordingResume : static_cast<std::uint32_t>(command);
        std::vector<std::pair<int, std::uint32_t>> notices;
        if (command == RECORDER_PAUSE && startMs_ != 0) {
            // The clock stands: later records continue the timeline where it stopped.
            durationMs_ = clock_->NowMs() - startMs_;
            startMs_ = 0;
        } else if (command == RECORDER_PLAY) {
            for (int slot : {kSlotVideo, kSlotScreenHost}) {
                if (request_.Selected(slot)) notices.emplace_back(slot, kMsgBeginWithoutNotice);
            }
        }
        lock.unlock();
        SendRequest(connection_, kSlotServer, kSendServerRecording,
                    reinterpret_cast<void*>(static_cast<std::uintptr_t>(told)), 0);
        PostNotices(notices);
        if (command != RECORDER_STOP) return 0;
        StopAndWait(quiet);
        return 0;
    }

    if (command == RECORDER_PLAY || command == RECORDER_PAUSE) {
        const bool tell =
            request_.share && noticeGiven_[kSlotViewer] && noticeGiven_[kSlotScreenHost];
        lock.unlock();
        if (tell) {
            PostNotice(kSlotScreenHost,
                       command == RECORDER_PLAY ? kMsgReplayPlays : kMsgReplayPauses);
        }
        return 0;
    }
    if (command != RECORDER_STOP) return 0;
    const bool serverPlayback = armed_ && !request_.localFile;
    lock.unlock();
    if (serverPlayback) SendRequest(connection_, kSlotVoice, kSendPlayback, nullptr, 0);
    StopAndWait(quiet);
    return 0;
}

void RecorderEngine::Stop(bool quiet) {
    Command(RECORDER_STOP, -1, quiet);
}

void RecorderEngine::StopAndWait(bool quiet) {
    {
        std::lock_guard lock(mutex_);
        state_ = RECORDER_STOP;
        replyArrived_.notify_all();
    }
    connection_.RecorderWake().Set();
    bool workerRuns = false;
    bool onWorker = false;
    bool onReader = false;
    {
        std::lock_guard lock(threadsMutex_);
        workerRuns =
            workerThread_.thread.joinable() && workerThread_.ended && !workerThread_.ended->IsSet();
        onWorker = OnThread(workerThread_);
        onReader = OnThread(reader_);
    }
    if (workerRuns && !onWorker) {
        // The playback or export thread stops the recorder as it ends; the reader leaves
        // that to it and ends.
        if (!onReader && !WaitThread(workerThread_, kRecorderStopWaitMs)) StopRecorder(false);
    } else {
        StopRecorder(false);
    }
    if (!quiet) {
        Status status;
        {
            std::lock_guard lock(mutex_);
            status = CurrentStatusLocked();
        }
        PostStatus(kMsgRecorderStopped, status);
    }
}

void RecorderEngine::StopRecorder(bool fullClear) {
    bool wasRecording = false;
    {
        std::lock_guard lock(mutex_);
        wasRecording = recording_;
        recording_ = false;
        armed_ = false;
        state_ = RECORDER_STOP;
        replyArrived_.notify_all();
    }
    connection_.RecorderWake().Set();
    WaitThread(reader_, kRecorderStopWaitMs);

    std::vector<std::pair<int, std::uint32_t>> notices;
    std::vector<int> stopSlots;
    bool reportHostStopped = false;
    {
        std::lock_guard lock(mutex_);
        if (writer_.IsOpen()) {
            const std::uint64_t duration = startMs_ != 0 ? clock_->NowMs() - startMs_ : durationMs_;
            writer_.Close(duration);
        }
        for (int slot = 0; slot < kCallerHookCount; ++slot) {
            const auto index = static_cast<std::size_t>(slot);
            if (noticeGiven_[index]) {
                if (request_.Notices(slot)) {
                    notices.emplace_back(slot, wasRecording ? kMsgRecordingEnds : kMsgReplayEnds);
                } else if (!wasRecording) {
                    notices.emplace_back(slot, kMsgReplayEndsWithoutNotice);
                }
            }
            if (startedBy_[index] == StartedBy::kNone) continue;
            if (startedBy_[index] == StartedBy::kPlayback && slot == kSlotScreenHost &&
                !connection_.Plugins().Running(kSlotScreenHost)) {
                reportHostStopped = true;
            } else {
                stopSlots.push_back(slot);
            }
        }
        ClearStateLocked(fullClear);
    }
    SetPlaybackShares(connection_, false);
    PostNotices(notices);
    for (int slot : stopSlots) StartSlotLocally(connection_, slot, false);
    if (reportHostStopped) SendRequest(connection_, kSlotScreenHost, kSendStop, nullptr, 0);
}

void RecorderEngine::ClearStateLocked(bool fullClear) {
    recording_ = false;
    armed_ = false;
    playbackRan_ = false;
    state_ = RECORDER_PLAY;
    position_ = 0;
    count_ = 0;
    loaded_ = false;
    readerDone_ = false;
    readerError_ = 0;
    durationMs_ = 0;
    startMs_ = 0;
    currentMs_ = 0;
    recordsWritten_ = 0;
    bytesRecorded_ = 0;
    slotRecords_.fill(0);
    begun_.fill(false);
    startedBy_.fill(StartedBy::kNone);
    noticeGiven_.fill(false);
    records_.clear();
    worker_ = Worker::kNone;
    exportFinished_ = false;
    exportReply_.reset();
    if (fullClear) request_ = RecordRequest();
}

int RecorderEngine::Record(const _RECORD_PLAYBACK& request, bool prepare) {
    if (prepare) Command(RECORDER_STOP, -1, /*quiet=*/true);
    std::unique_lock lock(mutex_);
    if (!armed_) {
        request_ = RecordRequest::From(request);
        armed_ = true;
    }
    RecordRequest copy = request_;
    if (copy.Selected(kSlotScreenHost)) copy.selected[kSlotViewer] = true;

    if (prepare) {
        std::vector<int> starts;
        for (int slot = 0; slot < kCallerHookCount; ++slot) {
            if (slot == kSlotViewer || !copy.Selected(slot)) continue;
            if (connection_.Plugins().Running(slot)) continue;
            startedBy_[static_cast<std::size_t>(slot)] = StartedBy::kRecorder;
            noticeGiven_[static_cast<std::size_t>(slot)] = true;
            starts.push_back(slot);
        }
        lock.unlock();
        for (int slot : starts) StartSlotLocally(connection_, slot, true);
        return 0;
    }
    request_.selected = copy.selected;

    int error = 0;
    if (request_.localFile) {
        if (!request_.hasPath) {
            error = platform::kErrorInvalidParameter;
        } else {
            error = request_.append ? writer_.OpenForAppend(request_.path, request_.title)
                                    : writer_.Create(request_.path, request_.title);
        }
        if (error == 0) {
            const RecordingHead& head = writer_.Head();
            recordsWritten_ = 0;
            durationMs_ = head.durationMs;
            slotRecords_[kSlotViewer] = head.viewerRecords;
            slotRecords_[kSlotVoice] = head.voiceRecords;
            slotRecords_[kSlotChat] = head.chatRecords;
            slotRecords_[kSlotVideo] = head.videoRecords;
        }
    }
    const auto body = BuildRecordingRequestBody(request_);
    const bool localFile = request_.localFile;
    lock.unlock();
    int sent = body ? SendOne(connection_, kServerChannel, kMsgServerRecording, *body, nullptr,
                              kScrambleBoth)
                    : platform::kErrorInvalidParameter;
    // A local recording does not depend on the server's answer.
    if (error == 0 && !localFile) error = sent;

    std::vector<std::pair<int, std::uint32_t>> notices;
    Status status;
    lock.lock();
    if (error == 0) {
        recording_ = true;
        state_ = RECORDER_PLAY;
        startMs_ = 0;
        for (int slot = 0; slot < kCallerHookCount; ++slot) {
            if (request_.Selected(slot)) GiveBeginNoticeLocked(slot, notices);
        }
    } else {
        status = CurrentStatusLocked();
        status.timeMs = static_cast<std::uint32_t>(error);
    }
    lock.unlock();
    if (error != 0) {
        PostStatus(kMsgRecorderError, status, static_cast<std::uint32_t>(error));
        StopRecorder(false);
        return error;
    }
    PostNotices(notices);
    return 0;
}

int RecorderEngine::Play(const _RECORD_PLAYBACK& request, bool exportFlag) {
    Command(RECORDER_STOP, -1, /*quiet=*/true);
    RecordRequest copy = RecordRequest::From(request);
    {
        std::lock_guard lock(mutex_);
        ClearStateLocked(false);
        request_ = copy;
        armed_ = true;
        playbackRan_ = true;
        state_ = exportFlag ? RECORDER_EXPORTING : RECORDER_PLAY;
        if (exportFlag) startedBy_[kSlotServer] = StartedBy::kRecorder;
    }
    SetPlaybackShares(connection_, true);
    if (exportFlag) StartSlotLocally(connection_, kSlotServer, true);
    if (!copy.localFile) {
        return SendRequest(connection_, kSlotServer, kSendPlayback,
                           copy.hasPath ? copy.path.c_str() : "", 0);
    }
    if (!copy.hasPath) {
        StopRecorder(false);
        return platform::kErrorInvalidParameter;
    }
    std::lock_guard lock(threadsMutex_);
    return StartThread(reader_, &RecorderEngine::RunReader);
}

// ---- Recording ----

void RecorderEngine::AfterLocalStart(int slot) {
    std::vector<std::pair<int, std::uint32_t>> notices;
    {
        std::lock_guard lock(mutex_);
        if (!recording_ || !request_.Selected(slot)) return;
        GiveBeginNoticeLocked(slot, notices);
    }
    PostNotices(notices);
}

bool RecorderEngine::AnnounceStart(int slot) const {
    if (slot < 0 || slot >= kCallerHookCount) return true;
    std::lock_guard lock(mutex_);
    return startedBy_[static_cast<std::size_t>(slot)] != StartedBy::kPlayback;
}

void RecorderEngine::OfferReceived(_CLINK* message) {
    if (!IsClink(message) || message->header == nullptr || message->length < 0) return;
    // Only a message that kept its wire header in front of its payload can be stored.
    const std::uint8_t* payload =
        (message->flags & kClinkSenderBlock) != 0 ? message->strings.fullBody : message->body;
    if (payload != message->header + kLinkHeaderSize) return;
    Offered offered;
    offered.channel = message->channel;
    offered.messageId = message->messageId;
    offered.compressed = (LinkHeaderFlags(message->header) & kLinkCompressed) != 0;
    if (message->length > 0) offered.firstByte = message->body[0];
    RecordOffered(offered, message, {}, {});
}

void RecorderEngine::OfferBuilt(std::span<const std::uint8_t> message) {
    if (message.size() <= kLinkHeaderSize + 1) return;  // payloads of 1 byte are not recorded
    const auto header = message.first(kLinkHeaderSize);
    const auto payload = message.subspan(kLinkHeaderSize);
    const std::uint16_t flags = LinkHeaderFlags(header.data());
    Offered offered;
    offered.channel = LinkHeaderChannel(header.data());
    offered.messageId = ReadLinkHeader(header.data()).messageId;
    offered.compressed = (flags & kLinkCompressed) != 0;
    offered.firstByte = FirstPayloadByte(payload, (flags & kLinkSenderBlock) != 0);
    RecordOffered(offered, nullptr, header, payload);
}

bool RecorderEngine::SlotBegins(const Offered& offered) {
    const auto index = static_cast<std::size_t>(offered.channel);
    if (begun_[index]) return true;
    if (offered.channel == kSlotViewer) {
        begun_[index] =
            !offered.compressed && offered.firstByte &&
            (*offered.firstByte == kViewerStartKey || *offered.firstByte == kViewerStartFull);
    } else if (offered.channel == kSlotVideo) {
        // Key messages (type 1) wait for the video's start (type 6); the others go in.
        if (offered.firstByte && *offered.firstByte == kVideoStartType) begun_[index] = true;
        return begun_[index] || !offered.firstByte || *offered.firstByte != kVideoKeyType;
    } else {
        begun_[index] = true;
    }
    return begun_[index];
}

void RecorderEngine::RecordOffered(const Offered& offered, const _CLINK* message,
                                   std::span<const std::uint8_t> header,
                                   std::span<const std::uint8_t> payload) {
    if (offered.channel >= static_cast<std::uint32_t>(kCallerHookCount) ||
        offered.channel == kSlotScreenHost || !RecordedId(offered.messageId)) {
        return;
    }
    int error = 0;
    Status status;
    {
        std::lock_guard lock(mutex_);
        if (!recording_ || state_ == RECORDER_PAUSE || state_ == RECORDER_STOP) return;
        const int slot = static_cast<int>(offered.channel);
        if (!request_.Selected(slot) || !SlotBegins(offered)) return;

        const std::uint64_t now = clock_->NowMs();
        if (startMs_ == 0) startMs_ = now - std::min(durationMs_, now);
        const std::uint64_t timeMs = now - startMs_;
        const std::size_t payloadSize =
            message != nullptr
                ? static_cast<std::size_t>((message->flags & kClinkSenderBlock) ? message->count
                                                                                : message->length)
                : payload.size();
        if (writer_.IsOpen()) {
            error = message != nullptr ? writer_.AppendMessage(timeMs, *message)
                                       : writer_.Append(timeMs, header, payload);
        }
        if (error == 0) {
            ++recordsWritten_;
            ++slotRecords_[static_cast<std::size_t>(slot)];
            bytesRecorded_ += kRecordingRecordPrefix + payloadSize;
            status = CurrentStatusLocked();
            status.timeMs = timeMs;
        } else {
            status = CurrentStatusLocked();
            status.timeMs = static_cast<std::uint32_t>(error);
        }
    }
    if (error != 0) {
        PostStatus(kMsgRecorderError, status, static_cast<std::uint32_t>(error));
        StopRecorder(false);
        return;
    }
    PostStatus(kMsgRecorderProgress, status);
}

// ---- Slot 13 ----

void RecorderEngine::Receive(ClinkPtr message) {
    if (!IsClink(message.get())) return;
    if (message->messageId == kMsgServerPlayback) {
        if (message->length < 0) return;
        const std::size_t length = static_cast<std::size_t>(message->length);
        if (length == kEmptyPlaybackBatch) return;  // a server's keep-alive without records
        if (length == 0) {
            // The reader's end, after its last batch; one of an earlier playback comes before
            // the head of this one.
            bool loaded = false;
            {
                std::lock_guard lock(mutex_);
                loaded = loaded_;
            }
            if (loaded) MarkReaderDone();
            return;
        }
        // The batch's records as they came, ahead of any sender block taken off.
        const bool block = (message->flags & kClinkSenderBlock) != 0;
        const std::uint8_t* start = block ? message->strings.fullBody : message->body;
        const std::size_t size = block ? message->count : length;
        LoadBatch(std::span<const std::uint8_t>(start, size));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (recording_) return;  // offered for recording when it was received
    }
    DeliverToHook(connection_, message.release(), kSlotRecorderBar, /*inlineCall=*/false);
}

void RecorderEngine::LoadBatch(std::span<const std::uint8_t> body) {
    platform::ByteReader reader(body);
    while (!reader.AtEnd()) {
        RecordingRecord record;
        if (ReadRecord(reader, record) != 0) {
            platform::DebugLine("recorder: a playback batch with a damaged record");
            return;
        }
        std::array<std::uint8_t, kLinkHeaderSize> plain = record.header;
        ScrambleHeader(plain.data(), false);
        const LINK_HEADER clear = ReadLinkHeader(plain.data());
        if (clear.channel == kRecorderChannel) continue;
        if (clear.channel == kRecordingHeadChannel && clear.messageId == kRecordingHeadMessageId) {
            bool stop = false;
            const int error = LoadHead(record, stop);
            if (error != 0) {
                PostError(error);
                StopAndWait(true);
                return;
            }
            if (stop) {
                // No records: a quiet stop, unless the file's only records were damaged.
                int damaged = 0;
                {
                    std::lock_guard lock(mutex_);
                    damaged = readerError_;
                }
                if (damaged != 0) PostError(damaged);
                StopAndWait(true);
                return;
            }
            continue;
        }
        int error = 0;
        ClinkPtr message = RecordToLink(connection_, record, error);
        if (!message) continue;
        AppendLoaded(std::move(message));
    }
}

int RecorderEngine::LoadHead(const RecordingRecord& record, bool& stop) {
    platform::ByteWriter bytes;
    WriteRecord(record, bytes);
    std::vector<std::uint8_t> head = bytes.Take();
    // A head shorter than its room (a server's) is read as if padded.
    if (head.size() < kRecordingHeadSize) head.resize(kRecordingHeadSize, 0);
    RecordingHead parsed;
    if (const int error = ParseRecordingHead(head, parsed)) return error;
    Worker start = Worker::kNone;
    Status status;
    {
        std::lock_guard lock(mutex_);
        if (!armed_ || loaded_) return 0;
        count_ = parsed.records;
        if (count_ == 0) {
            stop = true;
            return 0;
        }
        loaded_ = true;
        durationMs_ = parsed.durationMs;
        slotRecords_[kSlotViewer] = parsed.viewerRecords;
        slotRecords_[kSlotVoice] = parsed.voiceRecords;
        slotRecords_[kSlotChat] = parsed.chatRecords;
        slotRecords_[kSlotVideo] = parsed.videoRecords;
        records_.clear();
        records_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count_, kReserveLimit)));
        status = CurrentStatusLocked();
        if (worker_ == Worker::kNone) {
            worker_ = state_ == RECORDER_EXPORTING ? Worker::kExport : Worker::kPlayback;
            start = worker_;
        }
    }
    PostStatus(kMsgRecorderLoaded, status);
    if (start != Worker::kNone) {
        std::lock_guard lock(threadsMutex_);
        const int error =
            StartThread(workerThread_, start == Worker::kExport ? &RecorderEngine::RunExport
                                                                : &RecorderEngine::RunPlayback);
        if (error != 0) return error;
    }
    return 0;
}

void RecorderEngine::AppendLoaded(ClinkPtr message) {
    {
        std::lock_guard lock(mutex_);
        if (!loaded_ || records_.size() >= count_) return;  // a full array drops the rest
        records_.push_back(std::move(message));
    }
    loadedWake_.Set();
    replyArrived_.notify_all();
}

// ---- Threads ----

int RecorderEngine::StartThread(EngineThread& slot, void (RecorderEngine::*run)()) {
    if (slot.thread.joinable()) {
        if (slot.ended && slot.ended->IsSet() && !OnThread(slot)) {
            slot.thread.join();
        } else {
            slot.thread.detach();  // a thread that outlived its stop keeps the record alive
        }
    }
    auto ended = std::make_shared<platform::Event>(platform::ResetMode::Manual, false);
    try {
        slot.thread = std::thread([this, run, ended, self = connection_.shared_from_this()] {
            (this->*run)();
            ended->Set();
        });
    } catch (const std::system_error& error) {
        return platform::FromErrno(error.code().value());
    }
    slot.ended = std::move(ended);
    return 0;
}

bool RecorderEngine::OnThread(const EngineThread& slot) {
    return slot.thread.joinable() && slot.thread.get_id() == std::this_thread::get_id();
}

bool RecorderEngine::WaitThread(EngineThread& slot, std::uint32_t waitMs) {
    std::shared_ptr<platform::Event> ended;
    {
        std::lock_guard lock(threadsMutex_);
        if (!slot.thread.joinable() || OnThread(slot)) return true;
        ended = slot.ended;
    }
    if (ended && !ended->Wait(waitMs)) return false;
    std::lock_guard lock(threadsMutex_);
    if (slot.thread.joinable() && slot.ended == ended && !OnThread(slot)) slot.thread.join();
    return true;
}

void RecorderEngine::RunReader() {
    std::string path;
    {
        std::lock_guard lock(mutex_);
        path = request_.path;
    }
    RecordingReader reader;
    int error = reader.Open(path);
    bool exporting = false;
    {
        std::lock_guard lock(mutex_);
        exporting = state_ == RECORDER_EXPORTING;
        // A playback plays the whole records before the damage; an export needs them all.
        if (error == 0 && reader.TailError() != 0) {
            if (exporting) {
                error = reader.TailError();
            } else {
                readerError_ = reader.TailError();
            }
        }
    }
    auto deliver = [this](std::span<const std::uint8_t> bytes) {
        _CLINK* batch =
            NewClink(&connection_, bytes.size(), kRecorderChannel, kMsgServerPlayback, 0, nullptr);
        if (batch == nullptr) return false;
        std::copy(bytes.begin(), bytes.end(), batch->body);
        DeliverToHook(connection_, batch, kSlotRecorderEngine, /*inlineCall=*/false);
        return true;
    };
    auto running = [this] {
        std::lock_guard lock(mutex_);
        return armed_ && state_ != RECORDER_STOP && !connection_.Stopping();
    };
    bool headDelivered = false;
    if (error == 0) {
        headDelivered = deliver(BuildRecordingHead(reader.Head()));
        if (!headDelivered) error = platform::kErrorNotEnoughMemory;
    }
    while (error == 0 && running()) {
        RecordingRecord record;
        error = reader.ReadNext(record);
        if (error == kRecordingEnd) {
            error = 0;
            break;
        }
        if (error != 0) break;
        platform::ByteWriter bytes;
        WriteRecord(record, bytes);
        if (!deliver(bytes.Bytes())) error = platform::kErrorNotEnoughMemory;
        std::this_thread::yield();
    }
    if (error != 0 && headDelivered && !exporting) {
        // The playback reports it after the last record that arrived.
        std::lock_guard lock(mutex_);
        readerError_ = error;
        error = 0;
    }
    // The end goes through slot 13 behind the last batch: the records are all loaded when it
    // arrives.
    if (!deliver({})) MarkReaderDone();
    if (error == 0) return;
    PostError(error);
    StopAndWait(true);
}

void RecorderEngine::MarkReaderDone() {
    {
        std::lock_guard lock(mutex_);
        readerDone_ = true;
    }
    loadedWake_.Set();
    replyArrived_.notify_all();
}

bool RecorderEngine::WaitForWake() {
    platform::Event* const events[] = {&connection_.RecorderWake(), &loadedWake_,
                                       &connection_.StopEvent()};
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (state_ == RECORDER_STOP) return false;
        }
        if (connection_.Stopping()) return false;
        const int index = platform::WaitForAny(events, kWaitSliceMs);
        if (index == 0 || index == 1) return true;
        if (index == 2) return false;
    }
}

RecorderEngine::Timed RecorderEngine::WaitUntilPlayTime(std::uint64_t timeMs) {
    std::shared_ptr<platform::WaitClock> clock;
    std::uint64_t start = 0;
    {
        std::lock_guard lock(mutex_);
        clock = clock_;
        start = startMs_;
    }
    platform::Event* const events[] = {&connection_.RecorderWake(), &connection_.StopEvent()};
    while (true) {
        if (connection_.Stopping()) return Timed::kStop;
        const std::uint64_t now = clock->NowMs();
        const std::uint64_t elapsed = now >= start ? now - start : 0;
        if (elapsed >= timeMs) return Timed::kReached;
        const std::uint64_t left = std::min<std::uint64_t>(timeMs - elapsed, 0x7FFFFFFF);
        const int index = clock->WaitForAny(events, static_cast<std::uint32_t>(left));
        if (index == 0) return Timed::kWoken;
        if (index == 1) return Timed::kStop;
    }
}

void RecorderEngine::FirstRecordRule(int slot, const _CLINK* record) {
    std::vector<std::pair<int, std::uint32_t>> notices;
    std::vector<std::uint8_t> replayBody;
    bool startHost = false;
    {
        std::lock_guard lock(mutex_);
        const auto index = static_cast<std::size_t>(slot);
        if (slot != kSlotViewer) {
            if (request_.Notices(slot)) notices.emplace_back(slot, kMsgReplayBegins);
            noticeGiven_[index] = true;
        } else if (!request_.share) {
            noticeGiven_[index] = true;
        } else {
            const bool keyFrame = record->length > 0 && record->body[0] == kViewerStartKey;
            if (!keyFrame) {
                noticeGiven_[index] = !request_.Notices(kSlotViewer);
            } else {
                if (!connection_.Plugins().Running(kSlotScreenHost)) {
                    startHost = true;
                    startedBy_[kSlotScreenHost] = StartedBy::kPlayback;
                } else if (request_.Notices(kSlotViewer)) {
                    // The picture's geometry: bytes 1-4, 5-8 and 17-20 of the record.
                    replayBody.assign(kReplayBeginBodySize, 0);
                    const auto* body = record->body;
                    const std::size_t length = static_cast<std::size_t>(record->length);
                    const std::size_t from[] = {1, 5, 17};
                    for (std::size_t part = 0; part < 3; ++part) {
                        if (from[part] + 4 <= length) {
                            std::memcpy(replayBody.data() + 4 * part, body + from[part], 4);
                        }
                    }
                } else {
                    notices.emplace_back(kSlotScreenHost, kMsgReplayPlays);
                }
                noticeGiven_[kSlotScreenHost] = true;
                noticeGiven_[index] = true;
            }
        }
    }
    if (startHost) SendRequest(connection_, kSlotScreenHost, kSendStartQuiet, nullptr, 0);
    if (!replayBody.empty()) PostNotice(kSlotScreenHost, kMsgReplayBegins, replayBody);
    PostNotices(notices);
}

void RecorderEngine::Deliver(const ClinkPtr& record) {
    AddLinkReference(record.get());
    DeliverToHook(connection_, record.get(), static_cast<int>(record->channel), false);
}

void RecorderEngine::ShareRecord(const _CLINK* record) {
    const auto channel = static_cast<int>(record->channel);
    const bool block = (record->flags & kClinkSenderBlock) != 0;
    const char* sender = block && channel != kSlotChat ? record->sender : nullptr;
    std::span<const std::uint8_t> body(record->body, static_cast<std::size_t>(record->length));
    std::uint32_t flags = kLinkReplayed;
    if (channel == kSlotViewer && body.size() > kCompressAbove && body[0] == 0 &&
        sender == nullptr) {
        flags |= kLinkCompressed;
    } else if (record->messageId != 0) {
        flags |= kScrambleBoth;
    }
    SendOne(connection_, channel, record->messageId, body, sender, flags);
}

void RecorderEngine::RunPlayback() {
    bool waitForCommand = true;
    while (true) {
        if (waitForCommand && !WaitForWake()) break;
        waitForCommand = true;
        {
            std::lock_guard lock(mutex_);
            if (state_ == RECORDER_STOP) break;
            if (state_ == RECORDER_PLAY) {
                state_ = RECORDER_PLAYING;
                const std::uint64_t now = clock_->NowMs();
                startMs_ = now - std::min(now, currentMs_);
            }
        }
        bool stop = false;
        while (!stop) {
            ClinkPtr record;
            bool atEnd = false;
            bool playing = false;
            bool notYetLoaded = false;
            {
                std::lock_guard lock(mutex_);
                if (state_ == RECORDER_STOP) {
                    stop = true;
                    break;
                }
                playing = state_ == RECORDER_PLAYING;
                if (position_ >= records_.size()) {
                    // A file's reader may still report damage behind its last whole record, so
                    // its end is awaited before the playback decides how it ends.
                    const bool more = position_ < count_ || request_.localFile;
                    if (more && !readerDone_ && !connection_.Stopping()) {
                        notYetLoaded = true;
                    } else {
                        atEnd = true;
                    }
                } else {
                    record.reset(records_[position_].get());
                    AddLinkReference(record.get());
                }
            }
            if (notYetLoaded) {
                // The reader's next record, or its end, sets the wake-up. A timed wait above may
                // already have taken that wake-up, so the state is checked again after a slice
                // rather than waiting for a wake-up that may never come again.
                platform::Event* const wake[] = {&connection_.RecorderWake(),
                                                 &connection_.StopEvent()};
                platform::WaitForAny(wake, kLoadSliceMs);
                waitForCommand = false;
                break;
            }
            if (atEnd) {
                int damaged = 0;
                {
                    std::lock_guard lock(mutex_);
                    damaged = readerDone_ ? readerError_ : 0;
                }
                if (playing && damaged != 0) {
                    PostError(damaged);
                    stop = true;
                    break;
                }
                if (playing) {
                    std::uint64_t duration = 0;
                    {
                        std::lock_guard lock(mutex_);
                        duration = durationMs_;
                    }
                    const Timed waited = WaitUntilPlayTime(duration);
                    if (waited == Timed::kStop) {
                        stop = true;
                        break;
                    }
                    if (waited == Timed::kWoken) {
                        waitForCommand = false;
                        break;
                    }
                    Status status;
                    {
                        std::lock_guard lock(mutex_);
                        currentMs_ = durationMs_;
                        status = CurrentStatusLocked();
                    }
                    PostStatus(kMsgRecorderEnd, status);
                }
                waitForCommand = true;
                break;
            }

            const int slot = static_cast<int>(record->channel);
            bool selected = false;
            bool needsRule = false;
            {
                std::lock_guard lock(mutex_);
                selected = request_.Selected(slot);
                needsRule = selected && !noticeGiven_[static_cast<std::size_t>(slot)];
            }
            if (needsRule) {
                if (!connection_.Plugins().Running(slot)) {
                    {
                        std::lock_guard lock(mutex_);
                        startedBy_[static_cast<std::size_t>(slot)] = StartedBy::kPlayback;
                    }
                    StartSlotLocally(connection_, slot, true);
                }
                FirstRecordRule(slot, record.get());
            }
            {
                std::lock_guard lock(mutex_);
                currentMs_ = static_cast<std::uint64_t>(LoadedTime(record.get()));
            }
            if (playing) {
                const Timed waited =
                    WaitUntilPlayTime(static_cast<std::uint64_t>(LoadedTime(record.get())));
                if (waited == Timed::kStop) {
                    stop = true;
                    break;
                }
                if (waited == Timed::kWoken) {
                    waitForCommand = false;
                    break;
                }
            }
            bool share = false;
            Status status;
            {
                std::lock_guard lock(mutex_);
                if (state_ == RECORDER_STOP) {
                    stop = true;
                    break;
                }
                share = request_.share && (state_ == RECORDER_PLAYING || request_.shareAlways);
                playing = state_ == RECORDER_PLAYING;
                if (playing) ++position_;
                status = CurrentStatusLocked();
            }
            if (selected) Deliver(record);
            if (selected && share) ShareRecord(record.get());
            PostStatus(kMsgRecorderProgress, status);
            if (!playing) {
                waitForCommand = true;
                break;
            }
        }
        if (stop) break;
    }
    StopRecorder(/*fullClear=*/true);
}

bool RecorderEngine::Exporting() const {
    return worker_ == Worker::kExport && state_ != RECORDER_STOP;
}

ClinkPtr RecorderEngine::WaitForRecord(std::size_t index) {
    std::unique_lock lock(mutex_);
    while (true) {
        if (state_ == RECORDER_STOP || connection_.Stopping()) return nullptr;
        if (index < records_.size()) {
            ClinkPtr record(records_[index].get());
            AddLinkReference(record.get());
            return record;
        }
        if (index >= count_ || readerDone_) return nullptr;
        replyArrived_.wait_for(lock, std::chrono::milliseconds(kWaitSliceMs));
    }
}

void RecorderEngine::RunExport() {
    bool finished = false;
    bool cancelled = false;
    std::uint64_t duration = 0;
    // Pass 1: every record in order, without waiting for times.
    std::size_t index = 0;
    for (;; ++index) {
        ClinkPtr record = WaitForRecord(index);
        if (!record) break;
        AddLinkReference(record.get());
        DeliverToHook(connection_, record.get(), kSlotServer, false);
    }
    bool goOn = false;
    {
        std::unique_lock lock(mutex_);
        goOn = state_ != RECORDER_STOP && !connection_.Stopping();
        duration = durationMs_;
        position_ = 0;
        // Cleared before 1508: a reply that comes at once is kept.
        exportReply_.reset();
    }
    if (goOn) {
        std::uint8_t body[8];
        for (int i = 0; i < 8; ++i) body[i] = static_cast<std::uint8_t>(duration >> (8 * i));
        PostNotice(kSlotServer, kMsgExportPassOneDone, body);
        std::unique_lock lock(mutex_);
        while (!exportReply_ && state_ != RECORDER_STOP && !connection_.Stopping()) {
            replyArrived_.wait_for(lock, std::chrono::milliseconds(kWaitSliceMs));
        }
        goOn = exportReply_.has_value() && *exportReply_ != kExportReplyCancel &&
               state_ != RECORDER_STOP;
        cancelled = !goOn;
    }
    if (goOn) {
        // Pass 2: the records again, as 1510.
        for (index = 0;; ++index) {
            ClinkPtr record = WaitForRecord(index);
            if (!record) break;
            record->messageId = kMsgExportPassTwo;
            AddLinkReference(record.get());
            DeliverToHook(connection_, record.get(), kSlotServer, false);
        }
        std::lock_guard lock(mutex_);
        finished = state_ != RECORDER_STOP;
    }
    if (finished) {
        {
            // Stopped before 1509 goes out: the plug-in's "done" then finds no export and
            // stops the plug-in.
            std::lock_guard lock(mutex_);
            exportFinished_ = true;
            state_ = RECORDER_STOP;
            startedBy_[kSlotServer] = StartedBy::kNone;
        }
        PostNotice(kSlotServer, kMsgExportDone);
    } else if (cancelled) {
        std::lock_guard lock(mutex_);
        startedBy_[kSlotServer] = StartedBy::kRecorder;
    }
    StopRecorder(/*fullClear=*/true);
}

bool RecorderEngine::ExportReply(const void* data, int count) {
    int reply = 0;
    if (data != nullptr && count > 0) {
        reply = bytesToInt(data, 0, std::min(count, 4));
    }
    std::lock_guard lock(mutex_);
    if (!Exporting()) return false;
    exportReply_ = reply;
    state_ = reply != kExportReplyCancel ? RECORDER_EXPORTING : RECORDER_STOP;
    connection_.RecorderWake().Set();
    replyArrived_.notify_all();
    return true;
}

// ---- Installation ----

void InstallRecorderEngine(Connection& connection) {
    connection.SetRecorder(std::make_unique<RecorderEngine>(connection));
    if (auto* host = dynamic_cast<PluginHost*>(&connection.Plugins())) {
        host->SetExportFeed(FeedExportPlugin);
    }
    SlotHook hook;
    hook.kind = kHookCallback;
    hook.consumer = [](Connection& owner, void* message, std::intptr_t) {
        ClinkPtr link(static_cast<_CLINK*>(message));
        if (RecorderEngine* engine = FindRecorderEngine(owner)) {
            engine->Receive(std::move(link));
        }
    };
    connection.Slots().Install(kSlotRecorderEngine, std::move(hook));
}

RecorderEngine* FindRecorderEngine(Connection& connection) {
    return dynamic_cast<RecorderEngine*>(&connection.Recorder());
}

}  // namespace netsession
