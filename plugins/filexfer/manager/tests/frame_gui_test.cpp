// The file manager's frame as the plug-in shows it: the control object started on a start
// thread of its own (as netsession's Start runs it, with its message loop), the frame made
// on the GUI thread, this PC's drives and the other PC's from a real answering engine.
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenuBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>

#include "plugins/filexfer/manager/attendee_win.h"
#include "plugins/filexfer/manager/confirm_delete_dlg.h"
#include "plugins/filexfer/manager/drive_combo.h"
#include "plugins/filexfer/manager/frame_messages.h"
#include "plugins/filexfer/manager/manager_dialogs.h"
#include "plugins/filexfer/manager/ole_control_frame.h"
#include "plugins/filexfer/manager/response_messages.h"
#include "plugins/filexfer/manager/tests/window_rig.h"
#include "plugins/filexfer/manager/wb_panel.h"

namespace ftx::testing {
namespace {

// Runs the control object on a second thread while the test's own thread serves the GUI. The
// constructor returns once the frame exists or the wait has run out, and the destructor takes
// everything down in the reverse order.
struct FrameRig {
    // The tests pass mode 2 for a support session and 0 for a conference.
    explicit FrameRig(int mode) {
        ::setenv("TANDELO_TEST", "1", 1);
        ::setenv("TANDELO_FILEXFER_ROOT", root.Path().c_str(), 1);
        ctrl = std::make_shared<CFTClientCtrl>(mode, front);
        other = std::make_unique<OtherPc>(ctrl);
        // Started in the body and not in an initialiser: started and ended are declared after the
        // thread, and they must be constructed before the lambda writes to them.
        start = std::thread([this] {
            ctrl->Startup();
            // Stored before started is set, so whoever has seen started become true can read the
            // queue id, which is not atomic itself.
            startQueue = platform::CurrentThreadQueueId();
            started = true;
            platform::RunMessageLoop();
            ctrl->Cleanup();
            ended = true;
        });
        // The frame is made on this thread, so the wait must let events run. ASSERT cannot be used
        // in a constructor; a timeout records a failure and leaves frame null, which is why the
        // first two tests assert rig.frame.
        EXPECT_TRUE(SpinUntil([&] { return started && front->Frame() != nullptr; }));
        frame = front->Frame();
    }
    ~FrameRig() {
        // A test may have ended the loop already, as the one that sends kCmdExit does; then there
        // is no queue left to tell.
        if (!ended) platform::PostQuitMessage(startQueue, 0);
        // Wait with events running before the join: the clean-up on the start thread destroys the
        // frame, and a plain join would block the GUI thread meanwhile.
        EXPECT_TRUE(SpinUntil([&] { return ended.load(); }));
        start.join();
        SpinUntil([&] { return front->Frame() == nullptr; }, 5000);
        // Reset by hand so that the other PC goes while the root variable is still set; as a plain
        // member it would be destroyed only after the unsetenv below.
        other.reset();
        ::unsetenv("TANDELO_FILEXFER_ROOT");
    }
    // This PC's window open on its drive, and the settings applied.
    void WaitForThisPc() {
        // The window is null until the drive is shown, so it is tested first. ASSERT leaves only
        // this helper: after a timeout the calling test still goes on.
        ASSERT_TRUE(SpinUntil([&] { return frame->ThisPcWindow() && !frame->ThisPcWindow()->Busy() &&
                                           frame->ThisPcWindow()->Doc()->Root()->listingComplete; }));
    }
    void Join(std::vector<Attendee> users) { ctrl->AddUser(users); }
    // Picks the attendee selection messages, whose first number is 10 or 8, out of everything sent
    // so far. The result covers the whole history, so a test notes the size before an action and
    // indexes from there.
    std::vector<Message> SelectionMessages() {
        std::vector<Message> out;
        for (auto& m : other->Sent())
            if (m.size() >= 4 && (GetU32(m, 0) == 10 || GetU32(m, 0) == 8)) out.push_back(m);
        return out;
    }

    // Declared first, hence destroyed last: the folder outlives the control object and the front
    // end.
    platform::testing::TempDir root;
    // The locale is fixed so that texts such as "3.00 MB" do not depend on the machine's settings.
    std::shared_ptr<ManagerFrontEnd> front = std::make_shared<ManagerFrontEnd>(
        std::make_shared<CLocaleFormat>(QLocale(QLocale::English, QLocale::UnitedStates)), true);
    std::shared_ptr<CFTClientCtrl> ctrl;
    std::unique_ptr<OtherPc> other;
    std::thread start;
    // Written on the start thread and polled on the GUI thread, hence atomic.
    std::atomic<bool> started{false}, ended{false};
    platform::MessageQueueId startQueue{};
    // Turns null when the clean-up destroys the frame, so it never dangles.
    QPointer<OleControlFrame> frame;
};

// Computer 1 is this PC and computer 0 the other one, here and in the arrays of start folders.
std::string Name(const FrameRig& rig, int computer) { return rig.ctrl->Computer(computer).name; }

QStringList MenuTitles(QMainWindow* w) {
    QStringList titles;
    // Drops the mnemonic marks, so "&File" compares as "File"; text() returns a copy, and the
    // action keeps its mark.
    for (QAction* a : w->menuBar()->actions()) titles << a->text().remove('&');
    return titles;
}

TEST(FileManagerFrame, ASupportSessionShowsBothComputersSideBySide) {
    FrameRig rig(2);
    ASSERT_TRUE(rig.frame);
    rig.WaitForThisPc();
    EXPECT_EQ(rig.ctrl->MainWindow(), rig.frame->Handle()) << "GetData answers the frame";
    EXPECT_EQ(rig.frame->LeftPanel()->Caption().toStdString(), "This PC:  " + Name(rig, 1));
    EXPECT_EQ(rig.frame->LeftPanel()->IndexOf(rig.frame->ThisPcWindow()), 0);
    // RightPanel is whichever of the single-user and session-users panels is in use; a support
    // session starts with the first, a conference with the second.
    EXPECT_EQ(rig.frame->RightPanel(), rig.frame->SingleUserPanel());
    EXPECT_TRUE(rig.frame->SingleUser());
    EXPECT_FALSE(rig.front->SessionUsersMode());
    // No View menu, and the toolbar's mode slots are gaps.
    EXPECT_EQ(MenuTitles(rig.frame), (QStringList{"File", "Edit", "Window", "Help"}));
    // Buttons are recognised by the command number in their data. An action without data reads as
    // 0.
    for (QAction* a : rig.frame->DriveToolBar()->actions()) {
        EXPECT_NE(a->data().toInt(), kCmdSingleUser);
        EXPECT_NE(a->data().toInt(), kCmdSessionUsers);
    }
    // The support user joins: its PC becomes the other PC, on the right.
    rig.Join({{"U1", "ann", false, true, false}});
    ASSERT_TRUE(SpinUntil([&] { return rig.frame->OtherPcWindow() && !rig.frame->OtherPcWindow()->Busy() &&
                                       rig.frame->OtherPcWindow()->Doc()->Root()->listingComplete; }));
    EXPECT_EQ(rig.frame->RightPanel()->Caption().toStdString(), "Other PC:  " + Name(rig, 0));
    EXPECT_EQ(rig.frame->SingleUserPanel()->IndexOf(rig.frame->OtherPcWindow()), 0);
    EXPECT_TRUE(rig.SelectionMessages().empty()) << "a support session sends no attendee selection";
    // The combo: this PC's header and drive, the other PC's header and drive.
    ASSERT_EQ(rig.frame->Combo()->count(), 4);
    EXPECT_EQ(rig.frame->Combo()->itemText(0).toStdString(), "This PC:  " + Name(rig, 1));
    EXPECT_EQ(rig.frame->Combo()->itemText(2).toStdString(), "Other PC:  " + Name(rig, 0));
    // Panels side by side, within the frame.
    const QRect left = rig.frame->LeftPanel()->geometry(), right = rig.frame->RightPanel()->geometry();
    // QRect::right() is the last column inside the rectangle, so touching panels pass: columns 0
    // to 499 and 500 onwards give 499 < 500.
    EXPECT_LT(left.right(), right.left());
    EXPECT_GT(left.width(), 100);
    EXPECT_GT(right.width(), 100);
    EXPECT_LE(right.right(), rig.frame->width());
    QTest::qWait(200);
    Screenshot(rig.frame, "file-manager-support");
}

TEST(FileManagerFrame, AConferenceChoosesOneAttendeeAndComesBackToAll) {
    FrameRig rig(0);
    ASSERT_TRUE(rig.frame);
    rig.WaitForThisPc();
    // WaitForThisPc does not cover the attendee window, so it needs a wait of its own.
    ASSERT_TRUE(SpinUntil([&] { return rig.frame->AttendeeWindow() != nullptr; }));
    EXPECT_FALSE(rig.frame->SingleUser());
    EXPECT_EQ(rig.frame->RightPanel(), rig.frame->SessionUsersPanel());
    EXPECT_EQ(rig.frame->RightPanel()->Caption(), QStringLiteral("Attendees"));
    EXPECT_EQ(rig.frame->SessionUsersPanel()->IndexOf(rig.frame->AttendeeWindow()), 0);
    EXPECT_EQ(MenuTitles(rig.frame), (QStringList{"File", "Edit", "View", "Window", "Help"}));
    // Single-user mode with nobody there changes nothing.
    rig.frame->OnCommand(kCmdSingleUser);
    EXPECT_FALSE(rig.frame->SingleUser());

    rig.Join({{"U1", "bob", false, true, false}, {"U2", "cat", false, true, false}});
    CAttendeeWin* attendees = rig.frame->AttendeeWindow();
    ASSERT_TRUE(SpinUntil([&] { return attendees->RowCount() == 2; }));
    // Image 0 is a ticked row and image 1 an unticked one; users who join now start ticked.
    EXPECT_EQ(attendees->RowImage(0), 0);
    EXPECT_EQ(attendees->RowImage(1), 0);
    QTest::qWait(100);
    Screenshot(rig.frame, "file-manager-conference");

    // Single-user mode unticks everyone.
    rig.frame->OnCommand(kCmdSingleUser);
    EXPECT_TRUE(rig.frame->SingleUser());
    EXPECT_EQ(attendees->RowImage(0), 1);
    EXPECT_EQ(attendees->RowImage(1), 1);
    EXPECT_TRUE(attendees->JobBusy());
    // Ticking one chooses it: the selection leaves the other out, the Other PC window opens.
    const std::size_t before = rig.SelectionMessages().size();
    QTreeWidget* list = attendees->List();
    // visualItemRect answers in viewport coordinates, so the click below must go to the viewport
    // and not to the list itself.
    const QRect row = list->visualItemRect(list->topLevelItem(1));
    // Eight pixels in from the row's left edge lands on the tick image; row 1 is U2.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 8, row.center().y()));
    EXPECT_EQ(attendees->RowImage(1), 0);
    // One tick sends two messages: first the reset that includes everyone, then the list of those
    // left out.
    ASSERT_TRUE(SpinUntil([&] { return rig.SelectionMessages().size() >= before + 2; }));
    const auto sel = rig.SelectionMessages();
    // Twelve bytes, read as three 32-bit numbers: 10, 0, 0.
    EXPECT_EQ(sel[before], (Message{10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The second message holds the type 8 at offset 0, the number of excluded users at 4 and their
    // ids from 8 on, each ended by a zero byte. Leaving out U1 alone gives count 1 and three bytes
    // of text.
    std::string excluded(sel[before + 1].begin() + 8, sel[before + 1].end());
    EXPECT_EQ(GetU32(sel[before + 1], 0), 8u);
    EXPECT_EQ(GetU32(sel[before + 1], 4), 1u);
    // The zero is appended separately because a string built from the literal "U1\0" would stop
    // before it.
    EXPECT_EQ(excluded, std::string("U1") + '\0');
    ASSERT_TRUE(SpinUntil([&] { return rig.frame->OtherPcWindow() != nullptr; }));
    EXPECT_EQ(rig.frame->RightPanel(), rig.frame->SingleUserPanel());
    ASSERT_TRUE(SpinUntil([&] { return !rig.frame->OtherPcWindow()->Busy(); }));
    EXPECT_EQ(rig.frame->RightPanel()->Caption().toStdString(), "Other PC:  " + Name(rig, 0));
    QTest::qWait(100);
    Screenshot(rig.frame, "file-manager-conference-single-user");

    // Session-users mode: the Other PC is disconnected and everyone ticked again.
    rig.frame->OnCommand(kCmdSessionUsers);
    EXPECT_EQ(rig.frame->OtherPcWindow(), nullptr);
    EXPECT_EQ(rig.frame->SingleUserPanel()->Caption(), QStringLiteral("Other PC:  Disconnected"));
    EXPECT_EQ(rig.frame->RightPanel(), rig.frame->SessionUsersPanel());
    EXPECT_EQ(attendees->RowImage(0), 0);
    EXPECT_EQ(attendees->RowImage(1), 0);
    EXPECT_FALSE(attendees->JobBusy());
    EXPECT_EQ(rig.frame->Combo()->count(), 2) << "the other PC's header and drives are gone";
    // The next selection with everyone ticked is {10, 0, 0} alone.
    const std::size_t now = rig.SelectionMessages().size();
    // With nobody unticked there is no exclusion list to send, so the reset goes out without a
    // message of type 8.
    rig.ctrl->SendAttendeeSelection();
    ASSERT_TRUE(SpinUntil([&] { return rig.SelectionMessages().size() == now + 1; }));
    // The wait above ends at the first message; this pause gives an unwanted second one time to
    // arrive before the count is checked again.
    QTest::qWait(100);
    EXPECT_EQ(rig.SelectionMessages().size(), now + 1);
    // An attendee who leaves loses its row.
    rig.ctrl->RemoveUser("U1");
    ASSERT_TRUE(SpinUntil([&] { return attendees->RowCount() == 1; }));
    // U2 was in row 1 and has moved up to row 0.
    EXPECT_EQ(attendees->RowUser(0), "U2");
}

TEST(FileManagerFrame, StatusBarSettingsAndToolbar) {
    FrameRig rig(2);
    rig.WaitForThisPc();
    OleControlFrame* f = rig.frame;
    // Figures in three panes, fitted to the bar.
    f->SetStatusFigures(2, 10, 3 * 1024 * 1024, 5e9, 1e9);
    EXPECT_FALSE(f->StatusSimple());
    // 3 * 1024 * 1024 is 3,145,728 bytes, shown as 3.00 MB: a megabyte here is 1,048,576 bytes.
    EXPECT_EQ(f->StatusPane(0)->text(), QStringLiteral("2 of 10 File(s) Selected 3.00 MB"));
    EXPECT_TRUE(f->StatusPane(1)->text().startsWith("Size "));
    EXPECT_TRUE(f->StatusPane(2)->text().startsWith("Free "));
    int sum = 0;
    for (int i = 0; i < 3; ++i) {
        // Each pane must be at least as wide as its own text, while the three together must still
        // fit in the frame.
        EXPECT_GE(f->StatusPane(i)->width(), f->StatusPane(i)->fontMetrics().horizontalAdvance(f->StatusPane(i)->text()));
        sum += f->StatusPane(i)->width();
    }
    EXPECT_LE(sum, f->width());
    // Menu help: the entry's text up to its line break.
    QAction* label = f->Action(kCmdLabel);
    ASSERT_NE(label, nullptr);
    // Emitting the signal stands in for pointing at the entry, so no menu has to be opened; the
    // status bar changes to its single-text form.
    emit label->hovered();
    EXPECT_TRUE(f->StatusSimple());
    EXPECT_EQ(f->StatusText(), QStringLiteral("Change the label of the selected drive"));
    // Menu closed with no active window: "Ready".
    f->SetActiveWindow(nullptr);
    emit f->menuBar()->actions()[0]->menu()->aboutToHide();
    EXPECT_EQ(f->StatusText(), QStringLiteral("Ready"));
    // Message 32831's text, and an engine error, in the single-text form.
    rig.front->ShowStatusText("Communications error encountered - bad crc.");
    ASSERT_TRUE(SpinUntil([&] { return f->StatusText() == "Communications error encountered - bad crc."; }));
    // On the heap because the message is only posted: the frame reads the string later, and the
    // test does not touch it after the post.
    auto* text = new std::string("Copying 3 files");
    platform::PostMessage(f->Handle(), kMsgStatusMessage, 0, reinterpret_cast<platform::LPARAM>(text));
    ASSERT_TRUE(SpinUntil([&] { return f->StatusText() == "Copying 3 files"; }));

    // Apply Settings copies the control object's settings within their limits.
    rig.ctrl->Settings().compressionLevel = 0;
    rig.ctrl->Settings().windowBits = 20;
    rig.ctrl->Settings().values[1] = 61;
    rig.ctrl->Settings().startFolders[1] = "c:\\data";
    platform::PostMessage(f->Handle(), kMsgApplySettings, 0, 0);
    // The folder arrives in capitals, which makes it a good sign that the posted message was
    // handled; the other settings are then checked without a further wait.
    ASSERT_TRUE(SpinUntil([&] { return f->Settings().startFolders[1] == "C:\\DATA"; }));
    // Out-of-range values are moved to the nearest limit: 0 becomes 1, 20 becomes 15 and 61
    // becomes 60.
    EXPECT_EQ(f->Settings().compressionLevel, 1u);
    EXPECT_EQ(f->Settings().windowBits, 15u);
    EXPECT_EQ(f->Settings().values[1], 60u);
    // The modes as plumbing: an invalid one leaves the mode as it was.
    f->SetViewMode(kViewList);
    f->SetViewMode(9);
    EXPECT_EQ(f->ViewMode(), kViewList);
    // No transfer mode was set before in this test, so the refused 5 must leave the initial one.
    f->SetTransferMode(5);
    EXPECT_EQ(f->TransferMode(), kModeTransfer);

    // 32871 hides and shows the drive toolbar; another wParam changes nothing.
    EXPECT_EQ(platform::SendMessage(f->Handle(), kMsgToolbarState, 0, 0), kResponseHandled);
    EXPECT_FALSE(f->DriveToolBar()->isVisible());
    // lParam 1 would show the hidden toolbar if wParam were ignored.
    platform::SendMessage(f->Handle(), kMsgToolbarState, 1, 1);
    EXPECT_FALSE(f->DriveToolBar()->isVisible());
    platform::SendMessage(f->Handle(), kMsgToolbarState, 0, 1);
    EXPECT_TRUE(f->DriveToolBar()->isVisible());
}

TEST(FileManagerFrame, TilingKeepsThePanelsRatio) {
    FrameRig rig(2);
    rig.WaitForThisPc();
    OleControlFrame* f = rig.frame;
    // The right panel's share of both panels' widths, without the gap between them: 300 and 700
    // give 0.3.
    auto ratio = [&] {
        return double(f->RightPanel()->width()) / (f->RightPanel()->width() + f->LeftPanel()->width());
    };
    // A stretched edge: the dock layout gives the other panel the rest; tiling keeps that.
    f->resizeDocks({f->RightPanel(), f->LeftPanel()}, {300, 700}, Qt::Horizontal);
    QTest::qWait(50);
    // Measured and not taken as 0.3, since the dock layout may grant other sizes than those asked
    // for.
    const double before = ratio();
    f->resize(1300, 700);
    ASSERT_TRUE(SpinUntil([&] { return f->width() == 1300; }));
    QTest::qWait(50);
    // At this width 0.02 allows about 26 pixels of rounding and borders.
    EXPECT_NEAR(ratio(), before, 0.02);
    // A minimised frame does not tile: the panels keep their widths.
    f->resizeDocks({f->RightPanel(), f->LeftPanel()}, {900, 400}, Qt::Horizontal);
    QTest::qWait(50);
    const double stretched = ratio();
    f->setWindowState(Qt::WindowMinimized);  // no window manager: only the state changes
    f->resize(700, 700);
    ASSERT_TRUE(SpinUntil([&] { return f->width() == 700; }));
    QTest::qWait(50);
    // Tiling would have kept the share, so a clear shift, over 35 pixels in 700, shows that it did
    // not run.
    EXPECT_GT(std::abs(ratio() - stretched), 0.05) << "not tiled: only the dock layout moved the panels";
    // Back from the minimised state, a resize tiles in the ratio stretched last.
    f->setWindowState(Qt::WindowNoState);
    // About 0.29, far from the 900 to 400 asked for earlier (0.69), so tiling by an older ratio
    // would miss the tolerance below.
    f->resizeDocks({f->RightPanel(), f->LeftPanel()}, {200, 500}, Qt::Horizontal);
    QTest::qWait(50);
    const double last = ratio();
    f->resize(1100, 700);
    ASSERT_TRUE(SpinUntil([&] { return f->width() == 1100; }));
    QTest::qWait(50);
    EXPECT_NEAR(ratio(), last, 0.02);
}

TEST(FileManagerFrame, ClosingStopsThePlugInWhichEndsTheFrame) {
    FrameRig rig(2);
    rig.WaitForThisPc();
    QPointer<OleControlFrame> f = rig.frame;
    // The command only asks for the end; it travels through the start thread, so the frame must
    // still be there right after this call.
    f->OnCommand(kCmdExit);
    EXPECT_TRUE(f && f->isVisible()) << "the frame does not close by itself";
    // The control object's window ends Start's loop; the clean-up destroys the frame.
    ASSERT_TRUE(SpinUntil([&] { return rig.ended.load(); }));
    // A separate wait, because ended is set on the start thread while the frame is a widget of
    // this one and may go a little later.
    ASSERT_TRUE(SpinUntil([&] { return f.isNull(); }));
    EXPECT_EQ(rig.ctrl->MainWindow(), platform::WindowHandle{});
}

// ---------------------------------------------------------------- dialogs

TEST(FileManagerDialogs, GoToFollowsTheComputerUntilTyped) {
    // Indexed by computer: the other PC's folder first, then this PC's.
    const std::string starts[2] = {"D:\\THEIRS", "C:\\MINE"};
    CGoToDlg dlg(nullptr, 1, starts);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.PathEdit()->text(), QStringLiteral("C:\\MINE"));
    dlg.OtherComputer()->click();
    EXPECT_EQ(dlg.PathEdit()->text(), QStringLiteral("D:\\THEIRS"));
    dlg.ThisComputer()->click();
    EXPECT_EQ(dlg.PathEdit()->text(), QStringLiteral("C:\\MINE"));
    Screenshot(&dlg, "go-to-dialog");
    // A character outside Windows-1252 cannot be typed.
    dlg.PathEdit()->clear();
    QTest::keyClicks(dlg.PathEdit(), QStringLiteral("  C:\\a"));
    // U+0141 is sent as the event's own text because keyClicks goes through Latin-1, which lacks
    // it.
    QTest::sendKeyEvent(QTest::Click, dlg.PathEdit(), Qt::Key_unknown, QString(QChar(0x141)), Qt::NoModifier);
    QTest::keyClicks(dlg.PathEdit(), QStringLiteral("b  "));
    EXPECT_EQ(dlg.PathEdit()->text(), QStringLiteral("  C:\\ab  "));
    dlg.OtherComputer()->click();
    EXPECT_EQ(dlg.PathEdit()->text(), QStringLiteral("  C:\\ab  ")) << "typed text stays";
    EXPECT_EQ(dlg.PathEdit()->maxLength(), 255);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Accepting trims the ends only: "  C:\ab  " in the edit gives "C:\ab".
    EXPECT_EQ(dlg.Path(), "C:\\ab");
    EXPECT_EQ(dlg.IsLocal(), 0);
    // An empty path counts as Cancel.
    CGoToDlg empty(nullptr, 0, starts);
    empty.PathEdit()->setText("   ");
    empty.accept();
    EXPECT_EQ(empty.result(), QDialog::Rejected);
}

TEST(FileManagerDialogs, GoToOnTheFrame) {
    FrameRig rig(2);
    rig.WaitForThisPc();
    // Made after the window has listed the drive, so the Refresh below is needed before the folder
    // can be found.
    std::filesystem::create_directories(rig.root.Path() / "deep" / "er");
    CChildWin* win = rig.frame->ThisPcWindow();
    win->Refresh();
    ASSERT_TRUE(SpinUntil([&] { return !win->Busy() && win->Doc()->FindNode("C:\\deep") != nullptr; }));
    // An unknown drive.
    std::vector<QString> texts;
    // Set up before the call, since the message box keeps GoToLocation from returning until it is
    // answered. The box's title and text come back joined by a bar.
    AnswerNextModal([](QWidget* m) { Press(m, "OK"); }, &texts);
    rig.frame->GoToLocation("Q:\\x", 1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], QStringLiteral("Unable to Goto Location|The specified drive is invalid."));
    // A drive already shown: its window goes to the path.
    std::vector<QString> unexpected;
    // No box is expected here. If one did come, it would be answered and recorded instead of
    // hanging the test.
    AnswerNextModal([](QWidget* m) { Press(m, "OK"); }, &unexpected, 3000);
    // Typed in small letters, yet the folder is found and reported with the drive letter in
    // capitals.
    rig.frame->GoToLocation("c:\\deep\\er", 1);
    ASSERT_TRUE(SpinUntil([&] {
        return !win->Busy() && win->List()->ShownFolder() && win->List()->ShownFolder()->GetFullPath() == "C:\\deep\\er";
    })) << (win->List()->ShownFolder() ? win->List()->ShownFolder()->GetFullPath() : "none");
    // The answerer holds a pointer to the local vector, so the test must outlast its bound of 3000
    // as well as see that nothing came.
    QTest::qWait(3100);  // the answerer's bound passes
    EXPECT_TRUE(unexpected.empty()) << unexpected[0].toStdString();
}

TEST(FileManagerDialogs, LabelDriveAndTagFiles) {
    SDriveInfo drive;
    // Drives count from 1 for A, so 4 is the D: in the prompt below.
    drive.number = 4;
    drive.label = "  DATA";
    CPmxDoc doc(std::make_shared<CLocaleFormat>());
    doc.Init(drive, true, "This PC:  Here");
    CLabelDriveDlg label(nullptr, doc, "This PC:  Here");
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    EXPECT_EQ(label.windowTitle(), QStringLiteral("This PC:  Here"));
    EXPECT_EQ(label.Prompt()->text(), QStringLiteral("Enter the new label for drive D:"));
    Screenshot(&label, "label-drive-dialog");
    label.LabelEdit()->clear();
    // Twelve characters are typed and the edit keeps the first 11.
    QTest::keyClicks(label.LabelEdit(), QStringLiteral("123456789012"));
    EXPECT_EQ(label.LabelEdit()->text(), QStringLiteral("12345678901")) << "12 characters cannot be entered";
    label.LabelEdit()->setText(QStringLiteral(" NEW  "));
    label.accept();
    EXPECT_EQ(label.Label(), "NEW");
    // Unlike the Go To and Tag Files dialogs, this one accepts blank input: it trims to an empty
    // label.
    label.LabelEdit()->setText(QStringLiteral("   "));
    label.accept();
    EXPECT_EQ(label.result(), QDialog::Accepted);
    EXPECT_EQ(label.Label(), "") << "an empty label is allowed";

    CTagFilesDlg tag(nullptr);
    tag.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tag));
    EXPECT_EQ(tag.PatternEdit()->text(), QStringLiteral("*"));
    Screenshot(&tag, "tag-files-dialog");
    tag.UnselectButton()->click();
    tag.CaseBox()->setChecked(true);
    tag.PatternEdit()->setText(QStringLiteral(" *.TXT "));
    tag.accept();
    EXPECT_EQ(tag.result(), QDialog::Accepted);
    EXPECT_EQ(tag.Pattern(), "*.TXT");
    EXPECT_FALSE(tag.Select());
    EXPECT_TRUE(tag.CaseSensitive());
    tag.PatternEdit()->setText(QStringLiteral("  "));
    // The same dialog was accepted a moment ago, so Rejected can only come from this second call.
    tag.accept();
    EXPECT_EQ(tag.result(), QDialog::Rejected) << "an empty pattern counts as Cancel";
}

TEST(FileManagerDialogs, ConfirmDeleteTitlesAndAnswers) {
    struct Case {
        bool local, single;
        const char* title;
    } cases[] = {{true, true, "Accessing This Computer"}, {false, false, "Accessing the Other Computer"}};
    for (const auto& c : cases) {
        CConfirmDeleteDlg dlg(nullptr, QStringLiteral("report.txt"), false, c.local, c.single);
        // Queued before Ask, which blocks until the dialog is closed; Escape must count as No.
        AnswerNextModal([](QWidget* m) { QTest::keyClick(m, Qt::Key_Escape); });
        EXPECT_EQ(dlg.Ask(), CConfirmDeleteDlg::kNo) << "Escape";
        EXPECT_EQ(dlg.windowTitle(), QString::fromLatin1(c.title));
        // Yes to All is enabled only when more than a single item is being deleted.
        EXPECT_EQ(dlg.YesToAllButton()->isEnabled(), !c.single);
    }
}

}  // namespace
}  // namespace ftx::testing
