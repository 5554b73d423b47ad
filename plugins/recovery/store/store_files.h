// The one door through which the recovery store touches files: the settings file, the index
// files, the stored files, the log and the files a backup takes or puts back. Tests put a
// subclass in its place to raise a full disk, an I/O error or a failed rename at a chosen
// step; the real behaviour is this class's own.
//
// Every member returns 0 or a Win32 code (errno mapped by platform::FromErrno).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace recovery {

struct FileFacts {
    bool exists = false;
    bool regular = false;
    bool directory = false;
    bool symlink = false;  // only when the facts were taken without following links
    mode_t mode = 0;       // permission bits
    uid_t uid = 0;
    gid_t gid = 0;
};

class StoreFiles {
  public:
    StoreFiles() = default;
    StoreFiles(const StoreFiles&) = delete;
    StoreFiles& operator=(const StoreFiles&) = delete;
    virtual ~StoreFiles();

    // The facts of a path; a missing path gives 0 with exists false.
    virtual int Inspect(const std::filesystem::path& path, bool followLinks, FileFacts& out);
    // Reads a regular file whole, following symbolic links. The file is opened so that nothing
    // blocks (a FIFO, a device) and refused with 5 when it is not a regular file; 11 when it
    // holds more than maxBytes.
    virtual int ReadRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                std::string& out);
    // Writes the data to a new temporary file beside the target, flushed, with exactly `mode`
    // (whatever the umask); its name comes back in `temporary`. On failure nothing is left.
    virtual int WriteTemporary(const std::filesystem::path& target, std::string_view data,
                               mode_t mode, std::filesystem::path& temporary);
    // Renames over the target (a symbolic link there is replaced, never followed) and flushes
    // the folder.
    virtual int Rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // Removes a file or a symbolic link; a missing one gives 2.
    virtual int Remove(const std::filesystem::path& path);
    // Makes one folder with exactly `mode`; an existing folder gives 183.
    virtual int MakeFolder(const std::filesystem::path& path, mode_t mode);
    // Removes an empty folder.
    virtual int RemoveFolder(const std::filesystem::path& path);
    // The names in a folder (not "." or ".."), in no particular order.
    virtual int ListFolder(const std::filesystem::path& path, std::vector<std::string>& names);
    // Gives a file the mode and, where this process may, the owner and group of `facts`.
    virtual int SetModeAndOwner(const std::filesystem::path& path, const FileFacts& facts);

    // WriteTemporary and Rename: the file is replaced whole or not at all.
    int WriteWhole(const std::filesystem::path& target, std::string_view data, mode_t mode);

    // Writes whose flush waits for the end of a batch. Inside a Deferred scope WriteTemporary
    // starts its data on the way to the disk without waiting for it, and Rename notes the
    // folder instead of flushing it; FlushDeferred then waits for all of them at once (one
    // flush per file and one per folder). A batch holds only the copies of a backup, an undo
    // set or a restore, and each batch is flushed before anything refers to its files.
    class Deferred {
      public:
        explicit Deferred(StoreFiles& files) : files_(files) { files_.deferring_ = true; }
        ~Deferred() { files_.deferring_ = false; }
        Deferred(const Deferred&) = delete;
        Deferred& operator=(const Deferred&) = delete;

      private:
        StoreFiles& files_;
    };
    // Flushes every file and folder of the batch; a file that has gone since is passed over.
    // The first failure, or 0.
    int FlushDeferred();
    // Starts flushing the batch's files so far on a thread of its own, so that the caller's
    // next work overlaps the wait for the disk; FlushDeferred waits for it.
    void StartFlush();

  private:
    static int FlushFiles(const std::vector<std::filesystem::path>& files);

    std::thread flusher_;
    int flusherRc_ = 0;
    bool deferring_ = false;
    std::vector<std::filesystem::path> deferredFiles_;
    std::vector<std::filesystem::path> deferredFolders_;
};

}  // namespace recovery
