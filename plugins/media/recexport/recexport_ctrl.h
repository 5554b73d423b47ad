// CRecexportCtrl: one export of a recording. It reads the feed's records: the scan (pass 1)
// into the composer, the end of the scan into the dialog, the render (pass 2) into the AVI
// writer; and it sends the plug-in's one-byte replies (1 export, 0 cancel, 2 done).
//
// The feed's thread calls OnExportRecord; the dialog, on the GUI thread, calls the handlers
// below while the feed waits for its reply. Both take the control object's lock, which the
// render holds for each record only. The dialog and the view hold the object by shared
// pointer, so nothing they use goes while they exist; once Stop has run their handlers do
// nothing.
#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/event.h"
#include "plugins/media/recexport/avi_writer.h"
#include "plugins/media/recexport/export_composer.h"
#include "plugins/media/recexport/export_record.h"

namespace recexport {

class CRecexportCtrl;

// The dialog's side, as the control object sees it.
class ExportView {
  public:
    virtual ~ExportView() = default;
    // Makes the dialog; true once it exists. Waits at most boundMs, and ends early on stop.
    virtual bool Open(std::shared_ptr<CRecexportCtrl> ctrl, platform::Event& stop, std::uint32_t boundMs) = 0;
    // The render's position and progress (0 to 100).
    virtual void ShowProgress(std::uint64_t positionMs, int percent) = 0;
    // A scaled copy of the canvas for the preview.
    virtual void ShowPreview(QImage copy) = 0;
    virtual void RenderFinished() = 0;
    // A write failed: the dialog says so, then the reply 0 goes.
    virtual void WriteFailed() = 0;
    // Destroys the dialog (on Stop).
    virtual void Close() = 0;
};

struct ExportSettings {
    std::filesystem::path path;
    Selection selection;
    int frameIntervalMs = 0;
    int keyFrameInterval = 500;
    std::string handler;  // empty: no compressor selected
    std::string codecState;
    int quality = 7000;
};

enum class ExportResult {
    kStarted,
    kNoFrameRate,
    kNoKeyFrameInterval,
    kNothingSelected,
    kFileNotOpened,
    kNoCodec,
    kVideoCompression,
    kAudioCompression,
    kStopped,
};

// The text of a refusal; empty for kStarted and kStopped.
const char* ExportResultText(ExportResult result);

class CRecexportCtrl : public std::enable_shared_from_this<CRecexportCtrl> {
  public:
    using ReplyFn = std::function<void(std::uint8_t)>;
    // The bound of the wait for the dialog.
    CRecexportCtrl(std::unique_ptr<ExportView> view, ReplyFn reply, std::uint32_t dialogWaitMs);
    ~CRecexportCtrl();

    // The feed's thread.
    void OnExportRecord(const ExportRecordHeader& header, std::span<const std::uint8_t> message);

    // Any thread: ends the wait for the dialog; records are ignored from now on.
    void RequestStop();
    // The start thread, after the feed's calls have left: closes the dialog and the file.
    void Shutdown();
    bool Stopped() const { return stopped_.load(); }

    // ---- the dialog's handlers (GUI thread) ----
    std::mutex& Lock() { return mutex_; }
    ExportComposer& Composer() { return composer_; }  // under Lock()
    int DefaultFrameInterval() const { return defaultInterval_; }
    ExportResult Export(const ExportSettings& settings);
    void Cancel();
    void Done();
    void FailureShown();  // the write failure has been shown: reply 0
    bool Rendering() const { return writerHandedOver_.load(); }
    std::uint64_t ExportDuration() const { return duration_; }

  private:
    void EndScan(std::uint64_t durationMs);
    void RenderRecord(const ExportRecordHeader& header, std::span<const std::uint8_t> message);
    void EndRender();
    void Reply(std::uint8_t value);
    void Preview(bool force);
    void CloseWriter();

    std::unique_ptr<ExportView> view_;
    ReplyFn reply_;
    std::uint32_t dialogWaitMs_;
    platform::Event stop_{platform::ResetMode::Manual, false};
    std::atomic<bool> stopped_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> replied_{false};
    std::atomic<bool> writerHandedOver_{false};

    std::mutex mutex_;
    ExportComposer composer_;
    int defaultInterval_ = 1000;
    std::unique_ptr<CAviWriter> writer_;
    std::uint64_t duration_ = 0;
    std::uint64_t lastPreviewMs_ = 0;
    bool previewPending_ = false;
};

}  // namespace recexport
