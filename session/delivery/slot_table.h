// The 19 slot records of a connection: the copied hook fields of each slot, its queue, its
// auto-reset event and its dispatch thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/event.h"
#include "session/delivery/hook_table.h"
#include "session/delivery/link_queue.h"

namespace netsession {

class Connection;

// How a slot's consumer is called: with the message in the slot's form (a CMessage* when the
// slot wraps, else a _CLINK*) and the slot's parameter. The consumer owns the message then.
using SlotConsumer =
    std::function<void(Connection& connection, void* message, std::intptr_t parameter)>;

// The hook fields copied into a slot.
struct SlotHook {
    bool wrap = false;
    std::uint32_t noticeBits = 0;
    std::uint32_t queueLimit = 0;
    std::int32_t kind = kHookNone;
    void* target = nullptr;
    std::intptr_t parameter = 0;
    void* initBlock = nullptr;
    void* dispatchBlock = nullptr;
    // Kinds 1 and 3: what is called (the caller's callback, the plug-in receiver, or one of
    // netsession's own consumers).
    SlotConsumer consumer;

    bool HasTarget() const { return target != nullptr || static_cast<bool>(consumer); }
    // Kinds 1 and 3 are served by a dispatch thread once it runs.
    bool WantsThread() const { return kind == kHookCallback || kind == kHookPlugin; }
    bool NoticesStartStop() const {
        return (noticeBits & (kHookNoticeStartStop | kHookNoticeStop)) != 0;
    }
};

class SlotTable {
  public:
    SlotTable() = default;
    ~SlotTable();
    SlotTable(const SlotTable&) = delete;
    SlotTable& operator=(const SlotTable&) = delete;

    // A copy of the slot's hook; an empty hook for a slot out of range.
    SlotHook Hook(int slot) const;
    void Install(int slot, SlotHook hook);
    // Changes one field; false for a slot out of range.
    bool SetTarget(int slot, void* target, SlotConsumer consumer);
    bool SetInitBlock(int slot, void* block);
    bool SetDispatchBlock(int slot, void* block);

    // Slots 0-16 that have a target, in order.
    std::vector<int> ServedCallerSlots() const;
    int TargetCount() const { return static_cast<int>(ServedCallerSlots().size()); }

    // Starts the slot's dispatch thread when its kind asks for one and it has none. The
    // thread holds `owner` until it ends. 0 or a Win32 error.
    int StartThread(int slot, const std::shared_ptr<Connection>& owner);
    bool HasThread(int slot) const;

    enum class Enqueued { kQueued, kFull, kNoQueue };
    // Appends the message (taking over its reference) and wakes the thread. When the limit
    // is not 0 and the queue holds at least that many, every queued message is released
    // instead, *flushed gets their number, and the caller keeps the message.
    Enqueued Enqueue(int slot, _CLINK* message, std::uint32_t limit, std::size_t* flushed);

    // Wakes every dispatch thread (the connection's stop flag is set) and waits up to waitMs
    // for each. A thread that does not end in time, or the calling thread itself, is left
    // to finish on its own; it keeps the connection alive until then.
    void StopThreads(std::uint32_t waitMs);

  private:
    // What a dispatch thread shares with its slot: created when the thread starts and kept
    // (its queue closed) after it ends.
    struct Runtime {
        CLINK_QUEUE queue;
        platform::Event wake{platform::ResetMode::Auto, false};
        platform::Event ended{platform::ResetMode::Manual, false};
    };
    struct Record {
        SlotHook hook;
        std::shared_ptr<Runtime> runtime;
        std::thread thread;
    };

    static bool InRange(int slot) { return slot >= 0 && slot < kSlotCount; }
    static void Run(Connection& connection, int slot, Runtime& runtime);

    mutable std::mutex mutex_;
    std::array<Record, kSlotCount> records_;
};

}  // namespace netsession
