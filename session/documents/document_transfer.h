// The transfer record of a document copy between the local disk and the store. At most one
// runs per connection; the document store keeps it as the current transfer, and the upload
// thread, the slot's dispatch thread and CancelIo_ each hold a reference while they use it.
//
// A transfer ends exactly once: the first of its final reply, its own end (a download's write
// error, an upload's end of file or error) and a cancel claims the end, and only the claimer
// reports it with a 1207 notice.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "platform/atomic_file.h"

namespace netsession {

enum class TransferDirection { kUpload, kDownload };

enum class TransferEnd {
    kNone,    // still running
    kOwn,     // ended by the side that moves the bytes (end of file, read or write error)
    kReply,   // ended by the server's final reply to "Read" or "Write"
    kCancel,  // ended by CancelIo_
};

class DocumentTransfer {
  public:
    DocumentTransfer(TransferDirection direction, std::string localPath, std::string storePath,
                     std::uint64_t serial)
        : direction_(direction),
          localPath_(std::move(localPath)),
          storePath_(std::move(storePath)),
          serial_(serial) {}
    DocumentTransfer(const DocumentTransfer&) = delete;
    DocumentTransfer& operator=(const DocumentTransfer&) = delete;

    TransferDirection Direction() const { return direction_; }
    bool IsUpload() const { return direction_ == TransferDirection::kUpload; }
    const std::string& LocalPath() const { return localPath_; }
    const std::string& StorePath() const { return storePath_; }
    std::uint64_t Serial() const { return serial_; }

    // True for the first caller only; the end's reason is kept.
    bool ClaimEnd(TransferEnd reason) {
        std::lock_guard lock(mutex_);
        if (end_ != TransferEnd::kNone) return false;
        end_ = reason;
        return true;
    }
    TransferEnd End() const {
        std::lock_guard lock(mutex_);
        return end_;
    }
    bool Ended() const { return End() != TransferEnd::kNone; }

    // An upload has sent its closing "Abort" and waits for the server's answer.
    void MarkClosed() { closed_ = true; }
    bool Closed() const { return closed_; }

    // A download's destination: a temporary beside it until the transfer succeeds. Used by the
    // starting thread before the transfer becomes current, then by the dispatch thread only.
    platform::AtomicFileWriter& File() { return file_; }

  private:
    const TransferDirection direction_;
    const std::string localPath_;
    const std::string storePath_;
    const std::uint64_t serial_;

    mutable std::mutex mutex_;
    TransferEnd end_ = TransferEnd::kNone;
    std::atomic<bool> closed_{false};
    platform::AtomicFileWriter file_;
};

}  // namespace netsession
