// librescueconsole.so: system recovery on the host's PC, on the common frame. Init's first
// number is the role flag, kept and never read. GetData keeps the console's window and answers
// the control window. With a QApplication in the process the sheet is Qt widgets on the GUI
// thread; without one it runs headless.
#include <jni.h>

#include <atomic>
#include <memory>

#include "platform/qt/gui_executor.h"
#include "plugins/common/java_twins.h"
#include "plugins/common/plugin_exports.h"
#include "plugins/recovery/console/qt_sheet.h"
#include "plugins/recovery/console/rescueconsole_ctrl.h"

namespace {

class RescueconsoleDefinition : public plugin::PluginDefinition {
  public:
    void OnInit(const plugin::InitValues& values) override {
        if (!controlMade_.load()) roleFlag_ = values.a != 0;
    }
    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        controlMade_.store(true);
        recovery::console::SheetUiFactory factory;
        if (platform::qt::GuiExecutor()) factory = &recovery::console::MakeQtSheetUi;
        return std::make_unique<recovery::console::CRescueconsoleCtrl>(std::move(factory));
    }

  private:
    std::atomic<bool> controlMade_{false};
    bool roleFlag_ = false;
};

}  // namespace

TANDELO_PLUGIN_FRAME(RescueconsoleDefinition)
TANDELO_EXPORT_FRAME_CORE()
TANDELO_EXPORT_GETDATA()
TANDELO_EXPORT_RNI_VERSION()

// The Java twins of class ZxHostAppletDll: Init passes its three numbers and 0.
TANDELO_JAVA_TWIN_INIT(ZxHostAppletDll)
TANDELO_JAVA_TWIN_INITIALIZE(ZxHostAppletDll)
TANDELO_JAVA_TWIN_START(ZxHostAppletDll)
TANDELO_JAVA_TWIN_STOP(ZxHostAppletDll)
TANDELO_JAVA_TWIN_RECEIVEMSG(ZxHostAppletDll)
TANDELO_JAVA_TWIN_SENDMSGPROC(ZxHostAppletDll)
