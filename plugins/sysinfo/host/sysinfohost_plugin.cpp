// libsysinfohost.so: the system-information viewer on the host's PC, on the common frame.
// Init's values are ignored. GetData keeps the console's window and answers the sheet's.
// With a QApplication in the process the sheet is Qt widgets on the GUI thread; without one
// it runs headless.
#include <jni.h>

#include <memory>

#include "platform/qt/gui_executor.h"
#include "plugins/common/java_twins.h"
#include "plugins/common/plugin_exports.h"
#include "plugins/sysinfo/host/qt_sheet.h"
#include "plugins/sysinfo/host/sysinfohost_ctrl.h"

namespace {

class SysinfoHostDefinition : public plugin::PluginDefinition {
  public:
    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        sysinfo::SheetUiFactory factory;
        if (platform::qt::GuiExecutor()) factory = &sysinfo::MakeQtSheetUi;
        return std::make_unique<sysinfo::CSysinfohostCtrl>(std::move(factory));
    }
};

}  // namespace

TANDELO_PLUGIN_FRAME(SysinfoHostDefinition)
TANDELO_EXPORT_FRAME_CORE()
TANDELO_EXPORT_GETDATA()
TANDELO_EXPORT_RNI_VERSION()

// The Java twins of class SIHostAppletDll: Init and Initialize pass their three numbers and 0.
TANDELO_JAVA_TWIN_INIT(SIHostAppletDll)
extern "C" JNIEXPORT void JNICALL TANDELO_JAVA_TWIN(SIHostAppletDll, Initialize)(
    JNIEnv*, jobject, jint a, jint b, jint c) {
    ::Init(a, b, c, 0);
}
TANDELO_JAVA_TWIN_START(SIHostAppletDll)
TANDELO_JAVA_TWIN_STOP(SIHostAppletDll)
TANDELO_JAVA_TWIN_RECEIVEMSG(SIHostAppletDll)
TANDELO_JAVA_TWIN_SENDMSGPROC(SIHostAppletDll)
