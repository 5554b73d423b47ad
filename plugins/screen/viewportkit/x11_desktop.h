// What the frame reads and changes on the X server through the QApplication's own connection:
// "the screen" (the primary monitor), the work area (EWMH _NET_WORKAREA in place of the
// taskbar query), whether a window manager runs, window class names, and the desktop's icon
// windows (EWMH DESKTOP-type windows in place of "Progman").
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include <QRect>

class QWidget;

namespace viewportkit {

// The QApplication's X connection and its root window; null and 0 without one.
xcb_connection_t* QtConnection();
xcb_window_t QtRoot();

// The work area from the screen and the root's _NET_WORKAREA (both in root coordinates): the
// work area narrowed to the screen; the screen itself when there is none or it misses it.
// The result is measured from the screen's top-left corner.
QRect ClampWorkArea(const QRect& screen, const std::optional<QRect>& netWorkArea);

// The screen in root coordinates: the primary monitor's rectangle.
QRect TheScreen();
// The work area, measured from the screen's top-left corner; service mode skips _NET_WORKAREA.
QRect ReadWorkArea(bool serviceMode);
// True when a window manager names itself on the root (_NET_SUPPORTING_WM_CHECK).
bool WindowManagerRuns();

// Sets WM_CLASS (instance and class both `name`) of the widget's native window.
void SetWindowClass(QWidget* widget, const char* name);
// The widget's X window id (a native window is made when it has none).
std::uint32_t XWindowId(QWidget* widget);

// The mapped windows of type _NET_WM_WINDOW_TYPE_DESKTOP among the root's children.
std::vector<std::uint32_t> MappedDesktopWindows();
// Unmaps or maps the windows.
void SetWindowsMapped(const std::vector<std::uint32_t>& windows, bool mapped);

}  // namespace viewportkit
