// One transfer job: what follows a completed drop. The job lists what it will do in its
// dialog as the merge engine compares the two sides, starts on the user's Start (or at once
// when transfers are not to be confirmed), and then runs its actions one after another
// through its own remote-file-operations and smart-transfer sessions, passing each outcome
// to the dialog and to the computer window whose folder changed. It ends when the user
// closes the dialog or the control object stops.
//
// The job lives on the GUI thread (as do its dialog and transactions). The smart transfer's
// messages are posted to it as the engine queues them, and the remote file operations'
// replies come from their session's reader; a waiter thread of its own takes the control
// object's stop. All of them only post to the job, which they know weakly; the waiter owns
// what it waits on, so it never reads freed memory even when it ends after the job.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "platform/event.h"
#include "plugins/filexfer/engine/merge_engine.h"
#include "plugins/filexfer/host/ft_client_ctrl.h"
#include "plugins/filexfer/manager/model/drop_record.h"
#include "plugins/filexfer/manager/model/locale_format.h"
#include "plugins/filexfer/manager/transaction.h"
#include "plugins/filexfer/manager/transfer_dlg.h"

class QWidget;

namespace ftx {

class CChildWin;
class CPmxDoc;

class CConf : public std::enable_shared_from_this<CConf> {
  public:
    struct Setup {
        std::shared_ptr<CFTClientCtrl> ctrl;
        std::unique_ptr<SConfJob> job;
        std::shared_ptr<const CLocaleFormat> locale;
        bool sessionUsers = false;
        QPointer<QWidget> frame;  // minimised while the job runs
    };

    // Sets the job up and starts it (sessions, dialog, merge, waiter); null when it could not
    // start, with everything that was made released and the done event set.
    static std::shared_ptr<CConf> Start(Setup setup, std::function<void(CConf*)> onEnded);
    ~CConf();

    // Runs the next transaction to do (nothing while the dialog is not started).
    void DoNextTransaction();
    // Ends the job: the dialog goes, the sessions stop, the done event is set.
    void End();

    std::vector<std::unique_ptr<STransaction>>& Transactions() { return transactions_; }
    STransaction* At(int index);
    int current = -1;
    int last = -1;
    bool errorsSeen = false;
    bool Ended() const { return ended_; }
    bool SessionUsers() const { return sessionUsers_; }
    CTransferDlg* Dialog() const { return dlg_.data(); }
    const SJobDescription* Job() const { return job_.get(); }
    CFTClientCtrl& Ctrl() const { return *ctrl_; }
    const std::shared_ptr<platform::Event>& DoneEvent() const { return done_; }
    // A remote-file-operations reply or a smart-transfer message (GUI thread).
    void OnRfoMsg(std::unique_ptr<RfoRecord> reply);
    void OnSftMsg(std::unique_ptr<SftMessage> message);
    // Every smart-transfer message waiting in the session, each to OnSftMsg (GUI thread).
    void TakeSftMessages();
    // The session's pump has posted a make-folder request (GUI thread).
    void OnFolderRequestSent();
    // An attendee left.
    void MarkUserGone(const std::string& userId);

  private:
    explicit CConf(Setup setup);
    bool InitInstance();
    void Cleanup();
    bool SideLocal(bool firstSide) const;
    CChildWin* Window(bool first) const;
    bool Request(int index);
    void PostTransferResp(const STransaction& t);

    std::shared_ptr<CFTClientCtrl> ctrl_;
    std::unique_ptr<SJobDescription> job_;
    std::uint32_t windows_[2] = {0, 0};
    int isLocal_[2] = {1, 0};
    char drive_[2] = {0, 0};
    bool caseSensitive_ = false;
    // A make-folder request of session-users mode is queued and its post not yet seen.
    bool waitingForFolderPost_ = false;
    std::shared_ptr<const CLocaleFormat> locale_;
    bool sessionUsers_;
    QPointer<QWidget> frame_;
    std::shared_ptr<SRfo> rfo_;
    std::shared_ptr<SSft> sft_;
    MergeSlot merge_;
    QPointer<CTransferDlg> dlg_;
    std::shared_ptr<platform::Event> done_;
    struct Waiter;
    std::shared_ptr<Waiter> waiter_;
    std::vector<std::unique_ptr<STransaction>> transactions_;
    bool ended_ = false;
    std::function<void(CConf*)> onEnded_;
};

}  // namespace ftx
