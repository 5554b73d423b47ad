// The collaboration panes as the main frame sees them: the attendee list, the keyboard chat
// (the public pane and the private windows), the support queues, polling and the document
// manager. Their dialogs live in console/panes; the frame makes them through PaneFactories and
// calls them through these interfaces. A factory that is not set, or that returns nothing,
// leaves its pane out, and every handler of the frame tests for its pane.
//
// Threads: everything here runs on the GUI thread. A pane dialog object owns its widget; the
// dock that shows it never deletes it (the frame hands the widget back before a dock goes).
// Messages that carry only values reach a pane through its window handle (platform::SendMessage,
// the numbers of console_messages.h); those that hand a kept CMessage on are typed calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QColor>

#include "platform/window_messages.h"
#include "session/delivery/hook_table.h"
#include "session/wire/link_message.h"

class QFont;
class QWidget;

namespace console {

class CSessionSettings;
struct SharedFonts;
class AttendeeListPane;
class QueuesPane;
class PollingPane;
class DocManagerPane;

// The panes' ids; a dock's object name is "Pane" + id, so a saved layout restores it.
inline constexpr int kPaneChat = 1001;
inline constexpr int kPaneQueues = 1002;
inline constexpr int kPaneAttendees = 1003;
inline constexpr int kPaneViewer = 1004;
inline constexpr int kPaneLocating = 1005;
inline constexpr int kPaneVideo = 1007;
inline constexpr int kPanePicker = 1011;
inline constexpr int kPanePolling = 1025;
inline constexpr int kPaneDocManager = 61239;

// What the panes use of the frame.
class PaneHost {
  public:
    virtual ~PaneHost() = default;
    virtual QColor BackgroundColour() const = 0;
    virtual const SharedFonts& Fonts() const = 0;
    virtual int StartMode() const = 0;
    virtual int Role() const = 0;
    virtual void* ConnectionHandle() const = 0;
    virtual CSessionSettings* Settings() const = 0;
    virtual platform::WindowHandle Window() const = 0;  // the frame's, for posted notices
    // The OEM variant of the run (1, or 4 with OEM=4).
    virtual int OemVariant() const = 0;
    // Runs a netsession call on the console's worker with the current connection handle, in
    // the order of the calls; the result goes to `done` on the GUI thread.
    virtual void RunOnWorker(std::function<std::intptr_t(void* handle)> call,
                             std::function<void(std::intptr_t)> done = {}) = 0;
    // The marker the attendee list keeps while the session is locked (UM_CUSTOMER_PRESENT(0)
    // unlocks it first).
    virtual bool& SessionLocked() = 0;
    virtual void BringToFront() = 0;
    // Puts the viewer block's saved whiteboard permission back and updates hook 3.
    virtual void UpdateViewerHook() = 0;
    // Private chat: routes an incoming private line; opens, closes a private window; flashes
    // the frame and marks the chat tab.
    virtual void RouteChatMessage(const std::string& label, const std::string& text,
                                  const std::string& senderId) = 0;
    virtual void OpenPrivateChat(const std::vector<std::string>& userIds,
                                 const std::vector<std::string>& names) = 0;
    virtual void ClosePrivateChat(const std::vector<std::string>& userIds) = 0;
    virtual void FlashAttention(std::uint32_t flags) = 0;
    // The queues pane, while it exists (the attendee list's "Transfer to" offers its queues).
    virtual QueuesPane* Queues() const = 0;
    // The support command bar, while it exists: the pane passes on UM_BUTTON_STATE (with the
    // state it reads from the ticks) and tells it whether exactly one user is ticked.
    virtual void SupportButtonState(int command, int state) {
        (void)command;
        (void)state;
    }
    virtual void UpdateSupportButtons(bool oneUserChosen, bool force) {
        (void)oneUserChosen;
        (void)force;
    }
    // Whether a feature runs here: the screen-sharing host (slot 4), voice (2, the voice bar
    // is shown) or video (10, its pane exists).
    virtual bool FeatureRunning(int slot) const {
        (void)slot;
        return false;
    }
    // Clears the public keyboard chat's transcript.
    virtual void ClearPublicChat() {}
    // The session id of the command line.
    virtual std::string SessionId() const { return {}; }
    // The attendee list, while it exists (the chat marks its senders; a new queue list
    // refills its "Transfer to").
    virtual AttendeeListPane* AttendeeList() const = 0;
    // In mode 3 the command line's queue list, after the mode word's colon.
    virtual std::string ServedQueueList() const = 0;
    // Shows the frame restored when it is visible (a new queue entry).
    virtual void RestoreFrame() = 0;
    // The polling and document manager panes, while they exist.
    virtual PollingPane* Polling() const { return nullptr; }
    virtual DocManagerPane* DocManager() const { return nullptr; }
};

// What every pane dialog is to the frame.
class PaneDialog {
  public:
    virtual ~PaneDialog() = default;
    // The widget the pane shows.
    virtual QWidget* Widget() = 0;
    // Its window handle for the private messages; none when it takes no messages.
    virtual platform::WindowHandle Window() const = 0;
    // Its windows to keep out of the shared picture (the dialog and the children its Part
    // names).
    virtual std::vector<QWidget*> WindowsToHide() const = 0;
};

// Pane 1003. By its window handle: UM_ADD_OWN_ROW, UM_BUTTON_STATE (passed to the support
// bar), WM_COMMAND 296, 32832 and 32830.
class AttendeeListPane : public PaneDialog {
  public:
    virtual void UserJoined(std::shared_ptr<CMessage> record) = 0;   // UM_USER_JOINED, kept
    virtual void UserUpdated(std::shared_ptr<CMessage> record) = 0;  // UM_USER_UPDATED, kept
    virtual void FlushedNotice(std::shared_ptr<CMessage> notice) = 0;  // UM_FLUSHED_NOTICE
    virtual void UserRemoved(const std::string& userId) = 0;           // UM_USER_REMOVED

    virtual int FindUser(const std::string& userId) const = 0;  // row, or -1
    // The rows of the list (the polling results' bars take their range from it).
    virtual int RowCount() const { return 0; }
    virtual void SetUserImage(const std::string& userId, int column, int image) = 0;
    virtual void SetChatIcon(const std::string& userId, bool activity) = 0;
    virtual void OnUserAnswer(const CMessage& answer) = 0;
    virtual bool GetUserFlag(int flag, const std::string& userId) const = 0;
    virtual void SetUserFlag(int flag, const std::string& userId, bool value) = 0;
    // An empty user id is "none"; returns the user's new flag.
    virtual bool ToggleUserFlag(int flag, const std::string& userId, bool exclusive) = 0;
    // Ticked users with a record; flag -1 for all, else only those whose flag equals value.
    virtual std::vector<std::string> GetCheckedUsers(int flag, bool value) const = 0;
    virtual void SetModuleAudience(int slot, const std::string& userId, bool exclusive) = 0;
    virtual void RevokeRemoteControl() = 0;
    // "Transfer to" first, then the queues pane's queues; the box disabled (representative).
    virtual void FillTransferCombo() = 0;
    virtual void RemoveAllUsers() = 0;
    virtual void UpdateButtons() = 0;
    // The same after a feature stopped: 2 voice, 3 screen sharing, 10 video.
    virtual void UpdateButtonsFor(int reason) {
        (void)reason;
        UpdateButtons();
    }
    virtual void ApplyRoleLayout() = 0;
    virtual void ShowControlButtons(bool on) = 0;
    virtual void UpdateEncryptButton() = 0;
    // The encrypt picture for a known cipher state (after the join's request).
    virtual void ShowEncryptState(bool cipherOn) {
        (void)cipherOn;
        UpdateEncryptButton();
    }
    virtual bool HasGivenHostRoleAway() const = 0;
    // Clears the host row's remote-control column (UM_TAKE_CONTROL_BACK with 0).
    virtual void ClearHostControl() = 0;
    // String 38 of a user's attendee record, for the support bar; "" when unknown.
    virtual std::string AttendeeRecordString(const std::string& userId) const = 0;
    // A user's attendee record (the support bar's reboot request names it); null when unknown.
    virtual std::shared_ptr<CMessage> AttendeeRecord(const std::string& userId) const {
        (void)userId;
        return nullptr;
    }
    // Its balloon tips, hidden when the application is deactivated.
    virtual void HideBalloonTips() = 0;
};

// Pane 1001 and the private windows. The public pane is slot 1's hook window.
class ChatPane : public PaneDialog {
  public:
    virtual void ClearText() = 0;
    // Offers a private line; true when this window took it.
    virtual bool AppendMessage(const std::string& label, const std::string& text,
                               bool isPrivate, const std::string& senderId) = 0;
    // The participants of a private window (sorted user ids); empty for the public pane.
    virtual std::vector<std::string> Participants() const = 0;
};

// Pane 1002. By its window handle: UM_QUEUE_LIST and UM_QUEUE_ENTRIES are typed below.
class QueuesPane : public PaneDialog {
  public:
    virtual void QueueList(const CMessage& list) = 0;        // UM_QUEUE_LIST
    virtual void QueueEntries(const CMessage& entries) = 0;  // UM_QUEUE_ENTRIES
    virtual void RemoveAllQueues() = 0;
    // The queues known, (name, queue id) for FillTransferCombo: copies, so that a reset of
    // the queues leaves nothing behind in the combo.
    virtual std::vector<std::pair<std::string, std::string>> Queues() const = 0;
    // Cleared by a 3000 in role 3.
    virtual void ClearDoubleClick() = 0;
    virtual void HideBalloonTip() = 0;
};

// Pane 1025; its callback (hook 14) posts UM_POLLING_PANE.
class PollingPane : public PaneDialog {
  public:
    // UM_POLL_QUESTION: a question for this attendee; the pane keeps it until it answers.
    virtual void OnQuestion(std::shared_ptr<CMessage> question) { (void)question; }
    // An answer (message 2) for the host's results.
    virtual void OnAnswer(const CMessage& answer) { (void)answer; }
};

// Pane 61239; its callback (hook 16) posts UM_DOCMGR_PANE; the frame routes the commands
// 32849 to 32856 to its window.
class DocManagerPane : public PaneDialog {
  public:
    // A reply or notice of the document store other than the slot's start and stop.
    virtual void OnStoreReply(std::shared_ptr<CMessage> reply) { (void)reply; }
};

// A message of slot 14 or 16 that the pane callbacks hand to the GUI thread: posted to the
// frame's window (wParam the slot, lParam a heap-held std::shared_ptr<CMessage>); the frame
// passes it to PaneFactories::slotMessage.
inline constexpr std::uint32_t kPaneSlotMessage = platform::WM_APP + 20;

// How the frame makes the pane dialogs. Each returns nothing when its dialog cannot be made.
struct PaneFactories {
    std::function<std::unique_ptr<AttendeeListPane>(PaneHost&)> attendeeList;
    // Empty user ids: the public pane; else a private window for those participants.
    std::function<std::unique_ptr<ChatPane>(PaneHost&, const std::vector<std::string>& userIds,
                                            const std::vector<std::string>& names)>
        chat;
    std::function<std::unique_ptr<QueuesPane>(PaneHost&)> queues;
    std::function<std::unique_ptr<PollingPane>(PaneHost&)> polling;
    std::function<std::unique_ptr<DocManagerPane>(PaneHost&)> docManager;
    // Hooks 14 and 16: netsession calls them on its dispatch threads with the frame's window
    // as parameter; they post each message to it (kPaneSlotMessage), where slotMessage takes
    // it on the GUI thread. Without them the hooks stay without a kind.
    HOOK_CALLBACK pollingCallback = nullptr;
    HOOK_CALLBACK documentCallback = nullptr;
    std::function<void(PaneHost&, int slot, std::shared_ptr<CMessage> message)> slotMessage;
};

}  // namespace console
