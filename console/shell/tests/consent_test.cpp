// The consent prompt and the consent queue, in process under this program's own Xvfb: the
// countdown, and the order and outcome of the answers, with the netsession answer recorded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/shell/tests/screenshot.h"
#include "console/shell/consent_requests.h"
#include "console/shell/control_callback.h"
#include "console/shell/request_prompt.h"

namespace {

namespace fs = std::filesystem;
using console::ConsentRequests;
using console::CRequestPromptDlg;

using consoletest::Screenshot;

// A request as netsession hands it over: its channel is the slot the answer names.
std::shared_ptr<CMessage> Request(std::uint32_t id, std::uint32_t channel) {
    // Just the channel and the message id differ between requests; the other arguments are zero or
    // null. The id put in here comes back through request->link->messageId when the answer is
    // recorded.
    return std::make_shared<CMessage>(netsession::NewClink(nullptr, 0, channel, id, 0, nullptr));
}

// One recorded call of the answer action. The defaulted comparison lets a test compare the whole
// list at once, so slot, outcome, message id, order and number are checked together.
struct Answer {
    int slot;
    bool accept;
    std::uint32_t messageId;
    bool operator==(const Answer&) const = default;
};

// Gives each test a fresh queue whose two actions are bound to the fixture's own members: a test
// sets the policy by writing to switches and reads the outcome from answers.
class ConsentQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        ConsentRequests::Actions actions;
        // Returns the switches as they are at the time of the call, so a test can still change
        // them after SetUp().
        actions.switches = [this] { return switches; };
        actions.answer = [this](std::shared_ptr<CMessage> request, int slot, bool accept) {
            answers.push_back({slot, accept, request->link->messageId});
        };
        queue = std::make_unique<ConsentRequests>(state, 2, nullptr, std::move(actions));
    }
    // The open prompt, once it shows.
    CRequestPromptDlg* Open() {
        // The null check has to come first, as the queue may have no prompt yet. When ten seconds
        // pass without a visible one, the function still returns what OpenPrompt() gives, so a
        // null result means that no prompt came.
        QTest::qWaitFor([&] { return queue->OpenPrompt() && queue->OpenPrompt()->isVisible(); },
                        10000);
        return queue->OpenPrompt();
    }
    void Press(QPushButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        // Handles what the click left in the event queue, so the caller can check answers and
        // state right after Press().
        QCoreApplication::processEvents();
    }

    console::ControlState state;
    console::RequestPrompts switches;
    std::vector<Answer> answers;
    // Declared last and so destroyed first: its actions refer to switches and answers, which are
    // still alive while the queue goes away.
    std::unique_ptr<ConsentRequests> queue;
};

// Steps the countdown by calling Tick() directly instead of waiting for the timer. After tick n
// the counter reads 30 - n and the bar n, for example 20 and 10 after the tenth.
TEST(RequestPrompt, EachTickCountsDownAndMovesTheBarAndTheThirtiethRefuses) {
    CRequestPromptDlg prompt("\nThe representative would like to initiate File Transfer "
                             "operations.\n\nDo you accept?",
                             "File Transfer Request", 30, 1, 2);
    prompt.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt, 10000));
    EXPECT_EQ(prompt.windowTitle(), "File Transfer Request");
    EXPECT_EQ(prompt.Counter()->text(), "30");
    EXPECT_EQ(prompt.Progress()->minimum(), 0);
    EXPECT_EQ(prompt.Progress()->maximum(), 30);
    EXPECT_EQ(prompt.Progress()->value(), 0);
    EXPECT_TRUE(prompt.Message()->isReadOnly());
    EXPECT_EQ(prompt.Message()->toPlainText().toStdString(),
              "\nThe representative would like to initiate File Transfer operations.\n\n"
              "Do you accept?");
    Screenshot("consent-file-transfer");
    // Stops at 29, one short of the limit, to show that the prompt is still open with 1 on its
    // counter. The ASSERT forms end the test at the first wrong step instead of repeating the
    // failure for the later ticks.
    for (int tick = 1; tick < 30; ++tick) {
        prompt.Tick();
        ASSERT_EQ(prompt.Counter()->text().toInt(), 30 - tick);
        ASSERT_EQ(prompt.Progress()->value(), tick);
        ASSERT_TRUE(prompt.isVisible());
    }
    EXPECT_EQ(prompt.Counter()->text(), "1");
    prompt.Tick();  // the 30th
    EXPECT_FALSE(prompt.isVisible());
    // Running out of time leaves the same dialog result as a refusal.
    EXPECT_EQ(prompt.result(), QDialog::Rejected);
}

TEST(RequestPrompt, ATickIsARealSecondUnlessATestShortensIt) {
    ::unsetenv("TANDELO_PROMPT_TICK_MS");
    // TickMs() follows the environment at the time of the call, which is why the variables are
    // changed between the checks. They belong to the whole process, so the tick variable is unset
    // here and again at the end.
    EXPECT_EQ(CRequestPromptDlg::TickMs(), 1000);
    // Taken before the prompt is built, so the measured span can be longer than the tick but not
    // shorter.
    const auto made = std::chrono::steady_clock::now();
    CRequestPromptDlg prompt("text", "System Reboot Request", 30, 1, 0);
    prompt.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompt.Counter()->text() == "29"; }, 20000));
    // Not a test of the timer's accuracy: only that a tick is about a second, not a test's.
    EXPECT_GE(std::chrono::steady_clock::now() - made, std::chrono::milliseconds(800));

    // Only inside a test run.
    ::setenv("TANDELO_PROMPT_TICK_MS", "15", 1);
    ::unsetenv("TANDELO_TEST");
    EXPECT_EQ(CRequestPromptDlg::TickMs(), 1000);
    ::setenv("TANDELO_TEST", "1", 1);
    EXPECT_EQ(CRequestPromptDlg::TickMs(), 15);
    // Left alone, a prompt refuses by itself.
    CRequestPromptDlg alone("text", "View Desktop Request", 30, 1, 3);
    alone.show();
    // 30 ticks of 15 ms come to about 0.45 s, far inside the bound.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alone.isVisible(); }, 20000));
    EXPECT_EQ(alone.result(), QDialog::Rejected);
    ::unsetenv("TANDELO_PROMPT_TICK_MS");
}

// Takes one feature through its cycle: asked and granted, accepted silently, asked and refused,
// asked and closed.
TEST_F(ConsentQueue, OkGrantsCancelClearsAndAGrantedFeatureIsNotAskedAgain) {
    queue->Ask(7, Request(2001, 7));
    CRequestPromptDlg* prompt = Open();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->windowTitle(), "File Transfer Request");
    EXPECT_TRUE(state.promptOpen);
    EXPECT_TRUE(answers.empty());  // nothing answered before the user does
    Press(prompt->OkButton());
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(answers, (std::vector<Answer>{{7, true, 2001}}));
    EXPECT_TRUE(state.grantFiles);
    EXPECT_FALSE(state.promptOpen);

    // Granted: the next request is accepted without a prompt.
    queue->Ask(7, Request(2001, 7));
    // Checked without a turn of the event loop in between: the acceptance happens inside Ask()
    // itself.
    EXPECT_EQ(queue->OpenPrompt(), nullptr);
    EXPECT_EQ(answers.back(), (Answer{7, true, 2001}));

    // A refusal clears the grant, so the next one is asked again.
    state.grantFiles = false;
    queue->Ask(7, Request(2001, 7));
    Press(Open()->CancelButton());
    EXPECT_EQ(answers.back(), (Answer{7, false, 2001}));
    EXPECT_FALSE(state.grantFiles);
    queue->Ask(7, Request(2001, 7));
    ASSERT_NE(Open(), nullptr);
    queue->CloseOpen();  // the session changed: a refusal
    EXPECT_EQ(answers.back(), (Answer{7, false, 2001}));
    // Four calls of Ask(), four answers: none is lost and none is given twice.
    EXPECT_EQ(answers.size(), 4u);
}

TEST_F(ConsentQueue, TheRowsOfEachRequest) {
    // In four rows the request and its channel have the same number; the reboot is request 3015 on
    // channel 69, which shows that the answer's slot comes from the channel.
    const struct {
        std::uint32_t what;
        std::uint32_t channel;
        const char* title;
        const char* firstWords;
        // A pointer to member lets one loop check a different flag in each row. It is null for the
        // reboot, which keeps no grant.
        std::atomic<bool> console::ControlState::*grant;
    } rows[] = {
        {4, 4, "View Desktop Request", "The representative would like to view your Desktop.",
         &console::ControlState::grantScreen},
        {7, 7, "File Transfer Request", "\nThe representative would like to initiate File",
         &console::ControlState::grantFiles},
        {9, 9, "System Recovery Request", "\nThe representative would like to initiate System",
         &console::ControlState::grantRecovery},
        {12, 12, "System Information Request",
         "\nThe representative would like to view your system information.\n\nDo you accept?",
         &console::ControlState::grantSysInfo},
        {3015, 69, "System Reboot Request", "\nThe representative would like to reboot", nullptr},
    };
    // The rows share one queue and one state. That works because each row asks for a feature that
    // no earlier row has granted.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        queue->Ask(row.what, Request(row.what == 3015 ? 3015 : 2001, row.channel));
        CRequestPromptDlg* prompt = Open();
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->windowTitle(), row.title);
        // rfind() with position 0 can match just at the start, so this is a "starts with" check: 0
        // when it does, npos when not.
        EXPECT_EQ(prompt->Message()->toPlainText().toStdString().rfind(row.firstWords, 0), 0u);
        if (row.what == 12) Screenshot("consent-system-information");
        Press(prompt->OkButton());
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers.back().slot, static_cast<int>(row.channel));
        EXPECT_TRUE(answers.back().accept);
        if (row.grant) EXPECT_TRUE(state.*row.grant);
    }
    // The reboot is asked every time, even after an accept.
    queue->Ask(3015, Request(3015, 69));
    ASSERT_NE(Open(), nullptr);
    Press(queue->OpenPrompt()->CancelButton());
    EXPECT_EQ(answers.back(), (Answer{69, false, 3015}));
}

TEST_F(ConsentQueue, SwitchesOffAcceptAtOnceButSystemInformationHasNoSwitch) {
    switches.fileTransfer = false;
    switches.remoteControl = false;
    switches.systemRecovery = false;
    switches.reboot = false;
    // With its switch off a request is answered within Ask(), so there is no prompt to wait for
    // and the answer can be read at once.
    for (std::uint32_t what : {4u, 7u, 9u, 3015u}) {
        queue->Ask(what, Request(what == 3015 ? 3015 : 2001, what == 3015 ? 69 : what));
        EXPECT_EQ(queue->OpenPrompt(), nullptr) << what;
        ASSERT_FALSE(answers.empty());
        EXPECT_TRUE(answers.back().accept) << what;
    }
    // Accepting through a switch records the grant just as a press of OK does.
    EXPECT_TRUE(state.grantFiles);
    queue->Ask(12, Request(2001, 12));
    EXPECT_NE(Open(), nullptr);  // asked unless granted in this session
    queue->CloseOpen();
    // CloseOpen() counts as a refusal, so no grant is left behind.
    EXPECT_FALSE(state.grantSysInfo);
}

TEST_F(ConsentQueue, RequestsDuringAnOpenPromptAreAnsweredOnceInOrder) {
    queue->Ask(7, Request(2001, 7));
    CRequestPromptDlg* first = Open();
    ASSERT_NE(first, nullptr);
    queue->Ask(3015, Request(3015, 69));
    queue->Ask(7, Request(2001, 7));  // granted by the first answer before its turn
    queue->Ask(9, Request(2001, 9));
    EXPECT_EQ(queue->OpenPrompt(), first);  // no second prompt over the first
    // The open prompt's own request is not counted: four were asked, three wait.
    EXPECT_EQ(queue->Waiting(), 3u);
    EXPECT_TRUE(answers.empty());

    Press(first->OkButton());
    // The reboot is asked next; the queued file transfer waits behind it.
    CRequestPromptDlg* reboot = Open();
    ASSERT_NE(reboot, nullptr);
    EXPECT_EQ(reboot->windowTitle(), "System Reboot Request");
    // Still one answer. The queued file transfer is already granted by now, but it keeps its place
    // behind the reboot and is not answered ahead of it.
    EXPECT_EQ(answers, (std::vector<Answer>{{7, true, 2001}}));
    Press(reboot->CancelButton());
    // The file transfer was granted meanwhile: accepted at once; the recovery is asked.
    CRequestPromptDlg* recovery = Open();
    ASSERT_NE(recovery, nullptr);
    EXPECT_EQ(recovery->windowTitle(), "System Recovery Request");
    EXPECT_EQ(answers, (std::vector<Answer>{{7, true, 2001}, {69, false, 3015}, {7, true, 2001}}));
    queue->CloseOpen();
    // The fourth answer is the refusal that CloseOpen() gives for the recovery, which also leaves
    // the queue empty.
    EXPECT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers.back(), (Answer{9, false, 2001}));
    EXPECT_EQ(queue->Waiting(), 0u);
    EXPECT_EQ(queue->OpenPrompt(), nullptr);
}

}  // namespace
