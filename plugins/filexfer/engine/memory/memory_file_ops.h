// A file system held in memory behind the engines' file-operations door, for fuzz targets
// (which must never touch real files) and for tests that want a whole tree without a disk.
// Paths are absolute, with "/" between names; folders must exist before their entries. Every
// call is serialised by one lock, so the engines' worker threads may use it at once.
#pragma once

#include <map>
#include <mutex>

#include "plugins/filexfer/engine/file_ops.h"

namespace ftx {

class MemoryFileOps : public FileOps {
  public:
    // A file system holding only "/".
    MemoryFileOps();

    // Set-up helpers: a folder (and its parents) and a file with its bytes.
    void AddFolder(const std::string& path);
    void AddFile(const std::string& path, std::vector<std::uint8_t> bytes);

    int Lstat(const std::string& path, FileFacts& out) override;
    int Stat(const std::string& path, FileFacts& out) override;
    int ListDir(const std::string& path, std::vector<std::string>& names) override;
    int MakeDir(const std::string& path, mode_t mode) override;
    int RemoveDir(const std::string& path) override;
    int Unlink(const std::string& path) override;
    int Rename(const std::string& from, const std::string& to, bool noReplace) override;
    int Chmod(const std::string& path, mode_t mode) override;
    int SetTimes(const std::string& path, const timespec& access, const timespec& write) override;
    int StatVolume(const std::string& path, VolumeFacts& out) override;
    // Starts nothing: the opener is not run from memory.
    int Launch(const std::string& path) override;
    int OpenRead(const std::string& path, int& fd) override;
    int CreateExclusive(const std::string& path, mode_t mode, int& fd) override;
    int ReadAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out) override;
    int WriteAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> data) override;
    int Reserve(int fd, std::uint64_t size) override;
    int Sync(int fd) override;
    int SetFileTimes(int fd, const timespec& access, const timespec& write) override;
    int SetFileMode(int fd, mode_t mode) override;
    int Close(int fd) override;
    int SyncDir(const std::string& path) override;

    // A file grows no larger than this (EFBIG), so a record cannot ask for more memory.
    static constexpr std::uint64_t kMaxFileSize = 64 * 1024 * 1024;

  private:
    struct Node {
        bool isDir = false;
        mode_t mode = 0;
        timespec access{}, write{};
        std::uint64_t inode = 0;
        std::shared_ptr<std::vector<std::uint8_t>> bytes;  // shared with open descriptors
    };
    struct Open {
        std::shared_ptr<std::vector<std::uint8_t>> bytes;
    };

    Node* Find(const std::string& path);
    bool ParentIsFolder(const std::string& path);
    void Facts(const Node& node, FileFacts& out) const;
    Open* FindOpen(int fd);
    // The entry that holds an open file's bytes now (renames move it); none once removed.
    Node* NodeOf(const Open& open);

    std::mutex mutex_;
    std::map<std::string, Node> nodes_;
    std::map<int, Open> open_;
    int nextFd_ = 3;
    std::uint64_t nextInode_ = 2;
};

}  // namespace ftx
