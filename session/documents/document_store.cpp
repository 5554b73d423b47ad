#include "session/documents/document_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/debug.h"
#include "platform/errors.h"
#include "session/delivery/connection.h"
#include "session/delivery/hook_delivery.h"
#include "session/delivery/outgoing.h"
#include "session/wire/link_alloc.h"
#include "session/wire/message_ids.h"
#include "session/wire/string_list.h"

namespace netsession {
namespace {

// user2 of a local reply: it was made here (user1 then holds the transfer's serial). Both are
// cleared before the hook sees the message.
constexpr std::uintptr_t kLocalReplyMark = 0x446F634C;  // "LcoD"

constexpr std::uint32_t kDocumentSlot = kDocumentChannel;
constexpr std::uint32_t kTransferEndId = kMsgDocumentFirst + kDocCopy;  // 1207

std::uint16_t BodyU16(const _CLINK* m, std::size_t at) {
    return static_cast<std::uint16_t>(bytesToInt(m->body, static_cast<int>(at), 2));
}

std::uint32_t BodyU32(const _CLINK* m, std::size_t at) {
    return static_cast<std::uint32_t>(bytesToInt(m->body, static_cast<int>(at), 4));
}

// The strings of a reply (from offset 6) for the hook; a list that does not fit the body
// leaves the message without strings.
void UnpackReplyStrings(_CLINK* message) {
    StringArray strings;
    std::uint32_t count = 0;
    if (UnpackStringList(message->body, static_cast<std::size_t>(message->length),
                         kDocumentHeadSize, false, strings, count) != 0) {
        platform::DebugLine("documents: a reply whose strings do not fit its body");
        return;
    }
    message->kind = kClinkStringList;
    message->count = count;
    message->strings.list = strings.release();
    message->flags |= kClinkOwnsStrings;
}

// Send's data as texts: count 1 one text, more an array of count texts (null entries empty).
std::optional<std::vector<std::string>> RequestStrings(const void* data, int count) {
    if (count < 0) return std::nullopt;
    if (count == 0) return std::vector<std::string>{};
    if (count == 1) return std::vector<std::string>{DataText(data)};
    return DataStrings(data, count);
}

}  // namespace

DocumentStore::~DocumentStore() {
    std::lock_guard lock(startMutex_);
    if (!uploadThread_.joinable()) return;
    // The upload thread holds the connection until it ends: this is that thread letting it
    // go, or the thread has ended.
    if (uploadThread_.get_id() == std::this_thread::get_id()) {
        uploadThread_.detach();
    } else {
        uploadThread_.join();
    }
}

bool DocumentStore::TransferRunning() const {
    std::lock_guard lock(mutex_);
    return current_ != nullptr;
}

std::shared_ptr<DocumentTransfer> DocumentStore::Current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void DocumentStore::ClearCurrent(const std::shared_ptr<DocumentTransfer>& transfer) {
    std::lock_guard lock(mutex_);
    if (current_ == transfer) current_.reset();
}

int DocumentStore::SendRequestBody(std::uint16_t operation, std::span<const std::string> strings,
                                   std::uint32_t status) {
    const auto body = BuildDocumentBody(operation, status, strings);
    if (!body) return platform::kErrorInvalidParameter;
    const int channel = operation == kDocFolderChanged ? kDocumentChannel : kDocumentRequestChannel;
    return SendOne(connection_, channel, kMsgDocumentStore, *body, nullptr, kScrambleBoth);
}

int DocumentStore::SendAbort(std::uint32_t status, std::uint64_t& number, bool awaited,
                             std::span<const std::string> strings) {
    std::lock_guard order(abortMutex_);
    {
        // Numbered before it goes out: its answer can come before the send returns.
        std::lock_guard lock(mutex_);
        number = abortsSent_ + 1;
        if (awaited) awaitedAbort_ = number;
    }
    const int error = SendRequestBody(kDocAbort, strings, status);
    std::lock_guard lock(mutex_);
    if (error != 0) {
        number = 0;
        return error;
    }
    abortsSent_ = number;
    return 0;
}

void DocumentStore::CountAbortAnswer(std::uint32_t status) {
    {
        std::lock_guard lock(mutex_);
        ++abortsAnswered_;
        if (abortsAnswered_ == awaitedAbort_) awaitedStatus_ = status;
    }
    answered_.notify_all();
}

int DocumentStore::AwaitVerdict(const Connection& owner, const DocumentTransfer& transfer,
                                std::uint64_t abortNumber) {
    const auto deadline = std::chrono::steady_clock::now() + kVerdictWait;
    std::unique_lock lock(mutex_);
    while (abortsAnswered_ < abortNumber) {
        if (transfer.Ended() || owner.Stopping()) return 0;
        if (std::chrono::steady_clock::now() >= deadline) return platform::kWaitTimeout;
        answered_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return static_cast<int>(awaitedStatus_);
}

void DocumentStore::Remember(int operation, std::span<const std::string> strings) {
    if (strings.empty()) return;
    std::optional<std::string> first = FolderPart(strings[0]);
    if (!first) return;
    PendingFolders pending;
    pending.operation = operation;
    pending.first = std::move(*first);
    pending.several = operation == kDocDelete && strings.size() > 1;
    if (operation == kDocCopy && strings.size() > 1) {
        if (std::optional<std::string> second = FolderPart(strings[1]);
            second && *second != pending.first) {
            pending.second = std::move(*second);
        }
    }
    std::lock_guard lock(mutex_);
    pending_ = std::move(pending);
}

int DocumentStore::Request(int operation, const void* data, int count) {
    if (operation < kDocRead || operation > kDocFolderChanged)
        return platform::kErrorInvalidParameter;
    const auto op = static_cast<std::uint16_t>(operation);
    if (op == kDocCopy) {
        if (data == nullptr || count < 2) return platform::kErrorInvalidParameter;
        // The caller's array holds source, destination and the quiet entry.
        const auto* entries = static_cast<const char* const*>(data);
        const std::string source = entries[0] != nullptr ? entries[0] : "";
        const std::string destination = entries[1] != nullptr ? entries[1] : "";
        return Copy(source, destination, entries[2] != nullptr);
    }
    const auto strings = RequestStrings(data, count);
    if (!strings) return platform::kErrorInvalidParameter;
    if (op == kDocAbort) {
        std::uint64_t number = 0;
        return SendAbort(0, number, false, *strings);
    }
    if (op != kDocList && op != kDocFolderChanged) Remember(op, *strings);
    return SendRequestBody(op, *strings);
}

int DocumentStore::Copy(const std::string& source, const std::string& destination, bool quiet) {
    const bool fromStore = IsStorePath(source);
    const bool toStore = IsStorePath(destination);
    if (fromStore && toStore) {
        const std::string paths[] = {source, destination};
        if (!quiet) Remember(kDocCopy, paths);
        return SendRequestBody(kDocCopy, paths);
    }
    if (fromStore) return StartDownload(source, destination);
    if (toStore) return StartUpload(source, destination, !quiet);
    return platform::kErrorInvalidParameter;  // the caller copies between local paths itself
}

int DocumentStore::StartDownload(const std::string& storePath, const std::string& localPath) {
    std::lock_guard start(startMutex_);
    std::shared_ptr<DocumentTransfer> transfer;
    {
        std::lock_guard lock(mutex_);
        if (current_) return kErrorBusy;
        transfer = std::make_shared<DocumentTransfer>(TransferDirection::kDownload, localPath,
                                                      storePath, nextSerial_++);
    }
    // The destination stays as it is until the whole file has arrived.
    int error = CheckDownloadDestination(localPath);
    if (error == 0) error = transfer->File().Open(localPath);
    if (error != 0) {
        QueueNotice(kDocCopy, static_cast<std::uint32_t>(error), &storePath);
        return error;
    }
    {
        std::lock_guard lock(mutex_);
        current_ = transfer;
    }
    const std::string paths[] = {storePath};
    error = SendRequestBody(kDocRead, paths);
    if (error != 0) {
        ClearCurrent(transfer);
        if (transfer->ClaimEnd(TransferEnd::kOwn)) {
            transfer->File().Abandon();
            QueueNotice(kDocCopy, static_cast<std::uint32_t>(error), &storePath);
        }
        return error;
    }
    return 0;
}

int DocumentStore::StartUpload(const std::string& localPath, const std::string& storePath,
                               bool remember) {
    std::lock_guard start(startMutex_);
    if (TransferRunning()) return kErrorBusy;
    // The previous upload's thread has cleared the transfer and is about to end.
    if (uploadThread_.joinable()) uploadThread_.join();

    std::shared_ptr<Connection> owner;
    try {
        owner = connection_.shared_from_this();
    } catch (const std::bad_weak_ptr&) {
        return platform::kErrorInvalidHandle;
    }
    if (remember) {
        const std::string paths[] = {storePath};
        Remember(kDocCopy, paths);
    }
    std::shared_ptr<DocumentTransfer> transfer;
    {
        std::lock_guard lock(mutex_);
        transfer = std::make_shared<DocumentTransfer>(TransferDirection::kUpload, localPath,
                                                      storePath, nextSerial_++);
        current_ = transfer;
    }
    try {
        uploadThread_ = std::thread(&DocumentStore::WriteThread, this, std::move(owner), transfer);
    } catch (const std::system_error&) {
        ClearCurrent(transfer);
        transfer->ClaimEnd(TransferEnd::kOwn);
        QueueNotice(kDocCopy, platform::kErrorNotEnoughMemory, &storePath);
        return platform::kErrorNotEnoughMemory;
    }
    return 0;
}

void DocumentStore::WriteThread(std::shared_ptr<Connection> owner,
                                std::shared_ptr<DocumentTransfer> transfer) {
    int result = 0;
    const int fd = ::open(transfer->LocalPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) result = platform::FromErrno(errno);
    if (result == 0) {
        const std::string paths[] = {transfer->StorePath()};
        result = SendRequestBody(kDocWrite, paths);
    }
    if (result == 0) {
        std::vector<std::uint8_t> buffer(kDocumentChunkSize);
        while (!owner->Stopping() && !transfer->Ended()) {
            std::this_thread::yield();
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                result = platform::FromErrno(errno);
                break;
            }
            if (n == 0) break;
            const std::span<const std::uint8_t> chunk(buffer.data(), static_cast<std::size_t>(n));
            result = SendOne(connection_, kDocumentRequestChannel, kMsgSlotData, chunk, nullptr,
                             kLinkCompressed);
            if (result != 0) break;
            QueueProgress(kDocRead, static_cast<std::uint64_t>(n));
        }
    }
    if (fd >= 0) ::close(fd);

    // A cancel has told the server already; every other end does so now. An upload that
    // failed carries its error, so that the server drops what arrived and keeps the old file.
    std::uint64_t abortNumber = 0;
    if (transfer->End() != TransferEnd::kCancel) {
        const int aborted =
            SendAbort(static_cast<std::uint32_t>(result), abortNumber, /*awaited=*/result == 0);
        if (result == 0) result = aborted;
    }
    transfer->MarkClosed();
    // Every byte has gone out, but the server may still refuse the file (its folder went, the
    // store is full): the upload has succeeded only once the server has answered.
    if (result == 0 && abortNumber != 0 && !transfer->Ended())
        result = AwaitVerdict(*owner, *transfer, abortNumber);
    const bool mine = transfer->ClaimEnd(TransferEnd::kOwn);
    ClearCurrent(transfer);
    // A reply or a cancel that ended the upload has reported it to the hook.
    if (mine) {
        const std::string& path = transfer->LocalPath();
        QueueNotice(kDocCopy, static_cast<std::uint32_t>(result), &path);
    }
}

void DocumentStore::Cancel() {
    const std::shared_ptr<DocumentTransfer> transfer = Current();
    if (!transfer || !transfer->ClaimEnd(TransferEnd::kCancel)) return;
    // "Abort" also ends an upload normally: for an upload the status tells the server to
    // drop what arrived. An upload waiting for the server's verdict has sent its "Abort".
    if (!transfer->Closed()) {
        std::uint64_t number = 0;
        SendAbort(transfer->IsUpload() ? platform::kErrorOperationAborted : 0, number, false);
    }
    QueueNotice(kDocWrite, platform::kErrorOperationAborted, nullptr, transfer->Serial());
}

void DocumentStore::QueueNotice(std::uint16_t operation, std::uint32_t status,
                                const std::string* path, std::uint64_t serial) {
    std::vector<std::string> strings;
    if (path != nullptr) strings.push_back(*path);
    const auto body = BuildDocumentBody(operation, status, strings);
    if (!body) return;
    _CLINK* notice =
        NewClink(&connection_, body->size(), kDocumentChannel, kMsgDocumentStore, 0, nullptr);
    if (notice == nullptr) return;
    std::copy(body->begin(), body->end(), notice->body);
    notice->user1 = static_cast<std::uintptr_t>(serial);
    notice->user2 = kLocalReplyMark;
    DeliverToHook(connection_, notice, kDocumentSlot, /*inlineCall=*/false);
}

void DocumentStore::QueueProgress(std::uint16_t operation, std::uint64_t bytes) {
    const std::vector<std::uint8_t> body = BuildProgressBody(operation, bytes);
    _CLINK* notice =
        NewClink(&connection_, body.size(), kDocumentChannel, kMsgDocumentStore, 0, nullptr);
    if (notice == nullptr) return;
    std::copy(body.begin(), body.end(), notice->body);
    DeliverToHook(connection_, notice, kDocumentSlot, /*inlineCall=*/false);
}

namespace {

// A progress notice as the hook receives it: 1200 + operation, status 0, one 64-bit value.
void ShapeProgress(_CLINK* message, std::uint16_t operation) {
    message->messageId = kMsgDocumentFirst + operation;
    message->status = 0;
    message->kind = kClinkInt64Array;
    message->count = 1;
}

}  // namespace

void DocumentStore::DeliverProgressNow(std::uint16_t operation, std::uint64_t bytes) {
    const std::vector<std::uint8_t> body = BuildProgressBody(operation, bytes);
    _CLINK* notice =
        NewClink(&connection_, body.size(), kDocumentChannel, kMsgDocumentStore, 0, nullptr);
    if (notice == nullptr) return;
    std::copy(body.begin(), body.end(), notice->body);
    ShapeProgress(notice, operation);
    DeliverToHook(connection_, notice, kDocumentSlot, /*inlineCall=*/true);
}

void DocumentStore::ReceiveChunk(_CLINK* message) {
    ClinkPtr chunk(message);
    const std::shared_ptr<DocumentTransfer> transfer = Current();
    if (!transfer || transfer->IsUpload() || transfer->Ended()) return;  // released unused
    const std::size_t length = static_cast<std::size_t>(std::max(message->length, 0));
    const int error = transfer->File().Write(std::span<const std::uint8_t>(message->body, length));
    if (error == 0) {
        DeliverProgressNow(kDocWrite, length);
        return;
    }
    if (!transfer->ClaimEnd(TransferEnd::kOwn)) return;
    std::uint64_t number = 0;
    SendAbort(0, number, false);
    transfer->File().Abandon();
    ClearCurrent(transfer);
    QueueNotice(kDocCopy, static_cast<std::uint32_t>(error), &transfer->LocalPath());
}

void DocumentStore::AnnounceFolders() {
    PendingFolders pending;
    {
        std::lock_guard lock(mutex_);
        pending = std::exchange(pending_, PendingFolders{});
    }
    for (const std::string* folder : {&pending.first, &pending.second}) {
        if (folder->empty()) continue;
        const std::string paths[] = {*folder};
        SendRequestBody(kDocFolderChanged, paths);
    }
}

bool DocumentStore::EndOnReply(_CLINK* message, bool localCancel, std::uint64_t serial) {
    if (localCancel) {
        // The cancel claimed the end already; a download is closed here, an upload's thread
        // sees the claim and ends by itself. Either way the next transfer may start now.
        std::shared_ptr<DocumentTransfer> transfer = Current();
        if (transfer && transfer->Serial() == serial) {
            if (!transfer->IsUpload()) transfer->File().Abandon();
            ClearCurrent(transfer);
        }
        return true;
    }
    const std::shared_ptr<DocumentTransfer> transfer = Current();
    if (!transfer || !transfer->ClaimEnd(TransferEnd::kReply)) {
        platform::DebugLine("documents: a transfer reply after the transfer ended, dropped");
        return false;
    }
    if (!transfer->IsUpload()) {
        if (message->status == 0) {
            const int committed = transfer->File().Commit();
            if (committed != 0) {
                message->status = static_cast<std::uint32_t>(committed);
                // The hook learns the local path concerned.
                const std::string& path = transfer->LocalPath();
                char** list = static_cast<char**>(LinkAlloc(sizeof(char*) + path.size() + 1, true));
                if (list != nullptr) {
                    char* text = reinterpret_cast<char*>(list + 1);
                    std::memcpy(text, path.c_str(), path.size() + 1);
                    list[0] = text;
                    if ((message->flags & kClinkOwnsStrings) != 0 &&
                        message->kind == kClinkStringList) {
                        LinkFree(message->strings.list);
                    }
                    message->kind = kClinkStringList;
                    message->strings.list = list;
                    message->count = 1;
                    message->flags |= kClinkOwnsStrings;
                }
            }
        } else {
            transfer->File().Abandon();
        }
        ClearCurrent(transfer);
    }
    return true;
}

_CLINK* DocumentStore::FilterReply(_CLINK* raw) {
    if (!IsClink(raw)) return raw;
    const std::uint32_t id = raw->messageId;
    // The store is the server's: its data and replies come from sender connection 0. Another
    // attendee may only tell of a folder it changed.
    const bool fromServer = raw->senderConnection == 0;
    if (id == kMsgSlotData) {
        if (!fromServer) {
            platform::DebugLine("documents: store data from another attendee, dropped");
            xFree(raw);
            return nullptr;
        }
        ReceiveChunk(raw);
        return nullptr;
    }
    if (id != kMsgDocumentStore && id != kMsgServerPlayback) return raw;

    ClinkPtr message(raw);
    const bool local = message->user2 == kLocalReplyMark;
    const std::uint64_t serial = local ? message->user1 : 0;
    message->user1 = 0;
    message->user2 = 0;
    if (message->kind != kClinkRaw ||
        message->length < static_cast<std::int32_t>(kDocumentHeadSize)) {
        platform::DebugLine("documents: a reply too short for its head, dropped");
        return nullptr;
    }
    const std::uint16_t operation = BodyU16(message.get(), 0);
    const std::uint32_t status = BodyU32(message.get(), 2);

    if (operation == kDocFolderChanged) {
        // Another participant changed the folder: list it again for the pane.
        UnpackReplyStrings(message.get());
        const char* folder = GetString(message.get(), 0);
        if (folder != nullptr) {
            const std::string paths[] = {folder};
            SendRequestBody(kDocList, paths);
        }
        return nullptr;
    }
    if (operation > kDocCopy) {
        platform::DebugLine("documents: a reply of an unknown operation, dropped");
        return nullptr;
    }
    if (!local && !fromServer) {
        platform::DebugLine("documents: a store reply from another attendee, dropped");
        return nullptr;
    }
    if (status == kDocumentInProgress) {
        if (message->length < static_cast<std::int32_t>(kDocumentProgressSize)) return nullptr;
        ShapeProgress(message.get(), operation);
        return message.release();
    }
    if (operation == kDocAbort && !local) CountAbortAnswer(status);
    message->messageId = kMsgDocumentFirst + operation;

    if (operation == kDocList) {
        if (ShapeListing(message.get()) != 0) {
            platform::DebugLine("documents: a listing whose records do not fit its body");
            message->messageId = kMsgDocumentFirst + kDocList;
            message->status = platform::kErrorInvalidData;
            message->kind = kClinkRaw;
        }
        return message.release();
    }

    bool announce = status == 0;
    {
        std::lock_guard lock(mutex_);
        announce = announce || pending_.several;
    }
    if (announce) {
        AnnounceFolders();
    } else {
        std::lock_guard lock(mutex_);
        pending_ = PendingFolders{};
    }
    message->status = status;
    if (status != 0) UnpackReplyStrings(message.get());

    if (operation == kDocRead || operation == kDocWrite) {
        message->messageId = kTransferEndId;
        if (!EndOnReply(message.get(), local, serial)) return nullptr;
    }
    return message.release();
}

}  // namespace netsession
