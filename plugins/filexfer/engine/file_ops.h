// The one door through which the engines reach the file system. LocalFileOps is the real
// one; tests put a fake in front of it to raise errors such as ENOSPC, EIO or a failed
// rename. Every call answers 0 or an errno value. Paths are local (UTF-8) paths.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace ftx {

struct FileFacts {
    bool isDir = false;
    bool isLink = false;
    std::uint64_t size = 0;
    mode_t mode = 0;
    timespec accessTime{};
    timespec writeTime{};
    timespec birthTime{};  // the modification time when the file system keeps no birth time
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t links = 0;
};

struct VolumeFacts {
    std::uint64_t blockSize = 0;
    std::uint64_t freeBlocks = 0;   // available to this user
    std::uint64_t totalBlocks = 0;
    std::uint64_t fsid = 0;
};

class FileOps {
  public:
    virtual ~FileOps() = default;

    // Facts of the entry itself (a link is not followed), or of what it points to.
    virtual int Lstat(const std::string& path, FileFacts& out) = 0;
    virtual int Stat(const std::string& path, FileFacts& out) = 0;
    // The names in a folder, without "." and "..".
    virtual int ListDir(const std::string& path, std::vector<std::string>& names) = 0;
    virtual int MakeDir(const std::string& path, mode_t mode) = 0;
    virtual int RemoveDir(const std::string& path) = 0;
    virtual int Unlink(const std::string& path) = 0;
    // noReplace: fails with EEXIST when the target exists.
    virtual int Rename(const std::string& from, const std::string& to, bool noReplace) = 0;
    virtual int Chmod(const std::string& path, mode_t mode) = 0;
    // Access and modification times; a link is not followed.
    virtual int SetTimes(const std::string& path, const timespec& access,
                         const timespec& write) = 0;
    virtual int StatVolume(const std::string& path, VolumeFacts& out) = 0;
    // Starts the desktop's opener with the path as its one argument; does not wait for it.
    // Returns 0 or the Win32 code of the failure.
    virtual int Launch(const std::string& path) = 0;

    // Files, by descriptor.
    virtual int OpenRead(const std::string& path, int& fd) = 0;
    // A new file that must not exist (and is not a link); mode before the umask.
    virtual int CreateExclusive(const std::string& path, mode_t mode, int& fd) = 0;
    // Reads or writes the whole span at the offset; a short read at the end is EIO.
    virtual int ReadAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out) = 0;
    virtual int WriteAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
    virtual int Reserve(int fd, std::uint64_t size) = 0;
    virtual int Sync(int fd) = 0;
    // Starts writing the file's changed pages to the disk without waiting for them, so that
    // the Sync at its end finds little left to do. Only a hint: 0 where there is no such thing.
    virtual int StartWriteBack(int fd) {
        (void)fd;
        return 0;
    }
    virtual int SetFileTimes(int fd, const timespec& access, const timespec& write) = 0;
    virtual int SetFileMode(int fd, mode_t mode) = 0;
    virtual int Close(int fd) = 0;
    virtual int SyncDir(const std::string& path) = 0;
};

// Where a path's last component lies: a folder (an open descriptor, or the current folder)
// and the name in it.
struct FilePlace {
    FilePlace() = default;
    FilePlace(const FilePlace&) = delete;
    FilePlace& operator=(const FilePlace&) = delete;
    ~FilePlace();
    int dir = AT_FDCWD;  // or a descriptor this place closes
    std::string name;
    // Reached by a walk that followed no symbolic link: the last component is not followed
    // either, whatever the call would do with a path.
    bool confined = false;
};

class LocalFileOps : public FileOps {
  public:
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
    int Launch(const std::string& path) override;
    int OpenRead(const std::string& path, int& fd) override;
    int CreateExclusive(const std::string& path, mode_t mode, int& fd) override;
    int ReadAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out) override;
    int WriteAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> data) override;
    int Reserve(int fd, std::uint64_t size) override;
    int Sync(int fd) override;
    int StartWriteBack(int fd) override;
    int SetFileTimes(int fd, const timespec& access, const timespec& write) override;
    int SetFileMode(int fd, mode_t mode) override;
    int Close(int fd) override;
    int SyncDir(const std::string& path) override;

  protected:
    // The place of a path; here simply the path itself.
    virtual int Locate(const std::string& path, FilePlace& at);
};

// The real file system, where every path below a chosen folder is reached by a walk from that
// folder, one component at a time, that follows no symbolic link (openat with O_NOFOLLOW),
// and its last component is not followed either: a link inside the folder, even one swapped
// in while a file is being written, never leads outside it. Paths elsewhere are used as they
// are. The folder can be chosen (or cleared) at any time.
class BeneathFileOps : public LocalFileOps {
  public:
    void SetFolder(std::string folder);
    std::string Folder() const;

  protected:
    int Locate(const std::string& path, FilePlace& at) override;

  private:
    mutable std::mutex mutex_;
    std::string folder_;
};

// The process's real file system.
std::shared_ptr<FileOps> LocalFiles();

// Moves the entry (a link as a link) into the freedesktop trash: the one of $XDG_DATA_HOME
// when the entry is on that file system, else the .Trash-<uid> folder at the top of the
// entry's mount; writes its .trashinfo and picks a free name. Nothing is deleted outright:
// when no trash can take it, the error is returned and the entry stays.
int MoveToTrash(FileOps& files, const std::string& path);

// FILETIME (100 ns since 1601) and timespec.
std::uint64_t ToFileTime(const timespec& t);
timespec FromFileTime(std::uint64_t fileTime);

}  // namespace ftx
