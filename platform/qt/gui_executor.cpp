#include "platform/qt/gui_executor.h"

#include <dlfcn.h>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/debug.h"

namespace platform::qt {
namespace {

// The work waits in the executor's queues; events only wake the GUI thread for it. Each piece
// of sent work has an event of its own at high priority. Posted work shares one wake-up event:
// while one is pending, later posts queue behind it without another.
const QEvent::Type kSentWorkEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kPostedWorkEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
// A wake-up runs at most this many posted pieces before it lets Qt's other events through.
constexpr int kPostedBatch = 256;

class QtGuiExecutor;

// Lives on the GUI thread and receives the work events.
class WorkReceiver final : public QObject {
  public:
    explicit WorkReceiver(QtGuiExecutor* owner) : owner_(owner) {}
    bool event(QEvent* e) override;

  private:
    QtGuiExecutor* const owner_;
};

class QtGuiExecutor final : public WindowExecutor {
  public:
    explicit QtGuiExecutor(QCoreApplication* app) : app_(app), guiThread_(app->thread()) {
        receiver_ = new WorkReceiver(this);
        receiver_->moveToThread(guiThread_);
    }

    ~QtGuiExecutor() override { Close(); }

    const QCoreApplication* App() const { return app_; }

    bool Closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    bool RunsOnCurrentThread() const override { return QThread::currentThread() == guiThread_; }

    bool PostTask(ExecutorTask task) override { return Queue(std::move(task), false); }

    bool PostSentTask(ExecutorTask task) override { return Queue(std::move(task), true); }

    // The GUI thread's loop belongs to the application: a quit ends it, after the work
    // already queued.
    bool PostQuit(int exitCode) override {
        ExecutorTask task;
        task.run = [exitCode] { QCoreApplication::exit(exitCode); };
        return Queue(std::move(task), false);
    }

    // Handles every piece of sent work.
    void HandleSent() {
        while (auto task = Take(true)) task->run();
    }

    // Handles posted work in order, sent work ahead of each piece. While more remains, a
    // wake-up stays pending, so that a modal loop that a piece runs goes on with the rest.
    void HandlePosted() {
        {
            std::lock_guard lock(mutex_);
            postedWakePending_ = false;
        }
        for (int handled = 0; handled < kPostedBatch; ++handled) {
            HandleSent();
            std::optional<ExecutorTask> task;
            {
                std::lock_guard lock(mutex_);
                if (posted_.empty()) return;
                task = std::move(posted_.front());
                posted_.pop_front();
                if (!posted_.empty()) WakeForPostedLocked();
            }
            task->run();
        }
    }

    // The application goes: refuse new work, drop what is queued.
    void Close() {
        std::vector<ExecutorTask> dropped;
        WorkReceiver* receiver = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            closed_ = true;
            for (auto& t : sent_) dropped.push_back(std::move(t));
            for (auto& t : posted_) dropped.push_back(std::move(t));
            sent_.clear();
            posted_.clear();
            receiver = receiver_;
            receiver_ = nullptr;
        }
        for (auto& t : dropped) {
            if (t.drop) t.drop();
        }
        delete receiver;  // its pending events go with it
    }

  private:
    bool Queue(ExecutorTask task, bool sent) {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        if (sent) {
            sent_.push_back(std::move(task));
            // Sent work jumps ahead of posted work in Qt's queue as well.
            QCoreApplication::postEvent(receiver_, new QEvent(kSentWorkEvent),
                                        Qt::HighEventPriority);
        } else {
            posted_.push_back(std::move(task));
            WakeForPostedLocked();
        }
        return true;
    }

    void WakeForPostedLocked() {
        if (postedWakePending_) return;
        postedWakePending_ = true;
        QCoreApplication::postEvent(receiver_, new QEvent(kPostedWorkEvent));
    }

    std::optional<ExecutorTask> Take(bool sent) {
        std::lock_guard lock(mutex_);
        auto& queue = sent ? sent_ : posted_;
        if (queue.empty()) return std::nullopt;
        ExecutorTask task = std::move(queue.front());
        queue.pop_front();
        return task;
    }

    const QCoreApplication* const app_;
    QThread* const guiThread_;
    mutable std::mutex mutex_;
    std::deque<ExecutorTask> sent_;
    std::deque<ExecutorTask> posted_;
    WorkReceiver* receiver_ = nullptr;
    bool postedWakePending_ = false;
    bool closed_ = false;
};

bool WorkReceiver::event(QEvent* e) {
    if (e->type() == kSentWorkEvent) {
        owner_->HandleSent();
        return true;
    }
    if (e->type() == kPostedWorkEvent) {
        owner_->HandlePosted();
        return true;
    }
    return QObject::event(e);
}

std::mutex gExecutorMutex;
std::shared_ptr<QtGuiExecutor> gExecutor;  // the current application's

// A running call of RunOnGuiThread, shared by the caller and the GUI thread.
struct GuiCall {
    enum class State { Queued, Running, Done, Withdrawn };
    std::mutex mutex;
    std::condition_variable finished;
    State state = State::Queued;
    bool dropped = false;
    std::function<void()> work;
};

// Keeps the library that holds `address` mapped for the rest of the process. A call that gave
// up on the GUI thread may leave work running there, or widgets it was to destroy, whose code
// lives in the caller's library: once that is a plug-in, netsession could otherwise unload it.
void KeepLibraryOf(const void* address) {
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return;
    // Promotes the loaded library; the main program is not found by its name and stays anyway.
    void* handle = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    if (handle == nullptr) return;
    ::dlclose(handle);
    platform::DebugLine(std::string("GUI call timed out: ") + info.dli_fname + " stays loaded");
}

void CloseExecutor() {
    std::shared_ptr<QtGuiExecutor> executor;
    {
        std::lock_guard lock(gExecutorMutex);
        executor = std::move(gExecutor);
    }
    if (executor) executor->Close();
}

}  // namespace

std::shared_ptr<WindowExecutor> GuiExecutor() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QCoreApplication::closingDown()) return nullptr;
    std::lock_guard lock(gExecutorMutex);
    if (gExecutor && gExecutor->App() == app && !gExecutor->Closed()) return gExecutor;
    auto executor = std::make_shared<QtGuiExecutor>(app);
    // Runs on the GUI thread as the application is destroyed, before its objects go.
    qAddPostRoutine(&CloseExecutor);
    gExecutor = executor;
    return executor;
}

bool OnGuiThread() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

GuiCallStatus RunOnGuiThread(std::function<void()> work, unsigned timeoutMs) {
    // Where the work's code and its caller live, should the wait run out.
    const void* workCode = &work.target_type();
    const void* caller = __builtin_return_address(0);
    const auto giveUp = [workCode, caller](GuiCallStatus status) {
        KeepLibraryOf(workCode);
        KeepLibraryOf(caller);
        return status;
    };
    auto executor = GuiExecutor();
    if (!executor || !work) return GuiCallStatus::NoGui;
    if (executor->RunsOnCurrentThread()) {
        work();
        return GuiCallStatus::Done;
    }
    auto call = std::make_shared<GuiCall>();
    call->work = std::move(work);
    ExecutorTask task;
    task.run = [call] {
        {
            std::lock_guard lock(call->mutex);
            if (call->state == GuiCall::State::Withdrawn) return;
            call->state = GuiCall::State::Running;
        }
        call->work();
        std::lock_guard lock(call->mutex);
        call->state = GuiCall::State::Done;
        call->finished.notify_all();
    };
    task.drop = [call] {
        std::lock_guard lock(call->mutex);
        call->dropped = true;
        call->finished.notify_all();
    };
    if (!executor->PostSentTask(std::move(task))) return GuiCallStatus::NoGui;

    std::unique_lock lock(call->mutex);
    call->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return call->dropped || call->state == GuiCall::State::Done;
    });
    // Unless the GUI thread is still in it, the work is destroyed here, before the caller goes
    // on: its code may live in a plug-in that is unloaded once the caller returns, while the
    // GUI thread's share of the call can outlive that.
    switch (call->state) {
        case GuiCall::State::Done:
            call->work = nullptr;
            return GuiCallStatus::Done;
        case GuiCall::State::Running:
            return giveUp(GuiCallStatus::TimedOutInWork);
        case GuiCall::State::Queued:
            call->work = nullptr;
            if (call->dropped) return GuiCallStatus::NoGui;
            call->state = GuiCall::State::Withdrawn;
            return giveUp(GuiCallStatus::TimedOut);
        case GuiCall::State::Withdrawn:
            break;
    }
    return giveUp(GuiCallStatus::TimedOut);
}

}  // namespace platform::qt
