/*
 * Runs a co-browse session across two threads. A received message is copied to the heap, posted to
 * a message window on the GUI thread and given to the controller there. What the controller sends
 * goes into the shared Outgoing queue, which SendLoop empties into the mailbox on its own thread.
 * Closing that queue is what ends the sender, so it must come before each join. Startup and
 * Shutdown make and destroy the window through bounded calls to the GUI thread.
 */
#include "plugins/webshare/webshare_ctrl.h"

#include <chrono>

#include "platform/qt/gui_executor.h"
#include "platform/run_program.h"
#include "platform/test_variables.h"
#include "plugins/webshare/cobrowse_window.h"
#include "plugins/webshare/favorite_writer.h"
#include "plugins/webshare/remote_browse.h"

namespace webshare {
namespace {

// How often a message made before the started state is offered again.
constexpr auto kNotStartedRetry = std::chrono::milliseconds(20);

// The desktop's opener; tests name a stub (honoured only while TANDELO_TEST is set).
void OpenWithDesktop(const std::string& address) {
    if (!IsWebAddress(address)) return;
    const char* stub = platform::TestVariable("TANDELO_HELP_OPENER");
    platform::StartDetached({stub != nullptr ? stub : "/usr/bin/xdg-open", address});
}

// Without a favourites folder the favourite is dropped silently.
void WriteFavoriteFile(const FavoriteFields& favorite) {
    if (const auto folder = FavoritesFolder())
        WriteFavorite(*folder, favorite.folder, favorite.title, favorite.address);
}

}  // namespace

// ---- Outgoing ----

void Outgoing::Push(Bytes message) {
    {
        std::lock_guard lock(mutex_);
        // When the queue is full the new message is lost and the older ones keep their order.
        if (closed_ || queue_.size() >= kMaxQueued) return;
        queue_.emplace_back(std::move(message), false);
    }
    changed_.notify_all();
}

// The limit isn't applied here, since a full queue must not swallow the request to stop.
void Outgoing::PushStop() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        queue_.emplace_back(Bytes{}, true);
    }
    changed_.notify_all();
}

bool Outgoing::Pop(Bytes& message, bool& stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    // Closing wins over waiting entries: they are not delivered.
    if (closed_) return false;
    message = std::move(queue_.front().first);
    // The flag has to be read before pop_front destroys the entry.
    stop = queue_.front().second;
    queue_.pop_front();
    return true;
}

void Outgoing::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        queue_.clear();
    }
    changed_.notify_all();
}

// ---- the GUI-thread side ----

class BrowseSession {
  public:
    // The callbacks hold the queue by shared pointer, so it lives as long as the controller can
    // send, even after the control object is gone.
    BrowseSession(bool host, std::string baseAddress, std::shared_ptr<Outgoing> outgoing)
        : controller_(host, std::move(baseAddress),
                      {[outgoing](Bytes m) { outgoing->Push(std::move(m)); },
                       [outgoing] { outgoing->PushStop(); }, &WriteFavoriteFile, {}}) {}

    // On the GUI thread.
    void Create() {
        window_ = new CoBrowseWindow(controller_, &OpenWithDesktop);
        window_->show();
        controller_.LaunchBrowser(window_);
    }
    void Deliver(const Bytes& message) { controller_.OnPeerMessage(message); }
    // The order matters. The stopping call still needs the browser, whose current address may go
    // to the desktop, and detaching comes before the delete so that the controller keeps no
    // pointer to a dead window.
    void Destroy() {
        controller_.OnPluginStopping();
        controller_.DetachBrowser();
        if (window_ != nullptr) {
            window_->CloseForStop();
            delete window_;
            window_ = nullptr;
        }
    }

  private:
    CRemoteBrowseDlg controller_;
    CoBrowseWindow* window_ = nullptr;
};

// ---- CWebshareCtrl ----

CWebshareCtrl::CWebshareCtrl(bool host, std::string baseAddress, bool withBrowser,
                             std::function<void()> stopPlugin)
    : host_(host),
      baseAddress_(std::move(baseAddress)),
      withBrowser_(withBrowser),
      stopPlugin_(std::move(stopPlugin)) {}

CWebshareCtrl::~CWebshareCtrl() {
    // Without the close, Pop would wait on and the join would never return.
    outgoing_->Close();
    if (sender_.joinable()) sender_.join();
    NoticeStopped();
}

void CWebshareCtrl::Startup() {
    sender_ = std::thread([this] { SendLoop(); });
    if (!withBrowser_ || !platform::qt::GuiExecutor()) return;
    // Session and handle are shared with the GUI call, so they stay valid for it if the wait here
    // ends first.
    auto session = std::make_shared<BrowseSession>(host_, baseAddress_, outgoing_);
    auto window = std::make_shared<platform::WindowHandle>();
    const auto status = platform::qt::RunOnGuiThread(
        [session, window] {
            session->Create();
            // A weak pointer, so that the message window doesn't keep the session alive.
            std::weak_ptr<BrowseSession> weak = session;
            *window = platform::CreateMessageWindow(
                [weak](platform::WindowHandle, std::uint32_t message, platform::WPARAM,
                       platform::LPARAM lParam) -> platform::LRESULT {
                    if (message != UM_WS_PEER_MESSAGE) return 0;
                    // Takes the copy over before looking for the session, so it is freed even when
                    // the session has gone.
                    std::unique_ptr<Bytes> copy(reinterpret_cast<Bytes*>(lParam));
                    if (auto s = weak.lock()) s->Deliver(*copy);
                    return 0;
                },
                platform::qt::GuiExecutor());
        },
        kGuiWaitMs);
    // Otherwise session_ and window_ stay empty, HasBrowser() is false and received messages are
    // dropped.
    if (status != platform::qt::GuiCallStatus::Done) return;
    session_ = std::move(session);
    window_ = *window;
}

void CWebshareCtrl::Shutdown() {
    outgoing_->Close();
    if (sender_.joinable()) sender_.join();
    if (session_) {
        // Moving the session out makes a second Shutdown skip this block.
        auto session = std::move(session_);
        const platform::WindowHandle window = window_;
        window_ = {};
        // The widgets go on their own thread, before Start returns.
        platform::qt::RunOnGuiThread(
            [session, window] {
                // The message window goes first, so no message is delivered to a session being
                // taken down.
                platform::DestroyWindow(window);
                session->Destroy();
            },
            kGuiWaitMs);
    }
    NoticeStopped();
}

void CWebshareCtrl::NoticeStopped() {
    // Both Shutdown and the destructor come here; the exchange lets the first one through and
    // turns the other back.
    if (noticeSent_.exchange(true)) return;
    const platform::WindowHandle notice = NoticeWindow();
    if (notice != platform::WindowHandle{}) platform::PostMessage(notice, UM_COBROWSING_STOPPED, 0, 0);
}

void CWebshareCtrl::OnPeerMessage(std::string, std::vector<std::uint8_t> data) {
    // No browser: dropped.
    if (window_ == platform::WindowHandle{} || data.empty()) return;
    // Once posted, the copy belongs to the window's handler. If posting fails it is freed here.
    auto* copy = new Bytes(std::move(data));
    if (!platform::PostMessage(window_, UM_WS_PEER_MESSAGE, 0,
                               reinterpret_cast<platform::LPARAM>(copy), [copy] { delete copy; }))
        delete copy;
}

void CWebshareCtrl::OnStopRequested() { outgoing_->Close(); }

void CWebshareCtrl::SendLoop() {
    Bytes message;
    bool stop = false;
    while (outgoing_->Pop(message, stop)) {
        if (stop) {
            // The window was closed: what it said last goes out first.
            Outbox().WaitEmpty(kLastMessageWaitMs);
            if (stopPlugin_) stopPlugin_();
            // Goes back to waiting: the thread ends only when the queue is closed.
            continue;
        }
        // Retries every 20 ms only while the control is still in its created state. After any
        // other result the loop moves on to the next message.
        while (PostOutbound(message) == plugin::kErrorNotStarted &&
               State() == plugin::ControlState::kCreated)
            std::this_thread::sleep_for(kNotStartedRetry);
    }
}

}  // namespace webshare
