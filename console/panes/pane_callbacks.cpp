#include "console/panes/pane_callbacks.h"

#include "console/panes/poll_rules.h"
#include "console/shell/console_messages.h"
#include "session/delivery/hook_table.h"
#include "session/netsession.h"

namespace console {
namespace {

constexpr std::uint32_t kSlotStarted = 2001;
constexpr std::uint32_t kSlotStopped = 2002;
constexpr std::uint32_t kPollAnswer = 2;
constexpr std::uint32_t kPollQuestion = 3;
constexpr int kEndOfPoll = 69;

void HandToFrame(void* message, std::intptr_t parameter, int slot) {
    std::unique_ptr<CMessage> owned(static_cast<CMessage*>(message));
    if (!owned) return;
    const platform::WindowHandle frame =
        platform::WindowHandleFromPointer(reinterpret_cast<void*>(parameter));
    auto* held = new std::shared_ptr<CMessage>(std::move(owned));
    if (!platform::PostMessage(frame, kPaneSlotMessage, static_cast<platform::WPARAM>(slot),
                               reinterpret_cast<platform::LPARAM>(held), [held] { delete held; })) {
        delete held;  // no frame: the message is released here
    }
}

void Acknowledge(PaneHost& host, int slot, std::uint32_t code) {
    host.RunOnWorker([slot, code](void* handle) -> std::intptr_t {
        return handle ? ::Send(handle, slot, static_cast<int>(code), nullptr, 0) : 6;
    });
}

int PollBodyType(const _CLINK* link) {
    if (!link->body || link->length < 4) return -1;
    return bytesToInt(link->body, 2, 2);
}

void OnPollingMessage(PaneHost& host, std::shared_ptr<CMessage> message) {
    const _CLINK* link = message->link;
    if (link->channel != static_cast<std::uint32_t>(netsession::kSlotPolling)) return;
    switch (link->messageId) {
        case kSlotStarted:
            // The current host authors polls; everyone acknowledges.
            if (host.Role() == 1) platform::PostMessage(host.Window(), UM_POLLING_PANE, 1, 0);
            Acknowledge(host, netsession::kSlotPolling, kSlotStarted);
            return;
        case kSlotStopped:
            Acknowledge(host, netsession::kSlotPolling, kSlotStopped);
            platform::SendMessage(host.Window(), UM_POLLING_PANE, 0, 0);
            return;
        default:
            break;
    }
    const int type = PollBodyType(link);
    if (type == kEndOfPoll) {
        platform::PostMessage(host.Window(), UM_POLLING_PANE, 0, 0);
        return;
    }
    if (link->messageId == kPollAnswer) {
        if (PollingPane* pane = host.Polling()) pane->OnAnswer(*message);
        return;
    }
    if (link->messageId == kPollQuestion && IsKnownPollType(type)) {
        platform::SendMessage(host.Window(), UM_POLLING_PANE, 1, 0);
        if (PollingPane* pane = host.Polling()) pane->OnQuestion(std::move(message));
    }
}

void OnDocumentMessage(PaneHost& host, std::shared_ptr<CMessage> message) {
    switch (message->link->messageId) {
        case kSlotStarted:
            platform::PostMessage(host.Window(), UM_DOCMGR_PANE, 1, 0);
            Acknowledge(host, netsession::kSlotDocuments, kSlotStarted);
            return;
        case kSlotStopped:
            Acknowledge(host, netsession::kSlotDocuments, kSlotStopped);
            platform::PostMessage(host.Window(), UM_DOCMGR_PANE, 0, 0);
            return;
        default:
            if (DocManagerPane* pane = host.DocManager()) pane->OnStoreReply(std::move(message));
            return;
    }
}

}  // namespace

void PollingCallback(void* message, std::intptr_t parameter) {
    HandToFrame(message, parameter, netsession::kSlotPolling);
}

void fileCallback(void* message, std::intptr_t parameter) {
    HandToFrame(message, parameter, netsession::kSlotDocuments);
}

void OnPaneSlotMessage(PaneHost& host, int slot, std::shared_ptr<CMessage> message) {
    if (!message || !message->link || message->link->tag != kClinkTag) return;
    if (slot == netsession::kSlotPolling) OnPollingMessage(host, std::move(message));
    if (slot == netsession::kSlotDocuments) OnDocumentMessage(host, std::move(message));
}

}  // namespace console
