#include "platform/window_messages.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <map>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A window. Its procedure and the drop actions of its queued messages are code of whoever made
// the window, often a plug-in whose library is unloaded once its windows are gone, while a
// queued message may outlive both. So the window's end, on its own thread, runs those drop
// actions and lets go of them and of the procedure: a message handled later finds nothing of
// the maker's to call or destroy.
struct WindowRecord {
    std::uint64_t id = 0;
    WindowProc proc;  // on the window's thread only, once made
    std::shared_ptr<WindowExecutor> executor;
    std::atomic<bool> alive{true};
    int calls = 0;  // the procedure's calls under way, on the window's thread

    // Keeps the drop action of a posted message; false once the window has ended.
    bool KeepDrop(std::function<void()> drop, std::uint64_t* ticket) {
        std::lock_guard lock(dropsMutex_);
        if (ended_) return false;
        *ticket = nextTicket_++;
        if (drop) drops_.emplace(*ticket, std::move(drop));
        return true;
    }

    // The drop action of a posted message, taken out (empty when it had none, or ran).
    std::function<void()> TakeDrop(std::uint64_t ticket) {
        std::lock_guard lock(dropsMutex_);
        auto it = drops_.find(ticket);
        if (it == drops_.end()) return {};
        auto drop = std::move(it->second);
        drops_.erase(it);
        return drop;
    }

    LRESULT Call(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
        ++calls;
        const LRESULT result = proc(window, message, wParam, lParam);
        // A window destroyed by its own procedure lets go of it once that call returns.
        if (--calls == 0 && !alive) proc = nullptr;
        return result;
    }

    // The window's end, on its own thread, after WM_DESTROY.
    void End() {
        alive = false;
        std::map<std::uint64_t, std::function<void()>> drops;
        {
            std::lock_guard lock(dropsMutex_);
            ended_ = true;
            drops.swap(drops_);
        }
        for (auto& [ticket, drop] : drops) drop();
        drops.clear();
        if (calls == 0) proc = nullptr;
    }

  private:
    std::mutex dropsMutex_;
    std::uint64_t nextTicket_ = 1;
    std::map<std::uint64_t, std::function<void()>> drops_;
    bool ended_ = false;
};

// A thread's message queue: posted work in order, sent work ahead of it, WM_QUIT markers.
class ThreadQueue final : public WindowExecutor {
  public:
    explicit ThreadQueue(std::uint64_t id) : id_(id), owner_(std::this_thread::get_id()) {}

    std::uint64_t Id() const { return id_; }

    bool RunsOnCurrentThread() const override { return owner_ == std::this_thread::get_id(); }

    bool PostTask(ExecutorTask task) override {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        posted_.push_back(Item{std::move(task), false, 0});
        wake_.notify_all();
        return true;
    }

    bool PostSentTask(ExecutorTask task) override {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        sent_.push_back(std::move(task));
        wake_.notify_all();
        return true;
    }

    bool PostQuit(int exitCode) override {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        posted_.push_back(Item{{}, true, exitCode});
        wake_.notify_all();
        return true;
    }

    // Wakes a thread that waits in this queue (a sender whose call has finished).
    void Wake() {
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    }

    // Waits until `done` holds, handling sent work meanwhile, or until the deadline.
    // Returns done().
    template <typename Done>
    bool WaitHandlingSent(Clock::time_point deadline, Done done) {
        for (;;) {
            ExecutorTask task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait_until(lock, deadline, [&] { return done() || !sent_.empty(); });
                if (done()) return true;
                if (sent_.empty()) return false;
                task = std::move(sent_.front());
                sent_.pop_front();
            }
            task.run();
        }
    }

    // Takes and handles one piece of work, waiting until the deadline (or without end
    // when there is none). Returns false on time-out; *quit is set by a WM_QUIT marker.
    bool HandleOne(const Clock::time_point* deadline, bool* quit, int* exitCode) {
        Item item;
        {
            std::unique_lock lock(mutex_);
            auto ready = [&] { return !sent_.empty() || !posted_.empty(); };
            if (deadline) {
                if (!wake_.wait_until(lock, *deadline, ready)) return false;
            } else {
                wake_.wait(lock, ready);
            }
            if (!sent_.empty()) {
                item.task = std::move(sent_.front());
                sent_.pop_front();
            } else {
                item = std::move(posted_.front());
                posted_.pop_front();
            }
        }
        if (item.quit) {
            *quit = true;
            *exitCode = item.exitCode;
            return true;
        }
        item.task.run();
        return true;
    }

    // The thread ends: refuse new work and drop what is queued.
    std::vector<ExecutorTask> Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        std::vector<ExecutorTask> dropped;
        for (auto& task : sent_) dropped.push_back(std::move(task));
        for (auto& item : posted_) {
            if (!item.quit) dropped.push_back(std::move(item.task));
        }
        sent_.clear();
        posted_.clear();
        return dropped;
    }

  private:
    struct Item {
        ExecutorTask task;
        bool quit = false;
        int exitCode = 0;
    };

    const std::uint64_t id_;
    const std::thread::id owner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<ExecutorTask> sent_;
    std::deque<Item> posted_;
    bool closed_ = false;
};

// The table of live windows and thread queues. Handles are never reused.
class Registry {
  public:
    static Registry& Get() {
        static Registry* const registry = new Registry;  // outlives every thread's queue
        return *registry;
    }

    WindowHandle Add(WindowProc proc, std::shared_ptr<WindowExecutor> executor) {
        auto record = std::make_shared<WindowRecord>();
        record->proc = std::move(proc);
        record->executor = std::move(executor);
        std::lock_guard lock(mutex_);
        record->id = nextWindow_++;
        windows_.emplace(record->id, record);
        return static_cast<WindowHandle>(record->id);
    }

    std::shared_ptr<WindowRecord> Find(WindowHandle window) {
        const auto id = static_cast<std::uint64_t>(window);
        std::lock_guard lock(mutex_);
        auto it = windows_.find(id);
        if (it == windows_.end()) return nullptr;
        return it->second;
    }

    void Remove(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        windows_.erase(id);
    }

    // The executor's thread ends: its windows end with it.
    void RemoveWindowsOf(const WindowExecutor* executor) {
        std::vector<std::shared_ptr<WindowRecord>> ended;
        {
            std::lock_guard lock(mutex_);
            for (auto it = windows_.begin(); it != windows_.end();) {
                if (it->second->executor.get() == executor) {
                    it->second->alive = false;
                    ended.push_back(std::move(it->second));
                    it = windows_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& record : ended) record->End();
    }

    std::shared_ptr<ThreadQueue> NewQueue() {
        std::lock_guard lock(mutex_);
        auto queue = std::make_shared<ThreadQueue>(nextQueue_++);
        queues_.emplace(queue->Id(), queue);
        return queue;
    }

    std::shared_ptr<ThreadQueue> FindQueue(MessageQueueId id) {
        std::lock_guard lock(mutex_);
        auto it = queues_.find(static_cast<std::uint64_t>(id));
        if (it == queues_.end()) return nullptr;
        return it->second.lock();
    }

    void RemoveQueue(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        queues_.erase(id);
    }

  private:
    std::mutex mutex_;
    std::uint64_t nextWindow_ = 1;
    std::uint64_t nextQueue_ = 1;
    std::unordered_map<std::uint64_t, std::shared_ptr<WindowRecord>> windows_;
    std::unordered_map<std::uint64_t, std::weak_ptr<ThreadQueue>> queues_;
};

// Owns the calling thread's queue; at thread end its windows go and its work is dropped.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;

    ~QueueHolder() {
        if (!queue) return;
        Registry::Get().RemoveWindowsOf(queue.get());
        Registry::Get().RemoveQueue(queue->Id());
        for (auto& task : queue->Close()) {
            if (task.drop) task.drop();
        }
    }
};

thread_local QueueHolder tQueue;

ThreadQueue& CurrentQueue() {
    if (!tQueue.queue) tQueue.queue = Registry::Get().NewQueue();
    return *tQueue.queue;
}

// One message sent to another thread, shared by the sender and the window's thread.
struct SentCall {
    enum class State { Queued, Running, Done, Withdrawn };

    std::mutex mutex;
    std::condition_variable finishedSignal;
    std::atomic<bool> finished{false};
    State state = State::Queued;
    SendStatus status = SendStatus::NoWindow;
    LRESULT result = 0;
    bool abandoned = false;
    std::function<void(LRESULT)> onLateResult;
    std::shared_ptr<ThreadQueue> waiter;  // the sender's queue, woken at the end

    void Finish(SendStatus endStatus, LRESULT answer) {
        std::function<void(LRESULT)> late;
        {
            std::lock_guard lock(mutex);
            state = State::Done;
            status = endStatus;
            result = answer;
            if (abandoned && endStatus == SendStatus::Handled) late = std::move(onLateResult);
            finished = true;
            finishedSignal.notify_all();
        }
        if (waiter) waiter->Wake();
        if (late) late(answer);
    }
};

}  // namespace

WindowHandle CreateMessageWindow(WindowProc proc) {
    if (!proc) return WindowHandle{};
    CurrentQueue();
    return Registry::Get().Add(std::move(proc), tQueue.queue);
}

WindowHandle CreateMessageWindow(WindowProc proc, std::shared_ptr<WindowExecutor> executor) {
    if (!proc || !executor) return WindowHandle{};
    return Registry::Get().Add(std::move(proc), std::move(executor));
}

bool DestroyWindow(WindowHandle window) {
    auto record = Registry::Get().Find(window);
    if (!record || !record->executor->RunsOnCurrentThread()) return false;
    if (record->alive) record->Call(window, WM_DESTROY, 0, 0);
    record->alive = false;
    Registry::Get().Remove(record->id);
    record->End();
    return true;
}

bool IsWindow(WindowHandle window) {
    return Registry::Get().Find(window) != nullptr;
}

bool PostMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam,
                 std::function<void()> onDropped) {
    auto record = Registry::Get().Find(window);
    if (!record) return false;
    if (message == WM_QUIT) return record->executor->PostQuit(static_cast<int>(wParam));
    std::uint64_t ticket = 0;
    if (!record->KeepDrop(onDropped, &ticket)) return false;
    ExecutorTask task;
    task.run = [record, window, message, wParam, lParam, ticket] {
        auto drop = record->TakeDrop(ticket);
        if (record->alive) {
            record->Call(window, message, wParam, lParam);
        } else if (drop) {
            drop();
        }
    };
    task.drop = [record, ticket] {
        if (auto drop = record->TakeDrop(ticket)) drop();
    };
    if (record->executor->PostTask(std::move(task))) return true;
    record->TakeDrop(ticket);  // not queued: the caller keeps what the message carries
    return false;
}

SendOutcome SendMessageEx(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam,
                          const SendOptions& options) {
    auto record = Registry::Get().Find(window);
    if (!record) return {SendStatus::NoWindow, 0};
    if (record->executor->RunsOnCurrentThread()) {
        if (!record->alive) return {SendStatus::NoWindow, 0};
        return {SendStatus::Handled, record->Call(window, message, wParam, lParam)};
    }

    auto call = std::make_shared<SentCall>();
    call->onLateResult = options.onLateResult;
    const bool handleSent = !(options.flags & SMTO_BLOCK) && tQueue.queue != nullptr;
    if (handleSent) call->waiter = tQueue.queue;

    ExecutorTask task;
    task.run = [call, record, window, message, wParam, lParam] {
        {
            std::lock_guard lock(call->mutex);
            if (call->state == SentCall::State::Withdrawn) return;
            call->state = SentCall::State::Running;
        }
        if (!record->alive) {
            call->Finish(SendStatus::NoWindow, 0);
            return;
        }
        call->Finish(SendStatus::Handled, record->Call(window, message, wParam, lParam));
    };
    task.drop = [call] {
        {
            std::lock_guard lock(call->mutex);
            if (call->state == SentCall::State::Withdrawn) return;
        }
        call->Finish(SendStatus::NoWindow, 0);
    };
    if (!record->executor->PostSentTask(std::move(task))) return {SendStatus::NoWindow, 0};

    const auto deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
    if (handleSent) {
        tQueue.queue->WaitHandlingSent(deadline, [&] { return call->finished.load(); });
    } else {
        std::unique_lock lock(call->mutex);
        call->finishedSignal.wait_until(lock, deadline, [&] { return call->finished.load(); });
    }

    std::lock_guard lock(call->mutex);
    switch (call->state) {
        case SentCall::State::Done:
            return {call->status, call->result};
        case SentCall::State::Queued:
            call->state = SentCall::State::Withdrawn;
            return {SendStatus::TimedOut, 0};
        case SentCall::State::Running:
            call->abandoned = true;
            return {SendStatus::TimedOutInHandler, 0};
        case SentCall::State::Withdrawn:
            break;
    }
    return {SendStatus::TimedOut, 0};
}

LRESULT SendMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
    const auto outcome = SendMessageEx(window, message, wParam, lParam, SendOptions{});
    return outcome.status == SendStatus::Handled ? outcome.result : 0;
}

bool SendMessageTimeout(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam,
                        unsigned flags, unsigned timeoutMs, LRESULT* result) {
    SendOptions options;
    options.timeoutMs = timeoutMs;
    options.flags = flags;
    const auto outcome = SendMessageEx(window, message, wParam, lParam, options);
    if (outcome.status != SendStatus::Handled) return false;
    if (result) *result = outcome.result;
    return true;
}

MessageQueueId CurrentThreadQueueId() {
    return static_cast<MessageQueueId>(CurrentQueue().Id());
}

void PostQuitMessage(int exitCode) {
    CurrentQueue().PostQuit(exitCode);
}

bool PostQuitMessage(MessageQueueId queue, int exitCode) {
    auto found = Registry::Get().FindQueue(queue);
    return found && found->PostQuit(exitCode);
}

int RunMessageLoop() {
    auto& queue = CurrentQueue();
    bool quit = false;
    int exitCode = 0;
    while (!quit) queue.HandleOne(nullptr, &quit, &exitCode);
    return exitCode;
}

PumpResult PumpMessages(unsigned timeoutMs, int* exitCode) {
    auto& queue = CurrentQueue();
    bool quit = false;
    int code = 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (queue.HandleOne(&deadline, &quit, &code)) {
        if (quit) {
            if (exitCode) *exitCode = code;
            return PumpResult::Quit;
        }
        deadline = Clock::now();  // after the first piece of work: only what is queued
    }
    return PumpResult::Idle;
}

}  // namespace platform
