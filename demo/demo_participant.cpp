/*
 * Keeps one connection to a session and turns the messages its hooks receive into printed lines
 * and lists that a caller can wait on. Both hook callbacks lead into Take, which files each
 * message under mutex_ and then wakes the waiters. Sending and UserId use handle_ directly, so
 * they belong between a successful Join and Leave.
 */
#include "demo/demo_participant.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "session/delivery/send_request.h"
#include "session/wire/message_ids.h"

namespace demo {
namespace {

namespace nl = netsession;

// Constructing a std::string from a null pointer is undefined, so an absent string becomes an
// empty one.
std::string Text(const _CLINK* message, int index) {
    const char* text = GetString(message, index);
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

Participant::Participant(std::string name) : name_(std::move(name)) {
    for (int slot : {nl::kSlotControl, nl::kSlotChat}) {
        hooks_[slot].kind = nl::kHookCallback;
        // The static callbacks cast this number back to the object, so its address must stay valid
        // while the hooks can fire.
        hooks_[slot].parameter = reinterpret_cast<std::intptr_t>(this);
    }
    hooks_[nl::kSlotControl].target = reinterpret_cast<void*>(&Participant::OnControl);
    hooks_[nl::kSlotChat].target = reinterpret_cast<void*>(&Participant::OnChat);
}

Participant::~Participant() {
    Leave();
}

int Participant::Join(std::uint16_t port, const std::string& session, int sessionType) {
    // The assignment also empties entries 4 to 11, so nothing from an earlier Join remains.
    texts_ = {"127.0.0.1", std::to_string(port), session, name_};
    texts_[10] = "Disable";  // no remote agent to offer
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        // The pointers borrow from texts_, a member, and so outlive this call; empty entries go as
        // null.
        parameters_[i] = texts_[i].empty() ? nullptr : texts_[i].c_str();
    }
    handle_ = ::Connect(parameters_.data(), hooks_.data(), sessionType);
    if (handle_ == nullptr) return 8;
    // A nonzero error still leaves handle_ set, for Leave to disconnect.
    return ::xGetLastError(handle_);
}

void Participant::Leave() {
    // Clearing handle_ first makes a second Leave, such as the destructor's, do nothing.
    if (handle_ != nullptr) ::Disconnect(std::exchange(handle_, nullptr), 1);
}

std::string Participant::UserId() const {
    const char* id = ::GetProperty(handle_, 0);
    return id != nullptr ? std::string(id) : std::string();
}

int Participant::SayToEveryone(const std::string& text) {
    return ::Send(handle_, nl::kSlotChat, nl::kSendChatLine, const_cast<char*>(text.c_str()), 0);
}

int Participant::SayPrivately(const std::string& to, const std::string& text) {
    const char* data[] = {to.c_str(), text.c_str()};
    return ::Send(handle_, nl::kSlotChat, nl::kSendChatLine, data, 2);
}

void Participant::OnControl(void* message, std::intptr_t parameter) {
    reinterpret_cast<Participant*>(parameter)->Take(static_cast<_CLINK*>(message), false);
}

void Participant::OnChat(void* message, std::intptr_t parameter) {
    reinterpret_cast<Participant*>(parameter)->Take(static_cast<_CLINK*>(message), true);
}

void Participant::Take(_CLINK* message, bool chatSlot) {
    std::string line;
    {
        std::lock_guard lock(mutex_);
        // An attendee event on the chat slot gives true == false and switches on 0, so its copy
        // from the control slot is the one recorded.
        switch (chatSlot == (message->messageId == nl::kMsgChatLine) ? message->messageId : 0) {
            case nl::kMsgChatLine: {
                const bool everyone = (message->flags & nl::kClinkPublic) != 0;
                line = "chat " + std::string(everyone ? "to everyone" : "in private") + " from " +
                       Text(message, 1) + ": " + Text(message, 3);
                // WaitForLine compares this bare text, "hi", not the longer printed line.
                lines_.push_back(Text(message, 3));
                break;
            }
            case nl::kMsgAttendeeJoined:
                line = "attendee joined: " + Text(message, 25) + " (" + Text(message, 33) + ")";
                attendees_.push_back(Text(message, 0));
                break;
            case nl::kMsgAttendeeRemoved:
                line = "attendee left: " + Text(message, 25);
                break;
            case nl::kMsgSessionJoined:
                line = "in the session";
                break;
            default:
                break;
        }
        if (!line.empty()) received_.push_back(line);
    }
    // Ignored messages are freed too; line already holds copies of the strings.
    xFree(message);
    if (!line.empty()) std::printf("[%s] %s\n", name_.c_str(), line.c_str());
    std::fflush(stdout);
    changed_.notify_all();
}

bool Participant::WaitForLine(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate runs before any waiting and lines_ never shrinks, so an earlier arrival of the
    // same text returns true at once.
    return changed_.wait_for(lock, timeout, [&] {
        return std::find(lines_.begin(), lines_.end(), text) != lines_.end();
    });
}

bool Participant::WaitForAttendee(const std::string& userId, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        // Leaving removes no id, so this stays true for someone who has left.
        return std::find(attendees_.begin(), attendees_.end(), userId) != attendees_.end();
    });
}

std::vector<std::string> Participant::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

}  // namespace demo
