/*
 * Links the plug-in's session side to the viewer's window. Messages from the host are decoded
 * under one lock, and the decoder reports back through DecoderEvents, which this object turns into
 * window messages for the frame. Replies leave through QueueMessage directly or through the shared
 * fifo. Where a switch must keep its place among the user's input, the frame sends it, and this
 * object does so only when no frame takes the message.
 */
#include "plugins/screen/rcviewer/viewer_ctrl.h"

#include <string>

#include "platform/debug.h"
#include "platform/qt/gui_executor.h"
#include "plugins/screen/rcviewer/viewer_frame.h"

namespace rcviewer {
// The cast is made here because DecoderEvents is a private base: inside make_shared the conversion
// would not compile.
CViewerCtrl::CViewerCtrl(const ViewerStart& start)
    : start_(start),
      shared_(std::make_shared<ViewerShared>(
          static_cast<DecoderEvents&>(*this), start,
          [this](std::vector<std::uint8_t> message) { return QueueMessage(std::move(message)) == 0; })) {}

// The frame also holds the shared state, whose send callback captures this object, so the fifo is
// stopped here even if Shutdown did not run.
CViewerCtrl::~CViewerCtrl() { shared_->fifo.Stop(); }

int CViewerCtrl::QueueMessage(std::vector<std::uint8_t> message) {
    if (shared_->stopping.load()) return -1;
    return Outbox().Put(std::move(message)) == plugin::PutResult::Queued ? 0 : -1;
}

void CViewerCtrl::Startup() {
    if (platform::qt::GuiExecutor()) {
        // The closure holds both shared pointers by value and so needs nothing from this
        // function's stack.
        auto shared = shared_;
        auto made = std::make_shared<std::pair<ViewerFrame*, platform::WindowHandle>>();
        const auto status = platform::qt::RunOnGuiThread(
            [shared, made] {
                auto* frame = new ViewerFrame(shared);
                made->first = frame;
                made->second = frame->Handle();
            },
            kGuiCallWaitMs);
        if (status == platform::qt::GuiCallStatus::Done) {
            frame_ = made->first;
            frameHandle_ = made->second;
        } else {
            platform::DebugLine("Viewer: the frame window could not be made (" + std::to_string(static_cast<int>(status)) + ")");
        }
    }
    // The hello stays with the session link, which answers it for the host.
    QueueMessage({rc::RC_VIEWER_HELLO});
    if (start_.remoteControl) SetRemoteControl(true);
    // The tools come on after the hello, with the colour state they send.
    if (start_.whiteBoard) platform::PostMessage(frameHandle_, kMsgWhiteBoard, 1, 0);
}

void CViewerCtrl::Shutdown() {
    // The flag goes first, so that QueueMessage refuses new messages while the fifo stops and the
    // frame is removed.
    shared_->stopping.store(true);
    shared_->fifo.Stop();
    if (frame_ != nullptr) {
        ViewerFrame* frame = frame_;
        frame_ = nullptr;
        frameHandle_ = {};
        const auto status = platform::qt::RunOnGuiThread([frame] { delete frame; }, kGuiCallWaitMs);
        if (status != platform::qt::GuiCallStatus::Done)
            platform::DebugLine("Viewer: the frame window could not be removed in time");
    }
}

void CViewerCtrl::OnStopRequested() {
    // Set before the lock is taken: a decode still running has its next Queue refused, so
    // SendPicture, for one, drops its remaining bands.
    shared_->stopping.store(true);
    // A decode in progress ends before Stop returns; none starts after it.
    std::lock_guard lock(receiveLock_);
    platform::PostMessage(frameHandle_, kMsgStop, 0, 0);
}

void CViewerCtrl::OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) {
    std::lock_guard lock(receiveLock_);
    // Tested under the lock, since a message may have waited for it while the stop went through.
    if (shared_->stopping.load()) return;
    shared_->decoder.Decode(sender, data);
}

void CViewerCtrl::OnDispatch(std::int32_t kind, std::span<const std::uint8_t> data) {
    if (data.empty()) return;
    // Any nonzero first byte means on, so 1 and 2 act alike.
    const bool on = data[0] != 0;
    switch (kind) {
        case kDispatchRemoteControl:
            SetRemoteControl(on);
            QueueMessage(rc::WriteStateViaWhiteboard(rc::RC_CONTROL_STATE, on ? 1 : 0));
            break;
        case kDispatchWhiteBoard:
            // The frame sends its open text and the colour state in order with its strokes;
            // without a frame the switch-off goes out at once.
            if (frameHandle_ == platform::WindowHandle{} ||
                !platform::PostMessage(frameHandle_, kMsgWhiteBoard, on ? 1 : 0, 0)) {
                if (!on) QueueMessage(rc::WriteStateViaWhiteboard(rc::RC_WHITEBOARD_STATE, -1));
            }
            break;
        default:
            break;
    }
}

// Either the frame or this function posts the switch, not both: the frame's own SetRemoteControl
// puts it in the same fifo.
void CViewerCtrl::SetRemoteControl(bool on) {
    // The frame switches its input and sends the switch in order with its input; without a
    // frame the switch goes out at once.
    if (frameHandle_ == platform::WindowHandle{} || !platform::PostMessage(frameHandle_, kMsgRemoteControl, on ? 1 : 0, 0))
        shared_->fifo.Post(rc::WriteControlSwitch(on));
}

void CViewerCtrl::FormatApplied(bool sizeChanged) {
    platform::PostMessage(frameHandle_, kMsgFormatApplied, sizeChanged ? 1 : 0, 0);
}

void CViewerCtrl::PictureChanged(PictureArea area) {
    // Two ints share each parameter: x 16 and y 32 give 0x0000001000000020. The step through
    // uint32 keeps a negative y from spreading its sign bits into x. WindowProc unpacks in the
    // same order.
    const auto a = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(area.x)) << 32) |
                   static_cast<std::uint32_t>(area.y);
    const auto b = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(area.width)) << 32) |
                   static_cast<std::uint32_t>(area.height);
    platform::PostMessage(frameHandle_, kMsgPictureChanged, static_cast<platform::WPARAM>(a),
                          static_cast<platform::LPARAM>(b));
}

void CViewerCtrl::CtrlAltDelAnswered() { platform::PostMessage(frameHandle_, kMsgCtrlAltDel, 0, 0); }

void CViewerCtrl::ClipboardFromHost(std::string text) {
    // The frame's WindowProc takes ownership of the string; if posting fails, it is deleted here.
    auto* carried = new std::string(std::move(text));
    if (!platform::PostMessage(frameHandle_, kMsgClipboard, 0,
                               reinterpret_cast<platform::LPARAM>(carried),
                               [carried] { delete carried; }))
        delete carried;
}

void CViewerCtrl::ControlTakenBack() {
    // Runs inside Decode with receiveLock_ held, so the timeout also limits how long
    // OnStopRequested can wait for this notice.
    const platform::WindowHandle notify = NoticeWindow();
    if (notify != platform::WindowHandle{}) platform::SendMessageTimeout(notify, kNoticeTakeControlBack, 0, 0, 0, kNoticeWaitMs, nullptr);
}

}  // namespace rcviewer
