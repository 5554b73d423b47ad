// sysinfouser's control object: the one-slot mailbox with the state rule (answers leave only
// in the started state) and the collector, which answers each request on the thread that
// delivers it. The collector lives from Startup to Shutdown; the frame calls OnPeerMessage
// only in between, so no request meets a collector that is gone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugins/common/control_object.h"
#include "plugins/sysinfo/user/sysinfo_collector.h"
#include "plugins/sysinfo/user/system_facts.h"

namespace sysinfo {

class CSysinfouserCtrl final : public plugin::ControlObject, private ReplySink {
  public:
    explicit CSysinfouserCtrl(std::unique_ptr<SystemFacts> facts);
    ~CSysinfouserCtrl() override;

    void Startup() override;
    void Shutdown() override;
    // The sender is not looked at: netsession hands this slot only the host's messages.
    void OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) override;

  private:
    bool Post(Bytes reply) override;

    std::unique_ptr<SystemFacts> facts_;
    std::unique_ptr<CSysInfoCollector> collector_;
};

}  // namespace sysinfo
