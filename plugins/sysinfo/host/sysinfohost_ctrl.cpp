#include "plugins/sysinfo/host/sysinfohost_ctrl.h"

#include <array>
#include <charconv>
#include <cstring>

#include "platform/qt/gui_executor.h"
#include "platform/test_variables.h"
#include "plugins/common/debug_trace.h"

namespace sysinfo {
namespace {

// How long Startup waits for the GUI thread to make the sheet, and Shutdown to destroy it.
constexpr unsigned kGuiWaitMs = 30000;
// How often a request that came before the started state is offered again.
constexpr auto kNotStartedRetry = std::chrono::milliseconds(20);
// The sheet's start-up, posted to its own window once the sheet exists.
constexpr std::uint32_t UM_SI_START = platform::WM_USER + 0x152;

struct ReplyBox {
    std::string sender;
    std::vector<std::uint8_t> data;
};

// The sheet without widgets: messages are answered at once.
class HeadlessView final : public SheetView {
  public:
    void ShowPages() override {}
    void ListChanged(PageId) override {}
    void ShowMessage(int, int, std::function<void()> dismissed) override { dismissed(); }
    void PutOnClipboard(const std::string&) override {}
    void CloseSheet() override {}
};

class HeadlessSheetUi final : public SheetUi {
  public:
    HeadlessSheetUi(SheetOwner& owner, platform::WindowProc proc)
        : sheet_(view_, owner), window_(platform::CreateMessageWindow(std::move(proc))) {}
    ~HeadlessSheetUi() override { platform::DestroyWindow(window_); }
    platform::WindowHandle Window() const override { return window_; }
    CPropSheet& Sheet() override { return sheet_; }

  private:
    HeadlessView view_;
    CPropSheet sheet_;
    platform::WindowHandle window_;
};

}  // namespace

std::uint32_t HelloWaitMs() {
    const char* value = platform::TestVariable(kHelloWaitVariable);
    if (value == nullptr) return kHelloWaitMs;
    std::uint32_t ms = 0;
    const auto [end, ec] = std::from_chars(value, value + std::strlen(value), ms);
    return ec == std::errc() && ms > 0 ? ms : kHelloWaitMs;
}

CSysinfohostCtrl::CSysinfohostCtrl(SheetUiFactory uiFactory) : uiFactory_(std::move(uiFactory)) {
    plugin::DebugInit("SysinfohostCtrl", nullptr, plugin::kTraceTidyUp);
}

CSysinfohostCtrl::~CSysinfohostCtrl() { StopWorkers(); }

void CSysinfohostCtrl::Startup() {
    startQueue_ = platform::CurrentThreadQueueId();
    platform::WindowProc proc = [this](platform::WindowHandle window, std::uint32_t message,
                                       platform::WPARAM wParam, platform::LPARAM lParam) {
        return Handle(window, message, wParam, lParam);
    };
    if (uiFactory_) {
        auto made = std::make_shared<std::shared_ptr<SheetUi>>();
        auto factory = uiFactory_;
        SheetOwner* owner = this;
        const auto status = platform::qt::RunOnGuiThread(
            [made, factory, owner, proc] { *made = factory(*owner, proc); }, kGuiWaitMs);
        if (status == platform::qt::GuiCallStatus::Done) ui_ = *made;
    }
    if (!ui_) ui_ = std::make_shared<HeadlessSheetUi>(static_cast<SheetOwner&>(*this), proc);
    window_ = ui_->Window();
    sheet_.store(&ui_->Sheet());

    sender_ = std::thread([this] { SendLoop(); });
    helloTimer_ = std::thread([this] {
        std::array<platform::Event*, 2> armed{&helloStop_, &helloArmed_};
        if (platform::WaitForAny(armed, platform::kInfinite) != 1) return;
        if (!helloStop_.Wait(HelloWaitMs())) platform::PostMessage(window_, UM_SI_HELLO_TIMEOUT, 0, 0);
    });
    platform::PostMessage(window_, UM_SI_START, 0, 0);
}

void CSysinfohostCtrl::Shutdown() {
    StopWorkers();
    auto holder = std::make_shared<std::shared_ptr<SheetUi>>(std::move(ui_));
    auto destroy = [holder, sheet = &sheet_] {
        sheet->store(nullptr);
        holder->reset();
    };
    if (platform::qt::OnGuiThread() || !uiFactory_ || !platform::qt::GuiExecutor()) {
        destroy();
        return;
    }
    // The widgets go on their own thread, before Start returns.
    platform::qt::RunOnGuiThread(destroy, kGuiWaitMs);
}

void CSysinfohostCtrl::OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) {
    if (State() != plugin::ControlState::kStarted) return;
    auto* box = new ReplyBox{std::move(sender), std::move(data)};
    if (!platform::PostMessage(window_, UM_SI_REPLY, 0, reinterpret_cast<platform::LPARAM>(box),
                               [box] { delete box; }))
        delete box;
}

void CSysinfohostCtrl::OnStopRequested() {
    {
        std::lock_guard lock(requestsMutex_);
        stopping_ = true;
    }
    requestsChanged_.notify_all();
    helloStop_.Set();
}

void CSysinfohostCtrl::StopWorkers() {
    OnStopRequested();
    if (sender_.joinable()) sender_.join();
    if (helloTimer_.joinable()) helloTimer_.join();
}

platform::LRESULT CSysinfohostCtrl::Handle(platform::WindowHandle, std::uint32_t message,
                                           platform::WPARAM, platform::LPARAM lParam) {
    CPropSheet* sheet = sheet_.load();
    switch (message) {
        case UM_SI_START:
            if (sheet) sheet->Start();
            return 0;
        case UM_SI_REPLY: {
            std::unique_ptr<ReplyBox> box(reinterpret_cast<ReplyBox*>(lParam));
            if (sheet) sheet->RouteReply(box->sender, box->data);
            return 0;
        }
        case UM_SI_HELLO_TIMEOUT:
            if (sheet) sheet->OnHelloTimeout();
            return 0;
        default:
            return 0;
    }
}

void CSysinfohostCtrl::SendRequest(Bytes request) {
    {
        std::lock_guard lock(requestsMutex_);
        if (stopping_) return;
        requests_.push_back(std::move(request));
    }
    requestsChanged_.notify_all();
}

void CSysinfohostCtrl::StartHelloWait() { helloArmed_.Set(); }

void CSysinfohostCtrl::SheetClosed() {
    // The console hears of it once per run; then the plug-in ends.
    if (!closedNoticeSent_.exchange(true)) {
        const platform::WindowHandle notice = NoticeWindow();
        if (notice != platform::WindowHandle{})
            platform::PostMessage(notice, UM_SYSINFO_STOPPED, 0, 0);
    }
    OnStopRequested();
    Outbox().Stop();
    platform::PostQuitMessage(startQueue_, 0);
}

void CSysinfohostCtrl::SendLoop() {
    for (;;) {
        Bytes request;
        {
            std::unique_lock lock(requestsMutex_);
            requestsChanged_.wait(lock, [&] { return stopping_ || !requests_.empty(); });
            if (stopping_) return;
            request = std::move(requests_.front());
            requests_.pop_front();
        }
        // A request made while Start is still starting waits for the started state.
        while (PostOutbound(request) == plugin::kErrorNotStarted &&
               State() == plugin::ControlState::kCreated) {
            std::unique_lock lock(requestsMutex_);
            if (requestsChanged_.wait_for(lock, kNotStartedRetry, [&] { return stopping_; }))
                return;
        }
    }
}

}  // namespace sysinfo
