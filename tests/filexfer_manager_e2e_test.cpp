// The file manager's computer window on the other PC, where the other PC is ftxuser in a
// process of its own (a tandelo_ftx_peer user that accepts the start and serves a temporary
// folder), reached through the loopback server over real sockets. This process joins as the
// support host and carries the control object's messages as netsession's plug-in host does:
// each message pulled from its mailbox goes out by its route, and slot-7 data comes back to
// OnPeerMessage. A second case loads the real plug-in (libftxhost.so) through netsession's
// plug-in host: its start shows the file manager's frame on this process's display.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

// netsession's and the server's headers before Qt's, whose keywords they use as names.
#include "session/delivery/connection.h"
#include "session/delivery/hook_table.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/connection_registry.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/plugin_host/plugin_routing.h"
#include "session/wire/message_ids.h"
#include "tests/support/ctrl_host_link.h"
#include "tests/support/peer_process.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTreeWidget>

#include "platform/qt/widget_window.h"
#include "plugins/common/plugin_blocks.h"
#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/manager/attendee_win.h"
#include "plugins/filexfer/manager/conf_job.h"
#include "plugins/filexfer/manager/file_drop_target.h"

#include "plugins/filexfer/manager/tests/window_rig.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ftx::testing::SpinUntil;
using ftx::testing::WindowRig;
constexpr int kSlot = netsession::kSlotFileTransfer;

using testsupport::HostLink;
using testsupport::Ignore;

class ManagerAcrossProcesses : public jointest::SessionTest {};

TEST_F(ManagerAcrossProcesses, TheOtherPcsFolderIsListedAndChangedFromItsWindow) {
    WindowRig rig(false, /*otherInProcess=*/false);
    const fs::path userRoot = registry / "user-pc";
    fs::create_directories(userRoot / "docs" / "sub");
    std::ofstream(userRoot / "docs" / "a.txt") << "A";
    std::ofstream(userRoot / "docs" / "gone.txt") << "G";
    std::ofstream(userRoot / "top.txt") << "T";
    HostLink host(rig.ctrl);
    ASSERT_TRUE(host.Join(port, "M-901"));
    testsupport::PeerProcess user(TANDELO_FTX_PEER,
                                  {"user", std::to_string(port), "M-901", "uma", std::to_string(SESSION_SUPPORT_USER)},
                                  {{"TANDELO_TEST", "1"},
                                   {"TANDELO_FILEXFER_ROOT", userRoot.string()},
                                   {"XDG_DATA_HOME", (userRoot / ".trash-home").string()},
                                   {netsession::kPluginFolderVariable, TANDELO_FTX_PLUGIN_DIR},
                                   {"LSAN_OPTIONS", "suppressions=" TANDELO_LSAN_SUPPRESSIONS}});
    ASSERT_FALSE(user.WaitLine("joined ", 60s).empty());
    ASSERT_TRUE(host.StartUsersSide());
    ASSERT_FALSE(user.WaitLine("started", 60s).empty()) << "the user's side never started";
    ASSERT_TRUE(SpinUntil([&] { return rig.ctrl->PeerHello() != 0; }, 60000)) << "no hello from ftxuser";

    // The other PC's C:\ in the window: the tree and the list fill from its listing.
    rig.Open();
    EXPECT_EQ(rig.ListNames(), std::vector<std::string>{"top.txt"});
    ASSERT_NE(rig.doc.FindNode("C:\\docs"), nullptr);
    rig.ShowFolder("C:\\docs");
    EXPECT_EQ(rig.ListNames(), (std::vector<std::string>{"a.txt", "gone.txt"}));
    // A rename and a delete from the window change the files in the other process's folder.
    ASSERT_EQ(rig.win->Rename(rig.doc.FindNode("C:\\docs\\a.txt"), "b.txt"), 1);
    ASSERT_TRUE(SpinUntil([&] { return !rig.win->Busy() && fs::exists(userRoot / "docs" / "b.txt"); }, 60000));
    EXPECT_FALSE(fs::exists(userRoot / "docs" / "a.txt"));
    EXPECT_TRUE(SpinUntil([&] { return rig.ListNames() == std::vector<std::string>{"b.txt", "gone.txt"}; }));
    int confirm = 2;  // "Yes To All": no question
    ASSERT_EQ(rig.win->Delfile(rig.doc.FindNode("C:\\docs\\gone.txt"), confirm, 1), 1);
    ASSERT_TRUE(SpinUntil([&] { return !rig.win->Busy() && !fs::exists(userRoot / "docs" / "gone.txt"); }, 60000));
    EXPECT_TRUE(fs::exists(userRoot / ".trash-home" / "Trash" / "files" / "gone.txt"));
    EXPECT_TRUE(SpinUntil([&] { return rig.ListNames() == std::vector<std::string>{"b.txt"}; }));
    ftx::testing::Screenshot(rig.win.get(), "computer-window-other-process");
    user.CloseInput();
    EXPECT_TRUE(user.WaitExit(30s));
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Drops a folder of one computer window on a folder of another, as the panes do.
bool DropFolder(WindowRig& rig, ftx::CChildWin& from, const std::string& folder, ftx::CChildWin& to,
                const std::string& onto) {
    ftx::CFileDropTarget target(rig.ctrl, rig.settings);
    std::unique_ptr<QMimeData> data(ftx::MakeFileListData({from.ComputerName(), from.Id(), folder, 0, {}}));
    return target.CanAccept(data.get()) && target.SetDestination(to.ComputerName(), onto) && target.OnDrop(data.get(), to.Id());
}

// Runs the job that the drop started to its end and closes its dialog; the statuses of its rows.
std::vector<QString> RunJob(WindowRig& rig) {
    std::vector<QString> statuses;
    ftx::CConf* job = nullptr;
    EXPECT_TRUE(SpinUntil([&] {
        job = rig.front->Jobs().empty() ? nullptr : rig.front->Jobs().back().get();
        return job && job->Dialog() && job->Dialog()->ListComplete();
    }, 60000));
    if (!job) return statuses;
    ftx::CTransferDlg* dlg = job->Dialog();
    dlg->StartButton()->click();
    EXPECT_TRUE(SpinUntil([&] { return dlg->Finished(); }, 60000)) << dlg->Completions() << " of " << dlg->Expected();
    EXPECT_EQ(dlg->CancelButton()->text(), QStringLiteral("Done"));
    for (int i = 0; i < int(job->Transactions().size()); ++i) {
        statuses.push_back(dlg->StatusOf(i));
        EXPECT_EQ(dlg->LeftImage(i), ftx::kStateUnderWay) << i;
    }
    ftx::testing::Screenshot(dlg, "transfer-dialog-other-pc");
    dlg->CancelButton()->click();
    EXPECT_TRUE(SpinUntil([&] { return rig.front->Jobs().empty(); }));
    return statuses;
}

TEST_F(ManagerAcrossProcesses, JobsCopyFoldersBothWaysBetweenThisPcAndTheOtherPc) {
    WindowRig rig(false, /*otherInProcess=*/false);
    rig.front->SetSessionUsersMode(false);
    const fs::path userRoot = registry / "user-pc";
    fs::create_directories(userRoot / "theirs" / "deep");
    std::ofstream(userRoot / "theirs" / "t1.txt") << "from the user";
    std::ofstream(userRoot / "theirs" / "deep" / "t2.bin", std::ios::binary) << std::string(50000, '\x7f');
    rig.Write("mine/m1.txt", "from the host");
    rig.Write("mine/sub/m2.bin", std::string(40000, '\x01'));
    HostLink host(rig.ctrl);
    ASSERT_TRUE(host.Join(port, "M-903"));
    testsupport::PeerProcess user(TANDELO_FTX_PEER,
                                  {"user", std::to_string(port), "M-903", "uma", std::to_string(SESSION_SUPPORT_USER)},
                                  {{"TANDELO_TEST", "1"},
                                   {"TANDELO_FILEXFER_ROOT", userRoot.string()},
                                   {netsession::kPluginFolderVariable, TANDELO_FTX_PLUGIN_DIR},
                                   {"LSAN_OPTIONS", "suppressions=" TANDELO_LSAN_SUPPRESSIONS}});
    ASSERT_FALSE(user.WaitLine("joined ", 60s).empty());
    ASSERT_TRUE(host.StartUsersSide());
    ASSERT_FALSE(user.WaitLine("started", 60s).empty());
    ASSERT_TRUE(SpinUntil([&] { return rig.ctrl->PeerHello() != 0; }, 60000));
    rig.ctrl->GetSystemInfo(0);
    ASSERT_TRUE(SpinUntil([&] { return !rig.ctrl->Computer(0).name.empty() && !rig.ctrl->Computer(1).name.empty(); }, 60000));

    rig.Open();  // the other PC's C:\ (the user's folder)
    ftx::CPmxDoc localDoc{std::make_shared<ftx::CLocaleFormat>(QLocale(QLocale::English, QLocale::UnitedStates))};
    ftx::SDriveInfo drive;
    drive.number = 3;
    drive.fsFlags = ftx::kFsCaseSensitiveSearch;
    localDoc.Init(drive, true, "This PC:  here");
    ftx::CChildWin local(rig.ctrl, rig.settings, rig.beeper);
    ASSERT_TRUE(local.AttachDocument(&localDoc));
    local.show();
    ASSERT_TRUE(SpinUntil([&] { return localDoc.Root()->listingComplete && !local.Busy(); }, 60000));

    // This PC -> Other PC: the folder is made there and each file arrives whole.
    ASSERT_TRUE(DropFolder(rig, local, "C:\\mine", *rig.win, "C:\\"));
    auto statuses = RunJob(rig);
    ASSERT_EQ(statuses.size(), 4u);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), QStringLiteral("Folder created successfully.")), 2);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), QStringLiteral("Complete")), 2);
    EXPECT_EQ(ReadAll(userRoot / "mine" / "m1.txt"), "from the host");
    EXPECT_EQ(ReadAll(userRoot / "mine" / "sub" / "m2.bin"), std::string(40000, '\x01'));
    EXPECT_EQ(host.hellos.load(), 0) << "the host sent: no notices";

    // Other PC -> This PC: the host receives, and the user's side hears {11, 60, 1} once for
    // its acceptance of the session and then after each folder made and each file copied.
    ASSERT_TRUE(SpinUntil([&] { return !rig.win->Busy() && !local.Busy(); }, 30000));
    ASSERT_TRUE(DropFolder(rig, *rig.win, "C:\\theirs", local, "C:\\"));
    statuses = RunJob(rig);
    EXPECT_EQ(statuses.size(), 4u);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), QStringLiteral("Complete")), 2);
    EXPECT_EQ(ReadAll(rig.Local("theirs/t1.txt")), "from the user");
    EXPECT_EQ(ReadAll(rig.Local("theirs/deep/t2.bin")), std::string(50000, '\x7f'));
    EXPECT_TRUE(SpinUntil([&] { return host.hellos.load() == 5; }, 10000)) << host.hellos.load();
    user.CloseInput();
    EXPECT_TRUE(user.WaitExit(30s));
}

// One attendee of a conference: ftxuser in a process of its own, serving its own folder and
// answering its prompts on this test's display (the destination folder it chooses, then its
// answer to the replace question).
struct ConferenceAttendee {
    ConferenceAttendee(const fs::path& registry, std::uint16_t port, const std::string& session,
                       const std::string& name, const std::string& replaceAnswer, bool hasTheFile,
                       int incomingJobs = 1)
        : root(registry / ("attendee-" + name)), drop(root / "drop") {
        fs::create_directories(drop);
        if (hasTheFile) {
            fs::create_directories(drop / "pack");
            std::ofstream(drop / "pack" / "keep.txt") << "old " << name;
        }
        const fs::path shots = fs::path(TANDELO_SCREENSHOT_DIR) / ("ftx-session-users-" + name);
        fs::remove_all(shots);
        fs::create_directories(shots);
        const fs::path answers = root / "answers.txt";
        // The first request of each job (the folder's) asks for the destination.
        {
            std::ofstream out(answers);
            for (int i = 0; i < incomingJobs; ++i)
                out << "Confirm Incoming File Transfer\tOK\t" << drop.string() << "\n";
            out << "Confirm Replace\t" << replaceAnswer << "\n";
        }
        const char* display = std::getenv("DISPLAY");
        process = std::make_unique<testsupport::PeerProcess>(
            TANDELO_FTX_PEER,
            std::vector<std::string>{"user", std::to_string(port), session, name, std::to_string(SESSION_CONFERENCE_ATTENDEE),
                                     "--answers", answers.string(), "--shots", shots.string()},
            std::map<std::string, std::string>{{"TANDELO_TEST", "1"},
                                               {"TANDELO_FILEXFER_ROOT", root.string()},
                                               {"DISPLAY", display ? display : ""},
                                               {netsession::kPluginFolderVariable, TANDELO_FTX_PLUGIN_DIR},
                                               {"LSAN_OPTIONS", "suppressions=" TANDELO_LSAN_SUPPRESSIONS}});
    }
    ~ConferenceAttendee() {
        process->CloseInput();
        process->WaitExit(30s);
    }

    fs::path root, drop;
    std::unique_ptr<testsupport::PeerProcess> process;
};

// The attendee's index among those the job's dialog shows.
int ShownIndex(const std::shared_ptr<ftx::CFTClientCtrl>& ctrl, const std::string& name) {
    int shown = 0;
    for (const auto& a : ctrl->Attendees()) {
        if (!a.selected || a.gone) continue;
        if (a.displayName == name) return shown;
        ++shown;
    }
    return -1;
}

// Session-users mode in a conference: a folder dropped on the attendee window goes to each
// ticked attendee, into the folder each one chooses. Its folders are created there without
// waiting for their replies, yet each before the files in it. Bob refuses to replace one file,
// which stops that file for him only: Ann gets every file, Bob the others.
TEST_F(ManagerAcrossProcesses, AJobGoesToEveryAttendeeAndOneRefusalStopsOnlyItsOwnFile) {
    WindowRig rig(true, /*otherInProcess=*/false);
    rig.front->SetSessionUsersMode(true);
    rig.settings.sessionUsers = true;
    rig.Write("pack/keep.txt", "keep new");
    rig.Write("pack/new.txt", "new file");
    rig.Write("pack/sub/deep.txt", "deep file");
    HostLink host(rig.ctrl);
    ASSERT_TRUE(host.Join(port, "M-904", SESSION_CONFERENCE_HOST));
    ConferenceAttendee ann(registry, port, "M-904", "ann", "Yes", false);
    ASSERT_FALSE(ann.process->WaitLine("joined ", 60s).empty());
    ConferenceAttendee bob(registry, port, "M-904", "bob", "No", true);
    ASSERT_FALSE(bob.process->WaitLine("joined ", 60s).empty());
    ASSERT_TRUE(host.StartUsersSide());
    ASSERT_FALSE(ann.process->WaitLine("started", 60s).empty()) << "ann's side never started";
    ASSERT_FALSE(bob.process->WaitLine("started", 60s).empty()) << "bob's side never started";
    ASSERT_TRUE(SpinUntil([&] { return ShownIndex(rig.ctrl, "ann") >= 0 && ShownIndex(rig.ctrl, "bob") >= 0; }, 60000))
        << rig.ctrl->Attendees().size() << " attendees";
    ASSERT_TRUE(SpinUntil([&] { return rig.ctrl->PeerHello() != 0; }, 60000));

    rig.Open();  // this PC's C:\ (the host's folder)
    ftx::CPmxDoc attendeeDoc(std::make_shared<ftx::CLocaleFormat>(QLocale(QLocale::English, QLocale::UnitedStates)),
                             /*attendeeDocument=*/true);
    ftx::CAttendeeWin attendees(rig.ctrl, attendeeDoc);
    attendees.SetDropSettings(&rig.settings);
    attendees.Refresh();
    attendees.show();
    ASSERT_EQ(attendees.RowCount(), 2);

    ftx::CFileDropTarget target(rig.ctrl, rig.settings);
    std::unique_ptr<QMimeData> data(ftx::MakeFileListData(
        {rig.win->ComputerName(), rig.win->Id(), "C:\\pack", 0, {}}));
    ASSERT_TRUE(target.CanAccept(data.get()));
    ASSERT_TRUE(target.OnDrop(data.get(), attendees.Id()));
    ftx::CConf* job = nullptr;
    ASSERT_TRUE(SpinUntil([&] {
        job = rig.front->Jobs().empty() ? nullptr : rig.front->Jobs().back().get();
        return job && job->Dialog() && job->Dialog()->ListComplete();
    }, 60000));
    ftx::CTransferDlg* dlg = job->Dialog();
    EXPECT_EQ(dlg->RightCaption()->text(), QStringLiteral("Attendees"));
    dlg->StartButton()->click();
    const bool finished = SpinUntil([&] { return dlg->Finished(); }, 120000);
    ftx::testing::Screenshot(dlg, "transfer-dialog-session-users");
    if (!finished) {
        for (auto* a : {&ann, &bob}) {
            a->process->WaitLine("(all)", 1s);
            for (const auto& line : a->process->LinesSeen()) std::cerr << "attendee: " << line << "\n";
        }
        FAIL() << "the job did not end: " << dlg->Completions() << " of " << dlg->Expected();
    }
    EXPECT_EQ(dlg->CancelButton()->text(), QStringLiteral("Done"));

    // One header row per attendee, each followed by the job's rows, with that attendee's own
    // outcome.
    const auto& all = job->Transactions();
    ASSERT_EQ(all.size(), 5u);  // pack, sub, keep.txt, new.txt, deep.txt
    EXPECT_EQ(dlg->RightList()->topLevelItemCount(), 2 * (1 + 5));
    const int annAt = ShownIndex(rig.ctrl, "ann"), bobAt = ShownIndex(rig.ctrl, "bob");
    int folders = 0;
    for (int i = 0; i < 5; ++i) {
        const ftx::STransaction& t = *all[std::size_t(i)];
        const std::string subject = t.Subject().path;
        const std::string annSees = dlg->StatusOf(i, annAt).toStdString(), bobSees = dlg->StatusOf(i, bobAt).toStdString();
        SCOPED_TRACE(subject);
        if (t.action == ftx::kMergeCreateFolder) {
            ++folders;
            EXPECT_EQ(annSees, "Folder created successfully.");
            if (subject.ends_with("sub")) {
                EXPECT_EQ(bobSees, "Folder created successfully.");
            }
        } else if (subject.ends_with("keep.txt")) {
            EXPECT_EQ(annSees, "Complete");
            EXPECT_EQ(bobSees, "Cancelled");
            EXPECT_EQ(std::count(t.messages.begin(), t.messages.end(), "File transferred successfully."), 1)
                << "only Ann's copy counts as transferred";
        } else {
            EXPECT_EQ(annSees, "Complete");
            EXPECT_EQ(bobSees, "Complete");
        }
    }
    EXPECT_EQ(folders, 2);
    for (auto* a : {&ann, &bob}) {
        SCOPED_TRACE(a->drop.string());
        EXPECT_EQ(ReadAll(a->drop / "pack" / "new.txt"), "new file");
        EXPECT_EQ(ReadAll(a->drop / "pack" / "sub" / "deep.txt"), "deep file");
    }
    EXPECT_EQ(ReadAll(ann.drop / "pack" / "keep.txt"), "keep new");
    EXPECT_EQ(ReadAll(bob.drop / "pack" / "keep.txt"), "old bob") << "Bob's refusal leaves his file";
    EXPECT_FALSE(fs::exists(bob.drop / "pack" / "keep.SFT"));
    EXPECT_EQ(ReadAll(rig.Local("pack/keep.txt")), "keep new") << "a copy never touches its source";
    dlg->CancelButton()->click();
    EXPECT_TRUE(SpinUntil([&] { return rig.front->Jobs().empty(); }));
}

// A conference host keeps one attendee: from its selection on, the attendee left out gets none
// of the host's file-transfer data (the server holds it back), so its ftxuser sees no request
// of the job and nothing arrives; after the host's next selection with everyone ticked, both
// get the next job.
TEST_F(ManagerAcrossProcesses, AnAttendeeLeftOutSeesNoRequestUntilTheNextSelection) {
    WindowRig rig(true, /*otherInProcess=*/false);
    rig.front->SetSessionUsersMode(true);
    rig.settings.sessionUsers = true;
    rig.Write("first/one.txt", "first job");
    rig.Write("second/two.txt", "second job");
    HostLink host(rig.ctrl);
    ASSERT_TRUE(host.Join(port, "M-906", SESSION_CONFERENCE_HOST));
    ConferenceAttendee ann(registry, port, "M-906", "ann", "Yes", false, 2);
    ASSERT_FALSE(ann.process->WaitLine("joined ", 60s).empty());
    ConferenceAttendee bob(registry, port, "M-906", "bob", "Yes", false, 2);
    ASSERT_FALSE(bob.process->WaitLine("joined ", 60s).empty());
    ASSERT_TRUE(host.StartUsersSide());
    ASSERT_FALSE(ann.process->WaitLine("started", 60s).empty()) << "ann's side never started";
    ASSERT_FALSE(bob.process->WaitLine("started", 60s).empty()) << "bob's side never started";
    ASSERT_TRUE(SpinUntil([&] { return ShownIndex(rig.ctrl, "ann") >= 0 && ShownIndex(rig.ctrl, "bob") >= 0; }, 60000));
    ASSERT_TRUE(SpinUntil([&] { return rig.ctrl->PeerHello() != 0; }, 60000));
    rig.Open();

    ftx::CPmxDoc attendeeDoc(std::make_shared<ftx::CLocaleFormat>(QLocale(QLocale::English, QLocale::UnitedStates)),
                             /*attendeeDocument=*/true);
    ftx::CAttendeeWin attendees(rig.ctrl, attendeeDoc);
    attendees.SetDropSettings(&rig.settings);
    ftx::CFileDropTarget target(rig.ctrl, rig.settings);
    // Drops the host's folder on the attendee window and runs the job to its end.
    const auto runJob = [&](const std::string& folder) {
        std::unique_ptr<QMimeData> data(ftx::MakeFileListData(
            {rig.win->ComputerName(), rig.win->Id(), "C:\\" + folder, 0, {}}));
        const std::size_t jobs = rig.front->Jobs().size();
        if (!target.CanAccept(data.get()) || !target.OnDrop(data.get(), attendees.Id())) return false;
        ftx::CConf* job = nullptr;
        if (!SpinUntil([&] {
                job = rig.front->Jobs().size() > jobs ? rig.front->Jobs().back().get() : nullptr;
                return job && job->Dialog() && job->Dialog()->ListComplete();
            }, 60000))
            return false;
        job->Dialog()->StartButton()->click();
        const bool finished = SpinUntil([&] { return job->Dialog()->Finished(); }, 120000);
        job->Dialog()->CancelButton()->click();
        SpinUntil([&] { return rig.front->Jobs().size() == jobs; });
        return finished;
    };
    const auto prompts = [](ConferenceAttendee& a) {
        const auto& lines = a.process->LinesSeen();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("dialog Confirm Incoming File Transfer", 0) == 0;
        });
    };

    // Bob alone: Ann unticked, the selection sent.
    std::string annId;
    for (const auto& a : rig.ctrl->Attendees())
        if (a.displayName == "ann") annId = a.userId;
    ASSERT_FALSE(annId.empty());
    rig.ctrl->SelectAttendee(annId, false);
    rig.ctrl->SendAttendeeSelection();
    attendees.Refresh();
    ASSERT_TRUE(runJob("first"));
    EXPECT_EQ(ReadAll(bob.drop / "first" / "one.txt"), "first job");
    ASSERT_FALSE(bob.process->WaitLine("dialog Confirm Incoming File Transfer", 10s).empty());
    // Ann's side had its chance to see a request: nothing came.
    std::this_thread::sleep_for(1s);
    ann.process->WaitLine("(none)", 100ms);
    EXPECT_EQ(prompts(ann), 0);
    EXPECT_FALSE(fs::exists(ann.drop / "first"));

    // Everyone again: the next job reaches both.
    rig.ctrl->SelectAllAttendees(true);
    rig.ctrl->SendAttendeeSelection();
    attendees.Refresh();
    ASSERT_TRUE(runJob("second"));
    for (auto* a : {&ann, &bob}) {
        SCOPED_TRACE(a->drop.string());
        EXPECT_EQ(ReadAll(a->drop / "second" / "two.txt"), "second job");
    }
    ASSERT_FALSE(ann.process->WaitLine("dialog Confirm Incoming File Transfer", 10s).empty());
    for (auto* a : {&ann, &bob}) a->process->WaitLine("(none)", 200ms);  // reads what they said
    EXPECT_EQ(prompts(ann), 1);
    EXPECT_EQ(prompts(bob), 2);
}

// The host with the real plug-in on slot 7: netsession loads libftxhost.so from the build's
// plug-in folder, its Init says "support session" and its start runs the control object.
class PluginHost {
  public:
    ~PluginHost() {
        if (handle_) ::Disconnect(handle_, 1);
    }
    bool Join(std::uint16_t port, const std::string& session) {
        for (auto& h : hooks_) {
            h.kind = netsession::kHookCallback;
            h.target = reinterpret_cast<void*>(&Ignore);
        }
        for (int slot : {8, 13, 15}) hooks_[slot].kind = netsession::kHookNone;
        init_.values[0] = 2;
        hooks_[kSlot] = {};
        hooks_[kSlot].kind = netsession::kHookPlugin;
        hooks_[kSlot].noticeBits = netsession::kHookNoticeStartStop;
        hooks_[kSlot].target = const_cast<char*>("Ftxhost.dll");
        hooks_[kSlot].initBlock = &init_;
        texts_ = {"127.0.0.1", std::to_string(port), session, "hal"};
        texts_[10] = "Disable";
        for (std::size_t i = 0; i < texts_.size(); ++i) parameters_[i] = i < 4 || i == 10 ? texts_[i].c_str() : nullptr;
        handle_ = ::Connect(parameters_.data(), hooks_.data(), SESSION_CREATE_ONLY);
        return handle_ && ::Connect(handle_, nullptr) == 0 && ::JoinSession(handle_, nullptr, SESSION_SUPPORT_HOST, 1) == 0;
    }
    // StartDll waits for the plug-in's start, which makes its frame on this (the GUI) thread:
    // it runs on a thread of its own, as the console's worker makes it, while events run here.
    int StartDll(int start) {
        return OffThisThread([this, start] { return ::StartDll(handle_, kSlot, start); });
    }
    // GetDllData waits for a plug-in that is still starting: off this thread too.
    platform::WindowHandle Frame() {
        const std::intptr_t data =
            OffThisThread([this] { return reinterpret_cast<std::intptr_t>(::GetDllData(handle_, kSlot, nullptr)); });
        return platform::WindowHandleFromPointer(reinterpret_cast<void*>(data));
    }

  private:
    template <class F>
    static std::intptr_t OffThisThread(F call) {
        std::atomic<bool> done{false};
        std::intptr_t result = 0;
        std::thread worker([&] {
            result = call();
            done = true;
        });
        SpinUntil([&] { return done.load(); }, 120000);
        worker.join();
        return result;
    }

    plugin::InitBlock init_;
    std::array<_MESSAGE_HOOK, 17> hooks_{};
    std::array<std::string, 12> texts_;
    std::array<const char*, 12> parameters_{};
    void* handle_ = nullptr;
};

// Every name that a list or tree of the frame shows in its first column (top level).
QStringList ShownNames(QWidget* w) {
    QStringList names;
    for (auto* view : w->findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || !view->model()) continue;
        for (int r = 0; r < view->model()->rowCount(); ++r) names << view->model()->index(r, 0).data().toString();
    }
    return names;
}

QStringList LabelTexts(QWidget* w) {
    QStringList texts;
    for (auto* label : w->findChildren<QLabel*>())
        if (label->isVisible()) texts << label->text();
    return texts;
}

TEST_F(ManagerAcrossProcesses, ThePlugInShowsTheFileManagerWithBothComputers) {
    const fs::path hostRoot = registry / "host-pc", userRoot = registry / "user-pc";
    fs::create_directories(hostRoot / "mine");
    fs::create_directories(userRoot / "theirs");
    std::ofstream(hostRoot / "here.txt") << "H";
    std::ofstream(userRoot / "there.txt") << "T";
    ::setenv("TANDELO_TEST", "1", 1);
    ::setenv("TANDELO_FILEXFER_ROOT", hostRoot.c_str(), 1);
    ::setenv(netsession::kPluginFolderVariable, TANDELO_PLUGIN_LIB_DIR, 1);
    struct Unset {
        ~Unset() {
            ::unsetenv("TANDELO_FILEXFER_ROOT");
            ::unsetenv(netsession::kPluginFolderVariable);
        }
    } unset;
    PluginHost host;
    ASSERT_TRUE(host.Join(port, "M-902"));
    testsupport::PeerProcess user(TANDELO_FTX_PEER,
                                  {"user", std::to_string(port), "M-902", "uma", std::to_string(SESSION_SUPPORT_USER)},
                                  {{"TANDELO_TEST", "1"},
                                   {"TANDELO_FILEXFER_ROOT", userRoot.string()},
                                   {netsession::kPluginFolderVariable, TANDELO_PLUGIN_LIB_DIR},
                                   {"LSAN_OPTIONS", "suppressions=" TANDELO_LSAN_SUPPRESSIONS}});
    ASSERT_FALSE(user.WaitLine("joined ", 60s).empty());
    EXPECT_EQ(host.Frame(), platform::WindowHandle{}) << "no frame before the start";

    ASSERT_EQ(host.StartDll(1), 0);
    ASSERT_FALSE(user.WaitLine("started", 60s).empty()) << "the user's side never started";
    // GetData answers the frame's window: the file manager, shown on this display.
    QPointer<QWidget> frame;
    ASSERT_TRUE(SpinUntil([&] {
        const platform::WindowHandle window = host.Frame();
        return (frame = platform::qt::WidgetFromHandle(window)) != nullptr;
    }, 30000));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("File Transfer"));
    EXPECT_TRUE(frame->isVisible());
    // Both computers: this PC on the left, the user's PC (ftxuser in the other process) on the
    // right, and both in the drive combo with their drives.
    auto* combo = frame->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return combo->count() >= 4; }, 60000)) << combo->count();
    EXPECT_TRUE(combo->itemText(0).startsWith("This PC:  "));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("(C:) /"));
    EXPECT_TRUE(combo->itemText(2).startsWith("Other PC:  ")) << combo->itemText(2).toStdString();
    EXPECT_EQ(combo->itemText(3), QStringLiteral("(C:) /"));
    ASSERT_TRUE(SpinUntil([&] {
        const QStringList labels = LabelTexts(frame);
        return labels.filter(QRegularExpression("^This PC:  \\S")).size() == 1 &&
               labels.filter(QRegularExpression("^Other PC:  \\S")).size() == 1 &&
               !labels.contains("Other PC:  Disconnected");
    }, 60000)) << LabelTexts(frame).join(" | ").toStdString();
    // Each computer's window lists its own folder.
    ASSERT_TRUE(SpinUntil([&] {
        const QStringList names = ShownNames(frame);
        return names.contains("here.txt") && names.contains("there.txt");
    }, 60000)) << ShownNames(frame).join(" | ").toStdString();
    QTest::qWait(300);
    ftx::testing::Screenshot(frame, "file-manager-plugin-support");

    // The host stops the feature: the frame goes before the plug-in's start returns.
    ASSERT_EQ(host.StartDll(0), 0);
    EXPECT_TRUE(SpinUntil([&] { return frame.isNull(); }, 30000));
    EXPECT_EQ(host.Frame(), platform::WindowHandle{});
    user.CloseInput();
    EXPECT_TRUE(user.WaitExit(30s));
}

}  // namespace
