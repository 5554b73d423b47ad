// The viewer's window in the console frame, with the real plug-ins: a conference host (a
// netsession participant of this program) shares this program's Xvfb screen with rchost, and
// the attendee's console frame, in process, starts the real viewer when the host's start
// arrives through the loopback server. netsession's start notice reaches the console's control
// callback, the console asks the viewer for its window on its worker and docks it in pane
// 1004; the host's stop closes the pane again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QTest>

#include <memory>
#include <string>

#include "console/shell/console_messages.h"
#include "console/shell/docking_panes.h"
#include "console/shell/main_frame.h"
#include "console/shell/tests/console_test_support.h"
#include "console/shell/tests/screenshot.h"
#include "platform/qt/widget_window.h"
#include "plugins/common/plugin_blocks.h"
#include "session/netsession.h"

// Mesa's GL driver, which the browser library's start-up loads and its exit unloads, leaves
// strdup'ed strings behind; with the fast unwinder their stacks end in the unloaded driver and
// the suppression file cannot name them. Full stacks let it (for this whole program).
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

using namespace console;

constexpr int kShare = netsession::kSlotScreenHost;
constexpr int kViewer = netsession::kSlotViewer;

class ViewerInTheConsole : public consoletest::ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The real plug-ins, from the plug-in folder of the build.
        ::setenv(netsession::kPluginFolderVariable, TANDELO_PLUGIN_DIR, 1);

        // The host shares with a scan every 100 ms, without the cursor in the picture.
        settings_.scanPeriod = 100;
        settings_.bitsPerPixel = 24;
        settings_.cursorMode = 2;
        scanBlock_ = settings_.Encode();
        hostDispatch_ = plugin::DispatchBlock{plugin::kHostSettingsKind, scanBlock_.data(),
                                              static_cast<std::intptr_t>(scanBlock_.size())};
        hostParams_ = plugin::HostStartParams().Encode();
        hostInit_.values[3] = reinterpret_cast<std::intptr_t>(hostParams_.data());
        host_.hooks[kShare] = {};
        host_.hooks[kShare].kind = netsession::kHookPlugin;
        host_.hooks[kShare].target = const_cast<char*>("rchost.dll");
        host_.hooks[kShare].initBlock = &hostInit_;
        host_.hooks[kShare].dispatchBlock = &hostDispatch_;
        host_.hooks[15] = {};
        host_.hooks[15].kind = netsession::kHookCallback;  // the whiteboard forwarder
    }
    void TearDown() override {
        frame_.reset();
        host_.Leave();
        ConsoleTest::TearDown();
    }

    // The attendee's console frame, joined to session S1 as "ann".
    void JoinConsole() {
        CommandLine line;
        const std::string portText = std::to_string(port);
        const std::string args[] = {WebServer(), "127.0.0.1", portText, "S1", "ann", "User", "en"};
        for (int i = 0; i < 7; ++i) line.arguments[i] = args[i];
        frame_ = std::make_unique<CMainFrame>(line);
        platform::PostMessage(frame_->Window(), UM_START_CONNECT, 0, 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server->Attendees("S1").size() == 2 && frame_->ConnectionHandle(); },
            30000));
    }
    QDockWidget* ViewerPane() { return frame_->Panes().Find(kPaneViewer); }

    jointest::Participant host_;
    std::unique_ptr<CMainFrame> frame_;
    plugin::HostSettings settings_;
    plugin::HostSettings::Bytes scanBlock_{};
    plugin::HostStartParams::Bytes hostParams_{};
    plugin::DispatchBlock hostDispatch_;
    plugin::InitBlock hostInit_;
};

TEST_F(ViewerInTheConsole, TheHostsSharingDocksTheViewerInItsPaneAndItsStopClosesThePane) {
    ASSERT_EQ(host_.Join(port, "S1", "hal", SESSION_CONFERENCE_HOST), 0);
    JoinConsole();
    ASSERT_EQ(::StartDll(host_.handle, kShare, 1), 0);

    // The viewer starts on the attendee's PC by itself and its window is docked.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ViewerPane() != nullptr && frame_->Panes().IsOpen(kPaneViewer); }, 60000))
        << "the viewer's pane did not open";
    EXPECT_EQ(::DllActive(frame_->ConnectionHandle(), kViewer), 1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frame_->ViewerWindow() != platform::WindowHandle{}; }, 30000));
    QWidget* viewer = platform::qt::WidgetFromHandle(frame_->ViewerWindow());
    ASSERT_NE(viewer, nullptr);
    EXPECT_NE(qobject_cast<QMainWindow*>(viewer), nullptr);  // the plug-in's own frame
    EXPECT_EQ(ViewerPane()->widget(), viewer);
    EXPECT_FALSE(ViewerPane()->isFloating());
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->window(), frame_.get());
    // A conference attendee (role 0) cannot close the viewer's pane.
    EXPECT_FALSE(ViewerPane()->features() & QDockWidget::DockWidgetClosable);

    // The host's picture arrives in the docked viewer.
    QTest::qWait(3000);
    consoletest::Screenshot("viewer-docked-in-console");

    // The host stops sharing: the viewer stops and its pane closes.
    ASSERT_EQ(::StartDll(host_.handle, kShare, 0), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ViewerPane() == nullptr; }, 60000))
        << "the viewer's pane stayed after the viewer stopped";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ::DllActive(frame_->ConnectionHandle(), kViewer) == 0; }, 30000));
    EXPECT_EQ(frame_->ViewerWindow(), platform::WindowHandle{});
}

}  // namespace
