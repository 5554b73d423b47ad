/*
 * Works out the displayed size and the factors between picture and display, without keeping any
 * state. Scale does the arithmetic; the two fitting functions compare width-to-height ratios to
 * find the side that binds. They steer Scale through its height test: passing the current
 * displayed height makes the width bind. A picture without a size leaves the current scale as it
 * is.
 */
#include "plugins/screen/rcviewer/display_scale.h"

#include <algorithm>

namespace rcviewer {

DisplayScale Scale(const DisplayScale& current, int W, int H, int aw, int ah, bool keepAspect,
                   bool forced) {
    DisplayScale s;
    if (W <= 0 || H <= 0) return current;
    // A squeezed pane gives no room: keep at least one pixel.
    aw = std::max(aw, 1);
    ah = std::max(ah, 1);
    // One smaller side is enough: 800 x 600 in a space of 1000 x 500 stays 1:1.
    if (!forced && (W < aw || H < ah)) {
        s.displayW = W;
        s.displayH = H;
        return s;
    }
    if (keepAspect) {
        // With the width binding, 1000 x 500 at aw = 400 gives 400 x 200, 40 percent and a factor
        // of 2.5.
        if (ah == current.displayH) {
            s.displayW = aw;
            s.displayH = static_cast<int>(static_cast<double>(H) * aw / W);
        } else {
            s.displayW = static_cast<int>(static_cast<double>(ah) / H * W);
            s.displayH = ah;
        }
        s.displayW = std::max(s.displayW, 1);
        s.displayH = std::max(s.displayH, 1);
        const int num = std::max(static_cast<int>(static_cast<long long>(s.displayH) * 100 / H), 1);
        s.numX = s.numY = num;
        s.factorX = s.factorY = static_cast<double>(H) / s.displayH;
    } else {
        // The percentage is truncated first and the size follows from it: W = 300 in aw = 200
        // gives 66 percent and 198 pixels.
        s.numX = std::max(static_cast<int>(static_cast<long long>(aw) * 100 / W), 1);
        s.numY = std::max(static_cast<int>(static_cast<long long>(ah) * 100 / H), 1);
        s.displayW = std::max(static_cast<int>(static_cast<long long>(W) * s.numX / 100), 1);
        s.displayH = std::max(static_cast<int>(static_cast<long long>(H) * s.numY / 100), 1);
        s.factorX = static_cast<double>(W) / s.displayW;
        s.factorY = static_cast<double>(H) / s.displayH;
    }
    return s;
}

DisplayScale FitToWindow(const DisplayScale& current, int W, int H, int ww, int wh) {
    if (W <= 0 || H <= 0) return current;
    const int roomH = std::max(wh, 1);
    const int roomW = std::max(ww, 1);
    // 2000 x 1000 in a room of 800 x 600 compares 2.0 with 1.33, so the width binds and the result
    // is 800 x 400.
    if (static_cast<double>(W) / H >= static_cast<double>(roomW) / roomH)
        return Scale(current, W, H, roomW, current.displayH, true, true);
    return Scale(current, W, H, current.displayW, roomH, true, true);
}

DisplayScale FitWindowToPicture(const DisplayScale& current, int W, int H, int aw, int ah) {
    if (W <= 0 || H <= 0) return current;
    aw = std::max(aw, 1);
    ah = std::max(ah, 1);
    if (static_cast<double>(W) / H >= static_cast<double>(aw) / ah)
        return Scale(current, W, H, aw, current.displayH, true, false);
    return Scale(current, W, H, current.displayW, ah, true, false);
}

}  // namespace rcviewer
