#include "plugins/sysinfo/user/sysinfouser_ctrl.h"

#include "plugins/common/debug_trace.h"

#include "plugins/common/debug_trace.h"

namespace sysinfo {

CSysinfouserCtrl::CSysinfouserCtrl(std::unique_ptr<SystemFacts> facts) : facts_(std::move(facts)) {
    plugin::DebugInit("SysinfouserCtrl", nullptr, plugin::kTraceTidyUp);
}

CSysinfouserCtrl::~CSysinfouserCtrl() = default;

void CSysinfouserCtrl::Startup() {
    collector_ = std::make_unique<CSysInfoCollector>(*facts_, static_cast<ReplySink&>(*this));
}

void CSysinfouserCtrl::Shutdown() { collector_.reset(); }

void CSysinfouserCtrl::OnPeerMessage(std::string, std::vector<std::uint8_t> data) {
    if (State() != plugin::ControlState::kStarted || !collector_) return;
    collector_->OnRequest(data);
}

bool CSysinfouserCtrl::Post(Bytes reply) {
    if (PostOutbound(reply) != 0) return false;
    // A stopping mailbox drops the answer and every later one.
    return !Outbox().IsStopped();
}

}  // namespace sysinfo
