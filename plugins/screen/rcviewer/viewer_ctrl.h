// CViewerCtrl: the one control object of the viewer plug-in (one per Start). It owns the
// decoder and the send paths, and, when the process has a GUI, the frame window, which it
// creates on the GUI thread by a queued call from Start and removes there before Start
// returns. Without a QApplication the decoder, the picture and the protocol still run and
// there is no window.
//
// Threads: Start's thread runs Startup and Shutdown and waits in its message loop until Stop;
// the session link's dispatch thread decodes (ReceiveMsg) and switches (DispatchMsg); its
// send thread pulls the outgoing slot. Decoding and stopping exclude each other through the
// receive lock, so nothing is decoded after Stop.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "plugins/common/control_object.h"
#include "plugins/screen/rcviewer/viewer_shared.h"

namespace rcviewer {

class ViewerFrame;

// DispatchMsg kinds.
inline constexpr std::int32_t kDispatchRemoteControl = 1;
inline constexpr std::int32_t kDispatchWhiteBoard = 2;

// How long Start's thread waits for the GUI thread to make or remove the frame.
inline constexpr unsigned kGuiCallWaitMs = 10000;
// How long the take-back notice waits for the console's window.
inline constexpr unsigned kNoticeWaitMs = 5000;

class CViewerCtrl final : public plugin::ControlObject, private DecoderEvents {
  public:
    explicit CViewerCtrl(const ViewerStart& start);
    ~CViewerCtrl() override;

    void Startup() override;
    void Shutdown() override;
    void OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) override;
    void OnDispatch(std::int32_t kind, std::span<const std::uint8_t> data) override;
    platform::WindowHandle MainWindow() override { return frameHandle_; }
    void OnStopRequested() override;

    // Queues a message in the outgoing slot, waiting for it to come free: 0, or -1 while
    // stopping (the message is dropped).
    int QueueMessage(std::vector<std::uint8_t> message);

    // The decoder, the picture and the send path that the windows share.
    const std::shared_ptr<ViewerShared>& Shared() const { return shared_; }

  private:
    // DecoderEvents, on the dispatch thread.
    bool Queue(std::vector<std::uint8_t> message) override { return QueueMessage(std::move(message)) == 0; }
    void FormatApplied(bool sizeChanged) override;
    void PictureChanged(PictureArea area) override;
    void CtrlAltDelAnswered() override;
    void ClipboardFromHost(std::string text) override;
    void ControlTakenBack() override;

    void SetRemoteControl(bool on);

    const ViewerStart start_;
    std::shared_ptr<ViewerShared> shared_;
    std::mutex receiveLock_;
    platform::WindowHandle frameHandle_{};
    ViewerFrame* frame_ = nullptr;  // GUI thread only
};

}  // namespace rcviewer
