#include "session/delivery/connection_lifecycle_state.h"

#include <system_error>

#include "platform/errors.h"

namespace netsession {

OwnedThread::~OwnedThread() {
    // A running thread holds its connection, so by now it has ended, or it is the thread
    // that lets the connection go.
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

int OwnedThread::Start(std::function<void()> body) {
    std::lock_guard lock(mutex_);
    if (ended_) return 0;
    try {
        auto ended = std::make_shared<platform::Event>(platform::ResetMode::Manual, false);
        thread_ = std::thread([body = std::move(body), ended]() mutable {
            body();
            body = nullptr;  // may free the connection; nothing of it is touched after this
            ended->Set();
        });
        ended_ = std::move(ended);
    } catch (const std::system_error& error) {
        return platform::FromErrno(error.code().value());
    }
    return 0;
}

bool OwnedThread::Started() const {
    std::lock_guard lock(mutex_);
    return ended_ != nullptr;
}

bool OwnedThread::Wait(std::uint32_t waitMs) {
    std::thread thread;
    std::shared_ptr<platform::Event> ended;
    {
        std::lock_guard lock(mutex_);
        if (!ended_) return true;
        ended = ended_;
        if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) return false;
    }
    if (!ended->Wait(waitMs)) return false;
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) thread_.join();
    return true;
}

LifecycleState::LifecycleState() : clock_(platform::SystemWaitClock()) {}

std::shared_ptr<platform::WaitClock> LifecycleState::Clock() const {
    std::lock_guard lock(mutex_);
    return clock_;
}

void LifecycleState::SetClock(std::shared_ptr<platform::WaitClock> clock) {
    if (!clock) return;
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

TransportConnector LifecycleState::Connector() const {
    std::lock_guard lock(mutex_);
    return connector_;
}

void LifecycleState::SetConnector(TransportConnector connector) {
    std::lock_guard lock(mutex_);
    connector_ = std::move(connector);
}

}  // namespace netsession
