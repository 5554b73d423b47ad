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
#include <QListWidget>
#include <QWidget>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "console/shell/console_messages.h"
#include "platform/qt/widget_window.h"
#include "plugins/common/plugin_blocks.h"
#include "plugins/screen/common/picture_model.h"
#include "plugins/screen/common/rc_messages.h"
#include "plugins/screen/rchost/tests/notify_window.h"
#include "plugins/screen/rchost/paused_picture.h"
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

// Windows of another program on the display, published in _NET_CLIENT_LIST as a window
// manager would.
class OtherProgram {
  public:
    explicit OtherProgram(vktest::XInput& x) : x_(x) {}
    ~OtherProgram() {
        for (xcb_window_t w : made_) xcb_destroy_window(x_.Connection(), w);
        made_.clear();
        Publish();
    }
    xcb_window_t Make(const char* title, std::uint32_t pid, const QRect& r, std::uint32_t rgb) {
        xcb_connection_t* c = x_.Connection();
        const xcb_window_t w = xcb_generate_id(c);
        const std::uint32_t values[] = {rgb, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, x_.Root(), static_cast<std::int16_t>(r.x()),
                          static_cast<std::int16_t>(r.y()), static_cast<std::uint16_t>(r.width()),
                          static_cast<std::uint16_t>(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, AtomOf("_NET_WM_NAME"), AtomOf("UTF8_STRING"), 8,
                            static_cast<std::uint32_t>(std::strlen(title)), title);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, AtomOf("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(c, w);
        made_.push_back(w);
        Publish();
        return w;
    }
    void Publish() {
        xcb_connection_t* c = x_.Connection();
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, x_.Root(), AtomOf("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            static_cast<std::uint32_t>(made_.size()), made_.data());
        x_.Sync();
    }

  private:
    xcb_atom_t AtomOf(const char* name) {
        xcb_connection_t* c = x_.Connection();
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return r ? r->atom : 0;
    }
    vktest::XInput& x_;
    std::vector<xcb_window_t> made_;
};

// The picker's dialog, shown by rchost in application sharing.
QWidget* ShownPicker(void* hostWindow) {
    QWidget* dialog = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            const auto picker = reinterpret_cast<void*>(static_cast<std::uintptr_t>(
                platform::SendMessage(platform::WindowHandleFromPointer(hostWindow), 1235, 0, 0)));
            dialog = picker ? platform::qt::WidgetFromHandle(platform::WindowHandleFromPointer(picker)) : nullptr;
            return dialog && dialog->isVisible();
        },
        kHostWaitMs);
    return shown ? dialog : nullptr;
}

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

TEST_F(HostFrame, CheckingAWindowInThePickerSharesItAlone) {
    OtherProgram program(x);
    constexpr std::uint32_t kMail = 0xC02020, kFind = 0x2020C0, kOther = 0x20C020;
    // Two windows of one program, apart; the picture is their bounding box, grey between them.
    program.Make("Mail", 7001, QRect(500, 300, 160, 100), kMail);
    program.Make("Find", 7001, QRect(800, 500, 40, 40), kFind);
    rchosttest::NotifyWindow console;
    StartHost(2, QRect(0, 0, 300, 200));
    void* hostWindow = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (hostWindow = ::GetDllData(host.handle, kShare, console.Pointer())) != nullptr; },
        kHostWaitMs));
    QWidget* dialog = ShownPicker(hostWindow);
    ASSERT_NE(dialog, nullptr);
    dialog->move(0, 0);  // away from the windows to share
    // Nothing chosen yet: a grey picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.Model().Rgb(5, 5) == 0x808080; }, kHostWaitMs));

    auto* list = dialog->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    QListWidgetItem* mail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto found = list->findItems("Mail", Qt::MatchExactly);
            mail = found.isEmpty() ? nullptr : found.front();
            return mail != nullptr;
        },
        kHostWaitMs));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(mail).center());
    // (500, 300) to (840, 540): the window's pixels inside, grey between the two windows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto m = seen.Model();
            return m.Format() && m.Format()->captureWidth == 340 && m.Format()->captureHeight == 240 &&
                   m.Rgb(10, 10) == kMail && m.Rgb(320, 220) == kFind;
        },
        kHostWaitMs));
    EXPECT_EQ(seen.Model().Rgb(250, 20), 0x808080u);
    EXPECT_EQ(seen.Model().Rgb(100, 200), 0x808080u);

    // A window of another program laid over the shared one shows as the pattern.
    program.Make("Other", 7002, QRect(600, 350, 100, 100), kOther);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return seen.Model().Rgb(105, 55) == rchost::PatternRgb(605, 355); }, kHostWaitMs));
    EXPECT_EQ(seen.Model().Rgb(10, 10), kMail);
    EXPECT_EQ(seen.Model().Rgb(150, 120), 0x808080u) << "outside the shared windows it is grey";

    // A viewer's strokes are measured from the picture's corner: on the grey between the
    // windows one is dropped; on the shared window one is drawn at its place on the screen.
    const std::uint32_t before = x.Pixel(500 + 265, 300 + 20);
    auto stroke = [&](int y, int from, int to) {
        std::vector<std::uint8_t> chain;
        for (const auto& [message, px] : {std::pair{rc::kStrokeButtonDown, from}, {rc::kStrokeMove, to},
                                          {rc::kStrokeButtonUp, to}})
            rc::AppendStroke(chain, rc::StrokeRecord{message, 0, px, y, 2, 6, 6, {}, {}});
        ASSERT_EQ(::Send(user.handle, kShare, 0, chain.data(), static_cast<int>(chain.size())), 0);
    };
    stroke(20, 230, 300);
    stroke(30, 20, 120);
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.Pixel(500 + 70, 300 + 30) == 0x0000FF; }, kHostWaitMs));
    EXPECT_EQ(x.Pixel(500 + 265, 300 + 20), before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.Model().Rgb(70, 30) == 0x0000FF; }, kHostWaitMs));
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
