// The recovery sheet as Qt widgets, on the GUI thread: a modeless top-level QDialog captioned
// "Salvanto" with a QTabWidget of the backup, restore and manage pages, and the rename dialog,
// modal to the manage page. Each control's object name carries its id ("button_204",
// "check_220", "edit_233", "list_212", "combo_224", "static_244"). The dialog is the sheet's
// window: it is bound to the control's procedure, so replies and ticks are handled here, in
// order.
#pragma once

#include <memory>

#include "platform/window_messages.h"
#include "plugins/recovery/console/rescueconsole_ctrl.h"

namespace recovery::console {

// Makes the sheet; on the GUI thread only (see SheetUiFactory).
std::shared_ptr<SheetUi> MakeQtSheetUi(SheetOwner& owner, platform::WindowProc proc);

}  // namespace recovery::console
