// The wait of remote file operations with its dialog, under Xvfb: when it shows, what a
// failure shows, Cancel and Done, the replies it passes on and those it frees.
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "plugins/filexfer/engine/path_text.h"
#include "plugins/filexfer/engine/texts.h"
#include "plugins/filexfer/manager/model/pmx_doc.h"
#include "plugins/filexfer/manager/model/tests/reply_records.h"
#include "plugins/filexfer/manager/response_messages.h"
#include "plugins/filexfer/manager/tests/manager_rig.h"
#include "plugins/filexfer/manager/wait_dlg.h"
#include "plugins/filexfer/manager/wait_texts.h"

namespace ftx {
namespace {

using testing::ManagerRig;
using testing::SpinUntil;

// The asking window: records what the wait posts to it.
class Caller : public QWidget {
  public:
    // The reply is set only when wParam is kWaitReply; for a cancel or a closed failure it is
    // null, so tests look at wParam before using it.
    struct Got {
        std::uint32_t message;
        platform::WPARAM wParam;
        platform::LPARAM lParam;
        std::shared_ptr<RfoRecord> reply;
    };
    Caller() {
        setWindowTitle("Caller");
        handle = platform::qt::BindWidget(this, [this](platform::WindowHandle, std::uint32_t m, platform::WPARAM w,
                                                       platform::LPARAM l) -> platform::LRESULT {
            // The window's own destruction is not recorded, as it would be counted among the
            // wait's messages.
            if (m == platform::WM_DESTROY) return 0;
            std::shared_ptr<RfoRecord> r;
            // A posted reply travels as a pointer in lParam, and taking it here passes ownership
            // to this window. It must be taken exactly once, so the lParam stored beside it is not
            // to be used as a reply again.
            if (w == kWaitReply) r = TakePostedReply(l);
            got.push_back({m, w, l, r});
            return kResponseHandled;
        });
    }
    platform::WindowHandle handle{};
    std::vector<Got> got;
};

// Finds a visible top-level window by its title, or null. A dialog that exists but is still hidden
// does not count, which lets the tests tell creation from showing. The title also tells the sides
// apart: index 1 gives This Computer, 0 the Other Computer.
QWidget* Shown(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title) return w;
    return nullptr;
}

// Hands replies to the session's handler as its reader thread does.
void Deliver(SRfo& s, std::unique_ptr<RfoRecord> reply) {
    // The handler is copied under the lock and called after it is released, so a handler that
    // needs the same lock cannot deadlock. If none is set the assertion returns and the unique_ptr
    // frees the reply. The function is also called from a second thread below.
    RfoReplyHandler h;
    {
        std::lock_guard lock(s.handlerMutex);
        h = s.handler;
    }
    ASSERT_TRUE(h);
    h(std::move(reply));
}

TEST(WaitTexts, DescriptionsCaptionsAndLaunchErrors) {
    struct Row {
        std::uint32_t type;
        const char* text;
    };
    // In these rows the even types describe work in progress and the odd ones its failure. Which
    // paths appear depends on the type, so both are always passed; type 26 has no text and gives
    // an empty string.
    const Row rows[] = {{0, "Retrieving System Information."},
                        {4, "Retrieving Files from C:\\a."},
                        {7, "Unable to set the volume label of C:\\a to B:\\b."},
                        {15, "Unable to search the path for B:\\b."},
                        {16, "Copying File C:\\a to B:\\b.."},
                        {19, "Unable to move C:\\a to B:\\b."},
                        {21, "Unable to delete C:\\a."},
                        {25, "Unable to launch C:\\a."},
                        {26, ""}};
    for (const Row& r : rows) EXPECT_EQ(WaitDescription(r.type, "C:\\a", "B:\\b"), r.text) << r.type;
    EXPECT_EQ(WaitCaption(kMsgDeltreeResp), "Removing Directory:");
    EXPECT_EQ(WaitCaption(kMsgSetFilePropResp), "Setting File Properties:");
    EXPECT_EQ(WaitCaption(1), "");
    EXPECT_EQ(LaunchErrorText(31), "There is no application associated with the given filename extension.");
    EXPECT_EQ(LaunchErrorText(5), "The operating system denied access to the specified file. ");
    // A code without a text of its own falls back to the general sentence.
    EXPECT_EQ(LaunchErrorText(1234), "Unable to launch file.");

    // What ends a wait, and what counts as a failure.
    auto drives = [](std::uint32_t status, const std::string& skip) {
        auto r = testing::Reply(GET_DRIVES_RESP, status);
        // The field takes 27 bytes, enough for 26 drive letters and a terminator.
        r->SetText(rfo::kDrvRespSkip, 27, skip);
        return r;
    };
    struct Verdict {
        const char* name;
        std::unique_ptr<RfoRecord> reply;
        bool final, error;
    };
    // The rows are added one by one because a unique_ptr cannot be copied out of an initializer
    // list.
    std::vector<Verdict> verdicts;
    verdicts.push_back({"listing, partial", testing::FindReply(0, {}), false, false});
    // A completed listing is final only for the folder that was asked for. The same status for a
    // folder below it means that more replies will follow, so the wait must go on.
    verdicts.push_back({"listing, folder asked for", testing::FindReply(1, {}, "C:\\", 1), true, false});
    verdicts.push_back({"listing, folder below", testing::FindReply(1, {}, "C:\\a", 2), false, false});
    // A failure is an error but not final: the dialog has to stay until the user closes it.
    verdicts.push_back({"listing failed", testing::FindReply(15, {}, "C:\\", 1), false, true});
    verdicts.push_back({"system information, whatever its status", testing::Reply(GET_SYS_INFO_RESP, 31), true, false});
    verdicts.push_back({"failed drive in a full list", drives(kRfoFreeSpaceFailed, "AB"), false, false});
    // The skip text holds the 25 other letters and then C, so no drive is left to go on with and
    // the failure is reported. With only AB skipped, other drives can still answer and one failed
    // drive is no error.
    verdicts.push_back({"failed drive asked alone", drives(kRfoFreeSpaceFailed, "ABDEFGHIJKLMNOPQRSTUVWXYZC"), false, true});
    verdicts.push_back({"delete failed", testing::Reply(DEL_FILE_RESP, kRfoDeleteFailed), false, true});
    for (const auto& v : verdicts) {
        const ReplyVerdict got = JudgeReply(*v.reply);
        EXPECT_EQ(got.final, v.final) << v.name;
        EXPECT_EQ(got.error, v.error) << v.name;
    }
}

TEST(WaitDialog, AQuickOperationShowsNoDialog) {
    ManagerRig rig;
    for (int i = 0; i < 30; ++i) rig.Write("quick/f" + std::to_string(i) + ".txt");
    Caller caller;
    caller.show();
    auto s = rig.ctrl->StartRfo(1);
    ASSERT_TRUE(s);
    bool everShown = false;
    {
        // The session is held only while the request is made and is released before the wait
        // starts.
        std::lock_guard own(s->hOwnRfo);
        ASSERT_EQ(RfoFindFiles(s->engine, "C:\\quick", 2, 1, 1, 0, true), 0);
    }
    ASSERT_TRUE(rig.ctrl->StartWaitDlg(s, 1, caller.handle, kMsgFindFileResp, false));
    auto wait = rig.front->LastWait();
    ASSERT_TRUE(wait);
    EXPECT_TRUE(SpinUntil([&] {
        // The dialog is looked for on every pass, since one that flashed up briefly would be
        // missed by a single check at the end. The last reply must have arrived as well: the wait
        // can end before the window has handled what was posted to it.
        everShown = everShown || Shown("Accessing This Computer");
        return wait->Ended() && !caller.got.empty() && FindReplyIsFinal(*caller.got.back().reply);
    }));
    EXPECT_FALSE(everShown);
    EXPECT_EQ(wait->Dialog(), nullptr);
    EXPECT_TRUE(s->hDlgDone->IsSet());
    std::size_t entries = 0;
    for (const auto& g : caller.got) {
        EXPECT_EQ(g.message, kMsgFindFileResp);
        EXPECT_EQ(g.wParam, kWaitReply);
        entries += g.reply->U32(kRfoCountOffset);
    }
    EXPECT_EQ(entries, 31u);  // 30 files and the summary
    rig.ctrl->StopRfo(s);
}

TEST(WaitDialog, AQuickDialogShowsSoonWhileRepliesKeepComingAndCountsTheFiles) {
    ManagerRig rig;
    Caller caller;
    caller.resize(400, 300);
    caller.move(300, 200);
    caller.show();
    auto s = rig.ctrl->StartRfo(0);
    ASSERT_TRUE(s);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.ctrl->StartWaitDlg(s, 0, caller.handle, kMsgFindFileResp, true));
    auto wait = rig.front->LastWait();
    // A listing in mode 2 reaches folder after folder: 1,000 files, then 234 more, with
    // summaries of the folders below, none final.
    std::vector<testing::FindItem> thousand(999, testing::FindItem{"C:\\a\\f"});
    std::atomic<bool> feeding{true};
    // The feeder plays the session's reader thread. The flag is atomic because the test clears it
    // while the loop reads it.
    std::thread feeder([&] {
        Deliver(*s, testing::FindReply(1, thousand, "C:\\a", 2, 1));
        for (int i = 0; i < 20 && feeding; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Deliver(*s, testing::FindReply(0, {}));
        }
    });
    QWidget* dlg = nullptr;
    // An EXPECT and not an ASSERT: returning from here with the feeder still joinable would
    // terminate the program. The pointer is asserted only after the join.
    EXPECT_TRUE(SpinUntil([&] { return (dlg = Shown("Accessing the Other Computer")) != nullptr; }, 10000));
    const auto shownAfter = std::chrono::steady_clock::now() - start;
    feeding = false;
    feeder.join();
    ASSERT_NE(dlg, nullptr);
    // The clock starts before the wait does and the dialog is noticed by polling, so the bounds
    // are loose: no sooner than 450 milliseconds, and well before 5 seconds.
    EXPECT_GE(shownAfter, std::chrono::milliseconds(450));
    // Replies were arriving all along, every 50 ms: the show delay is counted from the
    // start, not from the last reply.
    EXPECT_LT(shownAfter, std::chrono::milliseconds(5000));
    Deliver(*s, testing::FindReply(1, std::vector<testing::FindItem>(233, testing::FindItem{"C:\\b\\g"}), "C:\\b", 2, 1));
    auto* group = dlg->findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(SpinUntil([&] { return group->title() == "Retrieving Files:     1,234"; }))
        << group->title().toStdString();
    testing::Screenshot(dlg, "wait-retrieving-files");
    // The dialog sits over the asking window, which is well inside the screen.
    EXPECT_NEAR(dlg->geometry().center().x(), caller.frameGeometry().center().x(), 40);
    // The listing's last reply ends the wait and closes the dialog.
    Deliver(*s, testing::FindReply(1, {}, "C:\\", 1));
    EXPECT_TRUE(SpinUntil([&] { return wait->Ended() && !Shown("Accessing the Other Computer"); }));
    EXPECT_TRUE(FindReplyIsFinal(*caller.got.back().reply));
    rig.ctrl->StopRfo(s);
}

TEST(WaitDialog, ADialogOverAWindowInTheCornerIsClampedToTheOrigin) {
    ManagerRig rig;
    Caller caller;
    caller.setWindowFlag(Qt::FramelessWindowHint);
    // Centred over a window of 60 by 40 at the origin, a larger dialog would start at negative
    // coordinates, so its position has to be raised to 0, 0. Without a frame the window's geometry
    // is its whole outline.
    caller.setGeometry(0, 0, 60, 40);
    caller.show();
    auto s = rig.ctrl->StartRfo(0);
    ASSERT_TRUE(rig.ctrl->StartWaitDlg(s, 0, caller.handle, kMsgDeltreeResp, true));
    QWidget* dlg = nullptr;
    ASSERT_TRUE(SpinUntil([&] { return (dlg = Shown("Accessing the Other Computer")) != nullptr; }));
    EXPECT_EQ(dlg->pos(), QPoint(0, 0));
    // A folder removal's bar ticks once a second and wraps at its end.
    auto* bar = dlg->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(dlg->findChild<QGroupBox*>()->title(), "Removing Directory:");
    const int before = bar->value();
    EXPECT_TRUE(SpinUntil([&] { return bar->value() != before; }, 5000));
    // The value is put at the end of the bar so that the wrap comes with the next tick instead of
    // after a full run. It continues at 1, not at 0.
    bar->setValue(20);
    EXPECT_TRUE(SpinUntil([&] { return bar->value() != 20; }, 5000));
    EXPECT_EQ(bar->value(), 1);
    testing::Screenshot(dlg, "wait-removing-directory");
    // No reply ever came, so stopping the session is what closes the dialog here.
    rig.ctrl->StopRfo(s);
    EXPECT_TRUE(SpinUntil([&] { return !Shown("Accessing the Other Computer"); }));
}

TEST(WaitDialog, AFailureStaysWithDoneAndDoneSendsTwo) {
    ManagerRig rig;
    Caller caller;
    caller.show();
    auto s = rig.ctrl->StartRfo(1);
    {
        std::lock_guard own(s->hOwnRfo);
        // A real request on this PC for a file that does not exist. It is accepted, hence the 0,
        // and the failure comes back later as a reply.
        ASSERT_EQ(RfoDelete(s->engine, "C:\\missing.txt", 1, true), 0);
    }
    ASSERT_TRUE(rig.ctrl->StartWaitDlg(s, 1, caller.handle, kMsgDelfileResp, false));
    QWidget* dlg = nullptr;
    ASSERT_TRUE(SpinUntil([&] { return (dlg = Shown("Accessing This Computer")) != nullptr; }));
    auto* waitDlg = dynamic_cast<CWaitDlg*>(dlg);
    ASSERT_NE(waitDlg, nullptr);
    // The dialog may be visible before the failure is shown in it, so the texts are read only
    // after the button has changed to Done.
    ASSERT_TRUE(SpinUntil([&] { return waitDlg->CancelButton()->text() == "Done"; }));
    EXPECT_EQ(waitDlg->Description()->text(), "Unable to delete C:\\missing.txt.");
    EXPECT_EQ(waitDlg->Status()->text().toStdString(), std::string(RfoStatusText(kRfoDeleteFailed)));
    EXPECT_EQ(waitDlg->Detail()->text().toStdString(), GetErrorText(2));
    EXPECT_EQ(waitDlg->Group()->title(), "Deleting File:");
    testing::Screenshot(dlg, "wait-failed-delete");
    // The failed reply itself went to the window.
    ASSERT_EQ(caller.got.size(), 1u);
    EXPECT_EQ(caller.got[0].reply->Status(), kRfoDeleteFailed);
    QTest::mouseClick(waitDlg->CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(SpinUntil([&] { return caller.got.size() == 2; }));
    EXPECT_EQ(caller.got[1].wParam, kWaitClosedAfterFailure);
    // The lParam carries the index the wait was started with, 1 for this session; the launch test
    // below uses 0 and gets 0.
    EXPECT_EQ(caller.got[1].lParam, 1);
    EXPECT_TRUE(SpinUntil([&] { return s->hDlgDone->IsSet() && !Shown("Accessing This Computer"); }));
    rig.ctrl->StopRfo(s);
}

TEST(WaitDialog, ALaunchFailureShowsTheLaunchText) {
    ManagerRig rig;
    Caller caller;
    caller.show();
    auto s = rig.ctrl->StartRfo(0);
    ASSERT_TRUE(rig.ctrl->StartWaitDlg(s, 0, caller.handle, kMsgLaunchFileResp, false));
    // The reply is built by hand, so nothing is launched. The path fills the description, and
    // error 31 selects the launch text instead of the general system text.
    auto failed = testing::Reply(LAUNCH_FILE_RESP, kRfoShellExecFailed);
    failed->SetText(rfo::kLaunchPath, kPathField, "C:\\doc.xyz");
    failed->SetU32(kRfoErrorOffset, 31);
    Deliver(*s, std::move(failed));
    QWidget* dlg = nullptr;
    ASSERT_TRUE(SpinUntil([&] {
        dlg = Shown("Accessing the Other Computer");
        // The cast relies on the title: only the wait dialog bears it. Waiting for ErrorShown()
        // keeps the checks from reading the texts of the operation still in progress.
        return dlg && static_cast<CWaitDlg*>(dlg)->ErrorShown();
    }));
    auto* waitDlg = static_cast<CWaitDlg*>(dlg);
    EXPECT_EQ(waitDlg->Description()->text(), "Unable to launch C:\\doc.xyz.");
    EXPECT_EQ(waitDlg->Detail()->text(), "There is no application associated with the given filename extension.");
    // The longer texts of a failure are shown whole: the dialog grew for them.
    QLabel* detail = waitDlg->Detail();
    // The dialog grows only when its layout has run, so the height is polled. The label must be at
    // least as tall as its wrapped text needs at its present width.
    EXPECT_TRUE(SpinUntil([&] { return detail->height() >= detail->heightForWidth(detail->width()); }, 3000));
    EXPECT_TRUE(waitDlg->Group()->contentsRect().contains(detail->geometry()));
    testing::Screenshot(dlg, "wait-failed-launch");
    QTest::keyClick(dlg, Qt::Key_Escape);  // closes as Done does
    ASSERT_TRUE(SpinUntil([&] { return caller.got.size() == 2; }));
    EXPECT_EQ(caller.got[1].wParam, kWaitClosedAfterFailure);
    EXPECT_EQ(caller.got[1].lParam, 0);
    rig.ctrl->StopRfo(s);
}

TEST(WaitDialog, CancelSendsOneAndTheCancelledRepliesGoNowhere) {
    ManagerRig rig;
    // The other computer stays silent, so the listing cannot finish and the dialog remains open
    // for the click on Cancel.
    rig.other->answering_ = false;
    Caller caller;
    caller.show();
    auto s = rig.ctrl->StartRfo(0);
    {
        std::lock_guard own(s->hOwnRfo);
        ASSERT_EQ(RfoFindFiles(s->engine, "C:\\", 2, 1, 1, 0, false), 0);
    }
    ASSERT_TRUE(rig.ctrl->StartWaitDlg(s, 0, caller.handle, kMsgFindFileResp, true));
    auto first = rig.front->LastWait();
    QWidget* dlg = nullptr;
    ASSERT_TRUE(SpinUntil([&] { return (dlg = Shown("Accessing the Other Computer")) != nullptr; }));
    // The request went out through the session's pump.
    EXPECT_TRUE(SpinUntil([&] { return !rig.other->Requests().empty(); }));
    EXPECT_EQ(rig.other->Requests()[0], std::uint32_t(FIND_FILES));
    testing::Screenshot(dlg, "wait-retrieving-other");
    QTest::mouseClick(static_cast<CWaitDlg*>(dlg)->CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(SpinUntil([&] { return caller.got.size() == 1 && first->Ended(); }));
    EXPECT_EQ(caller.got[0].wParam, kWaitCancelled);
    EXPECT_EQ(caller.got[0].lParam, 0);
    EXPECT_TRUE(s->hDlgDone->IsSet());

    // A late reply of the cancelled listing is passed on by no one.
    Deliver(*s, testing::FindReply(0, {testing::FindItem{"C:\\late.txt"}}));
    // The next operation's wait takes only replies of its own type.
    ASSERT_TRUE(rig.ctrl->StartWaitDlg(s, 0, caller.handle, kMsgNewFolderResp, false));
    auto second = rig.front->LastWait();
    Deliver(*s, testing::FindReply(1, {testing::FindItem{"C:\\late2.txt"}}, "C:\\", 1));
    Deliver(*s, testing::MkdirReply(testing::FindItem{"C:\\Folder", 0x10}));
    ASSERT_TRUE(SpinUntil([&] { return second->Ended() && caller.got.size() >= 2; }));
    // A stray reply would arrive as a posted message, so the event loop runs a little longer
    // before counting. Exactly two are expected: the cancel and the new folder's reply.
    QTest::qWait(100);
    ASSERT_EQ(caller.got.size(), 2u);
    EXPECT_EQ(caller.got[1].message, kMsgNewFolderResp);
    EXPECT_EQ(caller.got[1].reply->Type(), std::uint32_t(CREATE_DIR_RESP));
    rig.ctrl->StopRfo(s);
}

TEST(WaitDialog, RepliesForAWindowThatIsGoneAreFreed) {
    ManagerRig rig;
    auto caller = std::make_unique<Caller>();
    // The handle outlives its window: the caller is destroyed before the wait starts, so the reply
    // has no receiver that could take ownership of it. The wait must still end, and with no window
    // to pass the reply to, it must free the reply itself.
    const platform::WindowHandle gone = caller->handle;
    caller.reset();
    auto s = rig.ctrl->StartRfo(0);
    ASSERT_TRUE(rig.ctrl->StartWaitDlg(s, 0, gone, kMsgDelfileResp, false));
    auto wait = rig.front->LastWait();
    Deliver(*s, testing::DeleteReply("C:\\x.txt"));
    // LSan at the end of the program finds the reply if it leaked.
    EXPECT_TRUE(SpinUntil([&] { return wait->Ended(); }));
    rig.ctrl->StopRfo(s);
}

}  // namespace
}  // namespace ftx
