// libftxuser.so: the user side of file transfer on the common frame. Init's values are
// ignored; there is no GetData. With a QApplication in the process the user's prompts are Qt
// dialogs, otherwise every prompt is answered Cancel.
#include <jni.h>

#include <memory>

#include "platform/qt/gui_executor.h"
#include "plugins/common/java_twins.h"
#include "plugins/common/plugin_exports.h"
#include "plugins/filexfer/user/ft_server_ctrl.h"
#include "plugins/filexfer/user/qt_prompts.h"

namespace {

class FtxUserDefinition : public plugin::PluginDefinition {
  public:
    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        std::shared_ptr<ftxuser::Prompts> prompts;
        if (platform::qt::GuiExecutor())
            prompts = std::make_shared<ftxuser::QtPrompts>();
        else
            prompts = std::make_shared<ftxuser::HeadlessPrompts>();
        return std::make_unique<ftxuser::CFTServerCtrl>(std::move(prompts));
    }
};

}  // namespace

TANDELO_PLUGIN_FRAME(FtxUserDefinition)
TANDELO_EXPORT_FRAME_CORE()
TANDELO_EXPORT_RNI_VERSION()

// The Java twins of class FTUserAppletDll: no DispatchMsg twin; Init with four zeros; the
// node of ReceiveNodeMsg is not passed on.
extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(FTUserAppletDll, Init)(JNIEnv*, jobject) {
    ::Init(0, 0, 0, 0);
}
TANDELO_JAVA_TWIN_START(FTUserAppletDll)
TANDELO_JAVA_TWIN_STOP(FTUserAppletDll)
extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(FTUserAppletDll, ReceiveNodeMsg)(
    JNIEnv* env, jobject, jbyteArray node, jbyteArray data, jint length) {
    plugin::java::ReceiveMsg(env, &::ReceiveMsg, data, length);
}
TANDELO_JAVA_TWIN_SENDMSGPROC(FTUserAppletDll)
