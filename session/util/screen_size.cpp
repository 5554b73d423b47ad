#include "session/util/screen_size.h"

#include <X11/Xlib.h>

namespace netsession {

ScreenSize QueryScreenSize() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return {};
    const int screen = DefaultScreen(display);
    ScreenSize size{DisplayWidth(display, screen), DisplayHeight(display, screen)};
    XCloseDisplay(display);
    return size;
}

}  // namespace netsession
