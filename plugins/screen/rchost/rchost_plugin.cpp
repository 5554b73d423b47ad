// librchost.so (hook name "rchost.dll"): the screen-sharing host on the common plug-in frame.
// Init(mode, width, height, pointer to the 28 bytes of the host parameters or null). It has
// no RNIGetCompatibleVersion; its Java twins are those of RchostAppletDll.
#include <memory>
#include <span>

#include "plugins/common/java_twins.h"
#include "plugins/common/plugin_exports.h"
#include "plugins/screen/rchost/rchost_ctrl.h"

namespace {

class RchostDefinition : public plugin::PluginDefinition {
  public:
    void OnInit(const plugin::InitValues& values) override {
        start_.mode = static_cast<std::int32_t>(values.a);
        start_.width = static_cast<std::int32_t>(values.b);
        start_.height = static_cast<std::int32_t>(values.c);
        start_.params = plugin::HostStartParams();
        if (values.d != 0) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.d);
            if (auto params = plugin::HostStartParams::Decode(
                    std::span<const std::uint8_t>(bytes, plugin::HostStartParams::kSize)))
                start_.params = *params;
        }
    }
    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        return std::make_unique<rchost::CRchostCtrl>(start_);
    }

  private:
    rchost::HostStart start_;
};

}  // namespace

TANDELO_PLUGIN_FRAME(RchostDefinition)
TANDELO_EXPORT_FRAME_CORE()
TANDELO_EXPORT_GETDATA()

TANDELO_JAVA_TWINS(RchostAppletDll)
TANDELO_JAVA_TWIN_INITIALIZE(RchostAppletDll)
TANDELO_JAVA_TWIN_RECEIVEMSG(RchostAppletDll)
