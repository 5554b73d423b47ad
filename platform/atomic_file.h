// Whole-file replacement that never leaves a half-written file: the new contents go to a
// temporary beside the target, which is flushed to disk and renamed over the target. A write
// that fails or is abandoned removes its temporary and leaves the old file as it was.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace platform {

class AtomicFileWriter {
  public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();  // abandons an uncommitted write
    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary in the target's folder. The committed file keeps the permissions
    // of the file it replaces, else it gets `mode` less the process's umask. Returns 0 or a
    // Win32 code.
    int Open(const std::filesystem::path& target, mode_t mode = 0644);
    int Write(std::span<const std::uint8_t> data);
    int Write(std::string_view data);
    // Flushes the temporary, renames it over the target and flushes the folder.
    int Commit();
    // Closes and removes the temporary; the target stays as it was.
    void Abandon();

    bool IsOpen() const { return fd_ >= 0; }
    const std::filesystem::path& TemporaryPath() const { return temporary_; }

  private:
    int fd_ = -1;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
};

// Replaces the file with `data` through an AtomicFileWriter. Returns 0 or a Win32 code.
int WriteFileAtomic(const std::filesystem::path& target, std::span<const std::uint8_t> data,
                    mode_t mode = 0644);
int WriteFileAtomic(const std::filesystem::path& target, std::string_view data, mode_t mode = 0644);

}  // namespace platform
