// What the viewport tests share: the frame's windows found as a user meets them (by title and
// class on the display, its menus and balloons through Qt's widget tree), XTest input on the
// test's own display, and the test's own desktop and panel settings on the root.
#pragma once

#include <xcb/xcb.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

namespace vktest {

// The top-level widget with that title (visible or not), or null.
QWidget* TopLevel(const QString& title);
// The Settings menu's item with that command (searched through its pop-ups), or null.
QAction* Item(int command);
// The names of the Standard Sizes pop-up's items, in order.
std::vector<QString> StandardSizes();
// A visible balloon with that text.
bool BalloonShows(const QString& text);
// A visible balloon whose text matches "<w>x<h>".
QString SizeLabelText();

// Saves the screen as <name>.png in $TANDELO_SCREENSHOT_DIR, else the temporary folder.
void SaveScreenshot(const QString& name);

// A connection of the test's own to the display.
class XInput {
  public:
    XInput();
    ~XInput();
    xcb_connection_t* Connection() const { return c_; }
    xcb_window_t Root() const { return root_; }
    void Move(int x, int y);
    void Press(int button = 1);
    void Release(int button = 1);
    // Press at one point, move in steps to another, release; events between steps.
    void Drag(QPoint from, QPoint to, int steps = 8, int button = 1);
    void Sync();
    // The root's pixels as 0xRRGGBB.
    std::vector<std::uint32_t> ReadRgb(const QRect& r);
    std::uint32_t Pixel(int x, int y) { return ReadRgb(QRect(x, y, 1, 1)).at(0); }
    // Sets the root's _NET_WORKAREA (one desktop), or removes it.
    void SetWorkArea(const QRect& r);
    void ClearWorkArea();
    // A mapped window of type _NET_WM_WINDOW_TYPE_DESKTOP, as a desktop program makes.
    xcb_window_t MakeDesktopWindow();
    bool Mapped(xcb_window_t w);
    void Destroy(xcb_window_t w);
    // WM_CLASS's class part and WM_NAME of a window.
    std::string WindowClass(xcb_window_t w);
    std::string WindowName(xcb_window_t w);

  private:
    xcb_atom_t Atom(const char* name);
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

}  // namespace vktest
