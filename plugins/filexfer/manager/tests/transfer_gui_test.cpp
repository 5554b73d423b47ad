// Drag and drop of file lists between computer windows and the transfer jobs that follow,
// over a temporary C:\ of this PC: the payload's acceptance, the listings a drop asks for,
// the job's dialog with its rows, figure and statuses, and the files it copies.
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QPointer>

#include "plugins/filexfer/engine/path_text.h"
#include "plugins/filexfer/host/host_texts.h"
#include "plugins/filexfer/manager/tree_pane.h"

#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/manager/conf_job.h"
#include "plugins/filexfer/manager/file_drop_target.h"
#include "plugins/filexfer/manager/frame_messages.h"
#include "plugins/filexfer/manager/tests/window_rig.h"
#include "plugins/filexfer/manager/transfer_dlg.h"

namespace ftx {
namespace {

using testing::SpinUntil;
using testing::WindowRig;
namespace fs = std::filesystem;

// Binary mode keeps every byte, so the result can be compared with what was written. A file that
// cannot be opened gives an empty string, so an expected text also proves that the file exists.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The frame's status messages (32831) as a window of the GUI thread receives them.
struct StatusCatcher {
    // The handler captures this, so the catcher must stay at one address while the widget is
    // bound. A status message carries its id in wParam and a heap-allocated string in lParam,
    // which the receiver owns. The unique_ptr frees it, and only the id is kept.
    StatusCatcher() {
        handle = platform::qt::BindWidget(&widget, [this](platform::WindowHandle, std::uint32_t m, platform::WPARAM w,
                                                          platform::LPARAM l) -> platform::LRESULT {
            if (m == kMsgStatusMessage) {
                std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(l));
                ids.push_back(int(w));
            }
            return 12345;
        });
    }
    QWidget widget;
    platform::WindowHandle handle{};
    std::vector<int> ids;
};

// A window rig whose frame messages go to the catcher. The handle is ready in the constructor body
// because members are built before it. The target is declared last and is therefore destroyed
// first, before the catcher and the base rig.
struct TransferRig : WindowRig {
    TransferRig() : WindowRig(true) {
        front->SetSessionUsersMode(false);
        settings.frameWindow = status.handle;
    }
    // The computer's name arrives asynchronously, and the payloads and destinations below are
    // built from it, so a test must call this before Data or Drop. A failed assertion leaves only
    // this function; the calling test runs on.
    void Start() {
        Open();
        ASSERT_TRUE(SpinUntil([&] { return !ctrl->Computer(1).name.empty(); }));
        name = ctrl->Computer(1).name;
    }
    // A window of 0 stands for the rig's own window. An empty selection means that the folder
    // itself is dragged, and otherwise the selection holds full paths inside the folder.
    std::unique_ptr<QMimeData> Data(const std::string& folder, std::vector<std::string> selection = {},
                                    std::uint32_t window = 0) {
        return std::unique_ptr<QMimeData>(MakeFileListData({name, window ? window : win->Id(), folder, 0, selection}));
    }
    // Drops the folder (or the selection in it) on another folder of this window.
    bool Drop(const std::string& from, const std::string& to, std::vector<std::string> selection = {}) {
        // The target is kept as a member because a test may look at its pending drop after this
        // returns. The three calls must run in this order and the first refusal ends the chain.
        // True means only that the drop was taken: its listings and the job's dialog come later,
        // so callers spin on ListComplete().
        target = std::make_unique<CFileDropTarget>(ctrl, settings);
        auto data = Data(from, selection);
        return target->CanAccept(data.get()) && target->SetDestination(name, to) && target->OnDrop(data.get(), win->Id());
    }
    CConf* Job() { return front->Jobs().empty() ? nullptr : front->Jobs().back().get(); }
    CTransferDlg* Dialog() { return Job() ? Job()->Dialog() : nullptr; }
    // False while there is no job or no dialog yet, so it can be polled from the moment of the
    // drop.
    bool ListComplete() { return Dialog() && Dialog()->ListComplete(); }

    StatusCatcher status;
    std::string name;
    std::unique_ptr<CFileDropTarget> target;
};

// ---------------------------------------------------------------- acceptance

TEST(DropTarget, AcceptsOnlyThisFileManagersOwnDragsAndRefusesTheSamePlace) {
    // The payload is well formed in the accepted case, and each refused one differs from it in a
    // single respect or is no file list at all. That way a refusal points to the one check that
    // caused it.
    TransferRig rig;
    rig.Start();
    rig.Write("d/x.txt");
    CFileDropTarget target(rig.ctrl, rig.settings);
    auto own = rig.Data("C:\\d");
    EXPECT_TRUE(target.CanAccept(own.get()));

    auto foreign = rig.Data("C:\\d");
    foreign->setData(kFileListOwnerMime, QByteArray(16, 'x'));  // another process's token
    auto unknownWindow = rig.Data("C:\\d", {}, 0x7FFFFFF0);
    auto unknownComputer = std::unique_ptr<QMimeData>(MakeFileListData({"NOBODY", rig.win->Id(), "C:\\d", 0, {}}));
    auto unterminated = rig.Data("C:\\d");
    QByteArray cut = unterminated->data(kFileListMime);
    // Dropping the last byte removes the end of the final string. A parser that trusted the
    // strings to be terminated would read past the buffer here.
    cut.chop(1);
    unterminated->setData(kFileListMime, cut);
    QMimeData uris;
    uris.setText("file:///etc/passwd");
    struct Case {
        const char* what;
        const QMimeData* data;
    } refused[] = {{"another process's token", foreign.get()},
                   {"an unknown window", unknownWindow.get()},
                   {"an unknown computer", unknownComputer.get()},
                   {"an unterminated string", unterminated.get()},
                   {"another program's data", &uris},
                   {"nothing", nullptr}};
    // Each payload meets a new target, so nothing remembered from an earlier acceptance can
    // influence the verdict.
    for (const auto& c : refused) EXPECT_FALSE(CFileDropTarget(rig.ctrl, rig.settings).CanAccept(c.data)) << c.what;

    // Normally only the same folder on the same computer is refused, since both parts must match.
    // In session-users mode the computer alone decides: C:\e is refused on the source's own
    // computer, while C:\d on another one is allowed.
    struct Dest {
        const char* what;
        bool sessionUsers;
        std::string computer, folder;
        bool allowed;
    } dests[] = {
        {"the same folder of the same computer", false, rig.name, "C:\\d", false},
        {"another folder of the same computer", false, rig.name, "C:\\e", true},
        {"the same folder of another computer", false, "OTHER", "C:\\d", true},
        {"the same computer in session-users mode", true, rig.name, "C:\\e", false},
        {"another computer in session-users mode", true, "OTHER", "C:\\d", true},
    };
    for (const auto& d : dests) {
        // The mode is set before the target is built, and the target must accept the data before
        // it is given a destination, because the destination is compared with the dragged source.
        rig.settings.sessionUsers = d.sessionUsers;
        CFileDropTarget t(rig.ctrl, rig.settings);
        ASSERT_TRUE(t.CanAccept(own.get()));
        EXPECT_EQ(t.SetDestination(d.computer, d.folder), d.allowed) << d.what;
    }
}

TEST(DropTarget, AVanishedFolderPostsItsStatusAndLeavesNoPendingDrop) {
    TransferRig rig;
    rig.Write("d/x.txt");
    rig.Write("e/y.txt");
    rig.Start();
    // The first pair lacks its source and expects 144; the second lacks its destination and
    // expects 145. The ids are cleared for each pair, and comparing the whole vector also catches
    // a second message for the same drop.
    for (auto [from, to, id] : {std::tuple{"C:\\gone", "C:\\e", 144}, std::tuple{"C:\\d", "C:\\gone", 145}}) {
        rig.status.ids.clear();
        EXPECT_FALSE(rig.Drop(from, to)) << from << " -> " << to;
        EXPECT_EQ(rig.target->Pending(), nullptr);
        // The status is posted, not sent, so it reaches the catcher only once the event loop runs.
        ASSERT_TRUE(SpinUntil([&] { return !rig.status.ids.empty(); }));
        EXPECT_EQ(rig.status.ids, std::vector<int>{id});
    }
}

// ---------------------------------------------------------------- jobs

TEST(RepaintLimiter, ABurstOfChangesPaintsOnceAnInterval) {
    QWidget first, second;
    // Holding means that updates are switched off on both widgets together. The second change
    // below has to come within 80 milliseconds of the first, or it would count as following a
    // quiet spell and be painted at once.
    RepaintLimiter limiter({&first, &second}, std::chrono::milliseconds(80));
    limiter.Changing();  // after a quiet spell: painted at once
    EXPECT_FALSE(limiter.Holding());
    EXPECT_TRUE(first.updatesEnabled());
    limiter.Changing();  // within the interval: held
    EXPECT_TRUE(limiter.Holding());
    EXPECT_FALSE(first.updatesEnabled());
    EXPECT_FALSE(second.updatesEnabled());
    limiter.Changing();
    EXPECT_TRUE(limiter.Holding());
    // The interval ends: both widgets repaint, and the next change is held again.
    ASSERT_TRUE(SpinUntil([&] { return !limiter.Holding(); }, 5000));
    EXPECT_TRUE(first.updatesEnabled() && second.updatesEnabled());
    limiter.Changing();
    EXPECT_TRUE(limiter.Holding());
    limiter.Release();  // the job is done: painted now
    EXPECT_FALSE(limiter.Holding());
    EXPECT_TRUE(first.updatesEnabled() && second.updatesEnabled());
}

TEST(TransferJob, ThisPcToThisPcCopiesAFolderAndTheDialogFollowsEveryRow) {
    TransferRig rig;
    rig.Write("src/a.txt", "alpha");
    // 70,000 bytes do not fit a 16-bit count, so a narrowed size or a lost block would show when
    // the copy is compared.
    rig.Write("src/sub/b.bin", std::string(70000, 'b'));
    rig.Write("dst/keep.txt", "k");
    rig.Start();
    ASSERT_TRUE(rig.Drop("C:\\src", "C:\\dst"));
    ASSERT_TRUE(SpinUntil([&] { return rig.ListComplete(); }, 30000));
    CTransferDlg* dlg = rig.Dialog();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Transfer Files"));
    EXPECT_EQ(dlg->LeftCaption()->text(), QString::fromStdString("This PC:  " + rig.name));
    EXPECT_EQ(dlg->RightCaption()->text(), QString::fromStdString("This PC:  " + rig.name));
    EXPECT_EQ(dlg->size(), QSize(580, 416));
    EXPECT_EQ(dlg->minimumSize(), QSize(512, 400));
    QStringList heads;
    for (int c = 0; c < dlg->RightList()->columnCount(); ++c) heads << dlg->RightList()->headerItem()->text(c);
    EXPECT_EQ(heads, (QStringList{"Name", "Status"}));
    // A reference into the job, like the raw dialog pointer above: both are good only while the
    // job lives, so neither is used after the click that ends it.
    const auto& all = rig.Job()->Transactions();
    ASSERT_EQ(all.size(), 4u);  // src, src\a.txt, src\sub, src\sub\b.bin
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dlg->LeftImage(i), kStateToDo);
    EXPECT_TRUE(dlg->StartButton()->isEnabled());
    EXPECT_FALSE(dlg->Started()) << "transfers are confirmed: nothing runs before Start";
    testing::Screenshot(dlg, "transfer-dialog-listed");

    dlg->StartButton()->click();
    ASSERT_TRUE(SpinUntil([&] { return rig.Dialog() && rig.Dialog()->Finished(); }, 60000));
    EXPECT_EQ(dlg->CancelButton()->text(), QStringLiteral("Done"));
    // Whatever the burst of row changes held back is painted once the job is done.
    EXPECT_FALSE(dlg->ListRepaints().Holding());
    EXPECT_TRUE(dlg->LeftList()->updatesEnabled() && dlg->RightList()->updatesEnabled());
    // A row that succeeded still shows kStateUnderWay at the end. Success is told by the status
    // text; a failed row gets kStateFailed.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dlg->LeftImage(i), kStateUnderWay) << i;
    int folders = 0, files = 0;
    for (int i = 0; i < 4; ++i) {
        const QString status = dlg->StatusOf(i);
        // Rows are told apart by their action, not by their position: the two folders end with a
        // status of their own, and the two files end as Complete with the success text kept in
        // their messages.
        if (all[i]->action == kMergeCreateFolder) {
            EXPECT_EQ(status, QStringLiteral("Folder created successfully.")) << i;
            ++folders;
        } else {
            EXPECT_EQ(status, QStringLiteral("Complete")) << i;
            EXPECT_EQ(all[i]->messages, std::vector<std::string>{"File transferred successfully."});
            ++files;
        }
    }
    EXPECT_EQ(folders, 2);
    EXPECT_EQ(files, 2);
    EXPECT_EQ(ReadAll(rig.Local("dst/src/a.txt")), "alpha");
    EXPECT_EQ(ReadAll(rig.Local("dst/src/sub/b.bin")), std::string(70000, 'b'));
    EXPECT_EQ(ReadAll(rig.Local("dst/keep.txt")), "k");
    // Finished is not the same as ended: the window stays busy, and refuses drops, until the
    // dialog is closed.
    EXPECT_TRUE(rig.win->JobBusy());
    testing::Screenshot(dlg, "transfer-dialog-done");

    // Done closes the dialog and ends the job: the window takes drops again.
    auto done = rig.Job()->DoneEvent();
    dlg->CancelButton()->click();
    ASSERT_TRUE(SpinUntil([&] { return rig.front->Jobs().empty(); }));
    EXPECT_TRUE(done->IsSet());
    EXPECT_FALSE(rig.win->JobBusy());
}

// Drags the data over a view's viewport and drops it at the point, as Qt's drag loop would.
bool SyntheticDrop(QAbstractItemView* view, const QMimeData* data, QPoint at) {
    QWidget* port = view->viewport();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
    if (!move.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &drop);
    return drop.isAccepted();
}

// Scrolling comes first because visualRect depends on the scroll position. The node's parents must
// already be expanded, since a row inside a collapsed branch has no rectangle to aim at.
QPoint TreeItemPoint(CTreePane* tree, CDir* node) {
    const QModelIndex i = tree->Items().IndexOf(node);
    tree->scrollTo(i);
    return tree->visualRect(i).center();
}

// The rows of a job that a test looks for, by action and first-side path.
int RowOf(CConf& job, std::uint32_t action, const std::string& path) {
    const auto& all = job.Transactions();
    for (int i = 0; i < int(all.size()); ++i)
        if (all[i]->action == action && all[i]->first.path == path) return i;
    return -1;
}

TEST(TransferJob, AMoveWhoseCopiesPartlyFailedKeepsItsSources) {
    TransferRig rig;
    rig.Write("src/a.txt", "alpha");
    rig.Write("src/bad.txt", "old source");
    rig.Write("sel/c.txt", "gamma");
    rig.Write("sel/bad.txt", "kept");
    // A folder that bears the file's name makes exactly one copy fail in each of the two moves,
    // while its companion file succeeds.
    fs::create_directories(rig.Local("dst/src/bad.txt"));  // a folder where the file would go
    fs::create_directories(rig.Local("dst/sel/bad.txt"));
    rig.Write("dst/sel/other.txt", "o");
    rig.Start();

    // A whole folder, dropped on the tree through Qt's drop events; the Move command follows
    // at once, while the drop still waits for its listings.
    rig.win->Tree()->expandAll();
    CDir* dst = rig.doc.FindNode("C:\\dst");
    ASSERT_NE(dst, nullptr);
    auto data = rig.Data("C:\\src");
    ASSERT_TRUE(SyntheticDrop(rig.win->Tree(), data.get(), TreeItemPoint(rig.win->Tree(), dst)));
    // The command below is given to a drop that is still waiting, so this makes sure that the
    // listings have not already turned it into a job.
    ASSERT_NE(rig.win->Tree()->DropTarget()->Pending(), nullptr);
    rig.win->DropCommand(kCmdDropMove);
    ASSERT_TRUE(SpinUntil([&] { return rig.ListComplete(); }, 30000));
    CTransferDlg* dlg = rig.Dialog();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Move Files"));
    dlg->StartButton()->click();
    ASSERT_TRUE(SpinUntil([&] { return rig.Dialog() && rig.Dialog()->Finished(); }, 60000));
    EXPECT_EQ(ReadAll(rig.Local("dst/src/a.txt")), "alpha");
    EXPECT_EQ(ReadAll(rig.Local("src/bad.txt")), "old source");
    EXPECT_TRUE(fs::is_directory(rig.Local("dst/src/bad.txt")));
    CConf& job = *rig.Job();
    const int failed = RowOf(job, kMergeTransferFile, "C:\\src\\bad.txt");
    ASSERT_GE(failed, 0);
    EXPECT_EQ(dlg->LeftImage(failed), kStateFailed);
    ASSERT_EQ(job.Transactions()[failed]->messages.size(), 2u) << "the status text and the system error's text";
    EXPECT_EQ(dlg->StatusOf(failed).toStdString(), job.Transactions()[failed]->messages[0]);
    const int folder = RowOf(job, kMergeRemoveFolder, "C:\\src");
    // The source folder has a single removal row, placed last so that the outcome of all copies is
    // known when its turn comes. One failed copy is enough to keep the folder, including a.txt,
    // which was copied successfully.
    ASSERT_EQ(folder, int(job.Transactions().size()) - 1);
    EXPECT_EQ(dlg->StatusOf(folder), QStringLiteral("Folder not removed because errors were encountered."));
    EXPECT_EQ(dlg->LeftImage(folder), kStateFailed);
    EXPECT_EQ(ReadAll(rig.Local("src/a.txt")), "alpha") << "the folder and all it holds stay";
    testing::Screenshot(dlg, "transfer-dialog-move-errors");
    dlg->CancelButton()->click();
    // The next drop needs an idle window: an empty job list alone is not enough, as the window may
    // still be busy.
    ASSERT_TRUE(SpinUntil([&] { return rig.front->Jobs().empty() && !rig.win->Busy(); }));

    // Selected files, dropped on the list: each source goes after its copy, unless the copy failed.
    rig.ShowFolder("C:\\dst\\sel");
    // With a selection, each file has its own removal row instead of one for the folder. That is
    // why c.txt disappears from the source here although bad.txt fails, unlike a.txt in the first
    // half.
    auto selection = rig.Data("C:\\sel", {"C:\\sel\\c.txt", "C:\\sel\\bad.txt"});
    ASSERT_TRUE(SyntheticDrop(rig.win->List(), selection.get(), rig.win->List()->visualRect(rig.Row("other.txt")).center()));
    rig.win->DropCommand(kCmdDropMove);
    ASSERT_TRUE(SpinUntil([&] { return rig.ListComplete(); }, 30000));
    rig.Dialog()->StartButton()->click();
    ASSERT_TRUE(SpinUntil([&] { return rig.Dialog() && rig.Dialog()->Finished(); }, 60000));
    EXPECT_EQ(ReadAll(rig.Local("dst/sel/c.txt")), "gamma");
    EXPECT_FALSE(fs::exists(rig.Local("sel/c.txt")));
    EXPECT_EQ(ReadAll(rig.Local("sel/bad.txt")), "kept");
    const int kept = RowOf(*rig.Job(), kMergeRemoveFile, "C:\\sel\\bad.txt");
    ASSERT_GE(kept, 0);
    EXPECT_EQ(rig.Dialog()->StatusOf(kept), QStringLiteral("File not removed because errors were encountered."));
}

TEST(TransferJob, APathThatDoesNotFitItsFieldIsNotSentAndTheJobStillEnds) {
    TransferRig rig;
    const std::string deep(250, 'd');
    rig.Write("s/f.txt", "F");
    fs::create_directories(rig.Local(deep));
    rig.Start();
    ASSERT_TRUE(rig.Drop("C:\\s", "C:\\" + deep));
    ASSERT_TRUE(SpinUntil([&] { return rig.ListComplete(); }, 30000));
    rig.Dialog()->StartButton()->click();
    ASSERT_TRUE(SpinUntil([&] { return rig.Dialog() && rig.Dialog()->Finished(); }, 60000));
    const auto& all = rig.Job()->Transactions();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(rig.Dialog()->StatusOf(0), QStringLiteral("Folder created successfully."));
    EXPECT_EQ(rig.Dialog()->LeftImage(1), kStateFailed);
    // The failed row shows the system's text for error 123, and the job still reaches Done, so an
    // unsent request must count as completed or the dialog would wait for a reply that never
    // comes.
    EXPECT_EQ(rig.Dialog()->StatusOf(1).toStdString(), GetErrorText(123));
    EXPECT_TRUE(fs::is_directory(rig.Local(deep + "/s")));
    EXPECT_FALSE(fs::exists(rig.Local(deep + "/s/f.txt"))) << "nothing is cut and sent";
    EXPECT_EQ(rig.Dialog()->CancelButton()->text(), QStringLiteral("Done"));
}

TEST(TransferJob, UntickingAFolderUnticksItsRowsAndTheFigureFollows) {
    TransferRig rig;
    rig.Write("src/a.txt", "12345");
    rig.Write("src/sub/b.bin", std::string(3000, 'b'));
    rig.Write("dst/x", "x");
    rig.Start();
    ASSERT_TRUE(rig.Drop("C:\\src", "C:\\dst"));
    ASSERT_TRUE(SpinUntil([&] { return rig.ListComplete(); }, 30000));
    CTransferDlg* dlg = rig.Dialog();
    const auto& all = rig.Job()->Transactions();
    int sub = -1, b = -1, a = -1;
    // Rows are found by path so that the test does not depend on their order. In a copy each
    // source path occurs once, so the action need not be compared.
    for (int i = 0; i < int(all.size()); ++i) {
        if (all[i]->first.path == "C:\\src\\sub") sub = i;
        if (all[i]->first.path == "C:\\src\\sub\\b.bin") b = i;
        if (all[i]->first.path == "C:\\src\\a.txt") a = i;
    }
    ASSERT_TRUE(sub >= 0 && b >= 0 && a >= 0);
    // Both sides on one computer: each delta goes to both totals.
    EXPECT_EQ(dlg->FigureText().toStdString(), "Required:  " + FormatSize(3005, false, 2));
    // Folders add nothing to the figure. The files are 5 and 3,000 bytes, so leaving out sub takes
    // 3,005 down to 5, and ticking it again brings back the full sum.
    dlg->Toggle(sub);
    EXPECT_EQ(dlg->LeftImage(sub), kStateLeftOut);
    EXPECT_EQ(dlg->LeftImage(b), kStateLeftOut);
    EXPECT_EQ(dlg->LeftImage(a), kStateToDo);
    EXPECT_EQ(dlg->FigureText().toStdString(), "Required:  " + FormatSize(5, false, 2));
    dlg->Toggle(sub);
    EXPECT_EQ(dlg->LeftImage(b), kStateToDo);
    EXPECT_EQ(dlg->FigureText().toStdString(), "Required:  " + FormatSize(3005, false, 2));
    // A row inside whose state differed from the folder's is not touched by its untick, and
    // is taken back with the folder.
    dlg->Toggle(b);
    dlg->Toggle(sub);
    EXPECT_EQ(dlg->LeftImage(b), kStateLeftOut);
    EXPECT_EQ(dlg->LeftImage(sub), kStateLeftOut);
    dlg->Toggle(sub);
    EXPECT_EQ(dlg->LeftImage(b), kStateToDo);
    // Left out, the file is not copied.
    dlg->Toggle(b);
    dlg->StartButton()->click();
    ASSERT_TRUE(SpinUntil([&] { return rig.Dialog()->Finished(); }, 60000));
    EXPECT_TRUE(fs::exists(rig.Local("dst/src/a.txt")));
    EXPECT_FALSE(fs::exists(rig.Local("dst/src/sub/b.bin")));

    // Values from the wire that name no transaction change nothing.
    const int before = dlg->Completions();
    // The job is finished but its dialog is still open, so it still accepts messages. The value
    // 999 lies far past its rows, and 0x80000000 would turn negative as a signed index; both must
    // be ruled out before a row is looked up.
    auto result = std::make_unique<SftMessage>();
    result->type = kSftResult;
    result->wordA = kSftFinished;
    // The buffer gets its full size first, because the value is then written into it at an offset.
    result->data.assign(kSftResultSize, 0);
    PutU32(result->data, sres::kJobValue, 999);
    rig.Job()->OnSftMsg(std::move(result));
    auto reply = std::make_unique<RfoRecord>();
    reply->SetU32(kRfoTypeOffset, CREATE_DIR_RESP);
    reply->SetU32(kRfoStatusOffset, kRfoComplete);
    reply->SetU32(rfo::kMkdirRespValue, 0x80000000u);
    rig.Job()->OnRfoMsg(std::move(reply));
    EXPECT_EQ(dlg->Completions(), before);
}

TEST(TransferJob, StartsAtOnceWithoutConfirmationAndAnEmptyMergeRunsNothing) {
    {
        TransferRig rig;
        // The switch is cleared before the drop, so the job finds confirmation off and runs to its
        // end without a click on Start.
        rig.ctrl->Settings().switches[2] = 0;  // confirm transfers: off
        rig.Write("src/a.txt", "A");
        rig.Write("dst/x", "x");
        rig.Start();
        ASSERT_TRUE(rig.Drop("C:\\src", "C:\\dst"));
        ASSERT_TRUE(SpinUntil([&] { return rig.Dialog() && rig.Dialog()->Finished(); }, 60000));
        EXPECT_EQ(ReadAll(rig.Local("dst/src/a.txt")), "A");
    }
    TransferRig rig;
    // Both folders exist and are empty, so the merge has nothing to create or copy and the lists
    // stay without rows.
    fs::create_directories(rig.Local("src"));
    fs::create_directories(rig.Local("dst/src"));
    rig.Write("dst/x", "x");
    rig.Start();
    ASSERT_TRUE(rig.Drop("C:\\src", "C:\\dst"));
    ASSERT_TRUE(SpinUntil([&] { return rig.ListComplete(); }, 30000));
    CTransferDlg* dlg = rig.Dialog();
    EXPECT_EQ(dlg->LeftList()->topLevelItemCount(), 0);
    EXPECT_EQ(dlg->RightList()->topLevelItemCount(), 0);
    dlg->StartButton()->click();
    // Nothing signals that nothing happened, so the event loop gets 200 milliseconds in which a
    // wrongly started job could finish or close the dialog. The button must still read Cancel, not
    // Done.
    QTest::qWait(200);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->CancelButton()->text(), QStringLiteral("Cancel"));
    testing::Screenshot(dlg, "transfer-dialog-empty");
}

TEST(TransferJob, AStopOfTheControlObjectEndsTheJob) {
    TransferRig rig;
    rig.Write("src/a.txt", "A");
    rig.Write("dst/x", "x");
    rig.Start();
    ASSERT_TRUE(rig.Drop("C:\\src", "C:\\dst"));
    ASSERT_TRUE(SpinUntil([&] { return rig.ListComplete(); }, 30000));
    // The QPointer turns null when the dialog is deleted, which makes the deletion itself
    // observable. Start was never clicked, so the stop has to reach a job that is still waiting
    // for the user.
    QPointer<CTransferDlg> dlg = rig.Dialog();
    auto done = rig.Job()->DoneEvent();
    rig.ctrl->EndDialogs().Set();
    ASSERT_TRUE(SpinUntil([&] { return rig.front->Jobs().empty() && dlg.isNull(); }));
    EXPECT_TRUE(done->IsSet());
    EXPECT_FALSE(rig.win->JobBusy());
}

TEST(FileDrag, DropsOnTheListTargetTheShownFolderAndCarryTheSelection) {
    TransferRig rig;
    rig.Write("src/one.txt", "1");
    rig.Write("src/two.txt", "2");
    rig.Write("dst/x", "x");
    rig.Start();
    rig.ShowFolder("C:\\dst");
    // The row is a file, so the drop falls to the folder the list shows: the second path becomes
    // C:\dst\two.txt. Only the selected file gets a row, and one.txt is left alone.
    const QPoint onRow = rig.win->List()->visualRect(rig.Row("x")).center();
    auto data = rig.Data("C:\\src", {"C:\\src\\two.txt"});
    ASSERT_TRUE(SyntheticDrop(rig.win->List(), data.get(), onRow));
    ASSERT_TRUE(SpinUntil([&] { return rig.ListComplete(); }, 30000));
    const auto& all = rig.Job()->Transactions();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->first.path, "C:\\src\\two.txt");
    EXPECT_EQ(all[0]->second.path, "C:\\dst\\two.txt");
    // While the job runs the window takes no drop.
    CFileDropTarget target(rig.ctrl, rig.settings);
    // The same data at the same point was accepted a moment ago, so this refusal comes from the
    // running job.
    EXPECT_FALSE(SyntheticDrop(rig.win->List(), data.get(), onRow));
}

}  // namespace
}  // namespace ftx
