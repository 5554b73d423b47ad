// The console's main frame with its real pane dialogs, in process under this program's Xvfb,
// joined to the loopback server over real sockets; the other participants are netsession
// connections the test drives. What one participant says shows in the frame's chat pane, as
// typed; the frame's lines reach the others; private lines open private windows; a support
// host's queues pane shows what the server sends. Screenshots of each.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidgetItem>

#include "console/panes/attendee_list_dlg.h"
#include "console/panes/attendee_model.h"
#include "console/panes/chat_dlg.h"
#include "console/panes/pane_factories.h"
#include "console/panes/queues_dlg.h"
#include "console/panes/tree_list_ctrl.h"
#include "console/shell/console_messages.h"
#include "console/shell/docking_panes.h"
#include "console/shell/main_frame.h"
#include "console/shell/tests/console_test_support.h"
#include "console/shell/tests/screenshot.h"
#include "console/panes/tests/started_frame.h"
#include "session/delivery/send_request.h"
#include "session/wire/message_ids.h"

namespace {

using namespace console;
using namespace std::chrono_literals;

class ConsolePanes : public consoletest::ConsoleTest {
  protected:
    void TearDown() override {
        frame_.reset();
        peer_.Leave();
        ConsoleTest::TearDown();
    }

    // The frame of the mode word, with the console's pane dialogs, joined to S1 as "ann".
    void Start(const std::string& modeWord) {
        frame_ = consoletest::StartFrame(WebServer(), port, "S1", "ann", modeWord, MakePaneFactories());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server->Attendees("S1").size() == 1 && frame_->ConnectionHandle(); },
            30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->isVisible(); }, 30000));
        frame_->move(0, 0);
        frame_->resize(520, 520);
    }
    std::uint16_t FrameConnection() const { return server->Attendees("S1").front().connection; }
    std::string FrameUserId() const { return server->Attendees("S1").front().userId; }

    CChatDlg* Chat() const { return dynamic_cast<CChatDlg*>(frame_->Chat()); }

    std::unique_ptr<CMainFrame> frame_;
    jointest::Participant peer_;
};

TEST_F(ConsolePanes, ConferenceChatBetweenTheFrameAndAPeerShowsPeerMarkupLiterally) {
    Start("Host");
    ASSERT_TRUE(Chat());
    auto* attendees = dynamic_cast<CAttendeeListDlg*>(frame_->AttendeeList());
    ASSERT_TRUE(attendees);
    ASSERT_EQ(peer_.Join(port, "S1", "<b>bob</b>", 0), 0);
    const std::string peerId = peer_.UserId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return attendees->FindUser(peerId) >= 0; }, 10000));
    EXPECT_EQ(attendees->Model().Row(peerId)->name, "<b>bob</b>");

    // The peer's public line in the frame's chat pane, as typed.
    std::string line = "hello <i>there</i>";
    ASSERT_EQ(::Send(peer_.handle, 0, netsession::kSendChatLine, line.data(), 0), 0);
    QTextEdit* transcript = Chat()->Transcript();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return transcript->toPlainText().contains("<<b>bob</b>> hello <i>there</i>"); },
        10000))
        << transcript->toPlainText().toStdString();
    // The sender's row shows the chat picture.
    EXPECT_EQ(attendees->Model().Row(peerId)->images[1], 1);

    // The frame's line reaches the peer, tagged as typed.
    frame_->Panes().SetActivePane(kPaneChat);
    if (QDockWidget* dock = frame_->Panes().Find(kPaneChat)) dock->raise();
    Chat()->SetStyle({true, false, false});
    QTest::keyClicks(Chat()->Input(), "hi bob");
    QTest::keyClick(Chat()->Input(), Qt::Key_Return);
    ASSERT_TRUE(peer_.slots[1].WaitFor([](const jointest::Seen& s) {
        return s.strings.size() > 3 && s.strings[1] == "ann" && s.strings[3] == "<B>hi bob</B>";
    }));
    EXPECT_TRUE(transcript->toPlainText().endsWith("<ann> hi bob\n"));
    QTest::qWait(100);
    consoletest::Screenshot("console_chat_pane");

    // A private line opens a private window for its sender; a second one goes to it too.
    const std::string own = FrameUserId();
    const char* privateLine[] = {own.c_str(), peerId.c_str(), "just for you"};
    ASSERT_EQ(::Send(peer_.handle, 0, netsession::kSendChatLine, privateLine, 3), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->PrivateChats().size() == 1; }, 10000));
    auto* window = dynamic_cast<CChatDlg*>(frame_->PrivateChats()[0].get());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->Participants(), std::vector<std::string>{peerId});
    EXPECT_EQ(window->ParticipantNames(), std::vector<std::string>{"<b>bob</b>"});
    const char* secondLine[] = {own.c_str(), peerId.c_str(), "again"};
    ASSERT_EQ(::Send(peer_.handle, 0, netsession::kSendChatLine, secondLine, 3), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->Transcript()->toPlainText().contains("again"); }, 10000));
    EXPECT_EQ(frame_->PrivateChats().size(), 1u);
    EXPECT_EQ(window->Transcript()->toPlainText(),
              "<<b>bob</b>> just for you\n<<b>bob</b>> again\n");
    EXPECT_FALSE(transcript->toPlainText().contains("just for you"));
    window->Widget()->move(540, 0);
    QTest::qWait(100);
    consoletest::Screenshot("console_private_chat");

    // Its close box takes it out of the frame's list.
    window->Widget()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->PrivateChats().empty(); }, 5000));
}

TEST_F(ConsolePanes, SupportHostQueuesFromTheServer) {
    Start("yqHost:Q1,Q2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->Queues() != nullptr; }, 10000));
    auto* queues = dynamic_cast<CQueuesDlg*>(frame_->Queues());
    ASSERT_TRUE(queues);
    QTest::qWait(300);  // the frame's requests for the lists go out after the join
    std::vector<std::string> list(24, "");
    list[7] = "Billing";
    list[9] = "Q1";
    list[12 + 7] = "Sales";
    list[12 + 9] = "Q7";
    ASSERT_TRUE(server->SendStrings(FrameConnection(), 8, 4024, list));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queues->Tree()->topLevelItemCount() == 1; }, 10000));
    std::vector<std::string> entry(15, "");
    entry[4] = "Enable";
    entry[5] = "<b>Carla</b>";
    entry[6] = "carla@example.com";
    entry[7] = "555-0199";
    entry[8] = "My printer";
    entry[10] = "Q1";
    entry[13] = "E-1";
    entry[14] = "75000";
    ASSERT_TRUE(server->SendStrings(FrameConnection(), 8, 4025, entry));
    QTreeWidgetItem* billing = queues->Tree()->topLevelItem(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return billing->childCount() == 1; }, 10000));
    EXPECT_EQ(billing->child(0)->text(0), "<b>Carla</b>");
    EXPECT_EQ(billing->child(0)->text(1), "01:15");
    QTest::qWait(100);
    consoletest::Screenshot("console_queues_pane");

    // A double click asks the server for the customer.
    const QRect row = queues->Tree()->visualItemRect(billing->child(0));
    QTest::mouseDClick(queues->Tree()->viewport(), Qt::LeftButton, {}, row.center());
    const auto request = server->WaitForMessage(
        testserver::MessageFilter().From(FrameConnection()).Id(4014), 10s);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->strings, (std::vector<std::string>{"TransferSession", "E-1", "Q1", "S1"}));
}

}  // namespace
