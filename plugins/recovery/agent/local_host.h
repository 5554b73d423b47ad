// The recovery agent's request handler on the user's PC. The agent's worker makes one when the
// plug-in starts; from then on each slot-9 request is dispatched and carried out here on the
// caller's thread, and each answer goes to the post callback (the plug-in's mailbox). It also
// holds the busy lock that keeps a second agent off the same store, prepares the store on the
// first start, and runs the automated-backup checks and the pruning of old backups.
//
// It holds no backup state: each request works on the store's files through fresh objects.
// Requests and checks must not overlap; the worker serialises them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/file_lock.h"
#include "plugins/recovery/protocol/recovery_messages.h"
#include "plugins/recovery/store/store_context.h"

namespace recovery {

// The named mutexes that programs outside this system make ("Salvanto Auto Mutex", "Salvanto
// Boot Mutex"). No Linux program makes them: the real side answers "absent"; tests use a fake.
class ExternalMutexes {
  public:
    virtual ~ExternalMutexes() = default;
    // Opens the auto mutex and waits up to timeoutMs to own it: true when it is now held.
    virtual bool TakeAutoMutex(std::uint32_t timeoutMs) { (void)timeoutMs; return false; }
    virtual void ReleaseAutoMutex() {}
    virtual bool BootMutexExists() { return false; }
};

struct LocalHostSetup {
    StoreContext context;  // its folders: the install folder may be empty
    // Hands one answer to the outgoing mailbox.
    std::function<void(protocol::Bytes)> post;
    // Arms the schedule timer to fire once after the given seconds, replacing an earlier arming.
    std::function<void(std::uint32_t)> armTimer;
    ExternalMutexes* mutexes = nullptr;  // null: the real, absent ones
};

class CLocalHost {
  public:
    // The start-up steps: the busy lock, the auto mutex, the recovery folder (0700), the copy
    // of "recovery.ini" and the first-run defaults.
    explicit CLocalHost(LocalHostSetup setup);
    ~CLocalHost();
    CLocalHost(const CLocalHost&) = delete;
    CLocalHost& operator=(const CLocalHost&) = delete;

    // Dispatches one request and posts its answer (none for an unknown type).
    void ReceiveMsg(protocol::ByteSpan message);
    // One automated-backup check.
    void Schedule(bool booted);
    // Deletes the oldest backups beyond MaxConfigs; a backup that cannot be deleted is logged
    // and passed over. Returns the first failure, or 0.
    int PruneConfigs();

    bool IsBusy() const { return busy_; }
    // The lock file of the busy lock.
    std::filesystem::path BusyLockFile() const;

  private:
    void Post(protocol::Bytes bytes) { setup_.post(std::move(bytes)); }
    protocol::SConfigRecord RecordOf(const class CConfigObject& object) const;
    void Answer(std::uint8_t request, const protocol::SMsgHeader& header, int status,
                std::uint8_t replyType, const class CConfigObject& object, bool asRecord);
    void HandleRecordRequest(const protocol::SMsgHeader& header, protocol::ByteSpan message);
    void HandleList(const protocol::SMsgHeader& header);
    void HandleGetUndo(const protocol::SMsgHeader& header);
    void HandleAutoSave(const protocol::SMsgHeader& header, protocol::ByteSpan message);
    void HandleGetFiles(const protocol::SMsgHeader& header);
    void HandleVerify(const protocol::SMsgHeader& header, protocol::ByteSpan message);
    void HandleSetFiles(const protocol::SMsgHeader& header, protocol::ByteSpan message);
    void HandleHello(const protocol::SMsgHeader& header);
    bool TryTakeBusyLock();
    int Capture(const std::string& description);

    LocalHostSetup setup_;
    ExternalMutexes noMutexes_;
    ExternalMutexes* mutexes_;
    platform::FileLock busyLock_;
    bool busy_ = false;
    bool autoMutexHeld_ = false;
};

}  // namespace recovery
