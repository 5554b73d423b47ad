// Polling in the console's main frame under this program's Xvfb, joined to the loopback
// server over real sockets: a host console puts a question to two attendee connections and
// counts their answers; an attendee console answers a host connection's questions.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <fstream>

#include "console/panes/pane_factories.h"
#include "console/panes/poll_windows.h"
#include "console/panes/polling_dlg.h"
#include "console/shell/console_messages.h"
#include "console/shell/main_frame.h"
#include "console/shell/tests/console_test_support.h"
#include "console/shell/tests/screenshot.h"
#include "console/panes/tests/started_frame.h"
#include "platform/qt/cp1252_input.h"
#include "platform/read_file.h"
#include "session/polls/polls_codec.h"

namespace {

using namespace console;
using namespace std::chrono_literals;

// Types "日", which Windows-1252 cannot hold, as a key with text.
void TypeRefused(QWidget* box) {
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("日"));
    QApplication::sendEvent(box, &typed);
}

// A file that is no poll file.
void WriteDamaged(const std::filesystem::path& file) {
    std::ofstream(file, std::ios::binary) << std::string(40, 'x');
}

// The start report a console sends for a slot (channel 6, message 2001, the slot first).
testserver::MessageFilter SlotStartFrom(std::uint16_t connection, int slot) {
    return testserver::MessageFilter().From(connection).OnChannel(6).Id(2001).Where(
        [slot](const testserver::ReceivedMessage& m) {
            return m.body.size() >= 2 && (m.body[0] | (m.body[1] << 8)) == slot;
        });
}

class PollingPanes : public consoletest::ConsoleTest {
  protected:
    // The first message the server received that matches, waiting with the GUI running.
    std::optional<testserver::ReceivedMessage> WaitSeen(const testserver::MessageFilter& filter,
                                                        std::chrono::milliseconds bound) {
        std::optional<testserver::ReceivedMessage> found;
        QTest::qWaitFor(
            [&] {
                auto all = server->Messages(filter);
                if (!all.empty()) found = all.front();
                return found.has_value();
            },
            static_cast<int>(bound.count()));
        return found;
    }

    void TearDown() override {
        frame_.reset();
        for (auto& peer : peers_) peer.Leave();
        ConsoleTest::TearDown();
    }

    void Start(const std::string& modeWord) {
        frame_ = consoletest::StartFrame(WebServer(), port, "S1", "ann", modeWord, MakePaneFactories());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server->Attendees("S1").size() == 1 && frame_->ConnectionHandle(); },
            30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->isVisible(); }, 30000));
        frame_->move(0, 0);
        frame_->resize(560, 600);
    }
    std::uint16_t FrameConnection() const {
        for (const auto& a : server->Attendees("S1")) {
            if (a.userId.find("ann") != std::string::npos) return a.connection;
        }
        return 0;
    }
    CPollingDlg* Pane() const { return dynamic_cast<CPollingDlg*>(frame_->Polling()); }

    std::unique_ptr<CMainFrame> frame_;
    jointest::Participant peers_[2];
};

TEST_F(PollingPanes, HostAsksTwoAttendeesAndCountsTheirAnswers) {
    Start("Host");
    ASSERT_EQ(peers_[0].Join(port, "S1", "bob", 0), 0);
    ASSERT_EQ(peers_[1].Join(port, "S1", "cy", 0), 0);
    for (auto& peer : peers_) peer.slots[14].Keep(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->AttendeeList()->RowCount() == 3; }, 10000));

    // The polling button starts the slot; the host (role 1) gets the editor.
    void* handle = frame_->ConnectionHandle();
    frame_->RunOnWorker([](void* h) -> std::intptr_t { return ::StartDll(h, 14, 1); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pane() != nullptr; }, 10000));
    CPollingDlg* pane = Pane();
    ASSERT_TRUE(pane->Authoring());
    ASSERT_TRUE(WaitSeen(
        SlotStartFrom(FrameConnection(), 14), 10s));

    // A Single Select question with three choices; the third box's text adds a fourth.
    pane->OnTypeChosen(2);
    CPollQuestionEditor* editor = pane->Editor();
    QTest::keyClicks(editor->QuestionBox(), "Where <b>to</b> eat?");
    ASSERT_EQ(editor->ChoiceBoxes().size(), 3u);
    EXPECT_FALSE(editor->SendButton()->isEnabled());
    QTest::keyClicks(editor->ChoiceBoxes()[1], "Pizza");
    QTest::keyClicks(editor->ChoiceBoxes()[2], "Soup");
    EXPECT_EQ(editor->ChoiceBoxes().size(), 4u);
    QTest::keyClicks(editor->ChoiceBoxes()[3], "Salad");
    EXPECT_TRUE(editor->SendButton()->isEnabled());
    // "日" cannot go on the wire: refused, the box keeps its text.
    TypeRefused(editor->QuestionBox());
    EXPECT_EQ(editor->QuestionText(), "Where <b>to</b> eat?");
    QTest::qWait(100);
    consoletest::Screenshot("polling_editor");

    // The preview drops the empty first box and moves the others up; "Soup" is marked.
    QTest::mouseClick(editor->SendButton(), Qt::LeftButton);
    CPollAnswerWnd* preview = pane->AnswerWindow();
    ASSERT_FALSE(preview->isHidden());
    EXPECT_TRUE(editor->isHidden());
    ASSERT_EQ(preview->ChoiceButtons().size(), 3u);
    EXPECT_EQ(preview->ChoiceButtons()[0]->text(), "Pizza");
    EXPECT_EQ(preview->QuestionLabel()->text(), "Where <b>to</b> eat?");
    EXPECT_EQ(preview->QuestionLabel()->textFormat(), Qt::PlainText);
    preview->ChoiceButtons()[1]->click();
    QTest::qWait(100);
    consoletest::Screenshot("polling_preview");
    // Saved as a poll file with its mark, for "<Browse>" below.
    const auto pollFile = root / "lunch.poll";
    ASSERT_EQ(pane->SavePoll(pollFile.string()), 0);
    QTest::mouseClick(preview->SendButton(), Qt::LeftButton);

    // The server sees the question as the wire gives it, with the marked answer's code.
    const auto question = WaitSeen(
        testserver::MessageFilter().From(FrameConnection()).OnChannel(14).Id(3), 10s);
    ASSERT_TRUE(question);
    ASSERT_GE(question->body.size(), 8u);
    EXPECT_EQ(question->body[2], 2);  // Single Select
    EXPECT_EQ(question->body[4] | (question->body[5] << 8), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->Results() != nullptr; }, 5000));
    CPollResultsView* results = pane->Results();
    ASSERT_EQ(results->BarCount(), 4);
    EXPECT_EQ(results->CountLabel(3)->text(), "(0/2)");

    // Each attendee answers; the counts and the details follow.
    const int bobMarks[] = {0, 1, 0};
    const int cyMarks[] = {1, 0, 0};
    const int* marks[] = {bobMarks, cyMarks};
    for (int i = 0; i < 2; ++i) {
        _CLINK* kept = peers_[i].slots[14].WaitForKept(3, 14, 10s);
        ASSERT_TRUE(kept);
        EXPECT_STREQ(GetString(kept, 0), "Where <b>to</b> eat?");
        const void* pair[2] = {kept, marks[i]};
        ASSERT_EQ(::Send(peers_[i].handle, 14, 25, pair, 2), 0);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return results->CountLabel(3)->text() == "(2/2)"; }, 10000))
        << results->CountLabel(3)->text().toStdString();
    EXPECT_EQ(results->CountLabel(0)->text(), "(1)");
    EXPECT_EQ(results->CountLabel(1)->text(), "(1)");
    EXPECT_EQ(results->CountLabel(2)->text(), "(0)");
    EXPECT_EQ(results->Bar(1)->value(), 1);
    EXPECT_EQ(results->Bar(3)->palette().color(QPalette::Highlight), QColor(0, 0, 255));
    results->ShowDetailsBox()->setChecked(true);
    EXPECT_TRUE(frame_->Settings()->Values().polling.showDetails);
    const std::string details = results->DetailsText();
    EXPECT_NE(details.find(", no, yes, no"), std::string::npos) << details;
    EXPECT_NE(details.find("\r\n"), std::string::npos) << details;
    QTest::qWait(100);
    consoletest::Screenshot("polling_results");

    // Export: the file's text, written whole.
    const auto exported = root / "results.txt";
    ASSERT_TRUE(pane->ExportResults(exported.string()));
    std::string text;
    ASSERT_EQ(platform::ReadWholeFile(exported, 1 << 20, text), 0);
    EXPECT_EQ(text.rfind("Multiple Choice Question (Single Selection)\r\nWhere <b>to</b> eat?, no, yes, "
                         "no\r\n, Pizza, Soup, Salad\r\n",
                         0),
              0u)
        << text;
    EXPECT_FALSE(pane->ExportResults((root / "missing" / "r.txt").string()));

    // End and new question: the server sees the end of the poll, and the editor comes back
    // empty.
    QTest::mouseClick(results->EndAndNewButton(), Qt::LeftButton);
    const auto end = WaitSeen(
        testserver::MessageFilter().From(FrameConnection()).OnChannel(14).Where(
            [](const testserver::ReceivedMessage& m) { return m.body.size() >= 4 && m.body[2] == 69; }),
        10s);
    ASSERT_TRUE(end);
    EXPECT_FALSE(pane->Editor()->isHidden());
    EXPECT_EQ(pane->Editor()->QuestionText(), "");

    // "<Browse>": a damaged file keeps the type; the saved file opens as a preview with its
    // mark checked.
    pane->OnTypeChosen(1);
    WriteDamaged(root / "bad.poll");
    pane->chooseOpenFile = [&] { return QString::fromStdString((root / "bad.poll").string()); };
    pane->OnTypeChosen(5);
    EXPECT_EQ(pane->Type(), 1);
    EXPECT_EQ(pane->TypeCombo()->currentIndex(), 1);
    EXPECT_FALSE(pane->Editor()->isHidden());
    pane->chooseOpenFile = [&] { return QString::fromStdString(pollFile.string()); };
    pane->OnTypeChosen(5);
    EXPECT_EQ(pane->Type(), 2);
    EXPECT_TRUE(pane->Editor()->isHidden());
    ASSERT_EQ(pane->AnswerWindow()->ChoiceButtons().size(), 3u);
    EXPECT_TRUE(pane->AnswerWindow()->ChoiceButtons()[1]->isChecked());
    EXPECT_FALSE(pane->AnswerWindow()->ChoiceButtons()[0]->isChecked());
}

TEST_F(PollingPanes, AttendeeAnswersAndThePaneGoes) {
    Start("User");
    jointest::Participant& host = peers_[0];
    ASSERT_EQ(host.Join(port, "S1", "hal", 1), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FrameConnection() != 0; }, 10000));
    // The host's console acknowledges its own start, which the server announces to the others.
    ASSERT_EQ(::StartDll(host.handle, 14, 1), 0);
    ASSERT_EQ(::Send(host.handle, 14, 2001, nullptr, 0), 0);
    // Not the host: the start is acknowledged and no pane shows.
    ASSERT_TRUE(WaitSeen(
        SlotStartFrom(FrameConnection(), 14), 10s));
    QTest::qWait(200);
    EXPECT_EQ(Pane(), nullptr);

    auto ask = [&](int type, std::string question, std::vector<std::string> choices) {
        std::vector<char*> pointers;
        for (auto& c : choices) pointers.push_back(c.data());
        _POLLING poll{};
        poll.type = type;
        poll.question = question.data();
        poll.choiceCount = static_cast<int>(choices.size());
        poll.choices = pointers.empty() ? nullptr : pointers.data();
        poll.answer = 0xFFFF;
        return ::Polling(host.handle, &poll, 0);
    };
    ASSERT_EQ(ask(3, "Pick <i>any</i>", {"<b>A</b>", "B", "C"}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pane() && !Pane()->AnswerWindow()->isHidden(); }, 10000));
    CPollAnswerWnd* answer = Pane()->AnswerWindow();
    EXPECT_FALSE(Pane()->Authoring());
    ASSERT_EQ(answer->ChoiceButtons().size(), 3u);
    EXPECT_EQ(answer->ChoiceButtons()[0]->text(), "<b>A</b>");
    EXPECT_TRUE(answer->SendButton()->isEnabled());  // Multiple Select: always

    // A second question releases the first and rebuilds the window; a bad type is dropped.
    ASSERT_EQ(ask(4, "Why?", {}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer->EssayBox() != nullptr; }, 10000));
    EXPECT_TRUE(answer->ChoiceButtons().empty());
    EXPECT_FALSE(answer->SendButton()->isEnabled());
    TypeRefused(answer->EssayBox());
    EXPECT_EQ(answer->EssayText(), "");
    QTest::keyClicks(answer->EssayBox(), "Because <b>yes</b>");
    EXPECT_TRUE(answer->SendButton()->isEnabled());
    QTest::qWait(100);
    consoletest::Screenshot("polling_attendee_essay");
    QTest::mouseClick(answer->SendButton(), Qt::LeftButton);
    const auto sent = WaitSeen(
        testserver::MessageFilter().From(FrameConnection()).OnChannel(14).Id(3), 10s);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->String(1), "Because <b>yes</b>");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pane() == nullptr; }, 10000));

    // A Multiple Select answered with nothing checked sends all "0"; the end of the poll
    // removes an unanswered pane.
    ASSERT_EQ(ask(3, "Pick", {"A", "B"}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pane() != nullptr; }, 10000));
    const std::uint64_t before = server->LastSequence();
    QTest::mouseClick(Pane()->AnswerWindow()->SendButton(), Qt::LeftButton);
    const auto zeros = WaitSeen(
        testserver::MessageFilter().From(FrameConnection()).OnChannel(14).Id(3).After(before), 10s);
    ASSERT_TRUE(zeros);
    EXPECT_EQ(zeros->strings.size(), 3u);
    EXPECT_EQ(zeros->String(1), "0");
    EXPECT_EQ(zeros->String(2), "0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pane() == nullptr; }, 10000));
    ASSERT_EQ(ask(0, "Sky is blue", {}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pane() != nullptr; }, 10000));
    ASSERT_EQ(::Send(host.handle, 14, 36, nullptr, 0), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pane() == nullptr; }, 10000));
}

TEST_F(PollingPanes, AuthoringFollowsTheCurrentRole) {
    Start("User");
    jointest::Participant& host = peers_[0];
    ASSERT_EQ(host.Join(port, "S1", "hal", 1), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FrameConnection() != 0; }, 10000));
    // Handed the host role, the attendee console (mode 0, role 1) gets the editor.
    platform::SendMessage(frame_->Window(), UM_SET_HOST_ROLE, 1, 0);
    ASSERT_EQ(frame_->Role(), 1);
    ASSERT_EQ(::Send(host.handle, 14, 2001, nullptr, 0), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pane() != nullptr; }, 10000));
    EXPECT_TRUE(Pane()->Authoring());
    ASSERT_EQ(::Send(host.handle, 14, 2002, nullptr, 0), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pane() == nullptr; }, 10000));
    // Back to role 0: the next start shows no editor and is only acknowledged.
    platform::SendMessage(frame_->Window(), UM_SET_HOST_ROLE, 0, 0);
    const std::uint64_t before = server->LastSequence();
    ASSERT_EQ(::Send(host.handle, 14, 2001, nullptr, 0), 0);
    ASSERT_TRUE(WaitSeen(SlotStartFrom(FrameConnection(), 14).After(before), 10s));
    QTest::qWait(200);
    EXPECT_EQ(Pane(), nullptr);
}

// The hand-over as the server carries it: the host connection hands its role to the
// attendee console (3012 "TransferControl" relayed by the server), which then authors; when
// the host takes the role back, the console answers again.
TEST_F(PollingPanes, AuthoringFollowsAHandOverFromTheServer) {
    Start("User");
    jointest::Participant& host = peers_[0];
    ASSERT_EQ(host.Join(port, "S1", "hal", 1), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FrameConnection() != 0; }, 10000));
    std::string userId;
    for (const auto& a : server->Attendees("S1")) {
        if (a.connection == FrameConnection()) userId = a.userId;
    }
    ASSERT_FALSE(userId.empty());
    ASSERT_EQ(frame_->Role(), 0);
    // The host's attendee list must know the console before it may hand over.
    int handedOver = -1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            handedOver = ::Send(host.handle, 0, 29, const_cast<char*>(userId.c_str()), 1);
            return handedOver == 0;
        },
        10000))
        << handedOver;
    // The console takes the role the server's 3012 brought: it tells the server, which
    // lists it as the host.
    ASSERT_TRUE(WaitSeen(testserver::MessageFilter().From(FrameConnection()).Id(4014).Where(
                             [](const testserver::ReceivedMessage& m) {
                                 return m.String(0) == "TransferControl" && m.String(1) == "Host";
                             }),
                         10s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->Role() == 1; }, 10000));
    EXPECT_TRUE(server->WaitUntil(
        [&] {
            for (const auto& a : server->Attendees("S1"))
                if (a.connection == FrameConnection()) return a.role == "Host";
            return false;
        },
        10s));
    // The new host starts polling with its button: the editor.
    frame_->RunOnWorker([](void* h) -> std::intptr_t { return ::StartDll(h, 14, 1); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pane() != nullptr; }, 10000));
    EXPECT_TRUE(Pane()->Authoring());
    frame_->RunOnWorker([](void* h) -> std::intptr_t { return ::StartDll(h, 14, 0); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pane() == nullptr; }, 10000));

    // The role taken back: the next start is only acknowledged.
    ASSERT_EQ(::Send(host.handle, 0, 30, nullptr, 0), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->Role() == 0; }, 10000));
    const std::uint64_t before = server->LastSequence();
    ASSERT_EQ(::Send(host.handle, 14, 2001, nullptr, 0), 0);
    ASSERT_TRUE(WaitSeen(SlotStartFrom(FrameConnection(), 14).After(before), 10s));
    QTest::qWait(200);
    EXPECT_EQ(Pane(), nullptr);
}

}  // namespace
