// The collector: answers each request of the viewer on the thread that delivers it, in
// order, from the facts of this PC. Each answer leaves through the sink (the plug-in's
// mailbox), which waits until the previous one has been pulled.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/sysinfo/common/sysinfo_messages.h"
#include "plugins/sysinfo/user/system_facts.h"

namespace sysinfo {

// Where answers go. Post answers false once the plug-in stops: the answer was dropped and
// nothing more is to be posted.
class ReplySink {
  public:
    virtual ~ReplySink() = default;
    virtual bool Post(Bytes reply) = 0;
};

class CSysInfoCollector {
  public:
    CSysInfoCollector(SystemFacts& facts, ReplySink& sink) : facts_(facts), sink_(sink) {}

    // Dispatches on the first byte: SI_HELLO of any length; SI_OVERVIEW, SI_APPS and SI_PROCS
    // of length 4, else the status reply (to tag 0 when the request has no byte 2); anything
    // else, and an empty message, gets nothing.
    void OnRequest(ByteSpan message);

    void OnHello();
    void OnOverview(std::uint8_t tag);
    void OnApplications(std::uint8_t tag);
    // SI_LIST_BEGIN alone when the process table cannot be read.
    void OnProcesses(std::uint8_t tag);

    // The overview record of this PC with the tag, every text converted and cut to its field.
    SSysOverview BuildOverview(std::uint8_t tag);

  private:
    SystemFacts& facts_;
    ReplySink& sink_;
};

}  // namespace sysinfo
