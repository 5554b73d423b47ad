// Widgets as window-message targets.
//
// Binding a widget gives it a window handle of the process's one table of windows: posts
// and sends to it are handled by its procedure on the GUI thread (see gui_executor.h). The
// widget keeps ownership of itself; the handle only names it. When the widget is destroyed
// the handle goes stale: every call that takes it fails, and messages still queued for it
// run their drop actions instead of the procedure. The procedure receives WM_DESTROY while
// the widget is being destroyed and must not touch the widget then.
#pragma once

#include <cstdint>

#include "platform/window_messages.h"

class QWidget;

namespace platform::qt {

// Binds `widget` to a new window handle; on the GUI thread only. WindowHandle{} without a
// QApplication, off the GUI thread, or without a widget or procedure.
WindowHandle BindWidget(QWidget* widget, WindowProc proc);

// The widget a live handle is bound to; nullptr for any other handle, and off the GUI thread.
QWidget* WidgetFromHandle(WindowHandle window);

// The X window id of the widget a handle is bound to (a widget without a native window of
// its own gets one). Runs on the GUI thread, waiting at most timeoutMs when called from
// another thread; 0 for a stale handle, without a QApplication or an X11 display, or when
// the bound passed.
std::uint32_t NativeWindowId(WindowHandle window, unsigned timeoutMs = 5000);

}  // namespace platform::qt
