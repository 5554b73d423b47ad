// The reference of the system-information benchmark: a plug-in on the common frame that,
// for a message {0xEE, count low, count high}, sends that many 272-byte messages through its
// mailbox, the last one marked 0xEF. Anything else it ignores.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/common/control_object.h"
#include "plugins/common/plugin_exports.h"

namespace {

class ProbeControl final : public plugin::ControlObject {
  public:
    void OnPeerMessage(std::string, std::vector<std::uint8_t> data) override {
        if (data.size() != 3 || data[0] != 0xEE) return;
        const int count = data[1] | data[2] << 8;
        for (int i = 0; i < count; ++i) {
            std::vector<std::uint8_t> message(272, 0);
            message[0] = i + 1 == count ? 0xEF : 0xA1;
            if (PostOutbound(message) != 0 || Outbox().IsStopped()) return;
        }
    }
};

class ProbeDefinition : public plugin::PluginDefinition {
  public:
    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        return std::make_unique<ProbeControl>();
    }
};

}  // namespace

TANDELO_PLUGIN_FRAME(ProbeDefinition)
TANDELO_EXPORT_FRAME_CORE()
