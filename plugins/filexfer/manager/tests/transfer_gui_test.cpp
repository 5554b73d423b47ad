// Drag and drop of file lists between computer windows and the transfer jobs that follow,
// over a temporary C:\ of this PC: the payload's acceptance, the listings a drop asks for,
// the job's dialog with its rows, figure and statuses, and the files it copies.
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>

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

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The frame's status messages (32831) as a window of the GUI thread receives them.
struct StatusCatcher {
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

struct TransferRig : WindowRig {
    TransferRig() : WindowRig(true) {
        front->SetSessionUsersMode(false);
        settings.frameWindow = status.handle;
    }
    void Start() {
        Open();
        ASSERT_TRUE(SpinUntil([&] { return !ctrl->Computer(1).name.empty(); }));
        name = ctrl->Computer(1).name;
    }
    std::unique_ptr<QMimeData> Data(const std::string& folder, std::vector<std::string> selection = {},
                                    std::uint32_t window = 0) {
        return std::unique_ptr<QMimeData>(MakeFileListData({name, window ? window : win->Id(), folder, 0, selection}));
    }
    // Drops the folder (or the selection in it) on another folder of this window.
    bool Drop(const std::string& from, const std::string& to, std::vector<std::string> selection = {}) {
        target = std::make_unique<CFileDropTarget>(ctrl, settings);
        auto data = Data(from, selection);
        return target->CanAccept(data.get()) && target->SetDestination(name, to) && target->OnDrop(data.get(), win->Id());
    }
    CConf* Job() { return front->Jobs().empty() ? nullptr : front->Jobs().back().get(); }
    CTransferDlg* Dialog() { return Job() ? Job()->Dialog() : nullptr; }
    bool ListComplete() { return Dialog() && Dialog()->ListComplete(); }

    StatusCatcher status;
    std::string name;
    std::unique_ptr<CFileDropTarget> target;
};

// ---------------------------------------------------------------- acceptance

TEST(DropTarget, AcceptsOnlyThisFileManagersOwnDragsAndRefusesTheSamePlace) {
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
    for (const auto& c : refused) EXPECT_FALSE(CFileDropTarget(rig.ctrl, rig.settings).CanAccept(c.data)) << c.what;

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
    for (auto [from, to, id] : {std::tuple{"C:\\gone", "C:\\e", 144}, std::tuple{"C:\\d", "C:\\gone", 145}}) {
        rig.status.ids.clear();
        EXPECT_FALSE(rig.Drop(from, to)) << from << " -> " << to;
        EXPECT_EQ(rig.target->Pending(), nullptr);
        ASSERT_TRUE(SpinUntil([&] { return !rig.status.ids.empty(); }));
        EXPECT_EQ(rig.status.ids, std::vector<int>{id});
    }
}

// ---------------------------------------------------------------- jobs

TEST(TransferJob, ThisPcToThisPcCopiesAFolderAndTheDialogFollowsEveryRow) {
    TransferRig rig;
    rig.Write("src/a.txt", "alpha");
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
    const auto& all = rig.Job()->Transactions();
    ASSERT_EQ(all.size(), 4u);  // src, src\a.txt, src\sub, src\sub\b.bin
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dlg->LeftImage(i), kStateToDo);
    EXPECT_TRUE(dlg->StartButton()->isEnabled());
    EXPECT_FALSE(dlg->Started()) << "transfers are confirmed: nothing runs before Start";
    testing::Screenshot(dlg, "transfer-dialog-listed");

    dlg->StartButton()->click();
    ASSERT_TRUE(SpinUntil([&] { return rig.Dialog() && rig.Dialog()->Finished(); }, 60000));
    EXPECT_EQ(dlg->CancelButton()->text(), QStringLiteral("Done"));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dlg->LeftImage(i), kStateUnderWay) << i;
    int folders = 0, files = 0;
    for (int i = 0; i < 4; ++i) {
        const QString status = dlg->StatusOf(i);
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
    EXPECT_TRUE(rig.win->JobBusy());
    testing::Screenshot(dlg, "transfer-dialog-done");

    // Done closes the dialog and ends the job: the window takes drops again.
    auto done = rig.Job()->DoneEvent();
    dlg->CancelButton()->click();
    ASSERT_TRUE(SpinUntil([&] { return rig.front->Jobs().empty(); }));
    EXPECT_TRUE(done->IsSet());
    EXPECT_FALSE(rig.win->JobBusy());
}

}  // namespace
}  // namespace ftx
