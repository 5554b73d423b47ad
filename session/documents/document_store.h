// netsession's side of the session's document store: document requests (Send code 24), the
// reply step of slot 16 before its hook, the folder-changed fan-out to the other participants,
// downloads (on the slot's dispatch thread), uploads (on a thread of their own) and CancelIo_.
//
// Each connection owns one DocumentStore, installed as its DocumentHooks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "session/delivery/feature_hooks.h"
#include "session/documents/document_store_body.h"
#include "session/documents/document_transfer.h"

namespace netsession {

class Connection;

class DocumentStore final : public DocumentHooks {
  public:
    explicit DocumentStore(Connection& connection) : connection_(connection) {}
    ~DocumentStore() override;
    DocumentStore(const DocumentStore&) = delete;
    DocumentStore& operator=(const DocumentStore&) = delete;

    // Send code 24: operation in the slot argument. With count 1 data is one text, with more an
    // array of count texts; "Copy" (count 2) also reads a third array entry, which, when set,
    // keeps the folders from being announced. 0 or a Win32 error: 87 for an unknown operation,
    // bad arguments or a copy between two local paths; kErrorBusy while a transfer runs; the
    // error of a transfer that could not start; the link's send error.
    int Request(int operation, const void* data, int count) override;

    // The reply step of slot 16 (the message's reference passes through; null when consumed).
    _CLINK* FilterReply(_CLINK* message) override;

    // CancelIo_: ends the running transfer; its hook gets one 1207 with status 995. Nothing
    // happens when no transfer runs or its end has already been claimed.
    void Cancel();

    // True while a transfer is current.
    bool TransferRunning() const;

    // How long an upload that has sent all its bytes waits for the server's verdict before it
    // reports kWaitTimeout.
    static constexpr std::chrono::seconds kVerdictWait{30};

  private:
    struct PendingFolders {
        int operation = -1;
        std::string first;
        std::string second;
        bool several = false;
    };

    int SendRequestBody(std::uint16_t operation, std::span<const std::string> strings,
                        std::uint32_t status = 0);
    // Sends "Abort" and numbers it. The server answers every "Abort" (1202), in order, so the
    // number tells which answer is this one's. `number` is 0 when it could not be sent.
    int SendAbort(std::uint32_t status, std::uint64_t& number, bool awaited,
                  std::span<const std::string> strings = {});
    // An upload whose bytes have all gone out is over when the server has answered its closing
    // "Abort": a refused "Write" is answered before it. The verdict's status, or kWaitTimeout;
    // 0 as well when something else ended the transfer meanwhile or the connection stops.
    int AwaitVerdict(const Connection& owner, const DocumentTransfer& transfer,
                     std::uint64_t abortNumber);
    void CountAbortAnswer(std::uint32_t status);
    void Remember(int operation, std::span<const std::string> strings);
    int Copy(const std::string& source, const std::string& destination, bool quiet);
    int StartDownload(const std::string& storePath, const std::string& localPath);
    int StartUpload(const std::string& localPath, const std::string& storePath, bool remember);
    void WriteThread(std::shared_ptr<Connection> owner, std::shared_ptr<DocumentTransfer> transfer);

    // A local status notice, queued on slot 16 as a reply of the operation.
    void QueueNotice(std::uint16_t operation, std::uint32_t status, const std::string* path,
                     std::uint64_t serial = 0);
    void QueueProgress(std::uint16_t operation, std::uint64_t bytes);
    void DeliverProgressNow(std::uint16_t operation, std::uint64_t bytes);
    void ClearCurrent(const std::shared_ptr<DocumentTransfer>& transfer);
    std::shared_ptr<DocumentTransfer> Current() const;

    void ReceiveChunk(_CLINK* message);
    void AnnounceFolders();
    // Ends the current transfer on a final reply; false when the reply belongs to no running
    // transfer (its end was reported already) and is dropped.
    bool EndOnReply(_CLINK* message, bool localCancel, std::uint64_t serial);

    Connection& connection_;

    mutable std::mutex mutex_;  // guards the members below
    PendingFolders pending_;
    std::shared_ptr<DocumentTransfer> current_;
    std::uint64_t nextSerial_ = 1;
    std::uint64_t abortsSent_ = 0;
    std::uint64_t abortsAnswered_ = 0;
    std::uint64_t awaitedAbort_ = 0;  // the number of the "Abort" an upload waits on
    std::uint32_t awaitedStatus_ = 0;  // its answer's status
    std::condition_variable answered_;

    std::mutex abortMutex_;  // keeps the numbering of "Abort" in the order they are sent

    std::mutex startMutex_;  // serialises starting transfers and joining the upload thread
    std::thread uploadThread_;
};

}  // namespace netsession
