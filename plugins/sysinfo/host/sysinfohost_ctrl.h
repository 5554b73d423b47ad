// sysinfohost's control object. It owns:
// - the sheet's window: under Qt the sheet dialog on the GUI thread, else a message window on
//   the start thread; the sheet's logic (CPropSheet) lives on that window's thread, and every
//   reply, the hello's time-out and the close reach it as messages posted to that window, in
//   order;
// - the request sender, a thread that hands the sheet's requests to the mailbox one at a time,
//   so that the sheet's thread never waits for the send thread;
// - the hello's timer.
// GetData answers the sheet's window. The sheet's widgets are destroyed in Shutdown, on their
// own thread, before Start returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/event.h"
#include "plugins/common/control_object.h"
#include "plugins/sysinfo/host/prop_sheet.h"

namespace sysinfo {

// The sheet's own messages: a reply (lParam a ReplyBox*), the hello's time-out, and the
// control window's close notice.
inline constexpr std::uint32_t UM_SI_REPLY = platform::WM_USER + 0x150;
inline constexpr std::uint32_t UM_SI_HELLO_TIMEOUT = platform::WM_USER + 0x151;
inline constexpr std::uint32_t UM_SI_CLOSED = platform::WM_USER + 0x6a;
// What the console hears when the sheet has closed.
inline constexpr std::uint32_t UM_SYSINFO_STOPPED = platform::WM_USER + 0x147;

// How long the user's PC has to answer the hello, and the variable that shortens it in tests.
inline constexpr std::uint32_t kHelloWaitMs = 15000;
inline constexpr const char* kHelloWaitVariable = "TANDELO_SYSINFO_HELLO_WAIT_MS";
std::uint32_t HelloWaitMs();

// Makes the sheet's window and view for the control; the Qt side provides one.
class SheetUi {
  public:
    virtual ~SheetUi() = default;
    virtual platform::WindowHandle Window() const = 0;
    virtual CPropSheet& Sheet() = 0;
};
using SheetUiFactory = std::function<std::shared_ptr<SheetUi>(
    SheetOwner& owner, platform::WindowProc proc)>;

class CSysinfohostCtrl final : public plugin::ControlObject, private SheetOwner {
  public:
    // uiFactory: makes the sheet on the GUI thread; null (or a factory that answers null)
    // gives a headless sheet on the start thread.
    explicit CSysinfohostCtrl(SheetUiFactory uiFactory);
    ~CSysinfohostCtrl() override;

    void Startup() override;
    void Shutdown() override;
    void OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) override;
    platform::WindowHandle MainWindow() override { return window_; }
    void OnStopRequested() override;

  private:
    // SheetOwner, on the sheet's thread.
    void SendRequest(Bytes request) override;
    void StartHelloWait() override;
    void SheetClosed() override;

    platform::LRESULT Handle(platform::WindowHandle window, std::uint32_t message,
                             platform::WPARAM wParam, platform::LPARAM lParam);
    void SendLoop();
    void StopWorkers();

    SheetUiFactory uiFactory_;
    std::shared_ptr<SheetUi> ui_;
    std::atomic<CPropSheet*> sheet_{nullptr};  // read on the sheet's thread
    platform::WindowHandle window_{};
    platform::MessageQueueId startQueue_{};
    std::atomic<bool> closedNoticeSent_{false};

    std::mutex requestsMutex_;
    std::condition_variable requestsChanged_;
    std::deque<Bytes> requests_;
    bool stopping_ = false;
    std::thread sender_;

    platform::Event helloArmed_{platform::ResetMode::Manual, false};
    platform::Event helloStop_{platform::ResetMode::Manual, false};
    std::thread helloTimer_;
};

}  // namespace sysinfo
