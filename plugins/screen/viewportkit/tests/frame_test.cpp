// The viewport frame as the library alone, on the program's Xvfb (no window manager) with a
// platform window of the test as rchost's host window: construction, the Settings menu, the
// work area, the drag bar under XTest, freezing from another thread, full screen, desktop
// icons, and the window names other programs look for.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <future>
#include <thread>

#include "plugins/screen/rchost/tests/notify_window.h"
#include "plugins/screen/viewportkit/tests/frame_fixture.h"
#include "plugins/screen/viewportkit/viewportkit.h"
#include "plugins/screen/viewportkit/vk_ids.h"

namespace {

using namespace viewportkit;
using vktest::Item;

constexpr int kFrameWaitMs = 5000;

class Frame : public ::testing::Test {
  protected:
    void TearDown() override {
        StopZqViewport();
        x.ClearWorkArea();
    }
    // Region mode at 8 bits, high rate, no acceleration or layered items.
    int Start(int left, int top, int width, int height, int broadcasting = 1, int region = 1) {
        return StartZqViewport(left, top, width, height, region, 8, 3, broadcasting, -1, -1, 0,
                               host.Pointer());
    }
    ZqViewportState State() {
        ZqViewportState s;
        GetZqViewportState(&s);
        return s;
    }
    QRect Viewport() {
        const auto s = State();
        return QRect(s.left, s.top, s.width, s.height);
    }
    bool Got(std::uint32_t message, platform::WPARAM wParam = ~platform::WPARAM{0}) {
        return QTest::qWaitFor(
            [&] {
                for (const auto& n : host.All())
                    if (n.message == message && (wParam == ~platform::WPARAM{0} || n.wParam == wParam))
                        return true;
                return false;
            },
            kFrameWaitMs);
    }
    QWidget* Bar() { return vktest::TopLevel("Screen Sharing"); }

    rchosttest::NotifyWindow host;
    vktest::XInput x;
};

TEST_F(Frame, ASmallRequestBuildsTheMinimumAndAPausedStartShowsTheHint) {
    ASSERT_EQ(Start(100, 100, 50, 3, 0), 1);
    EXPECT_EQ(Viewport(), QRect(100, 100, 90, 8));
    EXPECT_TRUE(vktest::BalloonShows("Click the Play Button to Start Broadcast"));
    ASSERT_TRUE(Got(msg::kPause));
    EXPECT_EQ(host.Messages(), std::vector<std::uint32_t>{msg::kPause});
    // The broadcast toggle: resume, then pause again.
    host.Clear();
    Item(cmd::kBroadcast)->trigger();
    EXPECT_EQ(Item(cmd::kBroadcast)->text(), "Pause");
    EXPECT_FALSE(vktest::BalloonShows("Click the Play Button to Start Broadcast"));
    Item(cmd::kBroadcast)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.Messages().size() == 2; }, kFrameWaitMs));
    EXPECT_EQ(host.Messages(), (std::vector<std::uint32_t>{msg::kResume, msg::kPause}));
    EXPECT_TRUE(vktest::BalloonShows("Click the Play Button to Start Broadcast"));
}

TEST_F(Frame, ANegativeOriginIsRaisedAndATallViewportStartsInFullScreenSilently) {
    ASSERT_EQ(Start(-40, -7, 300, 200), 1);
    EXPECT_EQ(Viewport(), QRect(0, 0, 300, 200));
    StopZqViewport();
    host.Clear();
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    ASSERT_EQ(Start(10, 10, 400, screenHeight - 20), 1);
    EXPECT_EQ(State().fullScreen, 1);
    ASSERT_TRUE(Got(msg::kResume));
    for (auto m : host.Messages()) EXPECT_NE(m, msg::kWholeScreen);
}

TEST_F(Frame, CloseDoesNothingUntilEnabled) {
    ASSERT_EQ(Start(100, 100, 400, 300), 1);
    ASSERT_NE(Item(cmd::kClose), nullptr);
    EXPECT_FALSE(Item(cmd::kClose)->isEnabled());
    // The Close button on the bar (the last of its buttons) is pressed.
    QList<QAbstractButton*> buttons = Bar()->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 9);
    QTest::mouseClick(buttons.last(), Qt::LeftButton);
    QTest::qWait(200);
    for (auto m : host.Messages()) EXPECT_NE(m, msg::kClosing);
    EnableZqViewportCloseBtn();
    EXPECT_TRUE(Item(cmd::kClose)->isEnabled());
    QTest::mouseClick(buttons.last(), Qt::LeftButton);
    EXPECT_TRUE(Got(msg::kClosing));
}

TEST_F(Frame, TheWorkAreaDecidesTheStandardSizes) {
    struct Case {
        QRect workArea;  // empty: none on the root
        std::vector<QString> sizes;
    };
    const Case cases[] = {
        {QRect(0, 0, 1024, 740), {"800x600", "640x480", "352x288"}},
        {QRect(), {"1024x768", "800x600", "640x480", "352x288"}},
        {QRect(0, 30, 700, 900), {"640x480", "352x288"}},
    };
    for (const Case& c : cases) {
        if (c.workArea.isEmpty())
            x.ClearWorkArea();
        else
            x.SetWorkArea(c.workArea);
        ASSERT_EQ(Start(100, 100, 400, 300), 1);
        EXPECT_EQ(vktest::StandardSizes(), c.sizes) << c.workArea.width();
        StopZqViewport();
    }
    // "640x480" moves the viewport to the corner and asks for a rescan.
    x.SetWorkArea(QRect(0, 0, 1024, 740));
    ASSERT_EQ(Start(200, 150, 400, 300), 1);
    host.Clear();
    Item(cmd::kSize640)->trigger();
    EXPECT_EQ(Viewport(), QRect(0, 0, 640, 480));
    EXPECT_TRUE(Got(msg::kRescan));
    StopZqViewport();
    // Whole-screen mode: the viewport is the work area.
    ASSERT_EQ(Start(0, 0, 400, 300, 1, 0), 1);
    EXPECT_EQ(State().fullScreen, 1);
    EXPECT_EQ(Viewport(), QRect(0, 0, 1024, 740));
}

TEST_F(Frame, ColourAndRateItemsTellTheHost) {
    ASSERT_EQ(Start(100, 100, 400, 300), 1);
    Item(cmd::kColor16)->trigger();
    EXPECT_TRUE(Got(msg::kColorDepth, 16));
    EXPECT_TRUE(Item(cmd::kColor16)->isChecked());
    EXPECT_FALSE(Item(cmd::kColor8)->isChecked());
    Item(cmd::kRateMedium)->trigger();
    EXPECT_TRUE(Got(msg::kScanRate, 2));
}

TEST_F(Frame, FreezingFromAnotherThreadGreysTheItemsAndHoldsTheBar) {
    x.ClearWorkArea();
    ASSERT_EQ(Start(100, 100, 400, 300), 1);
    // From a thread of its own, as rchost's DispatchMsg calls it.
    std::thread([] { SetVPSizeAndColorAndFreeze(0, 0, 16); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Item(cmd::kColor8)->isEnabled(); }, kFrameWaitMs));
    EXPECT_EQ(Viewport(), QRect(100, 100, 400, 300));
    EXPECT_TRUE(Item(cmd::kColor16)->isChecked());
    for (int c : {cmd::kColor8, cmd::kColor16, cmd::kColor24, cmd::kSize800, cmd::kSize640,
                  cmd::kSize352, cmd::kFullScreen})
        EXPECT_FALSE(Item(c)->isEnabled()) << c;
    // The bar does not follow a drag by its move strip.
    const QPoint bar = Bar()->geometry().topLeft();
    x.Drag(bar + QPoint(10, 20), bar + QPoint(60, 70));
    EXPECT_EQ(Bar()->geometry().topLeft(), bar);
    EXPECT_EQ(Viewport(), QRect(100, 100, 400, 300));

    // A replayed recording's negative size is refused; a tiny one gets the minimum.
    std::thread([] { SetVPSizeAndColorAndFreeze(-5, 10, 0); }).join();
    QTest::qWait(100);
    EXPECT_EQ(Viewport(), QRect(100, 100, 400, 300));
    std::thread([] { SetVPSizeAndColorAndFreeze(10, 5, 0); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Viewport().width() == 90; }, kFrameWaitMs));
    EXPECT_EQ(Viewport(), QRect(0, 0, 90, 8));

    std::thread([] { SetVPSizeAndColorAndFreeze(-1, 0, 0); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Item(cmd::kColor8)->isEnabled(); }, kFrameWaitMs));
    EXPECT_TRUE(Item(cmd::kFullScreen)->isEnabled());
}

TEST_F(Frame, DraggingTheMoveStripMovesAndElsewhereResizes) {
    x.ClearWorkArea();
    ASSERT_EQ(Start(100, 100, 400, 300), 1);
    ASSERT_TRUE(Got(msg::kResume));
    host.Clear();
    QPoint bar = Bar()->geometry().topLeft();
    // By the move strip: the whole viewport moves, its size stays.
    x.Drag(bar + QPoint(10, 20), bar + QPoint(10 + 120, 20 + 80));
    ASSERT_TRUE(Got(msg::kRescan));
    EXPECT_EQ(Viewport(), QRect(220, 180, 400, 300));
    EXPECT_EQ(host.Messages(),
              (std::vector<std::uint32_t>{msg::kPauseWhileDragging, msg::kResume, msg::kRescan}));
    EXPECT_EQ(vktest::SizeLabelText(), QString());

    // Elsewhere: the bar sets the lower right corner; the size label shows while dragging.
    host.Clear();
    bar = Bar()->geometry().topLeft();
    x.Move(bar.x() + 240, bar.y() + 10);
    x.Press();
    for (int i = 1; i <= 5; ++i) x.Move(bar.x() + 240 + 10 * i, bar.y() + 10 + 6 * i);
    EXPECT_EQ(vktest::SizeLabelText(), "450x330");
    x.Release();
    EXPECT_EQ(Viewport(), QRect(220, 180, 450, 330));
    EXPECT_EQ(vktest::SizeLabelText(), QString());
    EXPECT_TRUE(Got(msg::kRescan));
}

TEST_F(Frame, FullScreenWithoutAWindowManagerEndsWithinTheBound) {
    x.ClearWorkArea();
    ASSERT_EQ(Start(100, 100, 400, 300), 1);
    host.Clear();
    const auto started = std::chrono::steady_clock::now();
    Item(cmd::kFullScreen)->trigger();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    EXPECT_EQ(State().fullScreen, 1);
    EXPECT_TRUE(Got(msg::kWholeScreen));
    EXPECT_FALSE(Item(cmd::kFullScreen)->isEnabled());
    EXPECT_TRUE(Item(cmd::kRestore)->isEnabled());
    // Restore brings the region back.
    Item(cmd::kRestore)->trigger();
    EXPECT_EQ(State().fullScreen, 0);
    EXPECT_EQ(Viewport(), QRect(100, 100, 400, 300));
}

TEST_F(Frame, HiddenDesktopIconsComeBackAtStop) {
    const xcb_window_t desktop = x.MakeDesktopWindow();
    ASSERT_EQ(Start(100, 100, 400, 300), 1);
    EXPECT_EQ(Item(cmd::kDesktopIcons)->text(), "Hide Des&ktop Icons");
    Item(cmd::kDesktopIcons)->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !x.Mapped(desktop); }, kFrameWaitMs));
    EXPECT_EQ(Item(cmd::kDesktopIcons)->text(), "Show Desktop &Icons");
    StopZqViewport();
    EXPECT_TRUE(QTest::qWaitFor([&] { return x.Mapped(desktop); }, kFrameWaitMs));
    x.Destroy(desktop);
}

TEST_F(Frame, StartedFromAnotherThreadItsWindowsCarryTheirNames) {
    // As rchost's start thread calls it: the GUI thread goes on meanwhile.
    auto started = std::async(std::launch::async, [this] { return Start(100, 100, 400, 300); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return started.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
        kFrameWaitMs));
    ASSERT_EQ(started.get(), 1);
    const auto s = State();
    EXPECT_EQ(x.WindowClass(s.dragWindow), "Viewportkit.Drag");
    EXPECT_EQ(x.WindowName(s.dragWindow), "Screen Sharing");
    EXPECT_EQ(x.WindowClass(s.viewportWindow), "Viewportkit.Viewport");
    EXPECT_EQ(x.WindowName(s.viewportWindow), "VistaroVP");
    EXPECT_EQ(x.WindowName(s.drawingWindow), "VistaroDraw");
    EXPECT_EQ(x.WindowClass(s.toolsWindow), "Viewportkit.Tools");
    EXPECT_EQ(x.WindowName(s.toolsWindow), "Transparency Tools");
    for (auto border : s.borderWindows) EXPECT_EQ(x.WindowClass(border), "Viewportkit.Border");
    // The border strips outline the viewport, 2 pixels thick, in their pattern.
    EXPECT_NE(x.Pixel(99, 150), x.Pixel(100, 150));
    Item(cmd::kTransparencyTools)->trigger();
    QTest::qWait(200);
    vktest::SaveScreenshot("viewport-frame");
    StopZqViewport();
    EXPECT_EQ(State().exists, 0);
}

}  // namespace
