// libapppicker.so: the application picker that rchost starts for application sharing. Its
// dialog lives on the GUI thread of the process's QApplication; the exports may be called from
// any thread and wait for the GUI thread within a bound.
//
// StartAppSel makes the dialog (hidden), sends the host window 1155 with the dialog's window
// and answers the selected-window list, which rchost's scanner reads under the list's lock;
// null when no dialog could be made (no GUI, or the GUI thread did not answer in time).
// StopAppSel removes the dialog and empties the list under its lock; the host stops reading
// the list first.
#pragma once

#define APPPICKER_API extern "C" __attribute__((visibility("default")))

namespace apppicker {
class SelectedWindowList;
}

// Posted by the host to the picker's window: show the dialog.
inline constexpr unsigned kAppPickerShow = 0x8000 + 1;  // WM_APP + 1

// hostWindow: a platform window handle as a pointer (null: no 1155, and closing sends nothing).
APPPICKER_API apppicker::SelectedWindowList* StartAppSel(void* hostWindow);
APPPICKER_API void StopAppSel();
APPPICKER_API void EnableAppSelCloseBtn();
