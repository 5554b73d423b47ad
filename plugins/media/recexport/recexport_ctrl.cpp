/*
 * Drives one export through two passes. Scan records fill the composer, the end of the scan opens
 * the dialog, and Export, called from there, builds the writer that the render records then feed
 * through the composer. The mutex guards composer and writer, while the stop and cancel flags are
 * atomic and can be raised without waiting for a record in progress. The handed-over flag is never
 * cleared, so one object starts at most one render.
 */
#include "plugins/media/recexport/recexport_ctrl.h"

#include <QImage>
#include <chrono>

#include "platform/debug.h"

namespace recexport {
namespace {

// Preview copies at most this often.
constexpr std::uint64_t kPreviewPeriodMs = 100;
constexpr int kPreviewWidth = 320;
constexpr int kPreviewHeight = 240;

// The steady clock ignores changes to the system time, so the difference taken in Preview cannot
// go negative.
std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

const char* ExportResultText(ExportResult result) {
    switch (result) {
        case ExportResult::kNoFrameRate:
            return "Please enter a frame rate";
        case ExportResult::kNoKeyFrameInterval:
            return "Please enter a key frame interval";
        case ExportResult::kNothingSelected:
            return "No content selected - nothing to export";
        case ExportResult::kFileNotOpened:
            return "Avi file may be in use by another process.";
        case ExportResult::kNoCodec:
            return "CODEC info not found.";
        case ExportResult::kVideoCompression:
            return "Failed to set video compression.\nPlease select another CODEC";
        case ExportResult::kAudioCompression:
            return "Failed to set audio compression.";
        default:
            return "";
    }
}

CRecexportCtrl::CRecexportCtrl(std::unique_ptr<ExportView> view, ReplyFn reply, std::uint32_t dialogWaitMs)
    : view_(std::move(view)), reply_(std::move(reply)), dialogWaitMs_(dialogWaitMs) {}

CRecexportCtrl::~CRecexportCtrl() { CloseWriter(); }

void CRecexportCtrl::RequestStop() {
    // The flag goes up before the event, so a wait that the event ends already finds it set;
    // EndScan tests it right after Open returns.
    stopped_.store(true);
    stop_.Set();
}

void CRecexportCtrl::Shutdown() {
    RequestStop();
    // Done before the lock is taken: dialog handlers take the same lock, so a Close that waits for
    // the GUI thread while holding it could deadlock.
    if (view_) view_->Close();
    std::lock_guard lock(mutex_);
    CloseWriter();
}

void CRecexportCtrl::CloseWriter() {
    // Both Shutdown and the destructor come through here; the reset makes the second call do
    // nothing.
    if (writer_) {
        writer_->Close();
        writer_.reset();
    }
}

void CRecexportCtrl::Reply(std::uint8_t value) {
    if (stopped_.load()) {
        platform::DebugLine("CRecexportCtrl::SendMsg() FAILED!!!");
        return;
    }
    if (reply_) reply_(value);
}

void CRecexportCtrl::OnExportRecord(const ExportRecordHeader& header, std::span<const std::uint8_t> message) {
    if (stopped_.load()) return;
    switch (header.kind) {
        case EXPORT_SCAN: {
            std::lock_guard lock(mutex_);
            composer_.Scan(header.channel, header.sender, header.time, message);
            return;
        }
        case EXPORT_SCAN_END:
            // In this record the time field carries the recording's duration.
            EndScan(header.time);
            return;
        case EXPORT_RENDER:
            RenderRecord(header, message);
            return;
        case EXPORT_RENDER_END:
            EndRender();
            return;
        default:
            return;
    }
}

void CRecexportCtrl::EndScan(std::uint64_t durationMs) {
    {
        // Held for this block only, because the dialog's side takes the same lock while Open may
        // still be waiting.
        std::lock_guard lock(mutex_);
        defaultInterval_ = composer_.EndScan(durationMs);
    }
    // The dialog comes within the bound, or the export ends with 0.
    if (!view_ || !view_->Open(shared_from_this(), stop_, dialogWaitMs_)) {
        if (!stopped_.load()) Reply(0);
    }
}

ExportResult CRecexportCtrl::Export(const ExportSettings& s) {
    platform::DebugLine("------------------------- Preview ends - sending continue msg!!!! ---------------------");
    if (stopped_.load()) return ExportResult::kStopped;
    if (s.frameIntervalMs <= 0) return ExportResult::kNoFrameRate;
    if (s.keyFrameInterval <= 0) return ExportResult::kNoKeyFrameInterval;
    std::lock_guard lock(mutex_);
    // The second test also refuses a new export after the render has ended and writer_ is empty
    // again.
    if (writer_ || writerHandedOver_.load()) return ExportResult::kStopped;
    const Selection selected = composer_.Effective(s.selection);
    if (!selected.Any()) return ExportResult::kNothingSelected;
    const bool picture = selected.AnyPicture();
    const auto& layout = composer_.LayOut(selected, s.handler == "MP42" || s.handler == "MPG4");
    if (picture && (layout.width <= 0 || layout.height <= 0)) return ExportResult::kNothingSelected;
    std::optional<std::pair<int, int>> video;
    if (picture) video = std::make_pair(layout.width, layout.height);
    std::optional<audio::WaveFormat> sound;
    if (selected.audio) sound = composer_.AudioFormat();
    auto writer = std::make_unique<CAviWriter>(s.path, s.frameIntervalMs, video, sound);
    if (writer->ErrorCode() == CAviWriter::kFileNotOpened) return ExportResult::kFileNotOpened;
    // A compressor only for a picture: a sound-only export needs none.
    if (picture && s.handler.empty()) {
        // Each refusal after the file is open abandons the local writer and leaves writer_ and the
        // handed-over flag untouched, so the dialog can call Export again with other settings.
        writer->Abandon();
        return ExportResult::kNoCodec;
    }
    if (picture) {
        CompressionOptions options;
        options.handler = s.handler;
        options.keyFrameEvery = s.keyFrameInterval;
        options.quality = s.quality;
        options.state = s.codecState;
        if (!writer->SetCompression(options)) {
            writer->Abandon();
            return ExportResult::kVideoCompression;
        }
    }
    if (selected.audio && !writer->HasAudio()) {
        writer->Abandon();
        return ExportResult::kAudioCompression;
    }
    if (!writer->Begin()) {
        writer->Abandon();
        return ExportResult::kFileNotOpened;
    }
    // Must precede BeginRender, which is given a reference to *writer_. The composer may use that
    // sink only while writer_ lives, which is why the render methods test writer_ first.
    writer_ = std::move(writer);
    duration_ = composer_.Duration(selected);
    // Runs inside composer calls, with mutex_ already held, so Preview must not lock it again:
    // std::mutex is not recursive.
    composer_.onCanvasChanged = [this] { Preview(false); };
    composer_.BeginRender(selected, s.frameIntervalMs, *writer_, cancelled_);
    // The writer and the selections are the render's from here on.
    writerHandedOver_.store(true);
    // Sent last, since the feed waits for this reply before the render: by then writer and
    // composer are ready for its first record.
    Reply(1);
    return ExportResult::kStarted;
}

void CRecexportCtrl::Cancel() {
    // Takes no lock, so the GUI thread does not wait for a record being rendered; later records
    // are dropped by the test in RenderRecord.
    cancelled_.store(true);
    Reply(0);
}

void CRecexportCtrl::Done() { Reply(2); }

void CRecexportCtrl::FailureShown() { Reply(0); }

void CRecexportCtrl::Preview(bool force) {
    if (!view_) return;
    const std::uint64_t now = NowMs();
    // After a copy at 1000 ms, a change at 1060 is skipped and one at 1100 is shown. EndRender
    // passes force so that the last picture is not lost to this limit.
    if (!force && now - lastPreviewMs_ < kPreviewPeriodMs) {
        previewPending_ = true;
        return;
    }
    previewPending_ = false;
    lastPreviewMs_ = now;
    const QImage& canvas = composer_.Canvas();
    if (canvas.isNull()) return;
    // The aspect ratio is kept, so a 1280 x 720 canvas becomes 320 x 180, not 320 x 240.
    view_->ShowPreview(canvas.scaled(kPreviewWidth, kPreviewHeight, Qt::KeepAspectRatio, Qt::FastTransformation));
}

void CRecexportCtrl::RenderRecord(const ExportRecordHeader& header, std::span<const std::uint8_t> message) {
    std::lock_guard lock(mutex_);
    if (!writer_ || cancelled_.load()) return;
    if (!composer_.Render(header.channel, header.sender, header.time, message)) {
        // A failed write ends the render as Cancel does, and the file goes.
        cancelled_.store(true);
        writer_->Abandon();
        writer_.reset();
        if (view_) view_->WriteFailed();
        else Reply(0);
        return;
    }
    // 64 bits: a long recording's t x 100 passes 32 bits.
    const int percent = duration_ == 0 ? -1
                                       : static_cast<int>(std::min<std::uint64_t>(100, header.time * 100 / duration_));
    // The percentage is -1 when the duration is 0, as there is nothing to divide by; otherwise
    // 30000 of 120000 ms gives 25, and a record past the end stays at 100.
    if (view_) view_->ShowProgress(header.time, percent);
}

void CRecexportCtrl::EndRender() {
    std::lock_guard lock(mutex_);
    if (!writer_ || cancelled_.load()) return;
    bool ok = composer_.EndRender();
    Preview(true);
    // Close stands first in the expression so that it runs even when the composer has already
    // failed; the other way round, && would skip it.
    ok = writer_->Close() && ok;
    writer_.reset();
    if (!ok) {
        cancelled_.store(true);
        if (view_) view_->WriteFailed();
        else Reply(0);
        return;
    }
    // Success sends no reply here: the 2 goes out when the dialog calls Done.
    if (view_) {
        view_->ShowProgress(duration_, 100);
        view_->RenderFinished();
    }
}

}  // namespace recexport
