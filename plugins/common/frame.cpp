#include "plugins/common/frame.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "platform/debug.h"

namespace plugin {
namespace {

void NoteException(const char* where) {
    try {
        throw;
    } catch (const std::exception& e) {
        platform::DebugLine(std::string(where) + ": " + e.what());
    } catch (...) {
        platform::DebugLine(std::string(where) + ": unknown exception");
    }
}

std::vector<std::uint8_t> CopyBytes(const void* data, std::int32_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    return length > 0 ? std::vector<std::uint8_t>(p, p + length) : std::vector<std::uint8_t>();
}

}  // namespace

// One call inside the control object; Start does not shut the object down while any is
// left. The call's reference goes before the count drops, so the object is deleted on the
// start thread.
class Frame::CallGuard {
  public:
    CallGuard(Frame& frame, std::shared_ptr<ControlObject> control)
        : frame_(frame), control_(std::move(control)) {}
    ~CallGuard() {
        if (!control_) return;
        control_.reset();
        frame_.Release();
    }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

    ControlObject* operator->() const { return control_.get(); }
    explicit operator bool() const { return control_ != nullptr; }

  private:
    Frame& frame_;
    std::shared_ptr<ControlObject> control_;
};

Frame::Frame(PluginDefinition& definition) : definition_(definition) {}

Frame::~Frame() = default;

void Frame::Init(const InitValues& values) noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (startRunning_) return;
        armed_ = true;
        ready_ = false;
        stopped_ = true;
        stopRequested_ = false;
        quitPosted_ = false;
        initThread_ = std::this_thread::get_id();
        pending_.clear();
    }
    // Outside the lock: a slow Init must not hold up a Stop, which then wins over it.
    try {
        definition_.OnInit(values);
    } catch (...) {
        NoteException("Init");
    }
}

void Frame::Start() noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!armed_ || stopRequested_ || startRunning_) return;
        startRunning_ = true;
        quitPosted_ = false;
        // Known before the control object exists, so that a Stop during its start-up ends
        // the loop that follows.
        startQueue_ = platform::CurrentThreadQueueId();
    }

    std::shared_ptr<ControlObject> control;
    try {
        control = definition_.CreateControl();
    } catch (...) {
        NoteException("Start");
    }
    if (!control) {
        FinishStart(nullptr, false);
        return;
    }

    bool stopFirst = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        control_ = control;
        stopFirst = stopRequested_;
    }
    if (stopFirst) control->RequestStop();

    // Started before Startup, so that what Startup sends (a greeting) goes out.
    control->state_.store(ControlState::kStarted);
    try {
        control->Startup();
    } catch (...) {
        NoteException("Start");
    }

    std::vector<PendingDispatch> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopRequested_) pending.swap(pending_);
        pending_.clear();
    }
    for (const auto& call : pending) {
        try {
            control->OnDispatch(call.kind, call.data);
        } catch (...) {
            NoteException("DispatchMsg");
        }
    }

    bool running = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopRequested_) stopped_ = false;
        running = !stopRequested_;
        ready_ = true;
    }
    changed_.notify_all();
    if (running) {
        try {
            control->OnReady();
        } catch (...) {
            NoteException("Start");
        }
    }
    FinishStart(std::move(control), true);
}

void Frame::FinishStart(std::shared_ptr<ControlObject> control, bool runLoop) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Without a control object the loop only runs to take a quit that Stop has posted.
        if (!runLoop && !quitPosted_) startQueue_.reset();
        runLoop = runLoop || quitPosted_;
    }
    if (runLoop) platform::RunMessageLoop();

    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        ready_ = false;
        armed_ = false;
        startQueue_.reset();
        control_.reset();
        pending_.clear();
    }
    changed_.notify_all();

    if (control) {
        // From here on a producer keeps its message: nothing would take it any more.
        control->state_.store(ControlState::kCleanedUp);
        control->RequestStop();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(kCallDrainWaitMs),
                              [&] { return callsInFlight_ == 0; });
            if (callsInFlight_ != 0)
                platform::DebugLine("Start: calls still inside the control object at shutdown");
        }
        try {
            control->Shutdown();
        } catch (...) {
            NoteException("Start");
        }
        // A call that outlived the drain bound holds its own reference; the object then goes
        // when that call leaves.
        control.reset();
    }

    std::lock_guard<std::mutex> lock(mutex_);
    startRunning_ = false;
}

void Frame::Stop() noexcept {
    std::shared_ptr<ControlObject> control;
    bool closesItself = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopRequested_) return;
        stopRequested_ = true;
        control = control_;
        if (control) ++callsInFlight_;
        closesItself = control && ready_ && !stopped_ && control->ClosesItselfOnStop();
        if (!closesItself) {
            stopped_ = true;
            if (startQueue_ && !quitPosted_) {
                quitPosted_ = true;
                platform::PostQuitMessage(*startQueue_, 0);
            }
        }
    }
    changed_.notify_all();
    CallGuard call(*this, std::move(control));
    if (!call) return;
    try {
        if (closesItself) {
            call->OnStopRequested();
        } else {
            call->RequestStop();
        }
    } catch (...) {
        NoteException("Stop");
    }
}

Frame::CallGuard Frame::Acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (armed_ && !ready_ && !stopRequested_) {
        changed_.wait_for(lock, std::chrono::milliseconds(definition_.ReadyWaitMs()),
                          [&] { return ready_ || stopRequested_ || !armed_; });
    }
    if (stopped_ || !control_) return CallGuard(*this, nullptr);
    ++callsInFlight_;
    return CallGuard(*this, control_);
}

void Frame::Release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --callsInFlight_;
    }
    changed_.notify_all();
}

void Frame::ReceiveMsg(const char* sender, const void* data, std::int32_t length) noexcept {
    if (length < 0 || (data == nullptr && length > 0)) return;
    const auto control = Acquire();
    if (!control) return;
    try {
        control->OnPeerMessage(sender != nullptr ? std::string(sender) : std::string(),
                               CopyBytes(data, length));
    } catch (...) {
        NoteException("ReceiveMsg");  // a copy that cannot be made drops the message
    }
}

bool Frame::WithControl(const std::function<void(ControlObject&)>& work) noexcept {
    const auto control = Acquire();
    if (!control) return false;
    try {
        work(*control.operator->());
    } catch (...) {
        NoteException("WithControl");
    }
    return true;
}

std::int32_t Frame::SendMsg(char* buffer, std::int32_t capacity, std::int32_t* flag) noexcept {
    const auto control = Acquire();
    if (!control) return 0;
    try {
        return control->Pull(buffer, capacity, flag);
    } catch (...) {
        NoteException("SendMsg");
        return 0;
    }
}

void Frame::DispatchMsg(std::int32_t kind, const void* data, std::int32_t length) noexcept {
    if (length < 0 || (data == nullptr && length > 0)) return;
    try {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (armed_ && !startRunning_ && !stopRequested_ &&
                std::this_thread::get_id() == initThread_) {
                pending_.push_back(PendingDispatch{kind, CopyBytes(data, length)});
                return;
            }
        }
        const auto control = Acquire();
        if (!control) return;
        const auto* p = static_cast<const std::uint8_t*>(data);
        control->OnDispatch(kind, std::span<const std::uint8_t>(p, length > 0 ? length : 0));
    } catch (...) {
        NoteException("DispatchMsg");
    }
}

platform::WindowHandle Frame::GetData(platform::WindowHandle window) noexcept {
    const auto control = Acquire();
    if (!control) return {};
    try {
        return control->GetData(window);
    } catch (...) {
        NoteException("GetData");
        return {};
    }
}

bool Frame::IsStopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

}  // namespace plugin
