// The wait of one remote file operation. A worker thread sits on the session's headless
// pump (which carries the engine's frames to the peer) and on its reply reader: it takes
// the session's replies, passes those of the operation's type to the asking window as
// posted messages that own their reply blocks, and decides when the operation has ended.
// When the operation takes longer than the show delay, goes a wait interval without any
// reply, or fails, a CWaitDlg shows on the GUI thread; after a failure it stays until the
// user presses Done.
//
// The wait holds itself alive while its worker runs; the worker ends when the operation's
// final reply has been passed on without error, when the dialog is closed, or when the
// session's hEndDlg is set, and then sets the session's hDlgDone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include <QPointer>

#include "platform/event.h"
#include "platform/window_messages.h"
#include "plugins/filexfer/host/ft_client_ctrl.h"
#include "plugins/filexfer/manager/model/locale_format.h"
#include "plugins/filexfer/manager/wait_dlg.h"

namespace ftx {


class CWait : public std::enable_shared_from_this<CWait> {
  public:
    struct Setup {
        std::shared_ptr<CFTClientCtrl> ctrl;
        std::shared_ptr<SRfo> session;
        int isLocal = 1;
        platform::WindowHandle caller{};
        std::uint32_t message = 0;
        bool quick = false;
        std::uint32_t intervalMs = 5000;
        std::shared_ptr<const CLocaleFormat> locale;
    };

    // Starts the worker; null when the message has no reply type or no thread could start.
    static std::shared_ptr<CWait> Start(Setup setup);
    ~CWait();

    // The dialog while it is shown (GUI thread only).
    CWaitDlg* Dialog() const { return dlg_.data(); }
    bool Ended() const { return ended_.IsSet(); }
    bool WaitEnded(std::uint32_t ms) { return ended_.Wait(ms); }

    static constexpr std::uint32_t kShowDelayMs = 30000;
    static constexpr std::uint32_t kQuickShowDelayMs = 500;

  private:
    explicit CWait(Setup setup);
    void Run();
    // False (the reply left with the caller) once the wait is over.
    bool TakeReply(std::unique_ptr<RfoRecord>& reply);
    // Returns true when the wait is over.
    bool HandleReply(std::unique_ptr<RfoRecord> reply);
    void PassOn(std::unique_ptr<RfoRecord> reply);
    void ShowDialog();
    void UpdateDialog(const RfoRecord& reply, bool error, double filesListed);
    void DestroyDialog();
    void OnDialogClosed(int wParam);  // GUI thread

    Setup setup_;
    std::uint32_t replyType_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::uint32_t showDelayMs_;
    bool timeouts_ = true;
    bool errorSeen_ = false;
    bool shown_ = false;
    // Files of a listing passed on so far: counted from the start, also before the dialog
    // shows, so that the count it shows is the whole listing's.
    double filesListed_ = 0;

    std::mutex mutex_;
    std::deque<std::unique_ptr<RfoRecord>> replies_;
    platform::Event replyReady_{platform::ResetMode::Auto, false};
    platform::Event closed_{platform::ResetMode::Manual, false};
    platform::Event ended_{platform::ResetMode::Manual, false};
    bool accepting_ = true;  // under mutex_

    QPointer<CWaitDlg> dlg_;  // GUI thread only
};

// Posts a reply to the asking window; the window owns it from then on, and it is freed
// when the window has gone.
void PostReply(platform::WindowHandle caller, std::uint32_t message, std::unique_ptr<RfoRecord> reply);
// The reply a posted message carries (wParam 0), owned by the caller.
std::unique_ptr<RfoRecord> TakePostedReply(platform::LPARAM lParam);

}  // namespace ftx
