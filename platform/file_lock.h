// An exclusive lock across processes and threads: flock on a lock file, released when the
// object goes (RAII). Every holder opens the file itself, so two threads of one process
// exclude each other as two processes do.
#pragma once

#include <cstdint>
#include <filesystem>

namespace platform {

class FileLock {
  public:
    FileLock() = default;
    ~FileLock() { Unlock(); }
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates the lock file when missing and takes the lock, waiting at most timeoutMs.
    // Returns 0, kWaitTimeout (258) or the Win32 code of opening the file.
    int Lock(const std::filesystem::path& lockFile, std::uint32_t timeoutMs);
    void Unlock();
    bool Locked() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace platform
