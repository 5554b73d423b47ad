#include "plugins/filexfer/manager/conf_job.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <QWidget>

#include "platform/nocase.h"
#include "platform/qt/gui_executor.h"
#include "platform/waitable.h"
#include "plugins/common/debug_trace.h"
#include "plugins/filexfer/engine/path_text.h"
#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/engine/texts.h"
#include "plugins/filexfer/manager/attendee_win.h"
#include "plugins/filexfer/manager/child_win.h"
#include "plugins/filexfer/manager/file_drop_target.h"
#include "plugins/filexfer/manager/response_messages.h"

namespace ftx {
namespace {

// A name that cannot travel (the system's text for code 123).
constexpr std::uint32_t kErrorInvalidName = 123;
constexpr std::size_t kTransferRespSize = 320;

void OnGui(std::function<void()> work) {
    if (auto gui = platform::qt::GuiExecutor()) gui->PostTask({std::move(work), {}});
}

// Posts a block that passes to the window (freed when the window has gone).
void PostBlock(platform::WindowHandle window, std::uint32_t message, platform::WPARAM wParam,
               std::unique_ptr<RfoRecord> block) {
    RfoRecord* raw = block.release();
    if (!platform::PostMessage(window, message, wParam, reinterpret_cast<platform::LPARAM>(raw), [raw] { delete raw; }))
        delete raw;
}

}  // namespace

// The job's waiter: the control object's stop. It owns what it waits on and only posts to
// the job.
struct CConf::Waiter {
    std::shared_ptr<CFTClientCtrl> ctrl;
    platform::Event quit{platform::ResetMode::Manual, false};

    void Run(std::weak_ptr<CConf> job) {
        platform::Waitable* waits[] = {&quit, &ctrl->EndDialogs()};
        const int which = platform::WaitForAny(waits, platform::kInfinite);
        if (which == 0) return;
        if (which != 1) plugin::DebugLog(plugin::kTraceImportant, "CConf::Waiter, wait failed!\n");
        // The stop (or a wait that failed, which ends it the same way).
        OnGui([job] {
            if (auto self = job.lock()) self->End();
        });
    }
};

CConf::CConf(Setup setup)
    : ctrl_(std::move(setup.ctrl)),
      locale_(std::move(setup.locale)),
      sessionUsers_(setup.sessionUsers),
      frame_(setup.frame) {
    if (setup.job) {
        job_ = std::move(setup.job->job);
        windows_[0] = setup.job->firstWindow;
        windows_[1] = setup.job->secondWindow;
    }
    done_ = ctrl_->RegisterDialogDone();
    done_->Reset();
}

CConf::~CConf() {
    if (!ended_) End();
}

std::shared_ptr<CConf> CConf::Start(Setup setup, std::function<void(CConf*)> onEnded) {
    if (!setup.ctrl || !setup.job || !setup.job->job) return nullptr;
    std::shared_ptr<CConf> job(new CConf(std::move(setup)));
    job->onEnded_ = std::move(onEnded);
    if (!job->InitInstance()) {
        job->onEnded_ = nullptr;
        job->End();
        return nullptr;
    }
    return job;
}

CChildWin* CConf::Window(bool first) const { return computer_windows::Find(windows_[first ? 0 : 1]); }

bool CConf::SideLocal(bool firstSide) const {
    const int flag = isLocal_[firstSide ? 0 : 1];
    return flag < 0 ? rfo_ && rfo_->computer == 1 : flag == 1;
}

STransaction* CConf::At(int index) {
    if (index < 0 || index >= int(transactions_.size())) return nullptr;
    return transactions_[std::size_t(index)].get();
}

bool CConf::InitInstance() {
    // Setup: both windows' documents, their job-busy flags, the frame minimised.
    for (int i = 0; i < 2; ++i) {
        if (CChildWin* win = computer_windows::Find(windows_[i])) {
            CPmxDoc* doc = win->Doc();
            isLocal_[i] = doc ? doc->IsLocal() : 0;
            drive_[i] = doc ? doc->Drive().Letter() : 0;
            if (i == 1 && doc) caseSensitive_ = doc->CaseSensitive();
            win->SetJobBusy(true);
        } else if (CAttendeeWin* attendees = computer_windows::FindAttendees(windows_[i])) {
            isLocal_[i] = -1;
            attendees->SetJobBusy(true);
        } else {
            return false;
        }
    }
    if (frame_) frame_->showMinimized();

    const bool bothHere = isLocal_[0] == 1 && isLocal_[1] == 1;
    rfo_ = ctrl_->StartRfo(bothHere ? 1 : 0);
    sft_ = rfo_ ? ctrl_->StartSft(isLocal_[0] == 1) : nullptr;
    if (!rfo_ || !sft_) return false;
    sft_->dataCode = isLocal_[0] == isLocal_[1] ? 0 : 2;

    CTransferDlg::Setup d;
    d.kind = job_->kind;
    d.move = job_->move != 0;
    d.sessionUsers = sessionUsers_;
    d.firstIsThisPc = isLocal_[0] == 1;
    d.secondIsThisPc = isLocal_[1] == 1;
    d.firstComputer = job_->dragComputer;
    d.secondComputer = job_->dropComputer.empty() ? ctrl_->Computer(isLocal_[1] == 1 ? 1 : 0).name : job_->dropComputer;
    d.sameSide = isLocal_[0] == isLocal_[1];
    d.confirmTransfers = ctrl_->Settings().switches[2] != 0;
    d.locale = locale_;
    if (sessionUsers_) {
        for (const Attendee& a : ctrl_->Attendees())
            if (a.selected && !a.gone) d.attendees.emplace_back(a.displayName, a.userId);
    } else {
        d.attendees.emplace_back(std::string(), std::string());
    }
    dlg_ = new CTransferDlg(*this, std::move(d));
    std::weak_ptr<CConf> weak = weak_from_this();
    dlg_->onClosed = [weak] {
        if (auto self = weak.lock()) self->End();
    };
    dlg_->show();

    // The session's pump has posted a make-folder request (session-users mode waits for it).
    ctrl_->SetRfoFolderSentHandler(rfo_, [weak] {
        OnGui([weak] {
            if (auto self = weak.lock()) self->OnFolderRequestSent();
        });
    });
    // The replies of the job's remote file operations, from their session's reader.
    ctrl_->SetRfoReplyHandler(rfo_, [weak](std::unique_ptr<RfoRecord> reply) {
        auto* raw = reply.release();
        OnGui([weak, raw] {
            std::unique_ptr<RfoRecord> r(raw);
            if (auto self = weak.lock()) self->OnRfoMsg(std::move(r));
        });
    });

    // The smart transfer's messages, as the engine queues them: one post to the GUI thread
    // takes every message waiting by then, with no thread between the engine and the job.
    auto posted = std::make_shared<std::atomic<bool>>(false);
    ctrl_->SetSftReceivedHandler(sft_, [weak, posted] {
        if (posted->exchange(true)) return;
        OnGui([weak, posted] {
            posted->store(false);
            if (auto self = weak.lock()) self->TakeSftMessages();
        });
    });

    auto params = std::make_shared<MergeParams>();
    job_->targetWindow = dlg_->Handle();
    job_->targetMessage = kMsgNextTransaction;
    params->mode = job_->kind;
    params->move = job_->move != 0;
    params->sourceFolder = job_->dragFolder;
    params->sourceRoot = GetDriveDir(job_->dragFolder);
    params->source = job_->dragFiles;
    params->destFolder = job_->dropFolder;
    params->destRoot = GetDriveDir(job_->dropFolder);
    params->dest = job_->dropFiles;
    params->caseSensitive = caseSensitive_;
    params->notifyWindow = job_->targetWindow;
    params->notifyMessage = job_->targetMessage;
    if (BeginMerge(merge_, params) != 1) return false;

    waiter_ = std::make_shared<Waiter>();
    waiter_->ctrl = ctrl_;
    try {
        std::thread([w = waiter_, weak] { w->Run(weak); }).detach();
    } catch (const std::system_error&) {
        waiter_.reset();
        return false;
    }
    return true;
}

void CConf::DoNextTransaction() {
    if (ended_ || !dlg_ || !dlg_->Started()) return;
    for (;;) {
        ++current;
        while (current <= last && transactions_[std::size_t(current)]->state != kStateToDo) ++current;
        if (current > last) {
            current = last + 1;
            return;
        }
        dlg_->MarkUnderWay(current);
        if (Request(current)) {
            // In session-users mode folder creations go out without waiting for their replies,
            // but the next transaction starts only once the request has been posted: files
            // travel on the other session's pump, and a file that overtook its folder's
            // request would reach an attendee before its folder exists.
            const STransaction& t = *transactions_[std::size_t(current)];
            if (sessionUsers_ && t.action == kMergeCreateFolder) {
                if (!SideLocal(t.side == 1)) {
                    waitingForFolderPost_ = true;
                    return;
                }
                continue;
            }
            return;
        }
        if (ended_ || !dlg_) return;
    }
}

// Sends the transaction's request; false when it ended at once (with its outcome placed).
bool CConf::Request(int index) {
    STransaction& t = *transactions_[std::size_t(index)];
    const SMergeEntry& subject = t.Subject();
    const bool local = SideLocal(t.side == 1);
    auto fail = [&](const std::string& status, const std::string& message) {
        dlg_->SkipWithError(index, status, message);
        return false;
    };
    // A path that does not fit its field is not sent, and nothing is cut.
    const bool copy = t.action == kMergeTransferFile;
    if (subject.path.empty() || subject.path.size() > kMaxWirePath ||
        (copy && (t.Destination().path.empty() || t.Destination().path.size() > kMaxWirePath))) {
        const std::string text = GetErrorText(kErrorInvalidName);
        return fail(text, text);
    }
    int rc = 0;
    switch (t.action) {
        case kMergeCreateFolder: {
            std::lock_guard own(rfo_->hOwnRfo);
            rc = rfo_->engine ? RfoCreateFolder(rfo_->engine, subject.path, std::uint32_t(index), local) : kEngineNoInstance;
            break;
        }
        case kMergeRemoveFolder: {
            if (index == last && errorsSeen && platform::EqualNoCase(subject.path, job_->dragFolder)) {
                const std::string text = "Folder not removed because errors were encountered.";
                return fail(text, text);
            }
            std::lock_guard own(rfo_->hOwnRfo);
            rc = rfo_->engine ? RfoRemoveFolder(rfo_->engine, subject.path, local) : kEngineNoInstance;
            break;
        }
        case kMergeRemoveFile: {
            // A file whose copy failed, for any receiver, stays where it is.
            for (int i = 0; i < index; ++i) {
                const STransaction& c = *transactions_[std::size_t(i)];
                if (c.action == kMergeTransferFile && c.copyFailed && c.side == t.side && c.first.path == t.first.path) {
                    const std::string text = "File not removed because errors were encountered.";
                    return fail(text, text);
                }
            }
            std::lock_guard own(rfo_->hOwnRfo);
            rc = rfo_->engine ? RfoDelete(rfo_->engine, subject.path, std::uint32_t(index), local) : kEngineNoInstance;
            break;
        }
        default: {
            SftFileRequest rq;
            const bool fromFirst = t.side == 1;
            rq.sourcePath = subject.path;
            rq.sourceHere = SideLocal(fromFirst);
            rq.sourceInfo = fromFirst ? t.firstInfo : t.secondInfo;
            rq.destPath = t.Destination().path;
            rq.destHere = SideLocal(!fromFirst);
            rq.destInfo = fromFirst ? t.secondInfo : t.firstInfo;
            rq.delta = false;  // whole files
            rq.jobValue = std::uint32_t(index);
            rq.pace = false;
            rq.intervalMs = std::clamp<std::uint32_t>(ctrl_->Settings().values[1], 1, 60) * 1000;
            rq.keepPartial = ctrl_->Settings().values[3] != 0;
            std::lock_guard own(sft_->hOwnSft);
            rc = sft_->engine ? SftSendFile(sft_->engine, rq) : kEngineNoInstance;
            break;
        }
    }
    if (rc != 0) {
        const std::string text = copy ? std::string(SftResultText(std::uint32_t(rc)))
                                      : TransferRfoStatusText(RfoFailureStatus(t.action == kMergeCreateFolder ? CREATE_DIR
                                                                                : t.action == kMergeRemoveFolder ? REMOVE_DIR
                                                                                                                 : DEL_FILE));
        if (copy) transactions_[std::size_t(index)]->copyFailed = true;
        return fail(text, text);
    }
    return true;
}

void CConf::OnRfoMsg(std::unique_ptr<RfoRecord> reply) {
    if (ended_ || !dlg_ || !reply) return;
    const std::uint32_t type = reply->Type();
    int index = current;
    if (type == CREATE_DIR_RESP) index = static_cast<int>(reply->U32(rfo::kMkdirRespValue));
    if (!At(index) || (type != CREATE_DIR_RESP && type != REMOVE_DIR_RESP && type != DEL_FILE_RESP)) return;
    const std::uint32_t status = reply->Status();
    dlg_->RfoUpdate(*reply, index);
    if (status == kRfoMore) return;
    // The window whose folder changed: the first when the path lies on its drive and computer.
    std::string path;
    reply->Text(type == CREATE_DIR_RESP ? rfo::kMkdirPath : type == REMOVE_DIR_RESP ? rfo::kRmdirPath : rfo::kDelPath,
                kPathField, path);
    const bool local = reply->U32(kRfoLocalOffset) != 0;
    const bool first = !path.empty() && drive_[0] != 0 && platform::EqualNoCase(path.substr(0, 1), std::string(1, drive_[0])) &&
                       (isLocal_[0] == 1) == local;
    if (status == kRfoComplete || status == kRfoMore) {
        if (CChildWin* win = Window(first)) {
            const std::uint32_t message = type == CREATE_DIR_RESP ? kMsgNewFolderResp
                                          : type == REMOVE_DIR_RESP ? kMsgDeltreeResp
                                                                    : kMsgDelfileResp;
            PostBlock(win->Handle(), message, type == CREATE_DIR_RESP ? kWaitMadeByJob : kWaitReply, std::move(reply));
        }
    }
    if (!sessionUsers_ || (type != CREATE_DIR_RESP && index == current)) DoNextTransaction();
}

void CConf::OnFolderRequestSent() {
    if (ended_ || !dlg_ || !waitingForFolderPost_) return;
    waitingForFolderPost_ = false;
    DoNextTransaction();
}

void CConf::PostTransferResp(const STransaction& t) {
    const bool toSecond = t.side == 1;
    CChildWin* win = Window(!toSecond);
    if (!win) return;
    const SMergeEntry& source = t.Subject();
    auto block = std::make_unique<RfoRecord>();
    block->bytes.assign(kTransferRespSize, 0);
    block->length = kTransferRespSize;
    PutU32(block->bytes, 0, source.attributes);
    PutU64(block->bytes, 4, source.creation);
    PutU64(block->bytes, 12, source.access);
    PutU64(block->bytes, 20, source.write);
    PutU32(block->bytes, 28, source.sizeHigh);
    PutU32(block->bytes, 32, source.sizeLow);
    if (!block->SetText(44, kMaxWirePath + 1, t.Destination().path)) return;
    PostBlock(win->Handle(), kMsgTransferResp, 0, std::move(block));
}

void CConf::TakeSftMessages() {
    if (ended_ || !sft_) return;
    std::vector<std::unique_ptr<SftMessage>> batch;
    {
        std::lock_guard own(sft_->hOwnSft);
        for (std::unique_ptr<SftMessage> m; sft_->engine && SftGetMsg(sft_->engine, m) == kEngineOk && m;)
            batch.push_back(std::move(m));
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (ended_ || !sft_) return;
        sft_->receive->Wait(0);  // keeps the semaphore's count in step with the queue
        // A progress that a later message of the batch overwrites for the same receiver is
        // never seen: the dialog is not painted in between. A file's last progress and its
        // result often come together.
        SftMessage& m = *batch[i];
        const bool overwritten =
            m.type == kSftProgress &&
            std::any_of(batch.begin() + std::ptrdiff_t(i) + 1, batch.end(), [&](const auto& later) {
                return later->senderNode == m.senderNode && JobValueOf(*later) == JobValueOf(m);
            });
        if (!overwritten) OnSftMsg(std::move(batch[i]));
    }
}

void CConf::OnSftMsg(std::unique_ptr<SftMessage> m) {
    if (ended_ || !dlg_ || !m) return;
    const std::uint32_t value = JobValueOf(*m);
    STransaction* t = At(static_cast<int>(value));
    if (!t) return;  // a job value that names no transaction
    const bool copied = m->type == kSftResult && m->wordA == kSftFinished && m->wordB != kSftCancelled && t->messages.empty();
    dlg_->SftUpdate(*m);
    if (m->type != kSftResult) return;
    if (copied) PostTransferResp(*t);
    // In session-users mode the first receiver's outcome lets the next file go.
    if (!sessionUsers_ || static_cast<int>(value) == current) DoNextTransaction();
}

void CConf::MarkUserGone(const std::string& userId) {
    if (dlg_) dlg_->MarkUserGone(userId);
}

void CConf::End() {
    if (ended_) return;
    ended_ = true;
    EndMerge(merge_);
    if (merge_) merge_.reset();
    if (frame_) frame_->showNormal();
    for (std::uint32_t id : windows_) {
        if (CChildWin* win = computer_windows::Find(id)) win->SetJobBusy(false);
        if (CAttendeeWin* a = computer_windows::FindAttendees(id)) a->SetJobBusy(false);
    }
    if (waiter_) waiter_->quit.Set();  // the waiter owns what it waits on
    waiter_.reset();
    if (rfo_) {
        ctrl_->SetRfoReplyHandler(rfo_, nullptr);
        ctrl_->SetRfoFolderSentHandler(rfo_, nullptr);
    }
    ctrl_->SetSftReceivedHandler(sft_, nullptr);
    if (dlg_) {
        dlg_->onClosed = nullptr;
        dlg_->hide();
        dlg_->deleteLater();
        dlg_ = nullptr;
    }
    ctrl_->StopRfo(rfo_);
    ctrl_->StopSft(sft_);
    job_.reset();
    transactions_.clear();
    done_->Set();
    if (auto ended = std::move(onEnded_)) ended(this);
}

}  // namespace ftx
