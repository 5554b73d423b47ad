/*
 * Ties the request handler to the plug-in's life cycle. Startup gives the worker a factory that
 * builds the handler with its store access and runs the start check; incoming messages then reach
 * the handler through the worker, and timer events run further checks. Answers travel back through
 * a shared outlet, whose target Shutdown clears under the same mutex that guards posting.
 */
#include "plugins/recovery/agent/rescueagent_ctrl.h"

#include <utility>

#include "plugins/recovery/store/registry_access.h"
#include "plugins/recovery/store/store_files.h"

namespace recovery {
namespace {

// The handler with everything it works with, owned by the worker.
class AgentHandler final : public plugin::WorkerHandler {
  public:
    AgentHandler(const CRescueagentCtrl::Folders& folders, std::shared_ptr<AgentClock> clock,
                 ExternalMutexes* mutexes, std::function<void(protocol::Bytes)> post,
                 const plugin::HostThread::ArmTimer& arm)
        : clock_(std::move(clock)), host_(Setup(folders, mutexes, std::move(post), arm)) {}

    void OnTimer() override { host_.Schedule(false); }
    CLocalHost& Host() { return host_; }

  private:
    // Runs while host_ is being initialised, so it may use only clock_, files_ and registry_,
    // which are declared earlier and already built.
    LocalHostSetup Setup(const CRescueagentCtrl::Folders& folders, ExternalMutexes* mutexes,
                         std::function<void(protocol::Bytes)> post,
                         const plugin::HostThread::ArmTimer& arm) {
        LocalHostSetup setup;
        setup.context.installFolder = folders.installFolder;
        setup.context.recoveryFolder = folders.recoveryFolder;
        setup.context.files = &files_;
        setup.context.registry = &registry_;
        setup.context.now = [clock = clock_] { return clock->NowSeconds(); };
        setup.post = std::move(post);
        // Widened to 64 bits before the multiplication: 600 seconds become 600000 ms, and a large
        // value cannot wrap.
        setup.armTimer = [arm](std::uint32_t seconds) { arm(std::uint64_t{seconds} * 1000); };
        setup.mutexes = mutexes;
        return setup;
    }

    // Declared before the handler, which keeps pointers to them.
    std::shared_ptr<AgentClock> clock_;
    StoreFiles files_;
    LocalRegistryAccess registry_;
    CLocalHost host_;
};

}  // namespace

CRescueagentCtrl::CRescueagentCtrl(Folders folders, std::shared_ptr<AgentClock> clock,
                                   ExternalMutexes* mutexes)
    : folders_(std::move(folders)),
      clock_(clock ? std::move(clock) : std::make_shared<AgentClock>()),
      mutexes_(mutexes),
      outlet_(std::make_shared<Outlet>()),
      worker_(clock_) {
    outlet_->target = this;
}

CRescueagentCtrl::~CRescueagentCtrl() {
    Shutdown();
}

void CRescueagentCtrl::Startup() {
    // Captures the outlet and not this, so the callback stays valid even if the worker outlives
    // the control object.
    auto post = [outlet = outlet_](protocol::Bytes bytes) {
        std::lock_guard lock(outlet->mutex);
        // Outside the started state the answer is dropped (6038), as when the plug-in stops.
        if (outlet->target != nullptr) outlet->target->PostOutbound(bytes);
    };
    worker_.Start([folders = folders_, clock = clock_, mutexes = mutexes_,
                   post](const plugin::HostThread::ArmTimer& arm) {
        auto handler = std::make_unique<AgentHandler>(folders, clock, mutexes, post, arm);
        // The start check, before any request is taken.
        ExternalMutexes absent;
        handler->Host().Schedule((mutexes != nullptr ? mutexes : &absent)->BootMutexExists());
        return handler;
    });
}

void CRescueagentCtrl::OnStopRequested() {
    worker_.RequestStop();
}

void CRescueagentCtrl::Shutdown() {
    // Stops the worker before taking the mutex; holding it here would block a worker that is
    // posting its last answer while Stop waits for it.
    worker_.Stop();
    std::lock_guard lock(outlet_->mutex);
    outlet_->target = nullptr;
}

void CRescueagentCtrl::OnPeerMessage(std::string, std::vector<std::uint8_t> data) {
    worker_.Call(
        [&](plugin::WorkerHandler& handler) {
            // The cast holds because the factory in Startup makes no other handler type.
            static_cast<AgentHandler&>(handler).Host().ReceiveMsg(data);
        },
        plugin::kReadyWaitMs);
}

}  // namespace recovery
