/*
 * Replaces a file as a whole by writing a temporary in the same folder and renaming it over the
 * target. The order is Open, any number of Writes, then Commit; the destructor abandons whatever
 * was not committed. `fd_` is -1 when nothing is open, and a non-empty `temporary_` names a file
 * that Abandon still has to remove. WriteFileAtomic runs the whole sequence for a single buffer.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/errors.h"

namespace platform {
namespace {

// The process's file-creation mask, read without changing it (umask() can only be read by
// setting it, which would race with other threads creating files). 022 when it cannot be read.
mode_t CurrentUmask() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 022;
    char text[4096];
    const ssize_t n = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (n <= 0) return 022;
    text[n] = '\0';
    // The leading newline ties the match to the start of a line. It and "Umask:" make the 7
    // characters skipped below; strtoul then passes over the tab, so a field of 0027 gives octal
    // 027.
    const char* line = std::strstr(text, "\nUmask:");
    if (line == nullptr) return 022;
    char* end = nullptr;
    const unsigned long mask = std::strtoul(line + 7, &end, 8);
    return end == line + 7 ? 022 : static_cast<mode_t>(mask & 0777);
}

// A rename is an entry in the folder, so the folder needs its own fsync to make it last through a
// power loss.
int SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FromErrno(errno);
    // errno is converted before close() can overwrite it.
    const int rc = ::fsync(fd) == 0 ? kErrorSuccess : FromErrno(errno);
    ::close(fd);
    return rc;
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() {
    Abandon();
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)) {}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
    if (this != &other) {
        // This object's own unfinished write is removed before the other's is taken over.
        Abandon();
        fd_ = std::exchange(other.fd_, -1);
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
    }
    return *this;
}

int AtomicFileWriter::Open(const std::filesystem::path& target, mode_t mode) {
    // An uncommitted earlier write is discarded even if this Open then fails.
    Abandon();
    if (target.filename().empty()) return kErrorInvalidParameter;
    // The temporary must share the target's file system, since rename() cannot cross to another. A
    // bare name such as "a.txt" has no parent and uses the current folder.
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // The additions take 12 bytes, so a name of 243 still fits the limit of 255 and one of 244
    // gets the short form.
    std::string temporaryName = "." + target.filename().string() + ".tmp-XXXXXX";
    // A target whose name is near the file system's limit gets a short temporary name.
    if (temporaryName.size() > 255) temporaryName = ".tmp-XXXXXX";
    std::string pattern = (folder / temporaryName).string();
    // mkostemp writes the real suffix into `pattern`, which from here on is the temporary's actual
    // name.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return FromErrno(errno);

    struct stat existing {};
    // A new file gets the mode less the umask, as open() would give it.
    const mode_t finalMode = ::stat(target.c_str(), &existing) == 0
                                 ? (existing.st_mode & 07777)
                                 : (mode & ~CurrentUmask() & 07777);
    if (::fchmod(fd, finalMode) != 0) {
        const int rc = FromErrno(errno);
        ::close(fd);
        ::unlink(pattern.c_str());
        return rc;
    }
    // The members are set only after every step has succeeded, so a failed Open leaves the writer
    // closed.
    fd_ = fd;
    target_ = target;
    temporary_ = pattern;
    return kErrorSuccess;
}

int AtomicFileWriter::Write(std::span<const std::uint8_t> data) {
    if (fd_ < 0) return kErrorInvalidHandle;
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    // write() may accept only part of the data, so the loop goes on with the rest. After an error
    // the temporary holds a partial file and the caller must not Commit.
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FromErrno(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return kErrorSuccess;
}

int AtomicFileWriter::Write(std::string_view data) {
    return Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()),
                                               data.size()));
}

int AtomicFileWriter::Commit() {
    if (fd_ < 0) return kErrorInvalidHandle;
    int rc = kErrorSuccess;
    // Flushed before the rename; otherwise a crash could leave the target's name on contents that
    // never reached the disk.
    if (::fsync(fd_) != 0) rc = FromErrno(errno);
    // `fd_` becomes -1 even if close() fails, so it is not closed twice. The first error is the
    // one returned.
    if (::close(std::exchange(fd_, -1)) != 0 && rc == kErrorSuccess) rc = FromErrno(errno);
    if (rc == kErrorSuccess && ::rename(temporary_.c_str(), target_.c_str()) != 0)
        rc = FromErrno(errno);
    if (rc != kErrorSuccess) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return rc;
    }
    // The temporary's name is gone after the rename; clearing it keeps Abandon from unlinking a
    // file someone else may since have created under it.
    temporary_.clear();
    // The rename is done; a failed folder flush only weakens durability across a power loss.
    SyncFolder(target_.has_parent_path() ? target_.parent_path() : std::filesystem::path("."));
    return kErrorSuccess;
}

// Can be called repeatedly: each half is skipped once its member has been reset.
void AtomicFileWriter::Abandon() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

int WriteFileAtomic(const std::filesystem::path& target, std::span<const std::uint8_t> data,
                    mode_t mode) {
    // On failure the destructor of `writer` removes the temporary, so no cleanup is needed here.
    AtomicFileWriter writer;
    int rc = writer.Open(target, mode);
    if (rc == kErrorSuccess) rc = writer.Write(data);
    if (rc == kErrorSuccess) rc = writer.Commit();
    return rc;
}

int WriteFileAtomic(const std::filesystem::path& target, std::string_view data, mode_t mode) {
    return WriteFileAtomic(target,
                           std::span<const std::uint8_t>(
                               reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                           mode);
}

}  // namespace platform
