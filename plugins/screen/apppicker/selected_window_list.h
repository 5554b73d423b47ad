// SelectedWindowList: the windows the user chose in the application picker, which rchost's
// scanner reads to compose the shared picture. One list per process, shared in place between
// the picker (on the GUI thread) and the host's threads; every read and change holds the
// list's own lock, which the picker waits for at most 10 s. A window appears at most once;
// when the last one goes, the storage is released.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace apppicker {

inline constexpr std::chrono::milliseconds kListLockWait{10000};

class __attribute__((visibility("default"))) SelectedWindowList {
  public:
    using Lock = std::unique_lock<std::timed_mutex>;

    // The lock, taken within the bound; not owned when the wait failed.
    Lock Acquire(std::chrono::milliseconds bound = kListLockWait) {
        return Lock(mutex_, bound);
    }

    // The calls below expect the lock held.
    bool Contains(std::uint32_t window) const;
    // Appends the window when it is absent; true when it was added.
    bool Add(std::uint32_t window);
    // Removes the window when present; true when it was removed. The last removal releases
    // the storage.
    bool Remove(std::uint32_t window);
    void Clear();
    const std::vector<std::uint32_t>& Windows() const { return windows_; }
    std::size_t Count() const { return windows_.size(); }
    // The storage held (0 once the list is empty again).
    std::size_t Capacity() const { return windows_.capacity(); }

  private:
    std::timed_mutex mutex_;
    std::vector<std::uint32_t> windows_;
};

// The process's one list.
__attribute__((visibility("default"))) SelectedWindowList& TheSelectedWindowList();

}  // namespace apppicker
