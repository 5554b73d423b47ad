/*
 * Carries out the store's file operations with POSIX calls and turns each errno into a Win32 code.
 * A whole-file write goes through WriteTemporary and then Rename, so the target's name switches
 * from old content to new in one step. Outside a Deferred scope both flush at once. Inside one
 * they note files and folders in two lists, which StartFlush may partly hand to a thread and
 * FlushDeferred finishes. Those lists carry no lock: the calling thread alone changes them.
 */
#include "plugins/recovery/store/store_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "platform/errors.h"
#include "platform/unique_fd.h"

namespace recovery {
namespace {

int LastError() {
    return platform::FromErrno(errno);
}

// Flushes the folder itself, because a rename lives in the folder's entries and an fsync of the
// file need not cover it. The parent of a bare file name is an empty path, which means the current
// folder here.
int SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError();
    // The error is taken before the close, which may change errno.
    const int rc = ::fsync(fd) == 0 ? platform::kErrorSuccess : LastError();
    ::close(fd);
    return rc;
}

}  // namespace

int StoreFiles::Inspect(const std::filesystem::path& path, bool followLinks, FileFacts& out) {
    out = FileFacts{};
    struct stat st {};
    const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) {
        // ENOENT is an answer here, not a failure: the facts stay at their defaults with exists
        // false. Other errors, such as a folder on the way that may not be searched, are returned.
        if (errno == ENOENT) return platform::kErrorSuccess;
        return LastError();
    }
    out.exists = true;
    out.regular = S_ISREG(st.st_mode);
    out.directory = S_ISDIR(st.st_mode);
    out.symlink = S_ISLNK(st.st_mode);
    out.mode = st.st_mode & 07777;
    out.uid = st.st_uid;
    out.gid = st.st_gid;
    return platform::kErrorSuccess;
}

int StoreFiles::ReadRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                std::string& out) {
    out.clear();
    // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return LastError();
    platform::UniqueFd file(fd);
    struct stat st {};
    // The type and size are taken from the open descriptor, not from the path, so they belong to
    // the very file that is read even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return LastError();
    if (!S_ISREG(st.st_mode)) return platform::kErrorAccessDenied;
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return platform::kErrorBadFormat;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int rc = LastError();
            out.clear();
            return rc;
        }
        if (n == 0) break;
        // Checked again while reading, since the file may have grown after fstat. With a limit of
        // 100 and 90 bytes held, a read of 20 is refused, and a caller never gets a partial file.
        if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
            out.clear();
            return platform::kErrorBadFormat;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return platform::kErrorSuccess;
}

int StoreFiles::WriteTemporary(const std::filesystem::path& target, std::string_view data,
                               mode_t mode, std::filesystem::path& temporary) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    int fd = -1;
    // A name already taken leads to another random suffix, up to 16 tries; a different error ends
    // the loop at once, since a new name would not cure it.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".tmp-%016llx",
                      static_cast<unsigned long long>(random()));
        temporary = target;
        temporary += suffix;
        // O_EXCL makes sure the file is new, and 0600 keeps it private until fchmod gives it the
        // final mode, which the umask does not touch.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST) return LastError();
    }
    if (fd < 0) return platform::kErrorAlreadyExists;
    platform::UniqueFd file(fd);
    // Every failure past this point goes through here. The error code is worked out as the
    // argument, before unlink can overwrite errno.
    auto fail = [&](int rc) {
        ::unlink(temporary.c_str());
        temporary.clear();
        return rc;
    };
    if (::fchmod(fd, mode) != 0) return fail(LastError());
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(LastError());
        }
        // A write may take fewer bytes than offered; the rest goes round again until nothing is
        // left.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    if (deferring_) {
        // On its way to the disk now; FlushDeferred waits for it.
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        // Recorded under the temporary name; Rename later changes the entry to the final one.
        deferredFiles_.push_back(temporary);
        return platform::kErrorSuccess;
    }
    if (::fsync(fd) != 0) return fail(LastError());
    return platform::kErrorSuccess;
}

int StoreFiles::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    // A file being flushed keeps its name until its flush is done.
    if (flusher_.joinable()) flusher_.join();
    if (::rename(from.c_str(), to.c_str()) != 0) return LastError();
    // A file of the batch is flushed where it now is.
    for (auto& file : deferredFiles_)
        if (file == from) file = to;
    if (deferring_) {
        deferredFolders_.push_back(to.parent_path());
        return platform::kErrorSuccess;
    }
    return SyncFolder(to.parent_path());
}

// Joined here because destroying a std::thread that is still joinable ends the process.
StoreFiles::~StoreFiles() {
    if (flusher_.joinable()) flusher_.join();
}

// Opens each file again by name, which is enough because fsync covers the file's data whichever
// descriptor wrote it. A failure does not stop the loop: the remaining files are still flushed and
// the first error is returned.
int StoreFiles::FlushFiles(const std::vector<std::filesystem::path>& files) {
    int first = platform::kErrorSuccess;
    for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT && first == platform::kErrorSuccess) first = LastError();
            continue;
        }
        if (::fsync(fd) != 0 && first == platform::kErrorSuccess) first = LastError();
        ::close(fd);
    }
    return first;
}

void StoreFiles::StartFlush() {
    if (flusher_.joinable()) flusher_.join();
    std::vector<std::filesystem::path> files;
    // The thread gets a list of its own, so later writes and renames can change deferredFiles_
    // while it runs.
    files.swap(deferredFiles_);
    flusher_ = std::thread([this, files = std::move(files)] { flusherRc_ = FlushFiles(files); });
}

int StoreFiles::FlushDeferred() {
    int first = platform::kErrorSuccess;
    if (flusher_.joinable()) {
        // The join comes before flusherRc_ is read, as the thread writes it without a lock.
        // Resetting it keeps an old failure out of the next batch.
        flusher_.join();
        first = flusherRc_;
        flusherRc_ = platform::kErrorSuccess;
    }
    const int filesRc = FlushFiles(deferredFiles_);
    if (first == platform::kErrorSuccess) first = filesRc;
    // Sorting puts equal folders side by side for unique: ten files renamed into one folder cost
    // one folder flush. Folders come after files, so the data is flushed before the names that
    // lead to it.
    std::sort(deferredFolders_.begin(), deferredFolders_.end());
    deferredFolders_.erase(std::unique(deferredFolders_.begin(), deferredFolders_.end()),
                           deferredFolders_.end());
    for (const auto& folder : deferredFolders_) {
        const int rc = SyncFolder(folder);
        // A folder removed since its rename has nothing left to flush, so its absence is no
        // failure.
        if (rc != platform::kErrorSuccess && rc != platform::kErrorFileNotFound &&
            rc != platform::kErrorPathNotFound && first == platform::kErrorSuccess)
            first = rc;
    }
    deferredFiles_.clear();
    deferredFolders_.clear();
    return first;
}

int StoreFiles::Remove(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return LastError();
    return platform::kErrorSuccess;
}

int StoreFiles::MakeFolder(const std::filesystem::path& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0) {
        if (errno == EEXIST) return platform::kErrorAlreadyExists;
        return LastError();
    }
    // mkdir cuts the mode by the umask (0777 under 022 becomes 0755); chmod then sets the exact
    // bits.
    if (::chmod(path.c_str(), mode) != 0) return LastError();
    return platform::kErrorSuccess;
}

int StoreFiles::RemoveFolder(const std::filesystem::path& path) {
    if (::rmdir(path.c_str()) != 0) return LastError();
    return platform::kErrorSuccess;
}

int StoreFiles::ListFolder(const std::filesystem::path& path, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return LastError();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return platform::kErrorSuccess;
}

int StoreFiles::SetModeAndOwner(const std::filesystem::path& path, const FileFacts& facts) {
    // The owner first: changing it may clear set-id bits that the mode then puts back. A
    // process that may not give the file away keeps itself as the owner.
    if (::lchown(path.c_str(), facts.uid, facts.gid) != 0 && errno != EPERM) return LastError();
    if (::chmod(path.c_str(), facts.mode) != 0) return LastError();
    return platform::kErrorSuccess;
}

int StoreFiles::WriteWhole(const std::filesystem::path& target, std::string_view data,
                           mode_t mode) {
    std::filesystem::path temporary;
    int rc = WriteTemporary(target, data, mode, temporary);
    if (rc != platform::kErrorSuccess) return rc;
    rc = Rename(temporary, target);
    // If the rename went through and only the folder flush failed, the temporary name is already
    // gone and this unlink removes nothing.
    if (rc != platform::kErrorSuccess) ::unlink(temporary.c_str());
    return rc;
}

}  // namespace recovery
