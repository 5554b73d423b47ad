// The frame under rchost in a conference host's session, with a QApplication on the program's
// Xvfb and an attendee that keeps the picture it receives through the loopback server: the
// picture is the viewport's area and follows a drag; the Settings menu's depth and rate reach
// the viewers; Close ends the host, which reports the viewport's rectangle at its stop.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <memory>
#include <mutex>
#include <vector>

#include "console/shell/console_messages.h"
#include "platform/qt/widget_window.h"
#include "plugins/common/plugin_blocks.h"
#include "plugins/screen/common/picture_model.h"
#include "plugins/screen/common/rc_messages.h"
#include "plugins/screen/rchost/tests/notify_window.h"
#include "plugins/screen/viewportkit/tests/frame_fixture.h"
#include "plugins/screen/viewportkit/tests/host_session.h"
#include "plugins/screen/viewportkit/viewportkit.h"
#include "plugins/screen/viewportkit/vk_ids.h"
#include "session/plugin_host/plugin_routing.h"

namespace {

using namespace viewportkit;
using vktest::Item;
using vktest::kShare;

constexpr int kHostWaitMs = 20000;

// A filled top-level window at a place of its own.
std::unique_ptr<QWidget> Window(const QColor& colour, const QRect& geometry) {
    auto w = std::make_unique<QWidget>();
    w->setWindowFlag(Qt::X11BypassWindowManagerHint);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, colour);
    w->setPalette(palette);
    w->setAutoFillBackground(true);
    w->setGeometry(geometry);
    w->show();
    return w;
}

using HostFrame = vktest::HostSession;

TEST_F(HostFrame, ThePictureIsTheViewportAndFollowsADrag) {
    auto a = Window(QColor(0xC0, 0x20, 0x20), QRect(100, 120, 60, 40));
    auto b = Window(QColor(0x20, 0xA0, 0x40), QRect(150, 160, 60, 40));
    StartHost(1, QRect(100, 120, 300, 200));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto m = seen.Model();
            return m.Format() && m.Format()->captureWidth == 300 && m.Format()->captureHeight == 200 &&
                   m.Rgb(0, 0) == 0xC02020;
        },
        kHostWaitMs));

    // The bar by its move strip, 50 right and 40 down: the picture starts at (150, 160).
    const std::size_t formats = seen.Model().Formats();
    QWidget* bar = vktest::TopLevel("Screen Sharing");
    ASSERT_NE(bar, nullptr);
    const QPoint at = bar->geometry().topLeft() + QPoint(10, 20);
    x.Drag(at, at + QPoint(50, 40));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto m = seen.Model();
            return m.Formats() > formats && m.Rgb(0, 0) == 0x20A040;
        },
        kHostWaitMs));
    EXPECT_EQ(seen.Model().Format()->captureWidth, 300);
    EXPECT_EQ(seen.Model().Format()->captureHeight, 200);

    // Color Settings: the next format has that depth. Scan Rate: RC_INIT carries the period
    // (the session link keeps it as the screen-sharing settings).
    Item(cmd::kColor16)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.Model().Format()->bitsPerPixel == 16; }, kHostWaitMs));
    Item(cmd::kRateLow)->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return netsession::CurrentScreenSettings().scan.scanPeriod == settings.scanLow; }, kHostWaitMs));
}

TEST_F(HostFrame, ADrawnStrokeReachesTheViewersExactly) {
    auto desk = Window(QColor(0x40, 0x60, 0x80), QRect(0, 0, 900, 600));
    StartHost(1, QRect(100, 120, 300, 200));
    auto* tools = vktest::TopLevel("Transparency Tools");
    ASSERT_NE(tools, nullptr);
    for (QAction* a : tools->findChildren<QAction*>())
        if (a->data().toInt() == cmd::kToolPen) a->trigger();
    x.Drag(QPoint(150, 180), QPoint(260, 180));
    x.Sync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.Pixel(200, 180) == 0xFF0000; }, kHostWaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto m = seen.Model();
            return m.Rgb(200 - 100, 180 - 120) == 0xFF0000 && m.Rgb(200 - 100, 200 - 120) == 0x406080;
        },
        kHostWaitMs));
    // Every pixel of the picture around the stroke is the stroke's or the desktop's.
    const auto m = seen.Model();
    for (int y = 40; y < 80; ++y)
        for (int px = 30; px < 180; ++px) {
            const auto rgb = m.Rgb(px, y);
            ASSERT_TRUE(rgb == 0xFF0000 || rgb == 0x406080) << px << "," << y << " " << std::hex << rgb;
        }
}

TEST_F(HostFrame, AViewersStrokesAreDrawnOnTheHostAndComeBackInThePicture) {
    auto desk = Window(QColor(0x40, 0x60, 0x80), QRect(0, 0, 900, 600));
    StartHost(1, QRect(100, 120, 300, 200));
    // A pen stroke in blue from picture point 40,60 to 160,60, as the viewer's batch carries it.
    std::vector<std::uint8_t> chain;
    for (const auto& [message, px] : {std::pair{rc::kStrokeButtonDown, 40}, {rc::kStrokeMove, 100},
                                      {rc::kStrokeMove, 160}, {rc::kStrokeButtonUp, 160}})
        rc::AppendStroke(chain, rc::StrokeRecord{message, 0, px, 60, 2, 6, 6, {}, {}});
    ASSERT_EQ(::Send(user.handle, kShare, 0, chain.data(), static_cast<int>(chain.size())), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.Pixel(100 + 130, 120 + 60) == 0x0000FF; }, kHostWaitMs));
    EXPECT_EQ(x.Pixel(100 + 130, 120 + 70), 0x406080u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.Model().Rgb(130, 60) == 0x0000FF; }, kHostWaitMs));
    EXPECT_EQ(seen.Model().Rgb(130, 70), 0x406080u);
}

TEST_F(HostFrame, InApplicationSharingThePickerShowsAndClosingItEndsTheHost) {
    rchosttest::NotifyWindow console;
    StartHost(2, QRect(100, 120, 300, 200));
    void* hostWindow = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (hostWindow = ::GetDllData(host.handle, kShare, console.Pointer())) != nullptr; },
        kHostWaitMs));
    // 1235 answers the picker's window, which rchost showed (HidePicker is clear).
    void* picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            picker = reinterpret_cast<void*>(static_cast<std::uintptr_t>(
                platform::SendMessage(platform::WindowHandleFromPointer(hostWindow), 1235, 0, 0)));
            return picker != nullptr;
        },
        kHostWaitMs));
    const auto pickerHandle = platform::WindowHandleFromPointer(picker);
    QWidget* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dialog = platform::qt::WidgetFromHandle(pickerHandle);
            return dialog && dialog->isVisible();
        },
        kHostWaitMs));
    EXPECT_EQ(dialog->windowTitle(), "Application Sharing");
    EXPECT_EQ(platform::SendMessage(pickerHandle, 1342, 0x00C0FFEE, 0), 1);
    // The frame runs in whole-screen mode.
    ZqViewportState state;
    GetZqViewportState(&state);
    EXPECT_EQ(state.fullScreen, 1);
    // Escape, then OK: the host ends.
    QTimer::singleShot(300, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                box->button(QMessageBox::Ok)->click();
    });
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::DllActive(host.handle, kShare) == 0; }, kHostWaitMs));
    EXPECT_EQ(platform::qt::WidgetFromHandle(pickerHandle), nullptr) << "the picker went with the host";
}

TEST_F(HostFrame, CloseEndsTheHostWhichReportsTheViewport) {
    struct Case {
        int mode;
        QRect viewport;
        QRect reported;  // left, top, width, height of UM_HOST_STOPPED
    };
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const Case cases[] = {
        {1, QRect(100, 120, 300, 200), QRect(100, 120, 300, 200)},
        {0, QRect(0, 0, 400, 300), QRect(0, 0, screen.width() + 10, screen.height() + 10)},
    };
    for (const Case& c : cases) {
        rchosttest::NotifyWindow notify;
        StartHost(c.mode, c.viewport);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return ::GetDllData(host.handle, kShare, notify.Pointer()) != nullptr; }, kHostWaitMs));
        // rchost enabled Close at its start.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Item(cmd::kClose) && Item(cmd::kClose)->isEnabled(); },
                                    kHostWaitMs));
        Item(cmd::kClose)->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ::DllActive(host.handle, kShare) == 0; }, kHostWaitMs));
        const auto stopped = notify.WaitFor(console::UM_HOST_STOPPED);
        ASSERT_TRUE(stopped.has_value());
        const auto w = static_cast<std::uint32_t>(stopped->wParam);
        const auto l = static_cast<std::uint32_t>(stopped->lParam);
        EXPECT_EQ(QRect(static_cast<int>(w & 0xFFFF), static_cast<int>(w >> 16),
                        static_cast<int>(l & 0xFFFF), static_cast<int>(l >> 16)),
                  c.reported)
            << c.mode;
        EXPECT_TRUE(QTest::qWaitFor([&] { return vktest::TopLevel("Screen Sharing") == nullptr; }, kHostWaitMs));
        ZqViewportState state;
        GetZqViewportState(&state);
        EXPECT_EQ(state.exists, 0);
    }
}

}  // namespace
