// Test support: the real file system with chosen calls made to fail with an errno value.
#pragma once

#include <atomic>

#include "plugins/filexfer/engine/file_ops.h"

namespace ftx::testing {

class FaultyFileOps : public LocalFileOps {
  public:
    std::atomic<int> reserveError{0};
    std::atomic<int> renameError{0};
    std::atomic<int> writeError{0};
    // When set, the volume reports this many free bytes (in 4096-byte blocks).
    std::atomic<std::uint64_t> freeBytes{0};
    // How often a file, and a folder, was flushed to the disk.
    std::atomic<int> syncs{0};
    std::atomic<int> folderSyncs{0};

    int Reserve(int fd, std::uint64_t size) override {
        if (int e = reserveError.load()) return e;
        return LocalFileOps::Reserve(fd, size);
    }
    int Rename(const std::string& from, const std::string& to, bool noReplace) override {
        if (int e = renameError.load()) return e;
        return LocalFileOps::Rename(from, to, noReplace);
    }
    int StatVolume(const std::string& path, VolumeFacts& out) override {
        const int rc = LocalFileOps::StatVolume(path, out);
        if (rc == 0 && freeBytes.load() != 0) {
            out.blockSize = 4096;
            out.freeBlocks = freeBytes.load() / 4096;
        }
        return rc;
    }
    int Sync(int fd) override {
        ++syncs;
        return LocalFileOps::Sync(fd);
    }
    int SyncDir(const std::string& path) override {
        ++folderSyncs;
        return LocalFileOps::SyncDir(path);
    }
    int WriteAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> data) override {
        if (int e = writeError.load()) return e;
        return LocalFileOps::WriteAt(fd, offset, data);
    }
};

}  // namespace ftx::testing
