#include "plugins/filexfer/manager/child_win.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMessageBox>

#include "platform/codepage.h"
#include "platform/qt/widget_window.h"
#include "plugins/common/debug_trace.h"
#include "plugins/filexfer/engine/path_text.h"
#include "plugins/filexfer/manager/confirm_delete_dlg.h"
#include "plugins/filexfer/manager/file_drop_target.h"
#include "plugins/filexfer/manager/frame_messages.h"
#include "plugins/filexfer/manager/list_pane.h"
#include "plugins/filexfer/manager/response_messages.h"
#include "plugins/filexfer/manager/tree_pane.h"
#include "plugins/filexfer/manager/wait_thread.h"

namespace ftx {
namespace {

constexpr int kTreeWidth = 128;
constexpr std::uint32_t kMoveFlags = 0;

QString Wire(const std::string& text) { return QString::fromStdString(platform::Cp1252ToUtf8(text)); }

int Ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

}  // namespace

CChildWin::CChildWin(std::shared_ptr<CFTClientCtrl> ctrl, const ManagerSettings& settings, Beeper& beeper,
                     QWidget* parent)
    : QWidget(parent), ctrl_(std::move(ctrl)), settings_(settings), beeper_(beeper), ideal_{kTreeWidth, 0} {
    splitter_ = new QSplitter(Qt::Horizontal, this);
    tree_ = new CTreePane(*this);
    list_ = new CListPane(*this);
    splitter_->addWidget(tree_);
    splitter_->addWidget(list_);
    splitter_->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);
    resize(640, 400);
    splitter_->setSizes({kTreeWidth + 72, 640 - kTreeWidth - 72});
    id_ = computer_windows::Register(this);
    handle_ = platform::qt::BindWidget(this, [this](platform::WindowHandle, std::uint32_t m, platform::WPARAM w,
                                                    platform::LPARAM l) -> platform::LRESULT {
        if (m == platform::WM_DESTROY) return 0;
        return OnResponse(m, w, l);
    });
}

void CChildWin::SetIdealWidth(int column, int width) {
    ideal_[column == 0 ? 0 : 1] = width;
    const QList<int> sizes = splitter_->sizes();
    int total = 0;
    for (int size : sizes) total += size;
    if (total <= 0) total = std::max(0, splitter_->width() - splitter_->handleWidth());
    const int left = std::min(ideal_[0], total);
    splitter_->setSizes({left, total - left});
}

CChildWin::~CChildWin() {
    computer_windows::Unregister(id_);
    if (doc_) {
        doc_->RemoveView(tree_);
        doc_->RemoveView(list_);
    }
    ctrl_->StopRfo(session_);
}

bool CChildWin::AttachDocument(CPmxDoc* doc) {
    if (busy_) {
        beeper_.Beep();
        return true;
    }
    busy_ = true;
    CPmxDoc* old = doc_;
    if (old) {
        old->RemoveView(tree_);
        old->RemoveView(list_);
    }
    doc_ = doc;
    if (doc_) {
        doc_->AddView(tree_);
        doc_->AddView(list_);
    }
    const int computer = doc_ && doc_->IsLocal() == 1 ? 1 : 0;
    if (session_ && session_->computer != computer) ctrl_->StopRfo(session_);
    if (!session_) session_ = ctrl_->StartRfo(computer);
    busy_ = false;
    if (!session_) return false;
    setWindowTitle(doc_ ? Wire(doc_->Title()) : QString());
    list_->Clear(nullptr);
    tree_->OnInitialUpdate();
    return true;
}

int CChildWin::Operate(std::uint32_t response, bool quick, const std::function<int(const RfoSlot&, bool)>& send,
                       std::initializer_list<std::string> paths) {
    if (busy_ || !session_ || !doc_) {
        beeper_.Beep();
        return 0;
    }
    // A path that does not fit its field is refused, never cut.
    for (const std::string& p : paths)
        if (p.size() > kMaxWirePath) {
            beeper_.Beep();
            return 0;
        }
    const bool local = doc_->IsLocal() < 0 ? session_->computer == 1 : doc_->IsLocal() == 1;
    int rc;
    {
        std::lock_guard own(session_->hOwnRfo);
        rc = session_->engine ? send(session_->engine, local) : kEngineNoInstance;
    }
    if (rc != 0) {
        beeper_.Beep();
        return 0;
    }
    // Replies that come before the wait has started are kept for it by the session.
    ctrl_->StartWaitDlg(session_, local ? 1 : 0, handle_, response, quick);
    busy_ = true;
    return 1;
}

int CChildWin::RetrieveDir(const std::string& path, std::uint32_t folderDepth, std::uint32_t fileDepth,
                           std::uint32_t mode, std::uint32_t dropId, bool quick) {
    return Operate(kMsgFindFileResp, quick, [&](const RfoSlot& e, bool local) {
        return RfoFindFiles(e, path, folderDepth, fileDepth, mode, dropId, local);
    }, {path});
}

int CChildWin::NewFolder(const std::string& path) {
    return Operate(kMsgNewFolderResp, false, [&](const RfoSlot& e, bool local) {
        return RfoCreateFolder(e, path, 0xFFFFFFFFu, local);
    }, {path});
}

int CChildWin::Rename(CDir* node, const std::string& newName) {
    if (busy_) {
        beeper_.Beep();
        return 0;
    }
    const std::string from = node->GetFullPath();
    const std::string to = AddBackslash(node->GetPath(false)) + newName;
    if (settings_.confirmRename &&
        Ask(this, QMessageBox::Question, "Confirm Rename",
            "Are you sure you want to rename " + Wire(node->GetName()) + " to " + Wire(newName) + "?",
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return 0;
    return Operate(kMsgRenameResp, false, [&](const RfoSlot& e, bool local) {
        return RfoMove(e, from, to, kMoveFlags, local);
    }, {from, to});
}

int CChildWin::Deltree(CDir* node) {
    if (busy_) {
        beeper_.Beep();
        return 0;
    }
    if (ConfirmDelete(node, int(node->CountDescendants())) == 0) return 0;
    const std::string path = node->GetFullPath();
    return Operate(kMsgDeltreeResp, false, [&](const RfoSlot& e, bool local) {
        return RfoRemoveFolder(e, path, local);
    }, {path});
}

int CChildWin::Delfile(CDir* node, int& confirm, int selectedCount) {
    if (busy_) {
        beeper_.Beep();
        return 0;
    }
    if (confirm != 2) {
        confirm = ConfirmDelete(node, selectedCount);
        if (confirm == 0) return 0;
    }
    const std::string path = node->GetFullPath();
    const std::uint32_t state = static_cast<std::uint32_t>(confirm);
    return Operate(kMsgDelfileResp, false, [&](const RfoSlot& e, bool local) {
        return RfoDelete(e, path, state, local);
    }, {path});
}

int CChildWin::LaunchFile(CDir* node) {
    const std::string path = node->GetFullPath();
    return Operate(kMsgLaunchFileResp, false, [&](const RfoSlot& e, bool local) {
        return RfoLaunch(e, path, local);
    }, {path});
}

int CChildWin::ConfirmDelete(CDir* node, int count) {
    if (!settings_.confirmDelete) return 2;
    const bool local = doc_ && doc_->IsLocal() == 1;
    if (node->IsFolder()) {
        return Ask(this, QMessageBox::Question, local ? "Accessing This Computer" : "Accessing the Other Computer",
                   "Are you sure you want to delete this folder?\n\n" + node->GetDisplayFolder(),
                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes
                   ? 1
                   : 0;
    }
    CConfirmDeleteDlg dlg(this, Wire(node->GetFullPath()), false, local, count == 1);
    return dlg.Ask();
}

int CChildWin::ConfirmProtected(CDir* node) {
    const std::string word = node->ProtectedWord();
    if (word.empty()) return 1;
    const QString text = node->GetDisplayName() + " is a " + QString::fromStdString(word) +
                         (node->IsFolder() ? " folder." : " file.") + "\n\nAre you sure you want to continue?";
    return Ask(this, QMessageBox::Warning, node->IsFolder() ? "Warning - Protected Directory" : "Warning - Protected File",
               text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok
               ? 1
               : 0;
}

void CChildWin::Refresh() {
    CDir* folder = list_->ShownFolder();
    if (!doc_ || !folder) return;
    if (busy_) {
        beeper_.Beep();
        return;
    }
    doc_->ClearFolder(folder);
    if (!doc_->IsAttendeeDocument()) RetrieveDir(folder->GetFullPath(), 2, 1, 1);
}

void CChildWin::DeleteCommand() {
    if (tree_->hasFocus())
        tree_->DeleteFolder();
    else
        list_->DeleteSelected(1);
}

void CChildWin::GoTo(const std::string& path) {
    pendingPath = path;
    tree_->GoToPendingPath();
}

// ---------------------------------------------------------------- drops

namespace {

constexpr std::uint32_t kUnlimited = 2147483647;

SMergeEntry EntryOf(CDir& node) {
    SMergeEntry e;
    e.path = node.GetFullPath();
    const SDirFacts& f = node.Facts();
    e.creation = f.creation;
    e.access = f.access;
    e.write = f.write;
    e.sizeHigh = f.sizeHigh;
    e.sizeLow = f.sizeLow;
    e.attributes = f.attributes;
    return e;
}

// Every node below the folder, depth first (each folder followed by what lies in it), or
// only its files.
void AddBelow(CDir& folder, bool subfolders, std::vector<SMergeEntry>& out) {
    for (auto pos = folder.ChildrenBegin(); pos != folder.ChildrenEnd();) {
        CDir* child = folder.GetNextChild(pos, 0, 0);
        if (!child) continue;
        if (child->IsFolder()) {
            if (!subfolders) continue;
            out.push_back(EntryOf(*child));
            AddBelow(*child, true, out);
        } else {
            out.push_back(EntryOf(*child));
        }
    }
}

// The first folder of a path below its drive ("a" of "C:\a\b"), empty for a drive's root.
std::string FirstFolderBelowDrive(const std::string& path) {
    const std::size_t start = path.find('\\');
    if (start == std::string::npos) return {};
    const std::size_t end = path.find('\\', start + 1);
    return path.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

}  // namespace

std::string CChildWin::ComputerName() const {
    return ctrl_->Computer(doc_ && doc_->IsLocal() == 1 ? 1 : 0).name;
}

void CChildWin::DropCommand(int id) {
    CFileDropTarget* target = tree_->DropTarget();
    if (!target || !target->Pending()) target = list_->DropTarget();
    SDropRecord* d = target ? target->Pending() : nullptr;
    if (!d || !d->job) {
        plugin::DebugLog(plugin::kTraceImportant, "CChildWin::OnDropCopy(), No Drag!\n");
        return;
    }
    switch (id) {
        case kCmdDropCopy: d->job->kind = kJobTransfer; break;
        case kCmdDropMove:
            d->job->kind = kJobTransfer;
            d->job->move = 1;
            break;
        case kCmdDropSynchronize: d->job->kind = kJobSynchronize; break;
        case kCmdDropClone: d->job->kind = kJobClone; break;
        case kCmdDropCancel: target->Forget(); return;
        default: return;
    }
    // A drop whose listings are under way goes on when they come back.
    if (!d->dragAsked && !d->dropAsked) target->ContinueDrop();
}

void CChildWin::ResumeDrops() {
    for (std::uint32_t id : pending_drops::Ids()) {
        if (busy_) return;
        SDropRecord* d = pending_drops::Find(id);
        if (d && ((d->dragWindow == id_ && !d->dragAsked) || (d->dropWindow == id_ && d->dragAsked && !d->dropAsked)))
            ftx::ContinueDrop(id);
    }
}

void CChildWin::ContinueDrop(SDropRecord& d) {
    // One request at a time: a busy window goes on with the drop when its reply is back.
    if (!doc_ || !d.job || busy_) return;
    if (d.dragWindow == id_ && !d.dragAsked) {
        d.dragAsked = true;
        d.dragFolder = doc_->FindNode(d.job->dragFolder);
        const bool ordinary = (d.job->kind != kJobSynchronize && !d.selection.empty()) || !d.job->subfolders;
        if (d.dragFolder && RetrieveDir(d.dragFolder->GetFullPath(), ordinary ? 2 : kUnlimited,
                                        ordinary ? 1 : kUnlimited, 1, d.id, true))
            return;
    }
    if (d.dropWindow == id_ && !d.dropAsked) {
        d.dropAsked = true;
        if (ListDropFolder(d)) return;
    }
    if (d.dragListed && d.dropListed) CreateConfDlg(d);
}

bool CChildWin::ListDropFolder(SDropRecord& d) {
    CChildWin* dragWin = computer_windows::Find(d.dragWindow);
    CDir* drag = dragWin && dragWin->Doc() ? dragWin->Doc()->FindNode(d.job->dragFolder) : nullptr;
    if ((drag && drag->listingComplete && drag->CountDescendants() == 0) || doc_->IsAttendeeDocument()) {
        d.dropListed = true;  // nothing to compare
        return false;
    }
    d.dropFolder = doc_->FindNode(d.job->dropFolder);
    if (!d.dropFolder) return false;
    if (d.selection.empty() && d.job->subfolders) {
        if (d.job->kind != kJobTransfer)
            return RetrieveDir(d.dropFolder->GetFullPath(), kUnlimited, kUnlimited, 1, d.id, true) == 1;
        const std::string first = FirstFolderBelowDrive(d.job->dragFolder);
        CDir* node = first.empty() ? nullptr : doc_->FindNode(AddBackslash(d.job->dropFolder) + first);
        if (!node) {
            d.dropListed = true;
            return false;
        }
        return RetrieveDir(node->GetFullPath(), kUnlimited, kUnlimited, 1, d.id, true) == 1;
    }
    return RetrieveDir(d.dropFolder->GetFullPath(), 2, 1, 1, d.id, true) == 1;
}

void CChildWin::CreateConfDlg(SDropRecord& d) {
    const std::uint32_t dropId = d.id;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto conf = std::make_unique<SConfJob>();
    conf->firstWindow = d.dragWindow;
    conf->secondWindow = d.dropWindow;
    SJobDescription& job = *d.job;
    CChildWin* dragWin = computer_windows::Find(d.dragWindow);
    CDir* dragFolder = dragWin && dragWin->Doc() ? dragWin->Doc()->FindNode(job.dragFolder) : nullptr;
    bool made = dragFolder != nullptr;
    if (made) {
        job.dragFiles.clear();
        if (!d.selection.empty()) {
            for (const std::string& path : d.selection)
                if (CDir* node = dragWin->Doc()->FindNode(path)) job.dragFiles.push_back(EntryOf(*node));
        } else {
            if (job.kind == kJobTransfer) job.dragFiles.push_back(EntryOf(*dragFolder));
            AddBelow(*dragFolder, job.subfolders != 0, job.dragFiles);
        }
        job.dragCount = static_cast<std::uint32_t>(job.dragFiles.size());
        d.selection.clear();
        job.dropFiles.clear();
        CChildWin* dropWin = computer_windows::Find(d.dropWindow);
        CDir* dropFolder = dropWin && dropWin->Doc() ? dropWin->Doc()->FindNode(job.dropFolder) : nullptr;
        if (dropFolder && !dropWin->Doc()->IsAttendeeDocument()) AddBelow(*dropFolder, job.subfolders != 0, job.dropFiles);
        job.dropCount = static_cast<std::uint32_t>(job.dropFiles.size());
        conf->job = std::move(d.job);
    }
    QApplication::restoreOverrideCursor();
    pending_drops::Release(dropId);  // `d` is gone from here on
    if (made && !ctrl_->StartConfDlg(std::move(conf)))
        plugin::DebugLog(plugin::kTraceImportant, "CChildWin::CreateConfDlg(), the job did not start!\n");
}

platform::LRESULT CChildWin::OnResponse(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
    // A job's folder creation comes with wParam 3 and carries its reply like wParam 0.
    const bool carries = wParam == kWaitReply || (message == kMsgNewFolderResp && wParam == kWaitMadeByJob);
    std::unique_ptr<RfoRecord> reply = carries ? TakePostedReply(lParam) : nullptr;
    if (!doc_) return kResponseHandled;
    switch (message) {
        case kMsgFindFileResp: {
            if (wParam != kWaitReply) {
                busy_ = false;
                break;
            }
            const bool final = FindReplyIsFinal(*reply);
            // The value names a drop only when a drop of this window waits for it.
            SDropRecord* drop = final ? pending_drops::Find(reply->U32(kRfoValueOffset)) : nullptr;
            if (drop && drop->dragWindow != id_ && drop->dropWindow != id_) drop = nullptr;
            doc_->FindFileResp(std::move(reply), drop);
            if (final) {
                busy_ = false;
                if (!pendingPath.empty()) tree_->GoToPendingPath();
                if (drop) ContinueDrop(*drop);
            }
            break;
        }
        case kMsgNewFolderResp:
            busy_ = false;
            if (wParam == kWaitReply || wParam == kWaitMadeByJob)
                doc_->NewFolderResp(std::move(reply), wParam == kWaitReply);
            break;
        case kMsgRenameResp:
            busy_ = false;
            if (reply) doc_->RenameResp(std::move(reply));
            break;
        case kMsgDeltreeResp:
            busy_ = false;
            if (reply) doc_->DeltreeResp(std::move(reply));
            break;
        case kMsgDelfileResp:
            busy_ = false;
            if (reply) doc_->DelfileResp(std::move(reply));
            if (!reply && wParam != kWaitReply) deleteConfirm = 0;
            break;
        case kMsgLaunchFileResp:
            busy_ = false;
            break;
        case kMsgTransferResp:
            // A file a job copied here: the views learn of it with the next listing.
            if (reply) doc_->TransferResp(std::move(reply));
            break;
        default:
            plugin::DebugLog(plugin::kTraceImportant, "CChildWin, unknown response %u\n", message);
            break;
    }
    ResumeDrops();
    return kResponseHandled;
}

}  // namespace ftx
