#include "session/delivery/slot_table.h"

#include <system_error>

#include "platform/errors.h"
#include "session/delivery/connection.h"
#include "session/delivery/hook_delivery.h"

namespace netsession {

SlotTable::~SlotTable() {
    // A running dispatch thread keeps its connection, so by now every thread has ended or
    // is the one destroying the connection.
    for (auto& record : records_) {
        if (!record.thread.joinable()) continue;
        if (record.thread.get_id() == std::this_thread::get_id()) {
            record.thread.detach();
        } else {
            record.thread.join();
        }
    }
}

SlotHook SlotTable::Hook(int slot) const {
    if (!InRange(slot)) return {};
    std::lock_guard lock(mutex_);
    return records_[slot].hook;
}

void SlotTable::Install(int slot, SlotHook hook) {
    if (!InRange(slot)) return;
    std::lock_guard lock(mutex_);
    records_[slot].hook = std::move(hook);
}

bool SlotTable::SetTarget(int slot, void* target, SlotConsumer consumer) {
    if (!InRange(slot)) return false;
    std::lock_guard lock(mutex_);
    records_[slot].hook.target = target;
    records_[slot].hook.consumer = std::move(consumer);
    return true;
}

bool SlotTable::SetInitBlock(int slot, void* block) {
    if (!InRange(slot)) return false;
    std::lock_guard lock(mutex_);
    records_[slot].hook.initBlock = block;
    return true;
}

bool SlotTable::SetDispatchBlock(int slot, void* block) {
    if (!InRange(slot)) return false;
    std::lock_guard lock(mutex_);
    records_[slot].hook.dispatchBlock = block;
    return true;
}

std::vector<int> SlotTable::ServedCallerSlots() const {
    std::vector<int> served;
    std::lock_guard lock(mutex_);
    for (int slot = 0; slot < kCallerHookCount; ++slot) {
        if (records_[slot].hook.HasTarget()) served.push_back(slot);
    }
    return served;
}

int SlotTable::StartThread(int slot, const std::shared_ptr<Connection>& owner) {
    if (!InRange(slot) || !owner) return platform::kErrorInvalidParameter;
    std::lock_guard lock(mutex_);
    Record& record = records_[slot];
    if (!record.hook.WantsThread() || record.runtime) return 0;
    try {
        auto runtime = std::make_shared<Runtime>();
        record.thread = std::thread([keep = owner, slot, runtime]() mutable {
            Run(*keep, slot, *runtime);
            runtime->ended.Set();
            keep.reset();  // may free the connection; nothing of it is touched after this
        });
        record.runtime = std::move(runtime);
    } catch (const std::system_error& error) {
        return platform::FromErrno(error.code().value());
    } catch (const std::bad_alloc&) {
        return platform::kErrorNotEnoughMemory;
    }
    return 0;
}

bool SlotTable::HasThread(int slot) const {
    if (!InRange(slot)) return false;
    std::lock_guard lock(mutex_);
    return records_[slot].runtime != nullptr;
}

SlotTable::Enqueued SlotTable::Enqueue(int slot, _CLINK* message, std::uint32_t limit,
                                       std::size_t* flushed) {
    std::shared_ptr<Runtime> runtime;
    {
        if (!InRange(slot)) return Enqueued::kNoQueue;
        std::lock_guard lock(mutex_);
        runtime = records_[slot].runtime;
    }
    if (!runtime) return Enqueued::kNoQueue;
    if (limit != 0 && runtime->queue.Count() >= limit) {
        const std::size_t released = runtime->queue.Clear(false);
        if (flushed) *flushed = released;
        return Enqueued::kFull;
    }
    if (!runtime->queue.AddTail(message)) return Enqueued::kNoQueue;
    runtime->wake.Set();
    return Enqueued::kQueued;
}

void SlotTable::StopThreads(std::uint32_t waitMs) {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        std::thread thread;
        std::shared_ptr<Runtime> runtime;
        {
            std::lock_guard lock(mutex_);
            Record& record = records_[slot];
            if (!record.thread.joinable()) continue;
            thread = std::move(record.thread);
            runtime = record.runtime;
        }
        runtime->wake.Set();
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // a consumer that disconnects from its own dispatch thread
        } else if (runtime->ended.Wait(waitMs)) {
            thread.join();
        } else {
            thread.detach();  // it keeps the connection alive until it ends
        }
    }
}

void SlotTable::Run(Connection& connection, int slot, Runtime& runtime) {
    platform::Event* const waits[] = {&runtime.wake, &connection.StopEvent()};
    while (!connection.Stopping()) {
        if (platform::WaitForAny(waits, platform::kInfinite) != 0) break;
        while (!connection.Stopping()) {
            ClinkPtr message = runtime.queue.Next(nullptr, /*pop=*/true);
            if (!message) break;
            DispatchQueued(connection, slot, std::move(message));
        }
    }
    runtime.queue.Clear(/*close=*/true);
}

}  // namespace netsession
