// The balloon tip, the forwarding button, bringing a window to the front, and the locating
// pane of a waiting support user, in process under this program's own Xvfb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/shell/tests/screenshot.h"
#include "console/shell/forward_button.h"
#include "platform/qt/balloon_tip.h"
#include "console/shell/connection_dialogs.h"
#include "console/shell/console_messages.h"
#include "console/shell/locating_pane.h"
#include "console/shell/main_frame.h"
#include "console/shell/small_windows.h"
#include "platform/qt/widget_window.h"

namespace {

namespace fs = std::filesystem;
using platform::qt::CBalloonTip;

using consoletest::Screenshot;

// A window that records the messages it receives.
struct Recorder {
    struct Message {
        std::uint32_t id;
        platform::WPARAM w;
    };
    Recorder() {
        handle = platform::qt::BindWidget(&widget, [this](platform::WindowHandle, std::uint32_t m,
                                                          platform::WPARAM w, platform::LPARAM) {
            messages.push_back({m, w});
            return platform::LRESULT{0};
        });
    }
    bool WaitFor(std::uint32_t id) {
        return QTest::qWaitFor(
            [&] {
                for (const auto& m : messages) {
                    if (m.id == id) return true;
                }
                return false;
            },
            10000);
    }
    // Declared first: the widget's unbinding still reaches the procedure as it goes.
    std::vector<Message> messages;
    QWidget widget;
    platform::WindowHandle handle{};
};

TEST(BalloonTip, AnAutoHiddenTipComesBackWithShow) {
    QWidget owner;
    CBalloonTip tip(&owner, "UserList", true, true);
    tip.Show(300, 300, QString(), 150, true);
    EXPECT_TRUE(tip.isVisible());
    EXPECT_TRUE(tip.Visible());
    EXPECT_FALSE(tip.CloseButton()->isHidden());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tip.isVisible(); }, 10000));
    EXPECT_FALSE(tip.Visible());
    tip.Show(300, 300, "lead info");
    EXPECT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.Text(), "lead info");
    QTest::qWait(300);  // no auto-hide this time
    EXPECT_TRUE(tip.isVisible());
    QTest::mouseClick(tip.CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(tip.Visible());
}

TEST(BalloonTip, APlainTipStaysOnTheScreenAndABalloonIsNotMoved) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint corner(screen.right() - 5, screen.bottom() - 5);
    CBalloonTip plain(nullptr, "warning", false, false);
    plain.Show(corner.x(), corner.y(), "A warning that needs some room to be read", 0);
    EXPECT_TRUE(screen.contains(plain.frameGeometry()));
    EXPECT_EQ(plain.frameGeometry().right(), screen.right());
    EXPECT_EQ(plain.frameGeometry().bottom(), screen.bottom());

    CBalloonTip balloon(nullptr, "properties", true, false);
    balloon.Show(400, 200, "at the point", 0);
    const QPoint stemTip = balloon.pos() + QPoint(16, 0);
    EXPECT_EQ(stemTip, QPoint(400, 200));
    balloon.Show(corner.x(), corner.y());
    EXPECT_EQ(balloon.pos() + QPoint(16, 0), corner);  // not moved onto the screen
}

TEST(BalloonTip, APeersMarkupShowsLiterally) {
    CBalloonTip tip(nullptr, "flushed", true, true);
    tip.Show(500, 400, "<b>x</b> joined", 0, true);
    const QLabel* label = tip.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), "<b>x</b> joined");
    Screenshot("balloon-tip");
}

TEST(SmallWindows, BringingAHiddenWindowToTheFrontLeavesItHidden) {
    QWidget hidden;
    console::BringWindowToFront(&hidden);
    QCoreApplication::processEvents();
    EXPECT_FALSE(hidden.isVisible());
    console::BringWindowToFront(nullptr);
}

TEST(SmallWindows, TheForwardButtonPostsItsIdToTheFrame) {
    Recorder frame;
    console::CForwardButton mic(1039, "Mic", frame.handle);
    mic.show();
    QTest::mouseClick(&mic, Qt::LeftButton);
    ASSERT_TRUE(frame.WaitFor(console::WM_COMMAND));
    EXPECT_EQ(frame.messages.back().w, 1039u);
}

// Where the indicator's marks begin in one painted step: the runs of non-white pixels through
// the marks' middle row, inside the black frame.
std::vector<int> MarksOfOneStep(console::CBusyIndicator& indicator) {
    const QImage image = indicator.grab().toImage();
    std::vector<int> starts;
    const int y = image.height() / 2;
    bool inMark = false;
    for (int x = 1; x < image.width() - 1; ++x) {
        const bool marked = image.pixelColor(x, y) != QColor(Qt::white);
        if (marked && !inMark) starts.push_back(x);
        inMark = marked;
    }
    return starts;
}

// Each repaint is one step: the group walks right by a mark and its gap, only whole marks
// inside the control are drawn, and the group comes back from the left only once it has
// left the control on the right.
TEST(BusyIndicator, TheGroupReEntersFromTheLeftOnceItHasLeftOnTheRight) {
    console::CBusyIndicator indicator;
    std::vector<std::vector<int>> steps;
    for (int i = 0; i < 26; ++i) steps.push_back(MarksOfOneStep(indicator));

    // Two marks and 4 pixels left of the edge: only the third mark shows at first.
    EXPECT_EQ(steps[0], std::vector<int>{2});
    EXPECT_EQ(steps[1], (std::vector<int>{2, 15}));
    EXPECT_EQ(steps[2], (std::vector<int>{2, 15, 28}));
    const auto empty = std::find_if(steps.begin() + 1, steps.end(),
                                    [](const std::vector<int>& marks) { return marks.empty(); });
    ASSERT_NE(empty, steps.end()) << "the group never left the control";
    const std::size_t gone = static_cast<std::size_t>(empty - steps.begin());
    // Until then the group moved right by 13 pixels a step; its last mark was at the right.
    for (std::size_t i = 3; i < gone; ++i) {
        ASSERT_FALSE(steps[i].empty());
        EXPECT_EQ(steps[i].front(), steps[i - 1].front() + 13) << "step " << i;
    }
    EXPECT_GT(steps[gone - 1].back() + 10, indicator.width() - 13);
    // Then it starts again from the left, as at first.
    ASSERT_LT(gone + 3, steps.size());
    EXPECT_EQ(steps[gone + 1], steps[0]);
    EXPECT_EQ(steps[gone + 2], steps[1]);
}

TEST(LocatingPane, TheLinkAndCancelPostToTheFrameAndEnterOrEscapeDoNothing) {
    Recorder frame;
    auto* pane = new console::CLocatingDlg(frame.handle);
    std::unique_ptr<QWidget> owner(pane);
    pane->resize(400, 260);
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane, 10000));
    EXPECT_TRUE(pane->Animating());
    QTest::keyClick(pane, Qt::Key_Return);
    QTest::keyClick(pane, Qt::Key_Escape);
    QTest::keyClick(pane->CancelButton(), Qt::Key_Return);
    QTest::qWait(100);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_TRUE(frame.messages.empty());

    QTest::mouseClick(pane->Link(), Qt::LeftButton);
    ASSERT_TRUE(frame.WaitFor(console::UM_SUPPORT_EMAIL));
    EXPECT_FALSE(pane->Animating());
    QTest::mouseClick(pane->CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(frame.WaitFor(console::WM_CLOSE));
}

TEST(LocatingPane, AWaitingSupportUserSeesOnlyTheLocatingPaneUntilARepresentativeTakesIt) {
    const fs::path root = fs::temp_directory_path() / ("tandelo-locating-" + std::to_string(getpid()));
    setenv("TANDELO_REGISTRY_ROOT", root.c_str(), 1);
    console::CommandLine line;
    const char* args[] = {"web.example", "127.0.0.1", "1", "S1", "uma", "yqUser", "en"};
    for (int i = 0; i < 7; ++i) line.arguments[i] = args[i];
    console::CMainFrame frame(line);
    frame.OnBuildUI();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, 10000));
    EXPECT_EQ(frame.size(), QSize(400, 300));
    EXPECT_EQ(frame.minimumSize(), frame.maximumSize());  // no sizing
    EXPECT_TRUE(frame.HostMenuBar()->isHidden());
    EXPECT_TRUE(frame.statusBar()->isHidden());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(frame.geometry().center(), screen.center());
    ASSERT_NE(frame.LocatingPane(), nullptr);
    EXPECT_EQ(frame.LocatingPane()->objectName(), "Pane1005");
    EXPECT_FALSE(frame.LocatingPane()->features() & QDockWidget::DockWidgetFloatable);
    EXPECT_FALSE(frame.LocatingPane()->features() & QDockWidget::DockWidgetClosable);
    EXPECT_TRUE(frame.State().locatingPane);
    Screenshot("locating-pane");

    console::HandOver connected;
    connected.message = console::UM_CUSTOMER_CONNECTED;
    frame.HandleHandOver(connected);
    EXPECT_EQ(frame.LocatingPane(), nullptr);
    EXPECT_FALSE(frame.State().locatingPane);
    EXPECT_FALSE(frame.HostMenuBar()->isHidden());
    EXPECT_FALSE(frame.statusBar()->isHidden());
    EXPECT_EQ(frame.size(), QSize(270, 400));
    EXPECT_NE(frame.minimumSize(), frame.maximumSize());
    Screenshot("support-user-connected");
    fs::remove_all(root);
}

}  // namespace
