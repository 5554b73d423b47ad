#include <gtest/gtest.h>

#include <cmath>

#include "plugins/screen/rcviewer/display_scale.h"

namespace {

using rcviewer::DisplayScale;

TEST(DisplayScale, FitsKeepingTheAspectAndNeverBelowOnePixel) {
    const DisplayScale none;
    // Room enough: 1:1.
    auto s = rcviewer::FitWindowToPicture(none, 1024, 768, 1280, 990);
    EXPECT_EQ(s.displayW, 1024);
    EXPECT_EQ(s.displayH, 768);
    EXPECT_TRUE(s.OneToOne());
    // 800 x 600 screen: the height binds, the aspect stays, the label reads the percentage.
    s = rcviewer::FitWindowToPicture(none, 1024, 768, 800, 540);
    EXPECT_EQ(s.displayH, 540);
    EXPECT_EQ(s.displayW, 720);
    EXPECT_NEAR(s.Percent(), 100.0 * 540 / 768, 0.01);
    EXPECT_EQ(s.PictureX(719), static_cast<int>(719 * 768.0 / 540));
    // A squeezed pane: zero and negative room keep a 1 x 1 picture with finite factors.
    for (int room : {0, -40}) {
        s = rcviewer::FitToWindow(none, 1024, 768, 300, room);
        EXPECT_GE(s.displayW, 1);
        EXPECT_GE(s.displayH, 1);
        EXPECT_TRUE(std::isfinite(s.factorX) && std::isfinite(s.factorY));
        EXPECT_GE(s.numY, 1);
    }
    // Full screen: without the aspect, each axis on its own.
    s = rcviewer::Scale(none, 1024, 768, 1280, 1024, false, true);
    EXPECT_EQ(s.displayW, 1280);
    EXPECT_NEAR(s.displayH, 1024, 1024 / 100);  // whole percents per axis
    EXPECT_DOUBLE_EQ(s.factorY, 768.0 / s.displayH);
}

}  // namespace
