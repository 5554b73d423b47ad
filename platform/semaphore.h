// A counting semaphore with a maximum, in place of the Win32 semaphore object.
#pragma once

#include <cstdint>

#include "platform/waitable.h"

namespace platform {

class Semaphore : public Waitable {  // non-copyable, non-movable
  public:
    // The initial count is clamped to 0..maximum; a maximum below 1 counts as 1.
    Semaphore(int initial, int maximum);
    ~Semaphore() = default;

    // Adds count; false and no change when count is not positive or the total would exceed the
    // maximum.
    bool Release(int count = 1);
    // True when a unit was taken within the time.
    bool Wait(std::uint32_t timeoutMs);
    int Count() const;

  private:
    bool TryAcquireLocked() override;

    const int maximum_;
    int count_;
};

}  // namespace platform
