/*
 * Carries out the engine's file operations on the real file system with Linux calls. Nearly every
 * method that takes a path has Locate turn it into a FilePlace, a folder descriptor plus a name,
 * and then makes an *at call on that pair, so BeneathFileOps changes how paths resolve by
 * replacing Locate alone. StatVolume and Launch use the path as given. Apart from Launch, the
 * operations return 0 or an errno value. Descriptors from OpenRead and CreateExclusive serve the
 * descriptor-based calls until Close.
 */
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

// Reads errno straight after the call whose result is passed in, so nothing that could change
// errno may come between the two.
int Err(int rc) { return rc == 0 ? 0 : errno; }

void FillFacts(const struct statx& sx, FileFacts& out) {
    out.isDir = S_ISDIR(sx.stx_mode);
    out.isLink = S_ISLNK(sx.stx_mode);
    out.size = sx.stx_size;
    out.mode = sx.stx_mode;
    out.accessTime = {static_cast<time_t>(sx.stx_atime.tv_sec), sx.stx_atime.tv_nsec};
    out.writeTime = {static_cast<time_t>(sx.stx_mtime.tv_sec), sx.stx_mtime.tv_nsec};
    // Not every file system records a birth time. The mask tells whether the kernel filled it in,
    // and the write time stands in when it did not.
    if (sx.stx_mask & STATX_BTIME)
        out.birthTime = {static_cast<time_t>(sx.stx_btime.tv_sec), sx.stx_btime.tv_nsec};
    else
        out.birthTime = out.writeTime;
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.inode = sx.stx_ino;
    out.links = sx.stx_nlink;
}

// A confined place adds AT_SYMLINK_NOFOLLOW even when the caller passes flags 0, so there Stat on
// a link reports the link itself, as Lstat does.
int StatAt(const FilePlace& at, int flags, FileFacts& out) {
    struct statx sx {};
    if (at.confined) flags |= AT_SYMLINK_NOFOLLOW;
    if (::statx(at.dir, at.name.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return errno;
    FillFacts(sx, out);
    return 0;
}

// Opens the place's last component; a confined place never through a link.
int OpenAt(const FilePlace& at, int flags, mode_t mode = 0) {
    if (at.confined) flags |= O_NOFOLLOW;
    // O_CLOEXEC keeps the descriptor from being inherited by programs started later, such as the
    // opener that Launch runs.
    return ::openat(at.dir, at.name.c_str(), flags | O_CLOEXEC, mode);
}

}  // namespace

FilePlace::~FilePlace() {
    // Closes the folder that Locate opened; a negative dir owns nothing. Since this runs when the
    // place leaves scope, both folders in Rename stay open until renameat2 has returned.
    if (dir >= 0) ::close(dir);
}

// Hands the whole path on as the name and opens no folder. For an absolute path the *at calls
// ignore the folder descriptor.
int LocalFileOps::Locate(const std::string& path, FilePlace& at) {
    at.name = path;
    return 0;
}

int LocalFileOps::Lstat(const std::string& path, FileFacts& out) {
    FilePlace at;
    if (int rc = Locate(path, at)) return rc;
    return StatAt(at, AT_SYMLINK_NOFOLLOW, out);
}

int LocalFileOps::Stat(const std::string& path, FileFacts& out) {
    FilePlace at;
    if (int rc = Locate(path, at)) return rc;
    return StatAt(at, 0, out);
}

int LocalFileOps::ListDir(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    FilePlace at;
    if (int rc = Locate(path, at)) return rc;
    const int fd = OpenAt(at, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno;
    DIR* dir = ::fdopendir(fd);
    // On success the DIR owns fd and closedir closes it; only after a failure must fd be closed
    // here, with errno saved first because close may change it.
    if (dir == nullptr) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared again after each entry because the string work in the loop may set it.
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
    FilePlace at;
    if (int rc = Locate(path, at)) return rc;
    return Err(::mkdirat(at.dir, at.name.c_str(), mode));
}

int LocalFileOps::RemoveDir(const std::string& path) {
    FilePlace at;
    if (int rc = Locate(path, at)) return rc;
    return Err(::unlinkat(at.dir, at.name.c_str(), AT_REMOVEDIR));
}

int LocalFileOps::Unlink(const std::string& path) {
    FilePlace at;
    if (int rc = Locate(path, at)) return rc;
    return Err(::unlinkat(at.dir, at.name.c_str(), 0));
}

int LocalFileOps::Rename(const std::string& from, const std::string& to, bool noReplace) {
    FilePlace a, b;
    if (int rc = Locate(from, a)) return rc;
    if (int rc = Locate(to, b)) return rc;
    // With RENAME_NOREPLACE the kernel checks and renames in one step and fails with EEXIST if the
    // target exists; with 0 an existing target may be replaced.
    return Err(::renameat2(a.dir, a.name.c_str(), b.dir, b.name.c_str(),
                           noReplace ? RENAME_NOREPLACE : 0));
}

int LocalFileOps::Chmod(const std::string& path, mode_t mode) {
    FilePlace at;
    if (int rc = Locate(path, at)) return rc;
    return Err(::fchmodat(at.dir, at.name.c_str(), mode, at.confined ? AT_SYMLINK_NOFOLLOW : 0));
}

int LocalFileOps::SetTimes(const std::string& path, const timespec& access,
                           const timespec& write) {
    FilePlace at;
    if (int rc = Locate(path, at)) return rc;
    const timespec times[2] = {access, write};
    // The times go to the link itself when the name is a link, whether or not the place is
    // confined.
    return Err(::utimensat(at.dir, at.name.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int LocalFileOps::StatVolume(const std::string& path, VolumeFacts& out) {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) return errno;
    // statvfs counts its blocks in f_frsize units, so that is the block size to report; f_bsize
    // serves only when f_frsize is 0.
    out.blockSize = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    out.freeBlocks = vfs.f_bavail;
    out.totalBlocks = vfs.f_blocks;
    out.fsid = vfs.f_fsid;
    return 0;
}

int LocalFileOps::Launch(const std::string& path) {
    const std::filesystem::path opener = platform::FindOnPath("xdg-open");
    // A missing opener is reported through platform::FromErrno, not as the raw errno value the
    // other methods return.
    if (opener.empty()) return platform::FromErrno(ENOENT);
    return platform::StartDetached({opener.string(), path});
}

int LocalFileOps::OpenRead(const std::string& path, int& fd) {
    FilePlace at;
    if (int rc = Locate(path, at)) return rc;
    fd = OpenAt(at, O_RDONLY);
    return fd < 0 ? errno : 0;
}

int LocalFileOps::CreateExclusive(const std::string& path, mode_t mode, int& fd) {
    FilePlace at;
    if (int rc = Locate(path, at)) return rc;
    // O_EXCL makes an existing name fail with EEXIST, even if it is a link, so a new file is the
    // only thing this can open. The process umask still trims mode.
    fd = OpenAt(at, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    return fd < 0 ? errno : 0;
}

// Fills the whole of out or fails. If 10 bytes are wanted at offset 100 and pread gives 6, the
// next round asks for 4 at offset 106. An interrupted call is repeated.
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

// Continues after short writes in the same way as ReadAt. When it returns an error, an earlier
// part of data may already be in the file.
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
    // posix_fallocate rejects a length of 0 with EINVAL, so an empty file returns early. It also
    // returns its error directly without setting errno, which is why Err is not used.
    if (size == 0) return 0;
    return ::posix_fallocate(fd, 0, static_cast<off_t>(size));
}

int LocalFileOps::Sync(int fd) { return Err(::fsync(fd)); }

// Starts the writing without waiting for it to finish and without flushing metadata, so it does
// not replace Sync.
int LocalFileOps::StartWriteBack(int fd) {
    // The whole file (length 0: to its end); pages already on their way are left as they are.
    return Err(::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE));
}

int LocalFileOps::SetFileTimes(int fd, const timespec& access, const timespec& write) {
    const timespec times[2] = {access, write};
    return Err(::futimens(fd, times));
}

int LocalFileOps::SetFileMode(int fd, mode_t mode) { return Err(::fchmod(fd, mode)); }

int LocalFileOps::Close(int fd) { return Err(::close(fd)); }

// Flushes the folder itself, because syncing a file does not by itself make its new or renamed
// directory entry durable.
int LocalFileOps::SyncDir(const std::string& path) {
    FilePlace at;
    if (int rc = Locate(path, at)) return rc;
    const int fd = OpenAt(at, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno;
    const int rc = Err(::fsync(fd));
    ::close(fd);
    return rc;
}

void BeneathFileOps::SetFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The lock pairs with the one in Folder, which returns a copy, so a Locate already under way
    // keeps working with the folder it started with.
    std::lock_guard lock(mutex_);
    folder_ = std::move(folder);
}

std::string BeneathFileOps::Folder() const {
    std::lock_guard lock(mutex_);
    return folder_;
}

// Confines only paths strictly below the folder. With folder "/home/u", "/home/u/a/b.txt" ends
// with dir open on "a" and the name "b.txt", while "/home/u" itself and "/home/u2/x" take the
// plain form. No folder set also means the plain form.
int BeneathFileOps::Locate(const std::string& path, FilePlace& at) {
    const std::string folder = Folder();
    const std::string base = folder == "/" ? folder : folder + "/";
    if (folder.empty() || path.size() <= base.size() || path.compare(0, base.size(), base) != 0)
        return LocalFileOps::Locate(path, at);
    // The chosen folder itself is the user's choice; below it no link is followed.
    at.dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (at.dir < 0) return errno;
    at.confined = true;
    std::size_t start = base.size();
    for (;;) {
        const std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) break;
        const std::string part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return EACCES;  // never above the folder
        // Each step opens one component relative to the folder already held, so a rename higher up
        // cannot redirect the rest of the walk.
        const int next = ::openat(at.dir, part.c_str(),
                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return errno;
        struct stat st {};
        if (::fstat(next, &st) != 0 || !S_ISDIR(st.st_mode)) {
            ::close(next);
            return ELOOP;
        }
        ::close(at.dir);
        // at owns the newest folder from here on, so an early return later in the walk leaves its
        // closing to FilePlace.
        at.dir = next;
    }
    at.name = path.substr(start);
    // A path ending in "/" leaves an empty name, and "." or ".." would name a folder rather than
    // an entry in it, so all three are refused.
    if (at.name.empty() || at.name == "." || at.name == "..") return EACCES;
    return 0;
}

std::shared_ptr<FileOps> LocalFiles() {
    static const std::shared_ptr<FileOps> files = std::make_shared<LocalFileOps>();
    return files;
}

// Turns a timespec into 100 ns units since 1601: one second past 1970 gives 116444736010000000.
// Finer nanoseconds are cut off, and times before 1601 become 0.
std::uint64_t ToFileTime(const timespec& t) {
    constexpr std::int64_t kOffset = 116444736000000000LL;  // 100 ns from 1601 to 1970
    const std::int64_t v = std::int64_t(t.tv_sec) * 10000000 + t.tv_nsec / 100 + kOffset;
    return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

timespec FromFileTime(std::uint64_t fileTime) {
    constexpr std::int64_t kOffset = 116444736000000000LL;
    const std::int64_t v = static_cast<std::int64_t>(fileTime) - kOffset;
    std::int64_t sec = v / 10000000, rem = v % 10000000;
    // Division rounds toward zero, but tv_nsec must not be negative. One unit before 1970 gives
    // sec 0 and rem -1, corrected to sec -1 and rem 9999999, which is 999999900 ns.
    if (rem < 0) {
        rem += 10000000;
        --sec;
    }
    return {static_cast<time_t>(sec), static_cast<long>(rem * 100)};
}

}  // namespace ftx
