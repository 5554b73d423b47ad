#include "plugins/filexfer/manager/wait_thread.h"

#include <thread>

#include <QWidget>

#include "platform/errors.h"
#include "platform/qt/gui_executor.h"
#include "platform/qt/widget_window.h"
#include "platform/waitable.h"
#include "plugins/common/debug_trace.h"
#include "plugins/filexfer/manager/response_messages.h"
#include "plugins/filexfer/manager/wait_dlg.h"
#include "plugins/filexfer/manager/wait_texts.h"

namespace ftx {
namespace {

constexpr std::uint32_t kNever = 0xFFFFFFFFu;

// Runs on the GUI thread, in order with the other posts; dropped without a GUI.
void OnGui(std::function<void()> work) {
    if (auto gui = platform::qt::GuiExecutor()) gui->PostTask({std::move(work), {}});
}

}  // namespace

void PostReply(platform::WindowHandle caller, std::uint32_t message, std::unique_ptr<RfoRecord> reply) {
    RfoRecord* raw = reply.release();
    if (!platform::PostMessage(caller, message, kWaitReply, reinterpret_cast<platform::LPARAM>(raw),
                               [raw] { delete raw; }))
        delete raw;
}

std::unique_ptr<RfoRecord> TakePostedReply(platform::LPARAM lParam) {
    return std::unique_ptr<RfoRecord>(reinterpret_cast<RfoRecord*>(lParam));
}

CWait::CWait(Setup setup) : setup_(std::move(setup)) {
    showDelayMs_ = setup_.quick ? kQuickShowDelayMs : kShowDelayMs;
    if (!setup_.locale) setup_.locale = std::make_shared<CLocaleFormat>();
}

CWait::~CWait() = default;

std::shared_ptr<CWait> CWait::Start(Setup setup) {
    const auto type = ReplyTypeOf(setup.message);
    if (!type || !setup.session || !setup.ctrl) return nullptr;
    std::shared_ptr<CWait> wait(new CWait(std::move(setup)));
    wait->replyType_ = *type;
    wait->start_ = std::chrono::steady_clock::now();
    std::weak_ptr<CWait> weak = wait;
    SRfo* session = wait->setup_.session.get();  // the session outlives its handler
    wait->setup_.ctrl->SetRfoReplyHandler(wait->setup_.session, [weak, session](std::unique_ptr<RfoRecord> reply) {
        auto w = weak.lock();
        if (!w || !w->TakeReply(reply)) CFTClientCtrl::KeepUnclaimed(*session, std::move(reply));
    });
    try {
        std::thread([wait] { wait->Run(); }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return wait;
}

bool CWait::TakeReply(std::unique_ptr<RfoRecord>& reply) {
    {
        std::lock_guard lock(mutex_);
        if (!accepting_) return false;  // over: the reply waits for the next operation's wait
        replies_.push_back(std::move(reply));
    }
    replyReady_.Set();
    return true;
}

void CWait::Run() {
    auto self = shared_from_this();
    SRfo& s = *setup_.session;
    bool over = false;
    while (!over) {
        std::uint32_t timeout = kNever;
        if (timeouts_) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start_)
                                     .count();
            timeout = setup_.intervalMs;
            if (!shown_) timeout = std::min<std::int64_t>(timeout, std::max<std::int64_t>(0, showDelayMs_ - elapsed));
        }
        platform::Waitable* waits[] = {&s.hEndDlg, &closed_, &replyReady_};
        const int which = platform::WaitForAny(waits, timeout == kNever ? platform::kInfinite : timeout);
        if (which == platform::kWaitTimeout) {
            if (!shown_) ShowDialog();
        } else if (which != 2) {
            break;  // hEndDlg, the dialog closed, or a failed wait
        } else {
            for (;;) {
                std::unique_ptr<RfoRecord> reply;
                {
                    std::lock_guard lock(mutex_);
                    if (replies_.empty()) break;
                    reply = std::move(replies_.front());
                    replies_.pop_front();
                }
                if (HandleReply(std::move(reply))) {
                    over = true;
                    break;
                }
            }
        }
        if (!over && timeouts_ && !shown_ &&
            std::chrono::steady_clock::now() - start_ > std::chrono::milliseconds(showDelayMs_))
            ShowDialog();
    }
    {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        replies_.clear();  // taken after the end: not this operation's to pass on
    }
    DestroyDialog();
    ended_.Set();
    s.hDlgDone->Set();
}

bool CWait::HandleReply(std::unique_ptr<RfoRecord> reply) {
    if (reply->Type() != replyType_) {
        // Another operation's reply (one cancelled before): never passed on as this one's.
        plugin::DebugLog(plugin::kTraceImportant, "CWait::OnRfoMsg(), Reply type %u is not %u, released!\n",
                         reply->Type(), replyType_);
        return false;
    }
    const ReplyVerdict v = JudgeReply(*reply);
    if (!v.final) {
        if (v.error) {
            ShowDialog();
            errorSeen_ = true;
        }
        if (!v.error && reply->Type() == FIND_FILES_RESP) filesListed_ += reply->U32(kRfoCountOffset);
        if (shown_) UpdateDialog(*reply, v.error, filesListed_);
        PassOn(std::move(reply));
        return false;
    }
    timeouts_ = false;
    if (!errorSeen_) {
        DestroyDialog();
        // Over: whatever comes next belongs to the window's next operation.
        std::lock_guard lock(mutex_);
        accepting_ = false;
    }
    PassOn(std::move(reply));
    return !errorSeen_;
}

void CWait::PassOn(std::unique_ptr<RfoRecord> reply) { PostReply(setup_.caller, setup_.message, std::move(reply)); }

void CWait::ShowDialog() {
    if (shown_) return;
    shown_ = true;
    timeouts_ = false;
    OnGui([self = shared_from_this(), filesListed = filesListed_] {
        if (self->ended_.IsSet() || self->closed_.IsSet()) return;
        QWidget* caller = platform::qt::WidgetFromHandle(self->setup_.caller);
        if (!caller) return;  // shown only while the asking window exists
        std::weak_ptr<CWait> weak = self;
        auto* dlg = new CWaitDlg(self->setup_.isLocal != 0, self->setup_.message, [weak](int wParam) {
            if (auto w = weak.lock()) w->OnDialogClosed(wParam);
        });
        QWidget* top = caller->window();
        dlg->PlaceAround(top->mapToGlobal(QPoint(0, 0)) + QPoint(top->width() / 2, top->height() / 2));
        if (filesListed > 0) dlg->ShowFilesListed(*self->setup_.locale, filesListed);
        dlg->show();
        dlg->raise();
        self->dlg_ = dlg;
    });
}

void CWait::UpdateDialog(const RfoRecord& reply, bool error, double filesListed) {
    auto copy = std::make_shared<RfoRecord>(reply);
    OnGui([self = shared_from_this(), copy, error, filesListed] {
        if (self->dlg_) self->dlg_->ShowProgress(*copy, error, *self->setup_.locale, filesListed);
    });
}

void CWait::DestroyDialog() {
    OnGui([self = shared_from_this()] {
        if (self->dlg_) self->dlg_->deleteLater();
        self->dlg_.clear();
    });
}

void CWait::OnDialogClosed(int wParam) {
    if (closed_.IsSet()) return;
    {
        std::lock_guard lock(mutex_);
        accepting_ = false;  // before the window hears of it and asks again
    }
    platform::PostMessage(setup_.caller, setup_.message, static_cast<platform::WPARAM>(wParam),
                          static_cast<platform::LPARAM>(setup_.isLocal));
    closed_.Set();
}

}  // namespace ftx
