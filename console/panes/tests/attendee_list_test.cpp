// The attendee list pane on a real display, around a connection joined to the loopback server:
// rows from the records the server sends, the pictures, sorting, clicks, the texts of the
// balloons, and the requests the server receives.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QTreeView>

#include "console/panes/attendee_list_dlg.h"
#include "console/panes/attendee_model.h"
#include "console/panes/tests/pane_test_support.h"
#include "platform/qt/balloon_tip.h"
#include "console/shell/tests/screenshot.h"
#include "session/delivery/send_request.h"
#include "session/wire/message_ids.h"

namespace {

using namespace std::chrono_literals;
using console::AttendeeModel;
using console::CAttendeeListDlg;
using panetest::AttendeeRecord;
using panetest::KeptMessages;
using panetest::MakeRecord;
using panetest::TestHost;

class AttendeeListTest : public jointest::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        kept.Install(me.hooks[0]);
    }
    void TearDown() override {
        pane.reset();
        me.Leave();
        peerA.Leave();
        peerB.Leave();
        SessionTest::TearDown();
    }

    // The pane's connection joins in `mode`, then each peer; the pane gets its own row and
    // the records the server sent for the peers.
    void Start(int mode, int role, std::vector<std::pair<jointest::Participant*, std::string>> peers) {
        host.mode = mode;
        host.role = role;
        const bool support = mode == 3;
        ASSERT_EQ(me.Join(port, "S-1", "Tech", support ? SESSION_SUPPORT_HOST : mode), 0);
        host.connection = me.handle;
        pane = std::make_unique<CAttendeeListDlg>(host);
        pane->Widget()->move(10, 10);
        pane->Widget()->resize(260, 220);
        pane->Widget()->show();
        pane->AddOwnRow();
        for (auto& [peer, name] : peers) {
            ASSERT_EQ(peer->Join(port, "S-1", name, support ? SESSION_SUPPORT_USER : 0), 0);
            auto record = kept.TakeId(netsession::kMsgAttendeeJoined, peer->UserId());
            ASSERT_TRUE(record) << name;
            pane->UserJoined(record);
        }
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& row : pane->Model().Rows()) names.push_back(row.name);
        return names;
    }
    const console::AttendeeRow& RowOf(const std::string& id) const {
        return *pane->Model().Row(id);
    }
    QVariant Shown(const std::string& id, int column, int role) const {
        const AttendeeModel& m = pane->Model();
        return m.data(m.index(m.Find(id), column), role);
    }

    TestHost host;
    jointest::Participant me, peerA, peerB;
    KeptMessages kept{{netsession::kMsgAttendeeJoined, netsession::kMsgAnswer}};
    std::unique_ptr<CAttendeeListDlg> pane;
};

TEST_F(AttendeeListTest, RowsFromTheServerHostFirstSortedWithoutCaseAndShownAsPlainText) {
    Start(1, 1, {{&peerA, "zoe"}, {&peerB, "<b>x</b>"}});
    const std::string own = me.UserId();
    // The own row is the host's (role 1): first, red on white, without a check box.
    EXPECT_EQ(pane->Model().Rows().front().userId, own);
    EXPECT_EQ(Shown(own, 0, Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    EXPECT_EQ(Shown(own, 0, Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::white));
    EXPECT_FALSE(Shown(own, 0, Qt::CheckStateRole).isValid());
    EXPECT_EQ(Shown(peerA.UserId(), 0, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Tech", "<b>x</b>", "zoe"}));
    // The name is the literal text.
    EXPECT_EQ(Shown(peerB.UserId(), 0, Qt::DisplayRole).toString(), "<b>x</b>");

    pane->SetChatIcon(peerB.UserId(), false);
    EXPECT_EQ(RowOf(peerB.UserId()).images[1], 1);

    // Sorting: column 0 again reverses, the host stays first; other headers do nothing.
    QHeaderView* header = pane->List()->header();
    QTest::mousePress(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 20, header->height() / 2));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(0) + 20, header->height() / 2));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Tech", "zoe", "<b>x</b>"}));
    QTest::mousePress(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Tech", "zoe", "<b>x</b>"}));
    consoletest::Screenshot("attendee_list_conference_host");

    // A click on a name shows the properties, with the name as typed.
    const QRect row = pane->List()->visualRect(pane->Model().index(2, 0));
    QTest::mouseClick(pane->List()->viewport(), Qt::LeftButton, {}, row.center() + QPoint(30, 0));
    ASSERT_TRUE(pane->PropertiesTip()->Visible()) << row.x() << "," << row.y() << " " << row.width();
    EXPECT_TRUE(pane->PropertiesTip()->Text().startsWith("\nName : <b>x</b>\n\n"))
        << pane->PropertiesTip()->Text().toStdString();
    consoletest::Screenshot("attendee_list_properties");
}

TEST_F(AttendeeListTest, AnswersFromAPeerMarkTheSendersRow) {
    Start(1, 1, {{&peerA, "amy"}});
    const std::string a = peerA.UserId();
    const struct {
        int count;
        int image;
    } cases[] = {{2, 17}, {1, 18}, {0, 19}};
    for (const auto& c : cases) {
        ASSERT_EQ(::Send(peerA.handle, 0, netsession::kSendAnswer, nullptr, c.count), 0);
        auto answer = kept.TakeId(netsession::kMsgAnswer);
        ASSERT_TRUE(answer) << c.count;
        pane->OnUserAnswer(*answer);
        EXPECT_EQ(RowOf(a).images[0], c.image) << c.count;
    }
    std::string sender = a;
    for (const char* text : {"Clear", "Maybe"}) {
        auto other = MakeRecord(netsession::kMsgAnswer, {a, text}, sender.c_str());
        pane->OnUserAnswer(*other);
        EXPECT_EQ(RowOf(a).images[0], 0) << text;
    }
}

TEST_F(AttendeeListTest, AnAttendeesOwnAnswerGoesOnTheOwnRow) {
    Start(0, 0, {{&peerA, "amy"}});
    std::string sender = peerA.UserId();
    pane->OnUserAnswer(*MakeRecord(netsession::kMsgAnswer, {sender, "Yes"}, sender.c_str()));
    EXPECT_EQ(RowOf(me.UserId()).images[0], 18);
    EXPECT_EQ(RowOf(sender).images[0], 0);
}

TEST_F(AttendeeListTest, CapabilityStringGivesTheMissingFeaturePictures) {
    Start(1, 1, {});
    const struct {
        const char* caps;
        int chat;
        int voice;
    } cases[] = {{"", 26, 25}, {"1", 26, 25}, {"01", 0, 25}, {"011", 0, 0}, {"001", 26, 0}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "TU:9" + std::to_string(n++);
        pane->UserJoined(AttendeeRecord({{0, id}, {25, "cap"}, {49, c.caps}}));
        EXPECT_EQ(RowOf(id).images[1], c.chat) << c.caps;
        EXPECT_EQ(RowOf(id).images[4], c.voice) << c.caps;
    }
}

TEST_F(AttendeeListTest, AChangedRecordKeepsTheRowAndMovesTheHostMark) {
    Start(1, 0, {{&peerA, "amy"}});
    const std::string a = peerA.UserId();
    pane->SetUserFlag(3, a, true);
    pane->SetUserImage(a, 5, 16);
    pane->UserUpdated(AttendeeRecord({{0, a}, {25, "Amy B"}, {33, "Host"}}, 3001));
    EXPECT_EQ(pane->FindUser(a), 0);
    EXPECT_EQ(Shown(a, 0, Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    EXPECT_TRUE(pane->GetUserFlag(3, a));
    EXPECT_EQ(RowOf(a).images[5], 16);
    EXPECT_EQ(RowOf(a).name, "Amy B");
    pane->UserUpdated(AttendeeRecord({{0, a}, {25, "Amy B"}, {33, "User"}}, 3001));
    EXPECT_EQ(Shown(a, 0, Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 0));
    EXPECT_TRUE(pane->GetUserFlag(3, a));
    EXPECT_EQ(pane->Model().rowCount(), 2);

    pane->UserRemoved(a);
    EXPECT_EQ(pane->FindUser(a), -1);
    EXPECT_EQ(pane->Model().rowCount(), 1);
}

TEST_F(AttendeeListTest, AResetFollowedByNewRecordsLeavesExactlyTheNewRows) {
    Start(1, 1, {{&peerA, "amy"}, {&peerB, "bob"}});
    pane->RemoveAllUsers();
    pane->UserJoined(AttendeeRecord({{0, "TU:77"}, {25, "Cleo"}}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Tech", "Cleo"}));
}

TEST_F(AttendeeListTest, FlushedNoticeOncePerUserAndSlotWithExactTexts) {
    Start(1, 1, {{&peerA, "<img src=x>"}});
    std::string sender = peerA.UserId();
    for (int i = 0; i < 3; ++i) {
        pane->FlushedNotice(MakeRecord(4010, {"", "1", "7"}, sender.c_str()));
    }
    ASSERT_TRUE(pane->FlushedTip()->Visible());
    EXPECT_EQ(pane->FlushedTip()->Text(), "\nFlushed <img src=x>'s  data at the Server   ");
    EXPECT_TRUE(pane->GetUserFlag(7 + 7, sender));
    consoletest::Screenshot("attendee_list_flushed");
    pane->FlushedTip()->Hide();
    pane->FlushedNotice(MakeRecord(4010, {"", "1", "7"}, sender.c_str()));
    EXPECT_FALSE(pane->FlushedTip()->Visible());  // shown once

    pane->FlushedNotice(MakeRecord(4010, {"", "0", "9"}, sender.c_str()));
    EXPECT_EQ(pane->FlushedTip()->Text(), "\nFlushed  at <img src=x>'s PC   ");
    pane->FlushedTip()->Hide();
    // Slots outside 0 to 16 (and what is no number) are ignored.
    for (const char* slot : {"17", "-1", "1000000", "x", ""}) {
        pane->FlushedNotice(MakeRecord(4010, {"", "1", slot}, sender.c_str()));
        EXPECT_FALSE(pane->FlushedTip()->Visible()) << slot;
    }
}

TEST_F(AttendeeListTest, PropertiesTexts) {
    Start(3, 3, {});
    pane->UserJoined(AttendeeRecord({{0, "TU:1"}, {25, "Ann"}, {7, "Ann"}, {8, "Lee"},
                                     {3, "ann@example.org"}, {9, "555"}, {10, "BLANK"},
                                     {40, "1024"}, {41, "768"}, {45, "Linux"}, {46, "6.1"},
                                     {47, "x86"}, {43, "4.2"}}));
    EXPECT_EQ(pane->PropertiesText("TU:1").toStdString(),
              "\nName : Ann Lee\n\nQuestion: \n\nPhone: 555\n\nE-mail : ann@example.org\n\n"
              "Screen: 1024x768\nOS: Linux 6.1 x86\nVersion: 4.2");
    pane->UserJoined(AttendeeRecord({{0, "TU:2"}, {25, "Svc"}, {3, "-+>SERVICE<+-"},
                                     {9, "-+>SERVICE<+-"}, {40, "800"}, {41, "600"}}));
    EXPECT_EQ(pane->PropertiesText("TU:2").toStdString(),
              "\nName : Svc\n\nScreen: 800x600\nOS:   \nVersion: ");
    host.oem = 4;
    EXPECT_EQ(pane->PropertiesText("TU:1").toStdString(),
              "\nScreen: 1024x768\nOS: Linux 6.1 x86\nVersion: 4.2");
    host.oem = 1;
    host.role = 1;
    EXPECT_EQ(pane->PropertiesText("TU:1").toStdString(),
              "\nName : Ann Lee\n\nPhone: 555\nFax    : BLANK\n\nE-mail : ann@example.org\n\n"
              "Screen: 1024x768\nOS: Linux 6.1 x86\nVersion: 4.2");
    // The own row's text comes from the session information.
    const QString own = pane->PropertiesText(me.UserId());
    EXPECT_TRUE(own.startsWith("\nName : Tech\n\n")) << own.toStdString();
    EXPECT_TRUE(own.contains("\nVersion: ")) << own.toStdString();
}

// Which user ids a 4012 or 4013 body lists for its slot.
struct Audience {
    int slot = -1;
    int count = -1;
    std::string body;
};
Audience ReadAudience(const testserver::ReceivedMessage& m) {
    Audience a;
    if (m.body.size() >= 4) {
        a.slot = m.body[0] | (m.body[1] << 8);
        a.count = m.body[2] | (m.body[3] << 8);
    }
    a.body.assign(m.body.begin(), m.body.end());
    return a;
}

TEST_F(AttendeeListTest, RequestsReachTheServer) {
    Start(1, 1, {{&peerA, "amy"}, {&peerB, "bob"}});
    const auto meId = me.Id();
    const std::string a = peerA.UserId(), b = peerB.UserId();

    pane->SetModuleAudience(10, a, true);
    auto out = server->WaitForMessage(testserver::MessageFilter().From(meId).Id(4012), 10s);
    ASSERT_TRUE(out);
    auto in = server->WaitForMessage(testserver::MessageFilter().From(meId).Id(4013), 10s);
    ASSERT_TRUE(in);
    const Audience left = ReadAudience(*out);
    const Audience let = ReadAudience(*in);
    EXPECT_EQ(left.slot, 10);
    EXPECT_EQ(left.count, 1);
    EXPECT_NE(left.body.find(b), std::string::npos);
    EXPECT_EQ(left.body.find(a), std::string::npos);
    EXPECT_EQ(let.count, 1);
    EXPECT_NE(let.body.find(a), std::string::npos);
    EXPECT_LT(out->sequence, in->sequence);  // in the order made

    pane->SetModuleAudience(2, b, false);
    ASSERT_TRUE(server->WaitUntil(
        [&] { return server->Messages(testserver::MessageFilter().From(meId).Id(4012)).size() == 2; },
        10s));
    const Audience alone = ReadAudience(server->Messages(testserver::MessageFilter().From(meId).Id(4012)).back());
    EXPECT_EQ(alone.slot, 2);
    EXPECT_EQ(alone.count, 1);
    EXPECT_NE(alone.body.find(b), std::string::npos);

    pane->SetUserImage(a, 2, 4);
    pane->RevokeRemoteControl();
    EXPECT_EQ(RowOf(a).images[2], 0);
    // Every peer gets the switch-off of slot 3; the own user does not.
    const auto switchedOff = [](jointest::Participant& p) {
        for (auto& slot : p.slots) {
            if (slot.CountId(netsession::kMsgFeatureSwitch) > 0) return true;
        }
        return false;
    };
    EXPECT_TRUE(server->WaitUntil([&] { return switchedOff(peerA) && switchedOff(peerB); }, 10s));
    EXPECT_FALSE(switchedOff(me));
}

TEST_F(AttendeeListTest, EmptyListsSendNothing) {
    Start(1, 1, {});
    pane->SetModuleAudience(10, "", true);  // nobody else: no 4012; the user itself is unknown
    pane->RevokeRemoteControl();
    QTest::qWait(500);
    const auto meId = me.Id();
    EXPECT_TRUE(server->Messages(testserver::MessageFilter().From(meId).Id(4012)).empty());
    EXPECT_TRUE(server->Messages(testserver::MessageFilter().From(meId).Id(3009)).empty());
}

TEST_F(AttendeeListTest, SupportHostTicksOnlyTheFirstCustomer) {
    Start(3, 3, {{&peerA, "first"}, {&peerB, "second"}});
    EXPECT_TRUE(pane->TransferCombo()->isVisible());
    EXPECT_TRUE(RowOf(peerA.UserId()).checked);
    EXPECT_FALSE(RowOf(peerB.UserId()).checked);
    EXPECT_EQ(pane->GetCheckedUsers(-1, false), (std::vector<std::string>{peerA.UserId()}));
    EXPECT_TRUE(pane->TransferCombo()->isEnabled());
    consoletest::Screenshot("attendee_list_support_host");
    pane->UserRemoved(peerA.UserId());
    EXPECT_FALSE(pane->TransferCombo()->isEnabled());

    // A click on the check box only ticks; the properties stay hidden.
    const QModelIndex index = pane->Model().index(pane->FindUser(peerB.UserId()), 0);
    const QRect rect = pane->List()->visualRect(index);
    QTest::mouseClick(pane->List()->viewport(), Qt::LeftButton, {},
                      QPoint(rect.left() + 10, rect.center().y()));
    EXPECT_TRUE(RowOf(peerB.UserId()).checked);
    EXPECT_FALSE(pane->PropertiesTip()->Visible());
}

TEST(AttendeeColumns, WidthsByModeAndSwitches) {
    // Without settings every switch is on; roles outside the known ones count as off.
    const struct {
        int mode;
        std::vector<int> widths;
    } cases[] = {
        {0, {18, 0, 0, 0, 0}}, {1, {18, 18, 18, 18, 18}}, {2, {18, 0, 0, 0, 0}},
        {3, {18, 18, 18, 18, 18}}, {5, {0, 0, 0, 0, 0}}, {7, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        TestHost host;
        host.mode = c.mode;
        host.role = c.mode;
        CAttendeeListDlg pane(host);
        std::vector<int> widths;
        for (int column = 1; column <= 5; ++column) widths.push_back(pane.ColumnWidth(column));
        EXPECT_EQ(widths, c.widths) << "mode " << c.mode;
        EXPECT_EQ(pane.TransferCombo()->isHidden(), c.mode != 3);
    }
}

}  // namespace
