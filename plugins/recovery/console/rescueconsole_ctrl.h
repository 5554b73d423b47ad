// rescueconsole's control object (CRescueconsoleCtrl). It owns:
// - its window: a message window on Start's thread, never shown, which GetData answers and
//   which ends the plug-in on WM_USER + 0x6a (StopThread);
// - the sheet: under Qt the sheet dialog on the GUI thread (the user-interface object), else a
//   message window on Start's thread with a recording view; the sheet's logic (CPropSheet)
//   lives on that window's thread, and every checked reply and poll tick reaches it as a
//   message posted to that window, in order;
// - the request sender, a thread that hands the sheet's requests to the mailbox one whole
//   message at a time, in order, so that the sheet's thread never waits for the send thread;
// - the poll timer, a thread that posts the hello poll's 200 ms ticks.
// The sheet's widgets are destroyed in Shutdown, on their own thread, before Start returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/event.h"
#include "plugins/common/control_object.h"
#include "plugins/recovery/console/prop_sheet.h"

namespace recovery::console {

// What the console hears: the plug-in stopped (posted, 0 and 0), and a message box whose text
// travels with the message (sent with a bound; the console copies it).
inline constexpr std::uint32_t UM_RECOVERY_STOPPED = platform::WM_USER + 0x145;
inline constexpr std::uint32_t UM_MESSAGE_BOX = platform::WM_USER + 0x14B;
// The control window's stop message.
inline constexpr std::uint32_t UM_RC_STOP_THREAD = platform::WM_USER + 0x6a;
// The sheet window's own messages: a reply (lParam a Reply*), a poll tick, the start.
inline constexpr std::uint32_t UM_RC_REPLY = platform::WM_USER + 0x160;
inline constexpr std::uint32_t UM_RC_TICK = platform::WM_USER + 0x161;
inline constexpr std::uint32_t UM_RC_START = platform::WM_USER + 0x162;
// How long a message box notice waits for the console.
inline constexpr unsigned kNoticeSendMs = 5000;

// The sheet's window and view, made for the control.
class SheetUi {
  public:
    virtual ~SheetUi() = default;
    virtual platform::WindowHandle Window() const = 0;
    virtual CPropSheet& Sheet() = 0;
};
using SheetUiFactory =
    std::function<std::shared_ptr<SheetUi>(SheetOwner& owner, platform::WindowProc proc)>;

class CRescueconsoleCtrl final : public plugin::ControlObject, private SheetOwner {
  public:
    // uiFactory: makes the sheet on the GUI thread; null (or a factory that answers null)
    // gives the headless sheet on Start's thread.
    explicit CRescueconsoleCtrl(SheetUiFactory uiFactory);
    ~CRescueconsoleCtrl() override;

    void Startup() override;
    void Shutdown() override;
    void OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) override;
    platform::WindowHandle MainWindow() override { return window_; }
    void OnStopRequested() override;

  private:
    struct Outgoing {
        protocol::Bytes request;
        std::string notice;  // a message box for the console when not empty
        std::uint32_t style = 0;
    };

    // SheetOwner, on the sheet's thread.
    void SendRequest(protocol::Bytes request) override;
    void StartPollTimer() override;
    void StopPollTimer() override;
    void NoticeConsole(const std::string& text, std::uint32_t style) override;
    void SheetClosed() override;

    platform::LRESULT HandleSheet(std::uint32_t message, platform::LPARAM lParam);
    void StopThread();
    void NotifyStopped();
    void Queue(Outgoing item);
    void SendLoop();
    void PollLoop();
    void StopWorkers();

    SheetUiFactory uiFactory_;
    std::shared_ptr<SheetUi> ui_;
    std::atomic<CPropSheet*> sheet_{nullptr};
    platform::WindowHandle window_{};       // the control window
    platform::WindowHandle sheetWindow_{};  // where replies and ticks go
    platform::MessageQueueId startQueue_{};
    std::atomic<bool> stoppedNoticeSent_{false};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Outgoing> outgoing_;
    bool stopping_ = false;
    bool pollArmed_ = false;
    bool pollEnded_ = false;
    platform::Event stopEvent_{platform::ResetMode::Manual, false};
    std::thread sender_;
    std::thread poller_;
};

}  // namespace recovery::console
