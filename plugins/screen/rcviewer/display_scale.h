// How the picture maps onto the display: the displayed size, integer numerators and
// denominators per axis (displayed = picture x numerator / denominator) and the float
// factors per axis (picture pixels per displayed pixel), and the rules that choose them.
// The displayed size is never below 1 x 1, so that the factors stay finite.
#pragma once

namespace rcviewer {

struct DisplayScale {
    int displayW = 0;
    int displayH = 0;
    int numX = 100, denX = 100;
    int numY = 100, denY = 100;
    double factorX = 1.0;
    double factorY = 1.0;

    bool OneToOne() const { return factorX == 1.0 && factorY == 1.0; }
    // "Scale: %4.1f%%": 100 / the horizontal factor.
    double Percent() const { return 100.0 / factorX; }
    // A displayed point in picture pixels, truncated toward zero.
    int PictureX(int x) const { return static_cast<int>(x * factorX); }
    int PictureY(int y) const { return static_cast<int>(y * factorY); }
};

// Scales a W x H picture into aw x ah. Unless forced, a picture smaller than the space in
// either direction shows 1:1. Keeping the aspect: when ah equals the current displayed
// height the width binds, else the height.
DisplayScale Scale(const DisplayScale& current, int W, int H, int aw, int ah, bool keepAspect,
                   bool forced);

// The scale that fits the picture into a window of ww x wh pixels for the picture, keeping
// the aspect (the picture fits the window).
DisplayScale FitToWindow(const DisplayScale& current, int W, int H, int ww, int wh);

// The scale for a window that fits the picture into a work area of aw x ah, not forced.
DisplayScale FitWindowToPicture(const DisplayScale& current, int W, int H, int aw, int ah);

}  // namespace rcviewer
