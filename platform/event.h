// Events with manual or automatic reset, in place of the Win32 event objects.
#pragma once

#include <cstdint>
#include <span>

#include "platform/waitable.h"

namespace platform {

enum class ResetMode { Manual, Auto };

class Event : public Waitable {  // non-copyable, non-movable
  public:
    explicit Event(ResetMode mode, bool initiallySet = false);
    ~Event() = default;

    void Set();
    void Reset();
    bool IsSet() const;
    // True when signalled within the time; an auto-reset event is consumed by exactly one waiter.
    bool Wait(std::uint32_t timeoutMs);

  private:
    bool TryAcquireLocked() override;

    const ResetMode mode_;
    bool signalled_;
};

// Index of the first signalled event (lowest index wins if several), or kWaitTimeout (258).
int WaitForAny(std::span<Event* const> events, std::uint32_t timeoutMs);

}  // namespace platform
