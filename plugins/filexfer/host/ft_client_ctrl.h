// ftxhost's control object: the module protocol with ftxuser, the sessions of the two
// engines and their maps, the outgoing mailbox, the attendee list and selection, the system
// information of both computers and the transfer settings. Windows stand behind FrontEnd.
//
// Sessions are shared: the map holds one reference, and a pump, a dialog or a job that works
// with a session holds another, so stopping a session after a bounded wait never frees what
// such a thread still uses. The control object's own state lives as long as the longest of
// them (Cleanup waits for the dialogs with a bound, then lets them go).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/semaphore.h"
#include "platform/window_messages.h"
#include "plugins/common/control_object.h"
#include "plugins/filexfer/engine/rfo_engine.h"
#include "plugins/filexfer/engine/sft_engine.h"
#include "plugins/filexfer/host/front_end.h"
#include "plugins/filexfer/host/host_texts.h"

namespace ftx {

// What PostOutbound answers outside the started state; the message stays with the caller.
inline constexpr int kErrorNotStarted = 6038;

struct TransferSettings {
    double rateSeeds[3] = {10, 20, 2};
    std::string driveLetters = "AB";
    std::uint32_t showAll = 1;
    std::string flagString;
    std::string startFolders[2] = {"C:\\", "C:\\"};
    std::uint32_t autoSizeColumns = 1;
    std::uint32_t rfoWindow = 8;
    std::uint32_t switches[5] = {1, 1, 1, 1, 1};
    std::string noCompress = "ZIP ??_ LZH ARJ CAB";
    std::uint32_t values[4] = {0, 1, 0, 0};
    std::uint32_t compressionLevel = 7, windowBits = 15, memoryLevel = 9;
    std::uint32_t limits[2] = {30, 5};  // the first is kept for the settings' sake only
    std::uint32_t bufferSize = 0x10000;  // kept for the settings' sake only
    std::uint32_t moduleMessageSize = 16380;
};

using RfoReplyHandler = std::function<void(std::unique_ptr<RfoRecord>)>;

// One remote-file-operations session.
struct SRfo {
    std::uint32_t id = 0;
    int computer = 0;  // 0 the other PC, 1 this PC
    std::mutex hOwnRfo;
    RfoSlot engine;
    std::shared_ptr<platform::Semaphore> dataAvailable;
    std::shared_ptr<platform::Semaphore> receive;
    platform::Event hEndDlg{platform::ResetMode::Manual, false};
    std::shared_ptr<platform::Event> hDlgDone =
        std::make_shared<platform::Event>(platform::ResetMode::Manual, true);
    platform::Event stopPump{platform::ResetMode::Manual, false};
    std::shared_ptr<platform::Event> pumpDone =
        std::make_shared<platform::Event>(platform::ResetMode::Manual, true);
    std::thread pump;
    std::thread reader;
    std::mutex handlerMutex;
    RfoReplyHandler handler;
    // Replies that came while no handler took them, for the next handler (under handlerMutex).
    std::deque<std::unique_ptr<RfoRecord>> unclaimed;
    // Called on the pump after a make-folder request has been handed to the outbox (under
    // handlerMutex): what is queued after that call leaves after the folder request.
    std::function<void()> onFolderRequestSent;
    // Held while a reply is handed to the handler, so that a new handler takes the kept
    // replies before any later one.
    std::mutex deliveryMutex;
};

// One smart-transfer session.
// Who hears of a smart-transfer session's messages for this side as the engine queues them.
struct SftReceivedNotice {
    std::mutex mutex;
    std::function<void()> handler;
    // On the thread that queued the message; the handler runs under the mutex, so once a
    // new handler is set the old one is no longer running.
    void Tell() {
        std::lock_guard lock(mutex);
        if (handler) handler();
    }
};

struct SSft {
    std::uint32_t id = 0;
    std::mutex hOwnSft;
    SftSlot engine;
    std::shared_ptr<platform::Semaphore> dataAvailable;
    std::shared_ptr<platform::Semaphore> receive;
    platform::Event stopPump{platform::ResetMode::Manual, false};
    std::shared_ptr<platform::Event> pumpDone =
        std::make_shared<platform::Event>(platform::ResetMode::Manual, true);
    std::thread pump;
    bool hostSends = true;
    std::uint32_t dataCode = 0;  // the job's control code for its data: 0 or 2
    std::shared_ptr<SftReceivedNotice> received = std::make_shared<SftReceivedNotice>();
};

class CFTClientCtrl : public plugin::ControlObject,
                      public std::enable_shared_from_this<CFTClientCtrl> {
  public:
    CFTClientCtrl(int mode, std::shared_ptr<FrontEnd> frontEnd,
                  std::shared_ptr<FileOps> files = nullptr);
    ~CFTClientCtrl() override;

    // plugin::ControlObject
    void Startup() override;
    void Shutdown() override;
    void OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) override;
    // Kind 0: attendees joined (AddUser); kind 1: one left (RemoveUser). Other kinds, and
    // blocks that do not hold what their kind says, are ignored.
    void OnDispatch(std::int32_t kind, std::span<const std::uint8_t> data) override;
    void OnStopRequested() override;
    // The file manager's frame.
    platform::WindowHandle MainWindow() override { return front_->FrameWindow(); }
    // The object's own window: the frame's stop request (WM_USER + 0x6A) and command 32839.
    platform::WindowHandle ControlWindow() const { return window_; }

    void Cleanup();
    // Mailbox::Put with the state rule: 6038 outside the started state (the message is left
    // with the caller), 0 when queued, else the mailbox's refusal as a nonzero code.
    int PostOutbound(std::vector<std::uint8_t>& message);
    // Writes the module header, applies the control-code rules and posts; true when queued.
    bool SendPacket(std::uint32_t code, std::uint32_t kind, std::uint32_t sessionId,
                    std::vector<std::uint8_t> message);

    std::shared_ptr<SRfo> StartRfo(int local);
    std::shared_ptr<SRfo> GetRfo(std::uint32_t id);
    void StopRfo(std::shared_ptr<SRfo>& slot);
    // Replies of a session, on its reader thread (the wait dialog's job in the file manager).
    // Replies that came while there was no handler go to the new one first, in order.
    void SetRfoReplyHandler(const std::shared_ptr<SRfo>& session, RfoReplyHandler handler);
    // A handler that does not take a reply hands it back: it waits for the next handler.
    static void KeepUnclaimed(SRfo& session, std::unique_ptr<RfoRecord> reply);
    // Called on the session's pump each time it has posted a make-folder request.
    void SetRfoFolderSentHandler(const std::shared_ptr<SRfo>& session, std::function<void()> handler);

    // Clears the session's hDlgDone and starts the wait of one operation through the front
    // end; false (hDlgDone set again) when no wait could start.
    bool StartWaitDlg(const std::shared_ptr<SRfo>& session, int isLocal,
                      platform::WindowHandle caller, std::uint32_t message, bool quick);
    // Starts a transfer job through the front end; false when it could not start.
    bool StartConfDlg(std::unique_ptr<ConfJob> job);
    bool SessionUsersMode() const { return front_->SessionUsersMode(); }
    bool HostSends() const { return hostSends_; }
    // Sends {11, 60, 1}: a job in which the host receives has completed an item.
    void SendSftHello();
    // The wait interval of a remote file operation: the second limit, 1 to 60 seconds.
    std::uint32_t WaitIntervalMs() const;

    std::shared_ptr<SSft> StartSft(bool hostSends);
    // Called each time the session's engine has queued a message for SftGetMsg, on the
    // thread that queued it (a peer's message: netsession's; this side's: the engine's or the
    // caller's). It must not block: the job posts to its own thread and takes the messages
    // there. Null stops the calls; none is running when this returns.
    void SetSftReceivedHandler(const std::shared_ptr<SSft>& session, std::function<void()> handler);
    std::shared_ptr<SSft> GetSft(std::uint32_t id);
    void StopSft(std::shared_ptr<SSft>& slot);

    // Asks a computer's system information (1 this PC, 0 the other PC). Its replies come
    // through the file manager's wait to the control object's window as kSysInfoRespMessage;
    // without such a wait (no file manager) straight from the session's reader.
    void GetSystemInfo(int computer);
    // A GET_SYS_INFO_RESP (or a failure when null); returns 12345.
    int OnSysInfoResp(int computer, const RfoRecord* reply);
    // The control object's hidden window, made by Startup on its thread; none before.
    platform::WindowHandle Window() const { return window_; }
    static constexpr std::uint32_t kSysInfoRespMessage = 0x8000 + 0x43;  // WM_APP + 0x43
    ComputerTexts Computer(int index);

    void AddUser(const std::vector<Attendee>& users);
    void RemoveUser(const std::string& userId);
    void SelectAttendee(const std::string& userId, bool selected);
    // Every attendee ticked (or none); only the first ticked attendee stays ticked.
    void SelectAllAttendees(bool selected);
    void KeepOneAttendee();
    void SendAttendeeSelection();
    std::vector<Attendee> Attendees();

    // A dialog or job thread that Cleanup waits for (about 2.6 s at most).
    std::shared_ptr<platform::Event> RegisterDialogDone();
    platform::Event& EndDialogs() { return *endDlgs_; }

    TransferSettings& Settings() { return settings_; }
    void SetOldLayout(bool on) { oldLayout_ = on; }
    bool OldLayout() const { return oldLayout_; }
    int Mode() const { return mode_; }
    std::uint32_t PeerHello() const { return peerHello_; }
    int State() const { return state_; }

  private:
    std::uint32_t NewSessionId();
    EngineLinkValues LinkValues(bool smartTransfer, std::uint32_t window) const;
    void StartPump(const std::shared_ptr<SRfo>& s);
    void StartPump(const std::shared_ptr<SSft>& s);
    void ShowEngineError(int result, bool smartTransfer);

    // The window's message: wParam 0 carries a reply (owned from then on), 1 or 2 a wait
    // that ended without one (lParam: the computer).
    platform::LRESULT OnSysInfoMessage(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);

    const int mode_;
    std::shared_ptr<FrontEnd> front_;
    platform::WindowHandle window_{};
    std::thread::id windowThread_;
    std::shared_ptr<FileOps> files_;
    std::shared_ptr<SftRates> rates_ = std::make_shared<SftRates>();
    std::shared_ptr<platform::Event> pause_ =
        std::make_shared<platform::Event>(platform::ResetMode::Manual, true);
    TransferSettings settings_;

    std::mutex lifecycle_;  // Startup and Cleanup
    std::atomic<int> state_{1};
    std::atomic<bool> ending_{false};
    std::atomic<bool> oldLayout_{false};
    std::atomic<std::uint32_t> peerHello_{0};

    std::mutex rfoMapMutex_;  // m_hOwnRfoMap
    std::map<std::uint32_t, std::shared_ptr<SRfo>> rfoMap_;
    std::mutex sftMapMutex_;  // m_hOwnSftMap
    std::map<std::uint32_t, std::shared_ptr<SSft>> sftMap_;
    std::uint32_t nextId_ = 2;

    std::mutex dialogsMutex_;
    std::vector<std::shared_ptr<platform::Event>> dialogDone_;
    std::shared_ptr<platform::Event> endDlgs_ =
        std::make_shared<platform::Event>(platform::ResetMode::Manual, false);
    platform::Event mainReady_{platform::ResetMode::Manual, false};
    platform::Event stop_{platform::ResetMode::Manual, false};

    std::mutex computersMutex_;
    std::shared_ptr<SRfo> sysInfo_[2];
    ComputerTexts computers_[2];

    std::mutex attendeesMutex_;
    std::vector<Attendee> attendees_;
    std::atomic<std::uint32_t> selectedCount_{1};

    std::atomic<bool> hostSends_{true};
    std::atomic<bool> acceptedPending_{false};
};

}  // namespace ftx
