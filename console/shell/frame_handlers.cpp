// The main frame's handlers of the control callback's hand-overs and of the window messages
// that plug-ins send it.
#include <QMessageBox>
#include <QToolBar>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "console/shell/consent_requests.h"
#include "console/shell/console_messages.h"
#include "console/shell/main_frame.h"
#include "console/shell/message_boxes.h"
#include "console/shell/qt_text.h"
#include "console/shell/recorder_logic.h"
#include "console/shell/voice_chat_bar.h"
#include "console/shell/forward_button.h"
#include "platform/debug.h"
#include "session/netsession.h"

namespace console {
namespace {

// HandleMessage uses this number as a case label beside the UM_ messages, so its value must differ
// from every one of theirs there. The message's LPARAM carries a pointer to a heap-held
// shared_ptr.
constexpr std::uint32_t kHandOverMessage = platform::WM_APP + 2;
// How long the dispatch thread waits for a "sent" hand-over.
constexpr auto kSentHandOverBound = std::chrono::seconds(10);

// A hand-over on its way: shared by the dispatch thread and the GUI thread, so that the
// message it carries lives until the handler has finished, whoever lets go last.
struct HandOverCall {
    // Filled before the message is posted and then used on the GUI thread alone, which is why
    // HandleHandOver may read it without taking the mutex.
    HandOver item;
    std::mutex mutex;
    std::condition_variable finished;
    // Guarded by the mutex. It turns true once the handler has returned or once the posted message
    // is discarded, so a waiting sender wakes in both cases.
    bool done = false;
};

}  // namespace

// Passes an item from the calling thread to the GUI thread. The result tells whether the message
// could be posted, not whether its handler ran: a "sent" item whose wait ends at the time limit,
// or because the frame is being destroyed, still returns true.
bool CMainFrame::Hand(HandOver item) {
    auto call = std::make_shared<HandOverCall>();
    // Read before the move on the next line, because afterwards the item's state belongs to the
    // shared call.
    const bool sent = item.sent;
    call->item = std::move(item);
    // An LPARAM can hold a plain pointer but no reference count, so a shared_ptr on the heap
    // travels instead. One party deletes it: the handler, the discard callback below, or this
    // function when posting fails.
    auto* carried = new std::shared_ptr<HandOverCall>(call);
    const bool posted = platform::PostMessage(
        window_, kHandOverMessage, 0, reinterpret_cast<platform::LPARAM>(carried), [carried] {
            // Reached when the message goes away unhandled. Setting done here spares a waiting
            // sender the rest of its ten seconds.
            std::lock_guard lock((*carried)->mutex);
            (*carried)->done = true;
            (*carried)->finished.notify_all();
            delete carried;  // a kept message goes with it
        });
    if (!posted) {
        delete carried;
        return false;
    }
    if (sent) {
        // The GUI thread may be in the destructor, which waits for this call: the wait looks
        // at that every few milliseconds.
        const auto until = std::chrono::steady_clock::now() + kSentHandOverBound;
        std::unique_lock lock(call->mutex);
        // The condition is tested under the lock, so a notification that came before the wait
        // began is not missed: done is then already true and the loop does not start. The local
        // shared_ptr keeps mutex and item alive even if the GUI thread has let go of its
        // reference.
        while (!call->done && !destroying_ && std::chrono::steady_clock::now() < until) {
            call->finished.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    return true;
}

int CMainFrame::SendRequest(int slot, int code, void* data, int count) {
    return Send(connection_.load(), slot, code, data, count);
}

// The last argument 1 starts the plug-in; StopPlugin calls the same function with 0.
int CMainFrame::StartPlugin(int slot) { return StartDll(connection_.load(), slot, 1); }

// Runs on the GUI thread while HandleMessage holds a reference to the call, so the item and what
// it keeps stay valid until this returns. Panes are created and destroyed during a session, hence
// the test of each pane pointer before use; a notice for an absent pane is dropped.
void CMainFrame::HandleHandOver(HandOver& item) {
    switch (item.message) {
        case WM_CLOSE:
            OnClose();
            return;
        case WM_COMMAND:
            // The recorder's stop is the one command taken by this route; other command ids fall
            // through to the return without effect.
            if (item.wParam == static_cast<platform::WPARAM>(ID_RECORDER_STOP)) {
                StopRecording();
                // In start mode 6 the frame goes out of sight again once the recording has
                // stopped.
                if (StartMode() == 6) hide();
                if (recorderBar_) recorderBar_->hide();
            }
            return;
        case UM_SET_HOST_ROLE:
            OnSetHostRole(item.wParam == 1);
            return;
        case UM_ALERT:
            // The member holds its own copy of the text, so it does not depend on the item after
            // this call.
            alertText_ = item.text;
            ShowMessageBox(nullptr, FromCp1252(item.caption), FromCp1252(alertText_),
                           static_cast<std::uint32_t>(item.lParam));
            return;
        case UM_OPEN_REDIRECT:
            OnOpenRedirect(item.text);
            return;
        case UM_CONNECT_ERROR:
            OnConnectError(item.wParam != 0);
            return;
        case UM_CUSTOMER_WAITING:
            OnCustomerWaiting();
            return;
        case UM_CUSTOMER_CONNECTED:
            OnCustomerConnected();
            return;
        case UM_USER_JOINED:
            // An empty text leaves the host's id as it was, so a join without one does not erase
            // what an earlier join stored.
            if (!item.text.empty()) hostUserId_ = item.text;
            if (Role() == 3 && queues_) queues_->ClearDoubleClick();
            if (attendees_ && item.kept) attendees_->UserJoined(item.kept);
            return;
        case UM_USER_UPDATED:
            if (attendees_ && item.kept) attendees_->UserUpdated(item.kept);
            return;
        case UM_USER_REMOVED:
            if (attendees_) attendees_->UserRemoved(item.text);
            return;
        case UM_FLUSHED_NOTICE:
            if (attendees_ && item.kept) attendees_->FlushedNotice(item.kept);
            return;
        case kHandResetPanes:
            // Empties the contents but leaves the panes and their dialogs in place, ready to be
            // filled again.
            if (attendees_) attendees_->RemoveAllUsers();
            if (chat_) chat_->ClearText();
            if (queues_) queues_->RemoveAllQueues();
            UpdateSupportButtons(false, true);
            return;
        case kHandChatActivity:
            if (attendees_) attendees_->SetChatIcon(item.text, true);
            return;
        case kHandUserAnswer:
            if (attendees_ && item.kept) attendees_->OnUserAnswer(*item.kept);
            return;
        case UM_QUEUE_LIST:
            if (queues_ && item.kept) queues_->QueueList(*item.kept);
            return;
        case UM_QUEUE_ENTRIES:
            if (queues_ && item.kept) queues_->QueueEntries(*item.kept);
            return;
        case UM_CUSTOMER_PRESENT:
            OnCustomerPresent(item.wParam != 0);
            return;
        case UM_POLLING_PANE:
            OnPollingPane(item.wParam != 0);
            return;
        case UM_DOCMGR_PANE:
            OnDocManagerPane(item.wParam != 0);
            return;
        case UM_VIEWER_STARTED:
            // Stored before the call so that OnViewerStarted can find who started the viewer. The
            // plain window message of the same name carries no text and leaves this member alone.
            viewerStarter_ = item.text;
            OnViewerStarted();
            return;
        case UM_VIEWER_STOPPED:
            OnViewerStopped();
            return;
        case UM_VIDEO_STARTED:
            OnVideoStarted();
            return;
        case UM_VIDEO_STOPPED:
            OnVideoStopped();
            return;
        case UM_HOST_STARTED:
            OnHostStarted();
            return;
        case UM_VOICE_STARTED:
            OnVoiceStarted(item.wParam != 0);
            return;
        case UM_VOICE_STOPPED:
            OnVoiceStopped();
            return;
        case UM_FILE_TRANSFER_STARTED:
        case UM_FILE_TRANSFER_STOPPED:
        case UM_COBROWSING_STARTED:
        case UM_COBROWSING_STOPPED:
        case UM_RECOVERY_STARTED:
        case UM_RECOVERY_STOPPED:
        case UM_SYSINFO_STARTED:
        case UM_SYSINFO_STOPPED:
            OnPluginNotice(item.message);
            return;
        case UM_CONFIRM_REQUEST:
            consent_->Ask(static_cast<std::uint32_t>(item.wParam), item.kept);
            return;
        case kHandClosePrompt:
            consent_->CloseOpen();
            return;
        default:
            // Panes and bars that are not there yet: nothing to do.
            return;
    }
}

// Several messages also exist as hand-overs with the same handler; here they arrive as bare
// numbers, without text or a kept message. Unknown messages return 0.
platform::LRESULT CMainFrame::HandleMessage(std::uint32_t message, platform::WPARAM w,
                                            platform::LPARAM l) {
    switch (message) {
        case kHandOverMessage: {
            // Takes over the heap holder, so it is freed on every way out of this case.
            std::unique_ptr<std::shared_ptr<HandOverCall>> carried(
                reinterpret_cast<std::shared_ptr<HandOverCall>*>(l));
            // Declared before the lock below and therefore destroyed after it: the mutex still
            // exists when the lock is released.
            std::shared_ptr<HandOverCall> call = *carried;
            // The handler runs without the mutex. If it were held here, the sender's wait could
            // not get it back every 20 ms, and neither the time limit nor the destroying_ test
            // would take effect.
            HandleHandOver(call->item);
            std::lock_guard lock(call->mutex);
            call->done = true;
            call->finished.notify_all();
            return 0;
        }
        case UM_SET_HOST_ROLE:
            OnSetHostRole(w == 1);
            return 0;
        case UM_CONNECT_ERROR:
            OnConnectError(w != 0);
            return 0;
        case UM_VIDEO_ACTIVE:
            control_.videoPlayer = w != 0;
            return 0;
        case UM_HOST_STARTED:
            OnHostStarted();
            return 0;
        case UM_HOST_STOPPED:
        case UM_HOST_STOPPED_ALIAS:
            OnHostStopped(w, l);
            return 0;
        case UM_VOICE_STARTED:
            OnVoiceStarted(w != 0);
            return 0;
        case UM_VOICE_STOPPED:
            OnVoiceStopped();
            return 0;
        case UM_VIEWER_STARTED:
            OnViewerStarted();
            return 0;
        case UM_VIEWER_STOPPED:
            OnViewerStopped();
            return 0;
        case UM_VIDEO_STARTED:
            OnVideoStarted();
            return 0;
        case UM_VIDEO_STOPPED:
            OnVideoStopped();
            return 0;
        case UM_FILE_TRANSFER_STARTED:
        case UM_FILE_TRANSFER_STOPPED:
        case UM_COBROWSING_STARTED:
        case UM_COBROWSING_STOPPED:
        case UM_RECOVERY_STARTED:
        case UM_RECOVERY_STOPPED:
        case UM_SYSINFO_STARTED:
        case UM_SYSINFO_STOPPED:
            OnPluginNotice(message);
            return 0;
        case UM_USER_CONTROL_STATE:
        case UM_USER_WHITEBOARD_STATE:
        case UM_USER_CAMERA_STATE:
        case UM_USER_CAMERA_VIEW:
        case UM_USER_TALK_STATE:
        case UM_AUDIO_FAILED:
            return OnUserNotice(message, w, l);
        case UM_TAKE_CONTROL_BACK:
            OnTakeControlBack(w != 0);
            return 0;
        case UM_MESSAGE_BOX: {
            // The text is the plug-in's: copied now, the box opens after the call returns.
            const char* text = reinterpret_cast<const char*>(w);
            ShowMessageBox(this, "Roraruzodaduz Client", FromCp1252(text ? text : ""),
                           static_cast<std::uint32_t>(l));
            return 0;
        }
        case WM_COMMAND:
            // The command id is the low 16 bits; the upper bits are masked off. A w of 0x00010411
            // gives 0x0411, which is 1041, and goes to RouteSourceButton.
            switch (static_cast<int>(w & 0xFFFF)) {
                case ID_PREFERENCES:
                    PostToFrame([this] { ShowPreferences(); });
                    return 0;
                case ID_HELP_CONTENTS:
                    OnHelpContents();
                    return 0;
                case 9900:
                    ShowMessageBox(this, "Message", "Not yet implemented.", 0);
                    return 0;
                case kRecorderOpen:
                case kRecorderPreferences:
                case kRecorderExport:
                case kRecorderCloseBar:
                    OnRecorderCommand(static_cast<int>(w & 0xFFFF));
                    return 0;
                case 1039:
                case 1040:
                case 1041:
                    RouteSourceButton(static_cast<int>(w & 0xFFFF));
                    return 0;
                default:
                    // The range includes both ends, eight ids in all. They are forwarded by
                    // posting, with the upper bits cleared and a zero LPARAM, and dropped while
                    // there is no document manager.
                    if ((w & 0xFFFF) >= 32849 && (w & 0xFFFF) <= 32856 && docManager_) {
                        platform::PostMessage(docManager_->Window(), WM_COMMAND, w & 0xFFFF, 0);
                    }
                    return 0;
            }
        default:
            return 0;
    }
}

void CMainFrame::RouteSourceButton(int id) {
    // The voice bar's source buttons go on to the voice window as 1048 to 1050 while the
    // matching button is enabled.
    if (!voiceChatBar_ || voiceWindow_ == platform::WindowHandle{}) return;
    // HandleMessage passes 1039, 1040 or 1041; any other id would be treated as the line-in
    // button.
    const CForwardButton* button = id == 1039   ? voiceChatBar_->SourceMic()
                                   : id == 1040 ? voiceChatBar_->SourceWave()
                                                : voiceChatBar_->SourceLineIn();
    if (!button->isEnabled()) return;
    // Adding 9 turns 1039 into 1048, 1040 into 1049 and 1041 into 1050.
    platform::PostMessage(voiceWindow_, WM_COMMAND, static_cast<platform::WPARAM>(id + 9), 0);
}

}  // namespace console
