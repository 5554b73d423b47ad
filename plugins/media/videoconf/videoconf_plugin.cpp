// libvideoconf.so: the video plug-in on the common frame. Init's first value is the flags
// word, its fourth the host record (null in the roles without one); the second and third are
// accepted and not used. GetData answers the dialog's window handle (its
// widget's while a QApplication runs).
#include <jni.h>

#include <memory>

#include "plugins/common/java_twins.h"
#include "platform/qt/gui_executor.h"
#include "plugins/common/plugin_exports.h"
#include "plugins/media/video/video_settings.h"
#include "plugins/media/videoconf/qt_video_view.h"
#include "plugins/media/videoconf/video_ctrl.h"

namespace {

class VideoconfDefinition : public plugin::PluginDefinition {
  public:
    void OnInit(const plugin::InitValues& values) override {
        settings_ = video::ReadVideoSettings(static_cast<std::uint32_t>(values.a),
                                             reinterpret_cast<const std::uint8_t*>(values.d));
    }
    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        // The dialog's window while a QApplication runs; without one the dialog runs headless.
        videoconf::ViewFactory factory;
        if (platform::qt::GuiExecutor()) factory = &videoconf::MakeQtVideoConfView;
        return std::make_unique<videoconf::CQxVideoCtrl>(settings_, std::move(factory));
    }

  private:
    video::VideoSettings settings_;
};

}  // namespace

TANDELO_PLUGIN_FRAME(VideoconfDefinition)
TANDELO_EXPORT_FRAME_CORE()
TANDELO_EXPORT_GETDATA()
TANDELO_EXPORT_RNI_VERSION()

TANDELO_JAVA_TWINS(VideoconfAppletDll)
TANDELO_JAVA_TWIN_INITIALIZE(VideoconfAppletDll)
TANDELO_JAVA_TWIN_SHUTDOWN(VideoconfAppletDll)
