// libvoicechat.so: the voice chat plug-in on the common frame. Init's first value is the flags
// word (close allowed, talk at start, MS ADPCM), the second and third the dialog's screen
// position; the fourth is not used. GetData answers the dialog's window.
#include <jni.h>

#include <memory>

#include "plugins/common/java_twins.h"
#include "plugins/common/plugin_exports.h"
#include "plugins/media/voicechat/voice_ctrl.h"

namespace {

class VoicechatDefinition : public plugin::PluginDefinition {
  public:
    void OnInit(const plugin::InitValues& values) override {
        init_.flags = static_cast<std::uint32_t>(values.a);
        init_.x = static_cast<int>(values.b);
        init_.y = static_cast<int>(values.c);
    }
    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        return std::make_unique<voicechat::CVoiceCtrl>(init_, [] { TandeloPluginFrame().Stop(); });
    }

  private:
    voicechat::VoiceInit init_;
};

}  // namespace

TANDELO_PLUGIN_FRAME(VoicechatDefinition)
TANDELO_EXPORT_FRAME_CORE()
TANDELO_EXPORT_GETDATA()
TANDELO_EXPORT_RNI_VERSION()

TANDELO_JAVA_TWINS(VoicechatAppletDll)
