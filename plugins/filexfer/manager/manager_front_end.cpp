#include "plugins/filexfer/manager/manager_front_end.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/qt/gui_executor.h"
#include "plugins/common/debug_trace.h"
#include "plugins/filexfer/manager/conf_job.h"
#include "plugins/filexfer/manager/frame_messages.h"
#include "plugins/filexfer/manager/ole_control_frame.h"
#include "plugins/filexfer/manager/wait_thread.h"

namespace ftx {

ManagerFrontEnd::ManagerFrontEnd(std::shared_ptr<const CLocaleFormat> locale, bool withFrame)
    : locale_(locale ? std::move(locale) : std::make_shared<CLocaleFormat>()), withFrame_(withFrame) {}

ManagerFrontEnd::~ManagerFrontEnd() = default;

OleControlFrame* ManagerFrontEnd::Frame() const { return frame_.data(); }

void ManagerFrontEnd::Attach(const std::shared_ptr<CFTClientCtrl>& ctrl, platform::WindowHandle controlWindow) {
    std::lock_guard lock(mutex_);
    ctrl_ = ctrl;
    controlWindow_ = controlWindow;
}

bool ManagerFrontEnd::StartMain(platform::Event& mainReady, std::shared_ptr<platform::Event> done) {
    auto gui = platform::qt::GuiExecutor();
    if (!withFrame_ || !gui) return HeadlessFrontEnd::StartMain(mainReady, std::move(done));
    std::weak_ptr<ManagerFrontEnd> weak = shared_from_this();
    platform::Event* ready = &mainReady;  // the control object's, which waits for it
    gui->PostTask({[weak, ready, done] {
                       if (auto self = weak.lock())
                           self->CreateFrame(ready, done);
                       else
                           done->Set();
                   },
                   [done] { done->Set(); }});
    return true;
}

void ManagerFrontEnd::CreateFrame(platform::Event* mainReady, const std::shared_ptr<platform::Event>& done) {
    std::shared_ptr<CFTClientCtrl> ctrl;
    platform::WindowHandle controlWindow;
    {
        std::lock_guard lock(mutex_);
        ctrl = ctrl_.lock();
        controlWindow = controlWindow_;
    }
    if (!ctrl) {
        plugin::DebugLog(plugin::kTraceImportant, "CMain::InitInstance(), Problems creating OleControlFrame!\n");
        done->Set();
        return;
    }
    auto* frame = new OleControlFrame(ctrl, locale_, controlWindow);
    frame_ = frame;
    std::weak_ptr<ManagerFrontEnd> weak = shared_from_this();
    frame->onModeChanged = [weak](bool sessionUsers) {
        if (auto self = weak.lock()) self->sessionUsers_ = sessionUsers;
    };
    sessionUsers_ = !frame->SingleUser();
    QObject::connect(frame, &QObject::destroyed, [done] { done->Set(); });
    frameWindow_ = frame->Handle();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        frame->move(screen->availableGeometry().center() - frame->rect().center());
    frame->show();
    frame->raise();
    frame->activateWindow();
    mainReady->Set();
}

bool ManagerFrontEnd::StartConfDlg(const std::shared_ptr<CFTClientCtrl>& ctrl, std::unique_ptr<ConfJob> job) {
    // Jobs are built by the computer windows, on the GUI thread.
    if (!platform::qt::OnGuiThread()) return false;
    std::unique_ptr<SConfJob> conf(dynamic_cast<SConfJob*>(job.get()));
    if (!conf) return false;
    job.release();
    CConf::Setup setup;
    setup.ctrl = ctrl;
    setup.job = std::move(conf);
    setup.locale = locale_;
    setup.sessionUsers = sessionUsers_;
    setup.frame = frame_.data();
    std::weak_ptr<ManagerFrontEnd> weak = shared_from_this();
    auto started = CConf::Start(std::move(setup), [weak](CConf* ended) {
        auto self = weak.lock();
        if (!self) return;
        // Let go of the job once its ending has returned.
        for (auto it = self->jobs_.begin(); it != self->jobs_.end(); ++it)
            if (it->get() == ended) {
                auto keep = std::move(*it);
                self->jobs_.erase(it);
                if (auto gui = platform::qt::GuiExecutor()) gui->PostTask({[keep] {}, {}});
                return;
            }
    });
    if (!started) return false;
    jobs_.push_back(std::move(started));
    return true;
}

void ManagerFrontEnd::SettingsReady() {
    platform::PostMessage(frameWindow_.load(), kMsgApplySettings, 0, 0);
}

void ManagerFrontEnd::StopMain() {
    frameWindow_ = platform::WindowHandle{};
    auto gui = platform::qt::GuiExecutor();
    if (!gui) return;
    std::weak_ptr<ManagerFrontEnd> weak = shared_from_this();
    auto end = [weak] {
        auto self = weak.lock();
        if (!self) return;
        const auto jobs = self->jobs_;
        for (const auto& job : jobs) job->End();
        delete self->frame_.data();
    };
    if (platform::qt::OnGuiThread())
        end();
    else
        gui->PostTask({std::move(end), {}});
}

void ManagerFrontEnd::ShowStatusText(const std::string& text) {
    auto* parcel = new std::string(text);
    if (!platform::PostMessage(frameWindow_.load(), kMsgStatusMessage, 0, reinterpret_cast<platform::LPARAM>(parcel),
                               [parcel] { delete parcel; }))
        delete parcel;
}

void ManagerFrontEnd::ComputerReady(int index, const ComputerTexts&) {
    platform::PostMessage(frameWindow_.load(), kMsgAddPcEntry, static_cast<platform::WPARAM>(index & 1), 0);
}

void ManagerFrontEnd::UserGone(const std::string& userId) {
    std::weak_ptr<ManagerFrontEnd> weak = shared_from_this();
    if (auto gui = platform::qt::GuiExecutor())
        gui->PostTask({[weak, userId] {
                           if (auto self = weak.lock())
                               for (const auto& job : self->jobs_) job->MarkUserGone(userId);
                       },
                       {}});
}

void ManagerFrontEnd::AttendeesChanged() { platform::PostMessage(frameWindow_.load(), kMsgAttendeesChanged, 0, 0); }

bool ManagerFrontEnd::StartWaitDlg(const std::shared_ptr<CFTClientCtrl>& ctrl,
                                   const std::shared_ptr<SRfo>& session, int isLocal,
                                   platform::WindowHandle caller, std::uint32_t message, bool quick) {
    CWait::Setup setup;
    setup.ctrl = ctrl;
    setup.session = session;
    setup.isLocal = isLocal;
    setup.caller = caller;
    setup.message = message;
    setup.quick = quick;
    setup.intervalMs = ctrl->WaitIntervalMs();
    setup.locale = locale_;
    auto wait = CWait::Start(std::move(setup));
    last_ = wait;
    return wait != nullptr;
}

}  // namespace ftx
