// A plug-in whose exports all come from the frame's macros: the form a real plug-in takes.
// It echoes every message it receives and answers GetData with a window of its own.
#include "plugins/common/java_twins.h"
#include "plugins/common/plugin_exports.h"

namespace {

class EchoControl : public plugin::ControlObject {
  public:
    void Startup() override {
        window_ = platform::CreateMessageWindow(
            [](platform::WindowHandle, std::uint32_t, platform::WPARAM, platform::LPARAM) {
                return platform::LRESULT{0};
            });
    }
    void Shutdown() override { platform::DestroyWindow(window_); }
    void OnPeerMessage(std::string, std::vector<std::uint8_t> data) override {
        if (!data.empty()) Outbox().Put(std::move(data));
    }
    platform::WindowHandle MainWindow() override { return window_; }

  private:
    platform::WindowHandle window_{};
};

class EchoDefinition : public plugin::PluginDefinition {
  public:
    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        return std::make_unique<EchoControl>();
    }
};

}  // namespace

TANDELO_PLUGIN_FRAME(EchoDefinition)
TANDELO_EXPORT_FRAME_CORE()
TANDELO_EXPORT_GETDATA()
TANDELO_EXPORT_RNI_VERSION()
TANDELO_JAVA_TWINS(MacroProbeAppletDll)
