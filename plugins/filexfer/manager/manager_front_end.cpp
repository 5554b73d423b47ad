#include "plugins/filexfer/manager/manager_front_end.h"

#include "plugins/filexfer/manager/wait_thread.h"

namespace ftx {

ManagerFrontEnd::ManagerFrontEnd(std::shared_ptr<const CLocaleFormat> locale)
    : locale_(locale ? std::move(locale) : std::make_shared<CLocaleFormat>()) {}

bool ManagerFrontEnd::StartWaitDlg(const std::shared_ptr<CFTClientCtrl>& ctrl,
                                   const std::shared_ptr<SRfo>& session, int isLocal,
                                   platform::WindowHandle caller, std::uint32_t message, bool quick) {
    CWait::Setup setup;
    setup.ctrl = ctrl;
    setup.session = session;
    setup.isLocal = isLocal;
    setup.caller = caller;
    setup.message = message;
    setup.quick = quick;
    setup.intervalMs = ctrl->WaitIntervalMs();
    setup.locale = locale_;
    auto wait = CWait::Start(std::move(setup));
    last_ = wait;
    return wait != nullptr;
}

}  // namespace ftx
