// The attendee list's role buttons and peer options in the real main frame under Xvfb, joined
// to the loopback server; the other participants are netsession connections that the test
// drives, so the server and they see exactly what the pane sends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "console/panes/attendee_list_dlg.h"
#include "console/panes/attendee_model.h"
#include "console/panes/role_buttons.h"
#include "platform/qt/balloon_tip.h"
#include "console/shell/console_messages.h"
#include "console/shell/main_frame.h"
#include "console/shell/tests/console_test_support.h"
#include "console/shell/tests/screenshot.h"
#include "console/panes/tests/started_frame.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/netsession.h"

namespace {

using namespace console;
using namespace std::chrono_literals;
using consoletest::Screenshot;
using R = CRoleButtons;

using consoletest::Settle;

// Each test starts one console frame with Join(), adds peers with AddUser(), ticks rows and runs
// commands on the pane, then checks the pane's state, the server's received messages or what a
// peer saw. The server and its port come from the base fixture.
class RoleButtons : public consoletest::ConsoleTest {
  protected:
    // The frame goes first, then the participants. The base teardown runs last because both are
    // joined to the server that the base fixture provides.
    void TearDown() override {
        frame_.reset();
        users_.clear();
        ConsoleTest::TearDown();
    }
    // The settings text is in place before the frame starts, so the join already runs under it.
    // Call this before AddUser(): the wait below needs exactly one attendee in S1, the console
    // itself.
    void Join(const char* modeWord, const std::string& page = "[Common]\r\n") {
        server->SetSettingsText("S1", page);
        frame_ = consoletest::StartFrame(WebServer(), port, "S1", "ann", modeWord,
                                         consoletest::AttendeeListOnly());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server->Attendees("S1").size() == 1 && frame_->ConnectionHandle(); },
            30000));
        Settle();
    }
    // The participants are held by pointer, so a returned reference stays valid when a later call
    // grows the vector. The function returns only after the user's row is in the model or 20
    // seconds have passed; Tick() needs that row. It uses EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    jointest::Participant& AddUser(const std::string& name, int type) {
        users_.push_back(std::make_unique<jointest::Participant>());
        jointest::Participant& user = *users_.back();
        EXPECT_EQ(user.Join(port, "S1", name, type), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Pane() && Pane()->Model().Find(user.UserId()) >= 0; },
                                    20000));
        return user;
    }
    // Null when the frame has no attendee list of this type. Buttons() and Tick() use the result
    // unchecked.
    CAttendeeListDlg* Pane() const { return dynamic_cast<CAttendeeListDlg*>(frame_->AttendeeList()); }
    CRoleButtons& Buttons() const { return Pane()->RoleButtons(); }
    // Sets the tick in the model instead of clicking the row, so the buttons have to be refreshed
    // by hand. The user must already have a row.
    void Tick(const std::string& user, bool on = true) {
        Pane()->Model().Row(user)->checked = on;
        Pane()->UpdateButtons();
    }
    // The ids come back in the order of this list, not in screen order, so the expected button
    // lists in the test table must follow the same order.
    std::vector<int> Existing() const {
        std::vector<int> ids;
        for (const int id : {R::kOptions, R::kHand, R::kYes, R::kNo, R::kControl, R::kMarker,
                             R::kMicrophone, R::kCamera, R::kLock, R::kEncrypt}) {
            if (Buttons().Button(id)) ids.push_back(id);
        }
        return ids;
    }
    // Take `mark` from LastSequence() before running the command; only messages after it count.
    // Blocks for up to 10 seconds.
    bool ServerGot(std::uint16_t id, std::uint64_t mark) {
        return server->WaitForMessage(testserver::MessageFilter().Id(id).After(mark), 10s)
            .has_value();
    }
    // Everything the server received after `mark` except id 4002, so an empty result means that
    // the command sent nothing else.
    std::vector<testserver::ReceivedMessage> SentAfter(std::uint64_t mark) {
        return server->Messages(testserver::MessageFilter().After(mark).Where(
            [](const testserver::ReceivedMessage& m) { return m.messageId != 4002; }));
    }

    std::unique_ptr<CMainFrame> frame_;
    std::vector<std::unique_ptr<jointest::Participant>> users_;
};

// The zeros in the menu lists stand between groups, and a group that disappears takes its zero
// with it. With PrivateChat=False, for example, the host's menu goes from kTerminate and one 0
// straight to kClearHistory.
TEST_F(RoleButtons, ButtonsAndMenuByRoleAndSettings) {
    const struct {
        const char* mode;
        const char* page;
        std::vector<int> buttons;
        std::vector<int> menu;
    } cases[] = {
        {"Host", "[Common]\r\n",
         {R::kOptions, R::kHand, R::kControl, R::kMarker, R::kMicrophone, R::kCamera, R::kLock,
          R::kEncrypt},
         {R::kProperties, 0, R::kView, R::kBroadcast, 0, R::kTransferHosting, R::kTerminate, 0,
          R::kPrivateChat, 0, R::kClearHistory, 0, R::kSelectAll, R::kDeselectAll}},
        {"Host", "[Common]\r\nScreenSharing=False\r\nKeyboardChat=False\r\nVideo=False\r\n",
         {R::kOptions, R::kHand, R::kMicrophone, R::kLock, R::kEncrypt},
         {R::kProperties, 0, R::kTransferHosting, R::kTerminate, 0, R::kSelectAll,
          R::kDeselectAll}},
        {"Host", "[Common]\r\nPrivateChat=False\r\n",
         {R::kOptions, R::kHand, R::kControl, R::kMarker, R::kMicrophone, R::kCamera, R::kLock,
          R::kEncrypt},
         {R::kProperties, 0, R::kView, R::kBroadcast, 0, R::kTransferHosting, R::kTerminate, 0,
          R::kClearHistory, 0, R::kSelectAll, R::kDeselectAll}},
        {"yqHost", "[Common]\r\n",
         {R::kOptions, R::kControl, R::kMarker, R::kMicrophone, R::kCamera, R::kLock, R::kEncrypt},
         {R::kProperties, 0, R::kTerminate, 0, R::kPrivateChat, 0, R::kClearHistory, 0,
          R::kSelectAll, R::kDeselectAll}},
        {"User", "[Common]\r\n",
         {R::kOptions, R::kHand, R::kYes, R::kNo},
         {R::kProperties, 0, R::kPrivateChat, 0, R::kSelectAll, R::kDeselectAll}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.page);
        Join(c.mode, c.page);
        if (std::string(c.mode) == "yqHost") AddUser("uma", SESSION_SUPPORT_USER);
        ASSERT_NE(Pane(), nullptr);
        EXPECT_EQ(Existing(), c.buttons);
        EXPECT_EQ(Buttons().MenuLayout(), c.menu);
        // The next Join() waits for exactly one attendee in S1, so this round's frame and
        // participants have to be gone before it starts.
        frame_.reset();
        users_.clear();
        Settle();
    }
}

TEST_F(RoleButtons, EnabledByTicksAndRunningFeatures) {
    Join("Host");
    jointest::Participant& bob = AddUser("bob", SESSION_CONFERENCE_ATTENDEE);
    jointest::Participant& cy = AddUser("cy", SESSION_CONFERENCE_ATTENDEE);
    EXPECT_FALSE(Buttons().IsEnabled(R::kHand));
    Tick(bob.UserId());
    EXPECT_TRUE(Buttons().IsEnabled(R::kHand));
    EXPECT_FALSE(Buttons().IsEnabled(R::kControl));  // no screen sharing runs
    EXPECT_FALSE(Buttons().IsEnabled(R::kMicrophone));
    // The menu with one user ticked, then with two.
    Buttons().UpdateMenu();
    // Finds the entry by the command id in its data and returns null if there is none. It searches
    // on each call, so no action pointer is kept across UpdateMenu().
    auto action = [&](int id) -> QAction* {
        for (QAction* a : Buttons().Menu()->actions()) {
            if (a->data().toInt() == id) return a;
        }
        return nullptr;
    };
    EXPECT_TRUE(action(R::kView)->isEnabled());
    EXPECT_TRUE(action(R::kProperties)->isEnabled());
    EXPECT_TRUE(action(R::kTransferHosting)->isEnabled());
    // Flag 5 is the one that kView sets. Setting it directly tests the menu text without sending a
    // view request.
    Pane()->SetUserFlag(5, bob.UserId(), true);
    Buttons().UpdateMenu();
    EXPECT_EQ(action(R::kView)->text(), "Stop Viewing Selected Desktop");
    // Bob's flag is still set, but with two users ticked the entry returns to its plain text and
    // is disabled. Only commands that accept several users, such as kTerminate, stay enabled.
    Tick(cy.UserId());
    Buttons().UpdateMenu();
    EXPECT_EQ(action(R::kView)->text(), "View Selected Desktop");
    EXPECT_FALSE(action(R::kView)->isEnabled());
    EXPECT_FALSE(action(R::kProperties)->isEnabled());
    EXPECT_FALSE(action(R::kTransferHosting)->isEnabled());
    EXPECT_TRUE(action(R::kTerminate)->isEnabled());
    Pane()->Widget()->show();
    Screenshot("attendee_role_buttons_host");
    // Transfer Hosting with two users ticked does nothing.
    const std::uint64_t mark = server->LastSequence();
    // OnCommand() is called directly, past the disabled menu entry, so the command itself has to
    // refuse two ticked users.
    Buttons().OnCommand(R::kTransferHosting);
    // Nothing can be waited for when no message is expected, so a fixed pause gives a stray one
    // time to arrive.
    QTest::qWait(500);
    EXPECT_TRUE(SentAfter(mark).empty());
    EXPECT_EQ(frame_->Role(), 1);
}

TEST_F(RoleButtons, RequestsReachTheServerAndTheUsers) {
    Join("Host");
    jointest::Participant& bob = AddUser("bob", SESSION_CONFERENCE_ATTENDEE);
    Tick(bob.UserId());
    // Acknowledge: the answers are cleared at the ticked users.
    Buttons().OnCommand(R::kHand);
    EXPECT_TRUE(bob.slots[0].WaitForId(3007, 10s).has_value());
    // A feature on, then off when the user's flag is set.
    Buttons().OnCommand(R::kMarker);  // disabled: no screen sharing runs
    // Leaves time for an unwanted 3009 to reach bob before the count is checked.
    QTest::qWait(300);
    EXPECT_EQ(bob.slots[0].CountId(3009), 0u);
    // Clear history and terminate go to the server.
    std::uint64_t mark = server->LastSequence();
    Buttons().OnCommand(R::kClearHistory);
    EXPECT_TRUE(ServerGot(4014, mark));
    // The mark is taken again so that only messages sent after this point can satisfy the next
    // check.
    mark = server->LastSequence();
    Buttons().OnCommand(R::kTerminate);
    EXPECT_TRUE(ServerGot(4006, mark));
    // The terminated user goes from the list before the frame does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Pane()->Model().Find(bob.UserId()) < 0; }, 10000));
    Settle();
}

TEST_F(RoleButtons, ViewAndBroadcastExcludeEachOtherAndFollowInTheMenu) {
    Join("Host");
    jointest::Participant& bob = AddUser("bob", SESSION_CONFERENCE_ATTENDEE);
    jointest::Participant& cy = AddUser("cy", SESSION_CONFERENCE_ATTENDEE);
    const std::string b = bob.UserId();
    Tick(b);
    Buttons().OnCommand(R::kView);
    EXPECT_TRUE(Pane()->GetUserFlag(5, b));
    EXPECT_EQ(Pane()->Model().Row(b)->images[2], 3);
    // The user's console is asked to share its screen (a start request for its consent).
    EXPECT_TRUE(bob.slots[0]
                    .WaitFor([](const jointest::Seen& m) { return m.id == 2001 || m.id == 3011; },
                             10s)
                    .has_value());
    // There is no UpdateMenu() call here, unlike in the test of the enabled states: OnCommand()
    // itself must leave the menu text current. A missing entry gives an empty string, which fails
    // the comparison.
    auto text = [&](int id) {
        for (QAction* a : Buttons().Menu()->actions()) {
            if (a->data().toInt() == id) return a->text();
        }
        return QString();
    };
    EXPECT_EQ(text(R::kView), "Stop Viewing Selected Desktop");
    // Broadcasting the same user clears viewing; flags are exclusive across users too.
    Buttons().OnCommand(R::kBroadcast);
    EXPECT_TRUE(Pane()->GetUserFlag(4, b));
    EXPECT_FALSE(Pane()->GetUserFlag(5, b));
    EXPECT_EQ(text(R::kBroadcast), "Stop Broadcasting Selected Desktop");
    // Bob is unticked before cy is viewed, yet his broadcast flag must still be cleared, so the
    // exclusion cannot be limited to the ticked rows.
    Tick(b, false);
    Tick(cy.UserId());
    Buttons().OnCommand(R::kView);
    EXPECT_TRUE(Pane()->GetUserFlag(5, cy.UserId()));
    EXPECT_FALSE(Pane()->GetUserFlag(4, b));
    // A second press stops viewing.
    Buttons().OnCommand(R::kView);
    EXPECT_FALSE(Pane()->GetUserFlag(5, cy.UserId()));
    EXPECT_EQ(text(R::kView), "View Selected Desktop");
    Settle();
}

TEST_F(RoleButtons, LockChangesOnlyOnTheAnswerAndASecondClickWaits) {
    Join("Host");
    ASSERT_NE(Buttons().Button(R::kLock), nullptr);
    std::uint64_t mark = server->LastSequence();
    Buttons().OnCommand(R::kLock);
    Buttons().OnCommand(R::kLock);  // before the answer: nothing
    EXPECT_TRUE(ServerGot(4014, mark));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Buttons().Locked(); }, 10000));
    EXPECT_EQ(Buttons().Button(R::kLock)->toolTip(), "Unlock this session");
    // A second request would need time to show its effect, so the lock is checked again after a
    // pause. The count below then proves that only one 4014 was sent. kClearHistory uses that id
    // too, so this test must not run that command.
    QTest::qWait(500);
    EXPECT_TRUE(Buttons().Locked());  // the second click did not unlock
    EXPECT_EQ(server->Messages(testserver::MessageFilter().Id(4014).After(mark)).size(), 1u);
}

// The console joins as a plain user and nobody else is in the session. Each of the three answers
// must show the balloon, and the server must receive nothing from them.
TEST_F(RoleButtons, WithoutAHostTheAttendeesAnswersOnlyWarn) {
    Join("User");
    ASSERT_NE(Pane(), nullptr);
    const std::uint64_t mark = server->LastSequence();
    for (const int id : {R::kHand, R::kYes, R::kNo}) {
        Buttons().OnCommand(id);
        EXPECT_TRUE(Pane()->WarningTip()->Visible());
        EXPECT_EQ(Pane()->WarningTip()->Text(), "Your host has not arrived");
    }
    QTest::qWait(300);
    EXPECT_TRUE(SentAfter(mark).empty());
}

// The balloon depends on another attendee being in the list, not on a tick: bob is never ticked,
// and his row alone makes the second call show it. Both checks follow the command without a wait,
// so the balloon must appear within OnCommand() itself.
TEST_F(RoleButtons, ClearingHistoryWithOnlyTheOwnRowShowsNoBalloon) {
    Join("Host");
    ASSERT_NE(Pane(), nullptr);
    Buttons().OnCommand(R::kClearHistory);
    EXPECT_FALSE(Pane()->WarningTip()->Visible());
    jointest::Participant& bob = AddUser("bob", SESSION_CONFERENCE_ATTENDEE);
    (void)bob;
    Buttons().OnCommand(R::kClearHistory);
    EXPECT_TRUE(Pane()->WarningTip()->Visible());
    EXPECT_EQ(Pane()->WarningTip()->Text(), "Chat history cleared at the server");
}

}  // namespace
