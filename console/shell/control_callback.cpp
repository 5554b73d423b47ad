#include "console/shell/control_callback.h"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "console/shell/console_messages.h"
#include "platform/debug.h"

namespace console {
namespace {

constexpr std::int64_t kNoRequest = -1;
constexpr std::int64_t kAnySender = -2;  // the request went to a user id without a number

// The sink and the lock that keeps it alive while a message is dispatched to it.
std::shared_mutex gSinkMutex;
ControlSink* gSink = nullptr;

std::string StringAt(const _CLINK* link, int index) {
    const char* s = GetString(link, index);
    return s ? s : "";
}

std::string Text(const _CLINK* link) {
    const char* s = GetString(link);
    return s ? s : "";
}

std::atomic<bool>* GrantOf(ControlState& state, std::uint32_t slot) {
    switch (slot) {
        case 4:
            return &state.grantScreen;
        case 7:
            return &state.grantFiles;
        case 9:
            return &state.grantRecovery;
        case 12:
            return &state.grantSysInfo;
        default:
            return nullptr;
    }
}

HandOver Item(std::uint32_t message, platform::WPARAM w = 0, bool sent = false) {
    HandOver item;
    item.message = message;
    item.wParam = w;
    item.sent = sent;
    return item;
}

}  // namespace

void ControlState::RememberRequest(int slot, std::int64_t connectionNumber) {
    if (slot < 0 || slot >= 16) return;
    std::lock_guard lock(requestsMutex_);
    requests_[slot] = connectionNumber < 0 ? kAnySender : connectionNumber;
}

bool ControlState::TakeRequest(int slot, std::uint32_t senderConnection) {
    if (slot < 0 || slot >= 16) return false;
    std::lock_guard lock(requestsMutex_);
    const std::int64_t expected = requests_[slot];
    if (expected == kNoRequest) return false;
    if (expected != kAnySender && expected != static_cast<std::int64_t>(senderConnection)) {
        return false;
    }
    requests_[slot] = kNoRequest;
    return true;
}

std::int64_t ConnectionNumberOfUserId(const std::string& userId) {
    const auto first = userId.find(':');
    if (first == std::string::npos) return -1;
    const auto second = userId.find(':', first + 1);
    if (second == std::string::npos || second == first + 1) return -1;
    std::int64_t number = 0;
    for (std::size_t i = first + 1; i < second; ++i) {
        const char c = userId[i];
        if (c < '0' || c > '9' || number > 0xFFFFFFFF) return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

void DispatchControlMessage(ControlSink& sink, std::unique_ptr<CMessage> owned) {
    ControlState& state = sink.State();
    if (!owned || !state.connected) return;  // released unread
    std::shared_ptr<CMessage> message(std::move(owned));
    const _CLINK* link = message->link;
    if (!link || link->tag != kClinkTag) return;
    const std::uint32_t id = link->messageId;
    const std::uint32_t slot = link->channel;
    const int role = state.role;
    const int startMode = state.startMode;

    switch (id) {
        case 1000:  // queued
            if (state.promptOpen) sink.Hand(Item(kHandClosePrompt));  // a refusal
            if (state.locatingPane || state.firstWait) {
                state.firstWait = false;
            } else {
                sink.Hand(Item(UM_CUSTOMER_WAITING));
            }
            return;
        case 1001:
            if (state.locatingPane) sink.Hand(Item(UM_CUSTOMER_CONNECTED));
            return;
        case 1002:
            if (!state.leaving) sink.Hand(Item(UM_CONNECT_ERROR, 0));
            return;
        case 1003:
            // The panes clear themselves on the GUI thread, in order with later hand-overs.
            sink.Hand(Item(kHandResetPanes));
            return;
        case 1004: {
            static constexpr struct {
                std::uint32_t slot;
                std::uint32_t message;
                platform::WPARAM w;
            } kStarted[] = {{2, UM_VOICE_STARTED, 1},     {3, UM_VIEWER_STARTED, 0},
                            {4, UM_HOST_STARTED, 0},      {5, UM_COBROWSING_STARTED, 0},
                            {7, UM_FILE_TRANSFER_STARTED, 0}, {9, UM_RECOVERY_STARTED, 0},
                            {12, UM_SYSINFO_STARTED, 0},  {10, UM_VIDEO_STARTED, 0}};
            for (const auto& s : kStarted) {
                if (s.slot != slot) continue;
                HandOver item = Item(s.message, s.w);
                if (slot == 3 && state.attendeePane && link->sender) item.text = link->sender;
                sink.Hand(item);
            }
            return;
        }
        case 1005: {
            static constexpr struct {
                std::uint32_t slot;
                std::uint32_t message;
                platform::WPARAM w;
            } kStopped[] = {{2, UM_VOICE_STOPPED, 1},      {3, UM_VIEWER_STOPPED, 0},
                            {5, UM_COBROWSING_STOPPED, 0}, {7, UM_FILE_TRANSFER_STOPPED, 0},
                            {9, UM_RECOVERY_STOPPED, 0},   {12, UM_SYSINFO_STOPPED, 0},
                            {10, UM_VIDEO_STOPPED, 0},     {14, UM_POLLING_PANE, 0},
                            {16, UM_DOCMGR_PANE, 0}};
            for (const auto& s : kStopped) {
                if (s.slot != slot) continue;
                if (slot == 10) state.videoPlayer = false;
                sink.Hand(Item(s.message, s.w, true));
            }
            return;
        }
        case 1006: {
            const bool host = StringAt(link, 0) == "Host";
            if (host || role != 3) {
                sink.Hand(Item(UM_SET_HOST_ROLE, host ? 1 : 0, true));
                return;
            }
            // A representative lost the host role: the error page, and leave.
            HandOver redirect = Item(UM_OPEN_REDIRECT);
            redirect.text = sink.Scheme() + sink.WebServer() + "/dovx$/applets/Error.asp?type=-15";
            state.leaving = true;
            sink.Hand(redirect);
            sink.SendRequest(6, 4005, nullptr, 0);
            return;
        }
        case 1007:
            if (startMode == 6) state.startMode = 0;  // closing then really closes
            sink.Hand(Item(WM_CLOSE));
            return;
        case 1008:
            if (state.attendeePane && link->sender) {
                HandOver chat = Item(kHandChatActivity);
                chat.text = link->sender;
                sink.Hand(chat);
            }
            return;
        case 2001: {
            std::atomic<bool>* grant = GrantOf(state, slot);
            if (!grant) return;
            if (*grant) {
                sink.SendRequest(static_cast<int>(slot), 7, const_cast<_CLINK*>(link), 0);
                return;
            }
            HandOver confirm = Item(UM_CONFIRM_REQUEST, slot);
            confirm.kept = message;
            sink.Hand(confirm);
            return;
        }
        case 3000: {
            const bool isHost = StringAt(link, 33) == "Host";
            if (role == 3 && isHost) return;
            if (role == 3 && !state.customerPresent) {
                sink.Hand(Item(UM_CUSTOMER_PRESENT, 1, true));
            }
            HandOver joined = Item(UM_USER_JOINED, 0, true);
            joined.kept = message;
            if (isHost) joined.text = StringAt(link, 0);  // the host's user id
            sink.Hand(joined);
            return;
        }
        case 3001: {
            HandOver updated = Item(UM_USER_UPDATED, 0, true);
            updated.kept = message;
            sink.Hand(updated);
            return;
        }
        case 3004: {
            HandOver removed = Item(UM_USER_REMOVED, 0, true);
            removed.text = StringAt(link, 0);
            sink.Hand(removed);
            if (state.promptOpen) sink.Hand(Item(kHandClosePrompt));
            return;
        }
        case 3007: {
            if (!state.attendeePane) return;
            HandOver answer = Item(kHandUserAnswer);
            answer.kept = message;
            sink.Hand(answer);
            return;
        }
        case 3008: {
            HandOver alert = Item(UM_ALERT, 0);
            alert.text = Text(link);
            alert.caption = "Alert";
            alert.lParam = MB_ICONEXCLAMATION;
            if ((startMode == 6 || role == 0) && state.recorderControl &&
                alert.text.find("Unable to access file:") != std::string::npos &&
                sink.RecordingActive()) {
                HandOver stop = Item(WM_COMMAND, ID_RECORDER_STOP, true);
                sink.Hand(stop);
            }
            sink.Hand(alert);
            return;
        }
        case 3010: {
            state.requestPending = false;
            const bool accepted = link->length > 2 && link->body && link->body[2] == 1;
            if (!accepted) {
                HandOver denied = Item(UM_ALERT);
                denied.text = "The last request was not accepted.";
                denied.caption = "Request Denied";
                denied.lParam = MB_ICONEXCLAMATION | MB_TASKMODAL | MB_TOPMOST;
                sink.Hand(denied);
                return;
            }
            // Honoured only at a host, and only as the answer to this console's request.
            if ((role != 1 && role != 3) ||
                !state.TakeRequest(static_cast<int>(slot), link->senderConnection)) {
                platform::DebugLine("an accept that answers no request of this console: dropped");
                return;
            }
            switch (slot) {
                case 4:
                    state.grantScreen = true;
                    break;
                case 7:
                    sink.StartPlugin(7);
                    state.grantFiles = true;
                    break;
                case 9:
                    sink.StartPlugin(9);
                    state.grantRecovery = true;
                    break;
                case 12:
                    sink.StartPlugin(12);
                    break;
                default:
                    break;
            }
            return;
        }
        case 3012: {
            if (state.promptOpen) sink.Hand(Item(kHandClosePrompt));
            HandOver redirect = Item(UM_OPEN_REDIRECT);
            redirect.text = StringAt(link, 1);
            state.leaving = true;
            sink.Hand(redirect);
            return;
        }
        case 3015: {
            HandOver confirm = Item(UM_CONFIRM_REQUEST, 3015);
            confirm.kept = message;
            sink.Hand(confirm);
            return;
        }
        case 4010: {
            HandOver flushed = Item(UM_FLUSHED_NOTICE);
            flushed.kept = message;
            if (state.attendeePane) sink.Hand(flushed);
            return;
        }
        case 4020:
        case 4025:
        case 4024: {
            if (!state.queuesPane) return;
            if (id == 4024) platform::DebugLine("-------> adding queues!");
            HandOver queue = Item(id == 4024 ? UM_QUEUE_LIST : UM_QUEUE_ENTRIES, 0, true);
            queue.kept = message;
            sink.Hand(queue);
            return;
        }
        default:
            return;
    }
}

void SetControlSink(ControlSink* sink) {
    std::unique_lock lock(gSinkMutex);  // waits for the dispatches under way
    gSink = sink;
}

void ControlChannelCallback(void* message, std::intptr_t) {
    std::unique_ptr<CMessage> owned(static_cast<CMessage*>(message));
    std::shared_lock lock(gSinkMutex);
    if (!gSink) return;
    DispatchControlMessage(*gSink, std::move(owned));
}

}  // namespace console
