// The main frame's docking panes, in process on an 800 x 600 Xvfb screen, with stand-ins for
// the pane dialogs: the layouts by mode, the tab colours, the representative's customer
// panes, the chat, polling and document manager panes, and the frame's size around them.
// Each layout is also saved as a screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QToolBar>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/shell/console_messages.h"
#include "console/shell/docking_panes.h"
#include "console/shell/main_frame.h"
#include "console/shell/tests/pane_stand_ins.h"
#include "console/shell/tests/screenshot.h"
#include "platform/qt/widget_window.h"

namespace {

namespace fs = std::filesystem;
using namespace console;
using consoletest::PaneLog;
using consoletest::Screenshot;

// This program's display is 800 x 600 (read when its Xvfb starts, before the first test).
const bool kSmallScreen = (::setenv("TANDELO_TEST_SCREEN", "800x600x24", 1), true);

// A window that records the (message, wParam, lParam) it receives: the main buttons bar's.
struct RecordingWindow {
    RecordingWindow() {
        window = platform::qt::BindWidget(
            &widget, [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM w,
                            platform::LPARAM l) -> platform::LRESULT {
                received.push_back({message, w, l});
                return 0;
            });
    }
    bool Got(std::uint32_t message, platform::WPARAM w, platform::LPARAM l) const {
        for (const auto& r : received) {
            if (r.message == message && r.w == w && r.l == l) return true;
        }
        return false;
    }
    struct Received {
        std::uint32_t message;
        platform::WPARAM w;
        platform::LPARAM l;
    };
    std::vector<Received> received;  // outlives the widget, which is told of its end
    QWidget widget;
    platform::WindowHandle window{};
};

class PaneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kSmallScreen);
        root_ = fs::temp_directory_path() /
                ("tandelo-panes-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        setenv("TANDELO_REGISTRY_ROOT", root_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root_); }

    // A frame of the mode with the stand-in panes, its user interface built.
    std::unique_ptr<CMainFrame> Frame(const char* modeWord) {
        CommandLine line;
        const char* args[] = {"web.example", "127.0.0.1", "1", "S1", "ann", modeWord, "en"};
        for (int i = 0; i < 7; ++i) line.arguments[i] = args[i];
        auto frame = std::make_unique<CMainFrame>(line);
        frame->SetPaneFactories(consoletest::StandInFactories(log));
        frame->OnBuildUI();
        Settle();
        return frame;
    }
    // Lets the posted messages (tab colours and the like) run.
    static void Settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(20);
        }
    }
    static std::vector<int> OpenPanes(CMainFrame& frame) {
        std::vector<int> open;
        for (const auto& [id, pane] : frame.Panes().Panes()) {
            if (frame.Panes().IsOpen(id)) open.push_back(id);
        }
        return open;
    }
    static bool Closable(CMainFrame& frame, int id) {
        return frame.Panes().Find(id)->features() & QDockWidget::DockWidgetClosable;
    }
    // The colour painted inside a pane's tab, away from its text.
    static QColor PaintedTabColour(CMainFrame& frame, int id) {
        QTabBar* bar = frame.Panes().TabBarOf(id);
        if (!bar) return {};
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabText(i) != frame.Panes().Find(id)->windowTitle()) continue;
            const QRect tab = bar->tabRect(i);
            return bar->grab().toImage().pixelColor(tab.left() + 3, tab.top() + 3);
        }
        return {};
    }

    PaneLog log;
    fs::path root_;
};

TEST_F(PaneTest, LayoutsByMode) {
    const struct {
        const char* word;
        std::vector<int> open;
        bool chatTabbedWithAttendees;
        bool closable;           // of the open panes
        int attendeeDialogs;     // dialogs made
        int chatDialogs;
        const char* screenshot;
    } modes[] = {
        {"User", {kPaneChat, kPaneAttendees}, true, false, 1, 1, "panes-attendee"},
        {"Host", {kPaneChat, kPaneAttendees}, true, false, 1, 1, "panes-host"},
        {"yqUser", {kPaneLocating}, false, false, 0, 0, "panes-waiting-support-user"},
        {"yqHost:q1", {kPaneQueues}, false, false, 0, 1, "panes-representative"},
        {"vkUser", {kPaneChat}, false, true, 0, 1, "panes-support-user"},
        {"Hide", {}, false, false, 1, 1, nullptr},
        {"Standalone", {}, false, false, 1, 1, "panes-player"},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.word);
        auto frame = Frame(m.word);
        EXPECT_EQ(OpenPanes(*frame), m.open);
        for (const int id : m.open) {
            if (id != kPaneLocating) {
                EXPECT_EQ(Closable(*frame, id), m.closable) << id;
            }
            EXPECT_EQ(frame->Panes().Find(id)->objectName(), QString("Pane%1").arg(id));
        }
        EXPECT_EQ(log.living[consoletest::kAttendeeKind], m.attendeeDialogs);
        EXPECT_EQ(log.living[consoletest::kChatKind], m.chatDialogs);
        if (m.chatTabbedWithAttendees) {
            QTabBar* bar = frame->Panes().TabBarOf(kPaneChat);
            ASSERT_NE(bar, nullptr);
            EXPECT_EQ(bar, frame->Panes().TabBarOf(kPaneAttendees));
            EXPECT_TRUE(frame->Panes().IsSelectedInGroup(kPaneAttendees));
            EXPECT_FALSE(frame->Panes().IsSelectedInGroup(kPaneChat));
        }
        if (m.screenshot) Screenshot(m.screenshot);
        frame.reset();
        EXPECT_EQ(log.living[consoletest::kAttendeeKind], 0);
        EXPECT_EQ(log.living[consoletest::kChatKind], 0);
    }
}

TEST_F(PaneTest, TabColoursFollowTheSelectionAndAWaitingChatTab) {
    auto frame = Frame("Host");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), 10000));
    Settle();
    EXPECT_EQ(PaintedTabColour(*frame, kPaneAttendees), QColor(232, 232, 232));
    EXPECT_EQ(PaintedTabColour(*frame, kPaneChat), QColor(200, 200, 200));

    // A chat line while the chat tab is not selected: the tab waits in its own colour.
    frame->FlashAttention(0);
    Settle();
    EXPECT_EQ(PaintedTabColour(*frame, kPaneChat), QColor(8, 240, 255));
    Screenshot("panes-chat-waiting");
    // Reselecting the attendee list keeps it waiting; selecting the chat tab ends it.
    platform::PostMessage(frame->Window(), UM_COLOR_PANES, 0, 0);
    Settle();
    EXPECT_EQ(PaintedTabColour(*frame, kPaneChat), QColor(8, 240, 255));
    QTabBar* bar = frame->Panes().TabBarOf(kPaneChat);
    ASSERT_NE(bar, nullptr);
    for (int i = 0; i < bar->count(); ++i) {
        if (bar->tabText(i) == "Chat") QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    }
    Settle();
    EXPECT_EQ(PaintedTabColour(*frame, kPaneChat), QColor(232, 232, 232));
    EXPECT_EQ(PaintedTabColour(*frame, kPaneAttendees), QColor(200, 200, 200));
    EXPECT_FALSE(frame->Panes().Attention());
    EXPECT_EQ(frame->Panes().ActivePane(), kPaneChat);
}

TEST_F(PaneTest, ARepresentativesCustomerComesAndGoesButTheQueuesStay) {
    auto frame = Frame("yqHost:q1");
    EXPECT_EQ(log.living[consoletest::kQueuesKind], 1);
    platform::SendMessage(frame->Window(), UM_CUSTOMER_PRESENT, 1, 0);
    Settle();
    EXPECT_EQ(OpenPanes(*frame), (std::vector<int>{kPaneChat, kPaneQueues, kPaneAttendees}));
    QTabBar* bar = frame->Panes().TabBarOf(kPaneQueues);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->count(), 3);
    EXPECT_TRUE(frame->Panes().IsSelectedInGroup(kPaneAttendees));
    EXPECT_TRUE(log.Received(UM_ADD_OWN_ROW));
    EXPECT_TRUE(log.Called("FillTransferCombo"));
    EXPECT_TRUE(frame->SupportBar()->isVisible());
    EXPECT_TRUE(frame->State().customerPresent);
    EXPECT_TRUE(frame->State().attendeePane);
    EXPECT_TRUE(Closable(*frame, kPaneChat));
    Screenshot("panes-representative-with-customer");

    // A second "first customer" adds no second own row.
    log.messages.clear();
    platform::SendMessage(frame->Window(), UM_CUSTOMER_PRESENT, 1, 0);
    EXPECT_FALSE(log.Received(UM_ADD_OWN_ROW));

    // The last customer leaves a locked session: the lock goes first, then the panes.
    frame->SessionLocked() = true;
    platform::SendMessage(frame->Window(), UM_CUSTOMER_PRESENT, 0, 0);
    Settle();
    ASSERT_EQ(log.commandIds.size(), 1u);
    EXPECT_EQ(log.commandIds[0], 296u);
    EXPECT_TRUE(log.Called("RemoveAllUsers"));
    EXPECT_EQ(log.living[consoletest::kAttendeeKind], 0);
    EXPECT_EQ(OpenPanes(*frame), std::vector<int>{kPaneQueues});
    EXPECT_EQ(frame->Panes().Find(kPaneChat), nullptr);
    EXPECT_EQ(log.living[consoletest::kQueuesKind], 1);
    EXPECT_FALSE(frame->SupportBar()->isVisible());
    EXPECT_FALSE(frame->State().customerPresent);
    EXPECT_FALSE(frame->State().attendeePane);
    Screenshot("panes-representative-customer-gone");
}

TEST_F(PaneTest, ClosingTheChatPaneOnlyHidesChatAndTheButtonBringsItBack) {
    auto frame = Frame("vkUser");
    CDockingPane* pane = frame->Panes().Find(kPaneChat);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(Closable(*frame, kPaneChat));
    QPointer<QWidget> content = pane->Content();
    ASSERT_TRUE(content);
    pane->close();  // the pane's close button
    Settle();
    EXPECT_FALSE(frame->Panes().IsOpen(kPaneChat));
    EXPECT_EQ(log.living[consoletest::kChatKind], 1);  // the dialog stays
    ASSERT_NE(frame->Panes().Saved(kPaneChat), nullptr);
    EXPECT_TRUE(frame->Panes().Saved(kPaneChat)->visible);
    EXPECT_EQ(frame->size(), QSize(270, 400));  // no pane left: the default size

    platform::PostMessage(frame->Window(), UM_SHOW_CHAT, 1, 0);
    Settle();
    EXPECT_TRUE(frame->Panes().IsOpen(kPaneChat));
    EXPECT_EQ(frame->Panes().Find(kPaneChat)->Content(), content.data());
    EXPECT_GE(frame->width(), 270);
}

TEST_F(PaneTest, PollingAndDocumentPanesComeAndGoWithTheirButtons) {
    auto frame = Frame("Host");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), 10000));
    RecordingWindow bar;
    frame->SetMainBarWindow(bar.window);

    platform::PostMessage(frame->Window(), UM_POLLING_PANE, 1, 0);
    Settle();
    ASSERT_TRUE(frame->Panes().IsOpen(kPanePolling));
    EXPECT_TRUE(Closable(*frame, kPanePolling));  // a conference host may close it
    EXPECT_EQ(frame->Panes().TabBarOf(kPanePolling), frame->Panes().TabBarOf(kPaneChat));
    EXPECT_TRUE(bar.Got(UM_BUTTON_STATE, 32787, 2));

    platform::PostMessage(frame->Window(), UM_DOCMGR_PANE, 1, 0);
    Settle();
    ASSERT_TRUE(frame->Panes().IsOpen(kPaneDocManager));
    EXPECT_TRUE(bar.Got(UM_BUTTON_STATE, 32776, 2));
    // Below the chat group, not a tab of it.
    EXPECT_EQ(frame->Panes().TabBarOf(kPaneDocManager), nullptr);
    EXPECT_GT(frame->Panes().Find(kPaneDocManager)->geometry().top(),
              frame->Panes().Find(kPaneChat)->geometry().top());
    Screenshot("panes-host-polling-documents");

    platform::PostMessage(frame->Window(), UM_POLLING_PANE, 0, 0);
    platform::PostMessage(frame->Window(), UM_DOCMGR_PANE, 0, 0);
    Settle();
    EXPECT_EQ(frame->Panes().Find(kPanePolling), nullptr);
    EXPECT_EQ(frame->Panes().Find(kPaneDocManager), nullptr);
    EXPECT_EQ(log.living[consoletest::kPollingKind], 0);
    EXPECT_EQ(log.living[consoletest::kDocsKind], 0);
    EXPECT_TRUE(bar.Got(UM_BUTTON_STATE, 32787, 1));
    EXPECT_TRUE(bar.Got(UM_BUTTON_STATE, 32776, 1));

    // An attendee may not close the polling pane.
    auto attendee = Frame("User");
    platform::PostMessage(attendee->Window(), UM_POLLING_PANE, 1, 0);
    Settle();
    ASSERT_TRUE(attendee->Panes().IsOpen(kPanePolling));
    EXPECT_FALSE(Closable(*attendee, kPanePolling));
}

TEST_F(PaneTest, APaneHandsItsContentBackAndNeverDeletesIt) {
    QPointer<QWidget> pluginWidget = new QWidget;
    {
        auto frame = Frame("Host");
        CDockingPane* pane = frame->Panes().Create(kPaneViewer, "Viewer");
        pane->Attach(pluginWidget);
        pane->show();
        Settle();
        EXPECT_TRUE(pane->isAncestorOf(pluginWidget));
        frame->Panes().Remove(kPaneViewer);
        ASSERT_TRUE(pluginWidget);
        EXPECT_EQ(pluginWidget->parentWidget(), nullptr);
        EXPECT_TRUE(pluginWidget->isHidden());

        // Docked again, and the frame goes with it docked.
        frame->Panes().Create(kPaneViewer, "Viewer")->Attach(pluginWidget);
        Settle();
    }
    ASSERT_TRUE(pluginWidget);
    EXPECT_EQ(pluginWidget->parentWidget(), nullptr);
    delete pluginWidget.data();
}

TEST_F(PaneTest, TheFrameFillsTheWorkAreaAtMostAndComesBackToItsDefaultSize) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(area.size(), QSize(800, 600));
    auto frame = Frame("Host");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), 10000));
    frame->FitFrameToPanes({900, 700}, false);
    Settle();
    EXPECT_EQ(frame->frameGeometry(), area);

    // A frame that fits keeps its place unless it would cross the work area's edge.
    frame->resize(270, 400);
    frame->move(area.right() - 300, 0);
    frame->FitFrameToPanes({261, 400}, false);
    Settle();
    EXPECT_LE(frame->frameGeometry().right(), area.right());

    // The hidden recording client: the document manager shows it and grows it; removing
    // that last docked pane brings it back to 270 x 400, hidden again.
    auto recorder = Frame("Hide");
    EXPECT_FALSE(recorder->isVisible());
    platform::PostMessage(recorder->Window(), UM_DOCMGR_PANE, 1, 0);
    Settle();
    EXPECT_TRUE(recorder->isVisible());
    EXPECT_GE(recorder->width(), 400);
    Screenshot("panes-recording-client-documents");
    platform::PostMessage(recorder->Window(), UM_DOCMGR_PANE, 0, 0);
    Settle();
    EXPECT_EQ(recorder->size(), QSize(270, 400));
    EXPECT_FALSE(recorder->isVisible());
}

TEST_F(PaneTest, PrivateChatLinesFindTheirWindowAndAnOddLabelNamesTheSender) {
    auto frame = Frame("Host");
    frame->RouteChatMessage("<bob> ", "hi ann", "u:7:bob");
    frame->RouteChatMessage("<bob> ", "still there?", "u:7:bob");
    EXPECT_EQ(log.living[consoletest::kPrivateKind], 1);  // one window for bob
    // A label that is not "<name>" (here a single character) names the sender by id.
    frame->RouteChatMessage(" x ", "odd", "u:9:eve");
    EXPECT_EQ(log.living[consoletest::kPrivateKind], 2);
    EXPECT_TRUE(log.Called("line u:7:bob <bob> hi ann"));
    EXPECT_TRUE(log.Called("line u:7:bob <bob> still there?"));
    EXPECT_TRUE(log.Called("line u:9:eve <u:9:eve> odd"));
    frame->OpenPrivateChat({"u:7:bob"}, {"bob"});  // the same set: no new window
    EXPECT_EQ(log.living[consoletest::kPrivateKind], 2);
    Screenshot("panes-private-chat");
    frame->ClosePrivateChat({"u:9:eve"});
    EXPECT_EQ(log.living[consoletest::kPrivateKind], 1);
}

}  // namespace

namespace {

// The voice bar sits to the right of a docked recorder bar when both fit, else a row above it.
TEST_F(PaneTest, TheVoiceBarSitsBesideTheRecorderBarWhenBothFitElseAboveIt) {
    auto frame = Frame("Standalone");  // the player shows its recorder bar
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), 10000));
    QToolBar* recorder = frame->RecorderBar();
    ASSERT_TRUE(recorder->isVisible());
    frame->resize(700, 400);
    auto* wide = new QWidget(recorder);
    wide->setFixedSize(60, 20);
    recorder->addWidget(wide);
    frame->VoiceBar()->show();
    frame->PlaceVoiceBar();
    Settle();
    EXPECT_EQ(frame->VoiceBar()->geometry().top(), recorder->geometry().top());
    EXPECT_GT(frame->VoiceBar()->geometry().left(), recorder->geometry().left());
    Screenshot("voice-bar-beside-recorder");

    wide->setFixedSize(600, 20);  // no longer both in the frame's width
    frame->PlaceVoiceBar();
    Settle();
    EXPECT_LT(frame->VoiceBar()->geometry().bottom(), recorder->geometry().top());
    Screenshot("voice-bar-above-recorder");
}

}  // namespace
