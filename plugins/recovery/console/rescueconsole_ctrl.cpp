/*
 * Runs the recovery sheet for the console: builds it, feeds it replies and poll ticks, and sends
 * its requests on. Peer replies and ticks are posted to the sheet's window, so HandleSheet calls
 * the sheet's logic on that window's thread. Going the other way, the sheet's calls only change
 * fields under one mutex or post a message, and the sender and poller threads do the work that may
 * wait. Startup must publish the window and the sheet before it starts those threads, and Shutdown
 * joins them before it destroys either.
 */
#include "plugins/recovery/console/rescueconsole_ctrl.h"

#include <chrono>

#include "platform/qt/gui_executor.h"
#include "plugins/common/debug_trace.h"
#include "plugins/recovery/console/recording_view.h"

namespace recovery::console {
namespace {

// How long Startup waits for the GUI thread to make the sheet, and Shutdown to destroy it.
constexpr unsigned kGuiWaitMs = 30000;
// How often a request made before the started state is offered again.
constexpr auto kNotStartedRetry = std::chrono::milliseconds(20);

// The sheet without widgets: a recording view and a message window on Start's thread.
class HeadlessSheetUi final : public SheetUi {
  public:
    HeadlessSheetUi(SheetOwner& owner, platform::WindowProc proc)
        : sheet_(view_, owner), window_(platform::CreateMessageWindow(std::move(proc))) {}
    ~HeadlessSheetUi() override { platform::DestroyWindow(window_); }
    platform::WindowHandle Window() const override { return window_; }
    CPropSheet& Sheet() override { return sheet_; }

  private:
    // Must stay declared before sheet_, which is built on it: members are constructed in this
    // order and destroyed in reverse.
    RecordingView view_;
    CPropSheet sheet_;
    platform::WindowHandle window_;
};

}  // namespace

CRescueconsoleCtrl::CRescueconsoleCtrl(SheetUiFactory uiFactory) : uiFactory_(std::move(uiFactory)) {
    plugin::DebugInit("RescueconsoleCtrl", nullptr, 2);
}

// Covers a control destroyed without Shutdown, since destroying a std::thread that is still
// joinable ends the process. After Shutdown nothing is left to join.
CRescueconsoleCtrl::~CRescueconsoleCtrl() { StopWorkers(); }

void CRescueconsoleCtrl::Startup() {
    // Must be read on Start's thread: StopThread later posts the quit message to this queue.
    startQueue_ = platform::CurrentThreadQueueId();
    window_ = platform::CreateMessageWindow(
        [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM, platform::LPARAM) {
            if (message == UM_RC_STOP_THREAD) StopThread();
            return platform::LRESULT{0};
        });
    platform::WindowProc proc = [this](platform::WindowHandle, std::uint32_t message,
                                       platform::WPARAM, platform::LPARAM lParam) {
        return HandleSheet(message, lParam);
    };
    if (uiFactory_) {
        // The result slot is shared with the lambda, not a local taken by reference, so it stays
        // alive for the lambda even if the wait below gives up first.
        auto made = std::make_shared<std::shared_ptr<SheetUi>>();
        auto factory = uiFactory_;
        SheetOwner* owner = this;
        const auto status = platform::qt::RunOnGuiThread(
            [made, factory, owner, proc] { *made = factory(*owner, proc); }, kGuiWaitMs);
        // Any other status leaves ui_ empty, as does a factory that answers null, and the headless
        // sheet is used instead.
        if (status == platform::qt::GuiCallStatus::Done) ui_ = *made;
    }
    if (!ui_) ui_ = std::make_shared<HeadlessSheetUi>(static_cast<SheetOwner&>(*this), proc);
    sheetWindow_ = ui_->Window();
    sheet_.store(&ui_->Sheet());
    sender_ = std::thread([this] { SendLoop(); });
    poller_ = std::thread([this] { PollLoop(); });
    // Posted rather than called, so that StartPoll runs on the sheet window's thread.
    platform::PostMessage(sheetWindow_, UM_RC_START, 0, 0);
}

void CRescueconsoleCtrl::Shutdown() {
    StopWorkers();
    platform::DestroyWindow(window_);
    // std::function needs a copyable callable, so the sheet travels in a shared holder that leaves
    // ui_ empty.
    auto holder = std::make_shared<std::shared_ptr<SheetUi>>(std::move(ui_));
    auto destroy = [holder, sheet = &sheet_] {
        // Cleared before the sheet is destroyed, so that a message handled later finds null and
        // leaves the sheet alone.
        sheet->store(nullptr);
        holder->reset();
    };
    // On the GUI thread the work runs directly, because waiting there for that same thread could
    // not end before the timeout.
    if (platform::qt::OnGuiThread() || !uiFactory_ || !platform::qt::GuiExecutor()) {
        destroy();
        return;
    }
    // The widgets go on their own thread, before Start returns.
    platform::qt::RunOnGuiThread(destroy, kGuiWaitMs);
}

void CRescueconsoleCtrl::OnPeerMessage(std::string, std::vector<std::uint8_t> data) {
    // Before the sheet exists, or outside the started state, a reply is dropped.
    if (State() != plugin::ControlState::kStarted || sheet_.load() == nullptr) return;
    auto reply = CheckReply(data);
    if (!reply) {
        plugin::DebugLog(2, "OnReceive: dropped a message of %zu bytes that fits no reply",
                         data.size());
        return;
    }
    // Ownership travels with the message: HandleSheet takes the pointer back, and a failed post
    // deletes it here.
    auto* box = new Reply(std::move(*reply));
    if (!platform::PostMessage(sheetWindow_, UM_RC_REPLY, 0, reinterpret_cast<platform::LPARAM>(box),
                               [box] { delete box; }))
        delete box;
}

platform::LRESULT CRescueconsoleCtrl::HandleSheet(std::uint32_t message, platform::LPARAM lParam) {
    CPropSheet* sheet = sheet_.load();
    switch (message) {
        case UM_RC_START:
            if (sheet) sheet->StartPoll();
            return 0;
        case UM_RC_TICK:
            if (sheet) sheet->OnPollTick();
            return 0;
        case UM_RC_REPLY: {
            // Taken over before the sheet is checked, so the reply is freed even when the sheet is
            // already gone.
            std::unique_ptr<Reply> reply(reinterpret_cast<Reply*>(lParam));
            if (sheet) sheet->RouteReply(*reply);
            return 0;
        }
        default:
            return 0;
    }
}

void CRescueconsoleCtrl::NotifyStopped() {
    // Once per run, posted with 0 and 0.
    if (stoppedNoticeSent_.exchange(true)) return;
    const platform::WindowHandle notice = NoticeWindow();
    if (notice != platform::WindowHandle{}) platform::PostMessage(notice, UM_RECOVERY_STOPPED, 0, 0);
}

void CRescueconsoleCtrl::StopThread() {
    NotifyStopped();
    OnStopRequested();
    Outbox().Stop();
    platform::PostQuitMessage(startQueue_, 0);
}

// Only signals the workers and never joins them; StopWorkers does that.
void CRescueconsoleCtrl::OnStopRequested() {
    NotifyStopped();
    {
        // Set under the mutex: otherwise a worker that has just tested its condition but is not
        // yet asleep would miss the wake-up.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    stopEvent_.Set();
}

void CRescueconsoleCtrl::StopWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    stopEvent_.Set();
    if (sender_.joinable()) sender_.join();
    if (poller_.joinable()) poller_.join();
}

// An empty notice marks the item as a request. Notices share the queue, so they keep their place
// among the requests.
void CRescueconsoleCtrl::SendRequest(protocol::Bytes request) { Queue({std::move(request), {}, 0}); }

void CRescueconsoleCtrl::NoticeConsole(const std::string& text, std::uint32_t style) {
    Queue({{}, text, style});
}

void CRescueconsoleCtrl::Queue(Outgoing item) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        outgoing_.push_back(std::move(item));
    }
    // Both workers wait on this one condition, so notify_one could wake the poller alone and leave
    // the sender asleep.
    changed_.notify_all();
}

void CRescueconsoleCtrl::StartPollTimer() {
    {
        std::lock_guard lock(mutex_);
        pollArmed_ = true;
    }
    changed_.notify_all();
}

void CRescueconsoleCtrl::StopPollTimer() {
    {
        std::lock_guard lock(mutex_);
        // Never reset, so the poll runs at most once per control; arming it again has no effect.
        pollEnded_ = true;
    }
    changed_.notify_all();
}

// Posted to the control window, so that StopThread runs on Start's thread and not on the sheet's.
void CRescueconsoleCtrl::SheetClosed() { platform::PostMessage(window_, UM_RC_STOP_THREAD, 0, 0); }

void CRescueconsoleCtrl::SendLoop() {
    for (;;) {
        Outgoing item;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !outgoing_.empty(); });
            // A stop wins over queued work: items still waiting are not sent.
            if (stopping_) return;
            item = std::move(outgoing_.front());
            outgoing_.pop_front();
        }
        if (!item.notice.empty()) {
            const platform::WindowHandle console = NoticeWindow();
            if (console == platform::WindowHandle{}) continue;
            // The pointer refers to the local item, which must outlive the send. Later requests
            // wait behind a slow console, for up to kNoticeSendMs.
            platform::SendOptions options;
            options.timeoutMs = kNoticeSendMs;
            platform::SendMessageEx(console, UM_MESSAGE_BOX,
                                    reinterpret_cast<platform::WPARAM>(item.notice.c_str()),
                                    static_cast<platform::LPARAM>(item.style), options);
            continue;
        }
        // A request made while Start is still starting waits for the started state.
        while (PostOutbound(item.request) == plugin::kErrorNotStarted &&
               State() == plugin::ControlState::kCreated) {
            std::unique_lock lock(mutex_);
            // Newly queued items do not cut this pause short, but a stop ends the thread at once.
            if (changed_.wait_for(lock, kNotStartedRetry, [&] { return stopping_; })) return;
        }
    }
}

void CRescueconsoleCtrl::PollLoop() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || pollArmed_; });
        if (stopping_) return;
    }
    // Ticks on a fixed schedule from the arming, so that a late tick does not move the rest.
    const auto start = std::chrono::steady_clock::now();
    for (unsigned tick = 1;; ++tick) {
        // With 200 ms ticks, tick 3 is due 600 ms after the arming even if tick 2 went out at 450
        // instead of 400.
        const auto due = start + std::chrono::milliseconds(kPollTickMs * tick);
        std::unique_lock lock(mutex_);
        // True means stopped or poll ended; false means the due time came, so a tick is posted.
        if (changed_.wait_until(lock, due, [&] { return stopping_ || pollEnded_; })) return;
        lock.unlock();
        platform::PostMessage(sheetWindow_, UM_RC_TICK, 0, 0);
    }
}

}  // namespace recovery::console
