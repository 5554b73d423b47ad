// The size of the screen, from the X display that DISPLAY names.
#pragma once

namespace netsession {

struct ScreenSize {
    int width = 0;
    int height = 0;
};

// Width and height in pixels of the default screen of the display named by DISPLAY;
// 0 x 0 when there is no display.
ScreenSize QueryScreenSize();

}  // namespace netsession
