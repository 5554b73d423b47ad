// The sheet as Qt widgets, on the GUI thread: a modeless top-level QDialog titled
// "System Info - Remote Computer" with a QTabWidget of the three pages, each a QTreeWidget
// with "Copy All", "Refresh" and "Close". Each control's object name carries its id
// ("list1006", "button1002", ...). The dialog is the sheet's window: it is bound to the
// control's procedure, so the control's messages are handled here in order.
#pragma once

#include <memory>

#include "platform/window_messages.h"
#include "plugins/sysinfo/host/sysinfohost_ctrl.h"

namespace sysinfo {

// Makes the sheet; on the GUI thread only (see SheetUiFactory).
std::shared_ptr<SheetUi> MakeQtSheetUi(SheetOwner& owner, platform::WindowProc proc);

}  // namespace sysinfo
