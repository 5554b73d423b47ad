// librecexport.so: the recording export on slot 6. The session link feeds it a local
// recording twice (scan, then render) through ReceiveMsg, whose sender argument is the feed's
// record header; the plug-in answers with one-byte replies through SendMsg. With a
// QApplication in the process the "Export to AVI" dialog runs on the GUI thread; without one
// the export ends with the reply 0 at the end of the scan.
#include <jni.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/test_variables.h"
#include "plugins/common/java_twins.h"
#include "plugins/common/plugin_exports.h"
#include "plugins/media/recexport/export_dlg.h"
#include "plugins/media/recexport/recexport_ctrl.h"
#include "plugins/media/video/video_codec.h"

namespace {

// Tests may shorten the wait for the dialog.
constexpr const char* kDialogWaitVariable = "TANDELO_RECEXPORT_DIALOG_WAIT_MS";

std::uint32_t DialogWaitMs() {
    if (const char* text = platform::TestVariable(kDialogWaitVariable)) {
        const long value = std::strtol(text, nullptr, 10);
        if (value > 0) return static_cast<std::uint32_t>(value);
    }
    return plugin::kReadyWaitMs;
}

class RecexportControl final : public plugin::ControlObject {
  public:
    RecexportControl()
        : ctrl_(std::make_shared<recexport::CRecexportCtrl>(
              recexport::MakeQtExportView(), [this](std::uint8_t value) { Reply(value); }, DialogWaitMs())) {}
    ~RecexportControl() override { JoinWorkers(); }

    void Startup() override { libavLog_.emplace(); }
    void Shutdown() override {
        ctrl_->Shutdown();
        Outbox().Stop();
        JoinWorkers();
        libavLog_.reset();
    }
    void OnStopRequested() override { ctrl_->RequestStop(); }

    recexport::CRecexportCtrl& Ctrl() { return *ctrl_; }

  private:
    // The feed waits for each reply, so the slot is free when one is due; a put that finds it
    // taken waits on a worker of its own, never on the GUI thread.
    void Reply(std::uint8_t value) {
        std::vector<std::uint8_t> message{value};
        if (Outbox().WaitEmpty(0)) {
            PostOutbound(message);
            return;
        }
        std::lock_guard lock(workersMutex_);
        workers_.emplace_back([this, message]() mutable { PostOutbound(message); });
    }
    void JoinWorkers() {
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(workersMutex_);
            workers.swap(workers_);
        }
        for (auto& worker : workers)
            if (worker.joinable()) worker.join();
    }

    std::shared_ptr<recexport::CRecexportCtrl> ctrl_;
    std::optional<video::LibavLogScope> libavLog_;
    std::mutex workersMutex_;
    std::vector<std::thread> workers_;
};

class RecexportDefinition : public plugin::PluginDefinition {
  public:
    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        return std::make_unique<RecexportControl>();
    }
};

}  // namespace

TANDELO_PLUGIN_FRAME(RecexportDefinition)

TANDELO_EXPORT_INIT()
TANDELO_EXPORT_START()
TANDELO_EXPORT_STOP()
TANDELO_EXPORT_SENDMSG()
TANDELO_EXPORT_DISPATCHMSG()

TANDELO_PLUGIN_API std::int32_t SendMsgProc(char* buffer, std::int32_t capacity, std::int32_t* flag) {
    return TandeloPluginFrame().SendMsg(buffer, capacity, flag);
}

// The sender argument is the record header, not text: it is read here, not by the frame.
TANDELO_PLUGIN_API void ReceiveMsg(const char* sender, const void* data, std::int32_t length) {
    if (sender == nullptr || length < 0 || (data == nullptr && length > 0)) return;
    const recexport::ExportRecordHeader header = recexport::ReadExportRecordHeader(sender);
    const std::span<const std::uint8_t> message(static_cast<const std::uint8_t*>(data),
                                                static_cast<std::size_t>(length));
    TandeloPluginFrame().WithControl([&](plugin::ControlObject& control) {
        static_cast<RecexportControl&>(control).Ctrl().OnExportRecord(header, message);
    });
}

// The Java twins of class ExportAppletDll.
TANDELO_JAVA_TWIN_INITIALIZE(ExportAppletDll)
TANDELO_JAVA_TWIN_START(ExportAppletDll)
TANDELO_JAVA_TWIN_STOP(ExportAppletDll)
TANDELO_JAVA_TWIN_RECEIVEMSG(ExportAppletDll)
TANDELO_JAVA_TWIN_SENDMSGPROC(ExportAppletDll)
TANDELO_JAVA_TWIN_DISPATCHMSG(ExportAppletDll)

// The node array holds the record header: a shorter one is refused.
extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(ExportAppletDll, ReceiveNodeMsg)(
    JNIEnv* env, jobject, jbyteArray node, jbyteArray data, jint length) {
    if (env == nullptr || node == nullptr ||
        env->GetArrayLength(node) < static_cast<jsize>(recexport::kExportHeaderFixedSize))
        return;
    plugin::java::ReceiveNodeMsg(env, &::ReceiveMsg, node, data, length);
}
