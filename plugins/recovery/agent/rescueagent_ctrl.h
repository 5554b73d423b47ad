// The recovery agent's control object: the plug-in frame's control object for slot 9 on the
// user's PC. Start starts its worker, which makes the request handler (CLocalHost) with the
// store's folders, file layer, registry and clock, runs the start check of the automated
// backups, and only then lets requests reach it. Each slot-9 request then runs on the thread
// that delivers it, and each answer leaves through the frame's mailbox with its state rule.
// The worker's timer runs the schedule's checks, never at the same time as a request.
//
// The frame owns the object; the handler lives inside the worker, which deletes it when the
// plug-in stops.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/common/control_object.h"
#include "plugins/common/host_thread.h"
#include "plugins/recovery/agent/agent_clock.h"
#include "plugins/recovery/agent/local_host.h"

namespace recovery {

class CRescueagentCtrl final : public plugin::ControlObject {
  public:
    // Where the agent finds its files.
    struct Folders {
        std::filesystem::path installFolder;   // may be empty: there is none
        std::filesystem::path recoveryFolder;  // the store
    };

    CRescueagentCtrl(Folders folders, std::shared_ptr<AgentClock> clock,
                     ExternalMutexes* mutexes = nullptr);
    ~CRescueagentCtrl() override;

    // StartThread: the worker, which makes the handler and runs the start check.
    void Startup() override;
    // StopThread: ends the worker within its bound; the handler goes with it.
    void Shutdown() override;
    void OnStopRequested() override;
    // OnReceive: the request runs here once the handler has been handed over.
    void OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) override;

  private:
    // The handler's way to the mailbox; cut when the object shuts down, so that a worker
    // left behind can never post into a deleted object.
    struct Outlet {
        std::mutex mutex;
        CRescueagentCtrl* target = nullptr;
    };

    const Folders folders_;
    const std::shared_ptr<AgentClock> clock_;
    ExternalMutexes* const mutexes_;
    std::shared_ptr<Outlet> outlet_;
    plugin::HostThread worker_;
};

}  // namespace recovery
