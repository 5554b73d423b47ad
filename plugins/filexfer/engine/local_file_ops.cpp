#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "plugins/filexfer/engine/file_ops.h"
#include "platform/errors.h"
#include "platform/run_program.h"

namespace ftx {
namespace {

int Err(int rc) { return rc == 0 ? 0 : errno; }

void FillFacts(const struct statx& sx, FileFacts& out) {
    out.isDir = S_ISDIR(sx.stx_mode);
    out.isLink = S_ISLNK(sx.stx_mode);
    out.size = sx.stx_size;
    out.mode = sx.stx_mode;
    out.accessTime = {static_cast<time_t>(sx.stx_atime.tv_sec), sx.stx_atime.tv_nsec};
    out.writeTime = {static_cast<time_t>(sx.stx_mtime.tv_sec), sx.stx_mtime.tv_nsec};
    if (sx.stx_mask & STATX_BTIME)
        out.birthTime = {static_cast<time_t>(sx.stx_btime.tv_sec), sx.stx_btime.tv_nsec};
    else
        out.birthTime = out.writeTime;
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.inode = sx.stx_ino;
    out.links = sx.stx_nlink;
}

int StatAt(const std::string& path, int flags, FileFacts& out) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return errno;
    FillFacts(sx, out);
    return 0;
}

}  // namespace

int LocalFileOps::Lstat(const std::string& path, FileFacts& out) {
    return StatAt(path, AT_SYMLINK_NOFOLLOW, out);
}

int LocalFileOps::Stat(const std::string& path, FileFacts& out) { return StatAt(path, 0, out); }

int LocalFileOps::ListDir(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return errno;
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    return err;
}

int LocalFileOps::MakeDir(const std::string& path, mode_t mode) {
    return Err(::mkdir(path.c_str(), mode));
}
int LocalFileOps::RemoveDir(const std::string& path) { return Err(::rmdir(path.c_str())); }
int LocalFileOps::Unlink(const std::string& path) { return Err(::unlink(path.c_str())); }

int LocalFileOps::Rename(const std::string& from, const std::string& to, bool noReplace) {
    if (noReplace)
        return Err(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
    return Err(::rename(from.c_str(), to.c_str()));
}

int LocalFileOps::Chmod(const std::string& path, mode_t mode) {
    return Err(::chmod(path.c_str(), mode));
}

int LocalFileOps::SetTimes(const std::string& path, const timespec& access,
                           const timespec& write) {
    const timespec times[2] = {access, write};
    return Err(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int LocalFileOps::StatVolume(const std::string& path, VolumeFacts& out) {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) return errno;
    out.blockSize = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    out.freeBlocks = vfs.f_bavail;
    out.totalBlocks = vfs.f_blocks;
    out.fsid = vfs.f_fsid;
    return 0;
}

int LocalFileOps::Launch(const std::string& path) {
    const std::filesystem::path opener = platform::FindOnPath("xdg-open");
    if (opener.empty()) return platform::FromErrno(ENOENT);
    return platform::StartDetached({opener.string(), path});
}

int LocalFileOps::OpenRead(const std::string& path, int& fd) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? errno : 0;
}

int LocalFileOps::CreateExclusive(const std::string& path, mode_t mode, int& fd) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    return fd < 0 ? errno : 0;
}

int LocalFileOps::ReadAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;  // the file became shorter
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int LocalFileOps::WriteAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int LocalFileOps::Reserve(int fd, std::uint64_t size) {
    if (size == 0) return 0;
    return ::posix_fallocate(fd, 0, static_cast<off_t>(size));
}

int LocalFileOps::Sync(int fd) { return Err(::fsync(fd)); }

int LocalFileOps::SetFileTimes(int fd, const timespec& access, const timespec& write) {
    const timespec times[2] = {access, write};
    return Err(::futimens(fd, times));
}

int LocalFileOps::SetFileMode(int fd, mode_t mode) { return Err(::fchmod(fd, mode)); }

int LocalFileOps::Close(int fd) { return Err(::close(fd)); }

int LocalFileOps::SyncDir(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int rc = Err(::fsync(fd));
    ::close(fd);
    return rc;
}

std::shared_ptr<FileOps> LocalFiles() {
    static const std::shared_ptr<FileOps> files = std::make_shared<LocalFileOps>();
    return files;
}

std::uint64_t ToFileTime(const timespec& t) {
    constexpr std::int64_t kOffset = 116444736000000000LL;  // 100 ns from 1601 to 1970
    const std::int64_t v = std::int64_t(t.tv_sec) * 10000000 + t.tv_nsec / 100 + kOffset;
    return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

timespec FromFileTime(std::uint64_t fileTime) {
    constexpr std::int64_t kOffset = 116444736000000000LL;
    const std::int64_t v = static_cast<std::int64_t>(fileTime) - kOffset;
    std::int64_t sec = v / 10000000, rem = v % 10000000;
    if (rem < 0) {
        rem += 10000000;
        --sec;
    }
    return {static_cast<time_t>(sec), static_cast<long>(rem * 100)};
}

}  // namespace ftx
