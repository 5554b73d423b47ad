// ftxuser's control object: the outgoing mailbox, the link layer, and the sessions of the two
// answering engines that the host's file manager opens on this PC, each with its worker that
// moves the engine's output to the host. It also keeps the attendee list that netsession
// hands the plug-in, so that it ends every session when the host leaves.
//
// Sessions are shared: the map holds one reference and the session's worker another, so a
// session stopped after a bounded wait never frees what its worker still uses.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/semaphore.h"
#include "plugins/common/control_object.h"
#include "plugins/filexfer/engine/file_ops.h"
#include "plugins/filexfer/engine/rfo_engine.h"
#include "plugins/filexfer/engine/sft_engine.h"
#include "plugins/filexfer/engine/worker_thread.h"
#include "plugins/filexfer/user/pm_xsld_comm.h"
#include "plugins/filexfer/user/prompts.h"

namespace ftxuser {

// Live sessions of each kind; a begin beyond them is refused.
inline constexpr std::size_t kMaxSessions = 32;

// One remote-file-operations session.
struct SRfo {
    std::uint32_t id = 0;
    std::mutex hOwnRfo;
    ftx::RfoSlot engine;
    std::shared_ptr<platform::Semaphore> window;
    std::shared_ptr<platform::Semaphore> receive;
    std::unique_ptr<ftx::WorkerThread> worker;
};

// One smart-transfer session.
struct SSft {
    std::uint32_t id = 0;
    std::mutex hOwnSft;
    ftx::SftSlot engine;
    std::shared_ptr<platform::Semaphore> window;
    std::shared_ptr<platform::Semaphore> receive;
    std::unique_ptr<ftx::WorkerThread> worker;
    bool sourceNode = false;  // this PC sends the session's files
};

// An attendee of the list that netsession hands the plug-in.
struct ListedAttendee {
    bool host = false;
    std::string name;
    std::string userId;
};
// DispatchMsg kind 0: a 32-bit count, then per attendee the host flag byte, the display name
// and the user id, each NUL-terminated. False for a block that does not hold what it counts.
bool ReadAttendeeList(std::span<const std::uint8_t> block, std::vector<ListedAttendee>& out);

class CFTServerCtrl : public plugin::ControlObject {
  public:
    // files: the file system the engines use (the local one when null). home: the folder that
    // a proposal's drive stands for ($HOME when empty).
    explicit CFTServerCtrl(std::shared_ptr<Prompts> prompts,
                           std::shared_ptr<ftx::FileOps> files = nullptr, std::string home = {});
    ~CFTServerCtrl() override;

    // plugin::ControlObject
    void Startup() override;
    void Shutdown() override;
    void OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) override;
    void OnDispatch(std::int32_t kind, std::span<const std::uint8_t> data) override;
    void OnStopRequested() override;

    // 6038 outside the started state (the message stays with the caller), else 0.
    int PostOutbound(std::vector<std::uint8_t>& message);

    // The begin packets, on the inbound worker. A refused start leaves no session.
    void StartRfo(std::uint32_t id, const std::vector<std::uint8_t>& packet);
    void StartSft(std::uint32_t id, const std::vector<std::uint8_t>& packet);
    std::shared_ptr<SRfo> GetRfo(std::uint32_t id);
    std::shared_ptr<SSft> GetSft(std::uint32_t id);
    void StopRfo(std::uint32_t id);
    void StopSft(std::uint32_t id);
    // Stops every session (the host left, or the plug-in stops).
    void StopAllSessions();
    void Cleanup();

    // A line for the status log; this build keeps no log, so it is dropped.
    void LogStatus(const std::string& text);

    int State() const { return state_.load(); }
    std::size_t RfoCount();
    std::size_t SftCount();
    std::vector<ListedAttendee> Attendees();
    std::shared_ptr<PmXSLDComm> Link();
    // The file system of the engines and of the link layer's checks.
    ftx::FileOps& Files() { return *files_; }
    // The folder the user chose for incoming files (empty: none): on the local file system,
    // nothing below it is reached through a symbolic link.
    void ConfineBelow(const std::string& folder);

  private:
    void StartWorker(const std::shared_ptr<SRfo>& s);
    void StartWorker(const std::shared_ptr<SSft>& s);

    const std::shared_ptr<Prompts> prompts_;
    const std::shared_ptr<ftx::BeneathFileOps> beneath_;  // null when the caller gave files
    const std::shared_ptr<ftx::FileOps> files_;
    const std::string home_;
    std::shared_ptr<ftx::SftRates> rates_ = std::make_shared<ftx::SftRates>();
    // Handed to every smart-transfer engine; set once and never cleared here.
    std::shared_ptr<platform::Event> engineEvent_ =
        std::make_shared<platform::Event>(platform::ResetMode::Manual, true);

    std::mutex lifecycle_;  // Startup and Cleanup
    std::atomic<int> state_{1};
    std::atomic<bool> cleaning_{false};
    std::mutex linkMutex_;
    std::shared_ptr<PmXSLDComm> link_;

    std::mutex rfoMapMutex_;  // m_hOwnRfoMap
    std::map<std::uint32_t, std::shared_ptr<SRfo>> rfoMap_;
    std::mutex sftMapMutex_;  // m_hOwnSftMap
    std::map<std::uint32_t, std::shared_ptr<SSft>> sftMap_;

    std::mutex attendeesMutex_;
    std::vector<ListedAttendee> attendees_;
};

}  // namespace ftxuser
