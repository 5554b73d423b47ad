// libftxhost.so: the host's file-transfer plug-in on the common frame. Init's first value is
// the transfer type (2: a support session with one user; above 2 counts as 1). Its front end
// is the file manager: in a process with a QApplication the control object's start shows the
// frame (GetData answers its window); without one the plug-in runs headless.
#include <memory>

#include "plugins/common/plugin_exports.h"
#include "plugins/filexfer/host/ft_client_ctrl.h"
#include "plugins/filexfer/host/shared_control.h"
#include "plugins/filexfer/manager/manager_front_end.h"

namespace {

class FtxHostDefinition : public plugin::PluginDefinition {
  public:
    void OnInit(const plugin::InitValues& values) override {
        mode_ = static_cast<std::int32_t>(values.a);
    }
    std::unique_ptr<plugin::ControlObject> CreateControl() override {
        return std::make_unique<ftx::SharedClientCtrl>(
            std::make_shared<ftx::CFTClientCtrl>(
                mode_, std::make_shared<ftx::ManagerFrontEnd>(nullptr, /*withFrame=*/true)));
    }

  private:
    std::int32_t mode_ = 1;
};

}  // namespace

TANDELO_PLUGIN_FRAME(FtxHostDefinition)
TANDELO_EXPORT_FRAME_CORE()
TANDELO_EXPORT_GETDATA()
TANDELO_EXPORT_RNI_VERSION()
