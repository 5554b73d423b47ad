#include "session/delivery/connection.h"

#include <system_error>

#include "platform/debug.h"
#include "platform/errors.h"
#include "session/delivery/hook_delivery.h"
#include "session/wire/message_ids.h"

namespace netsession {

void Connection::SetHost(bool host) {
    host_.store(host);
    std::lock_guard lock(mutex_);
    roleText_ = host ? "Host" : "User";
}

std::string Connection::RoleText() const {
    std::lock_guard lock(mutex_);
    return roleText_;
}

std::string Connection::SettingsPrefix() const {
    std::lock_guard lock(mutex_);
    return settingsPrefix_;
}

void Connection::SetRoleFromSessionType(int type) {
    const bool host = type == kSessionConferenceHost || type == kSessionSupportHost;
    host_.store(host);
    std::lock_guard lock(mutex_);
    roleText_ = host ? "Host" : "User";
    settingsPrefix_ = type > kSessionConferenceHost ? "RS" : "WC";
}

std::shared_ptr<const SessionInfo> Connection::Session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

void Connection::SetSessionInformation(std::shared_ptr<const SessionInfo> info) {
    std::lock_guard lock(mutex_);
    if (session_) retiredSessions_.push_back(std::move(session_));
    session_ = std::move(info);
}

const char* Connection::SessionString(int index) const {
    std::lock_guard lock(mutex_);
    return session_ ? session_->String(index) : nullptr;
}

std::string Connection::SessionText(int index) const {
    const char* text = SessionString(index);
    return text != nullptr ? std::string(text) : std::string();
}

std::array<platform::Event*, 7> Connection::AllEvents() {
    return {&sessionReady_, &closed_,        &transportUp_,      &speedTestAnswer_,
            &recorderWake_, &ReplyArrived(), &ExchangeFinished()};
}

std::string Connection::ServerList() const {
    std::lock_guard lock(mutex_);
    return serverList_;
}

std::string Connection::PortList() const {
    std::lock_guard lock(mutex_);
    return portList_;
}

void Connection::SetServerAndPortLists(std::string servers, std::string ports) {
    std::lock_guard lock(mutex_);
    serverList_ = std::move(servers);
    portList_ = std::move(ports);
}

std::optional<std::string> Connection::QueueRequest() const {
    std::lock_guard lock(mutex_);
    return queueRequest_;
}

void Connection::SetQueueRequest(std::string request) {
    std::lock_guard lock(mutex_);
    queueRequest_ = std::move(request);
}

std::string Connection::RebootSessionId() const {
    std::lock_guard lock(mutex_);
    return rebootSessionId_;
}

void Connection::SetRebootSessionId(std::string id) {
    std::lock_guard lock(mutex_);
    rebootSessionId_ = std::move(id);
}

std::string Connection::RebootMailDomain() const {
    std::lock_guard lock(mutex_);
    return rebootMailDomain_;
}

void Connection::SetRebootMailDomain(std::string domain) {
    std::lock_guard lock(mutex_);
    rebootMailDomain_ = std::move(domain);
}

void Connection::SetPlugins(std::unique_ptr<PluginHostHooks> hooks) {
    if (hooks) plugins_ = std::move(hooks);
}

void Connection::SetRecorder(std::unique_ptr<RecorderHooks> hooks) {
    if (hooks) recorder_ = std::move(hooks);
}

void Connection::SetDocuments(std::unique_ptr<DocumentHooks> hooks) {
    if (hooks) documents_ = std::move(hooks);
}

void Connection::SetPolls(std::unique_ptr<PollHooks> hooks) {
    if (hooks) polls_ = std::move(hooks);
}

void Connection::SetReboot(std::unique_ptr<RebootHooks> hooks) {
    if (hooks) reboot_ = std::move(hooks);
}

int Connection::StartOfflineReceiveThread() {
    if (receiveThread_.joinable()) return 0;
    try {
        receiveThread_ = std::thread([self = shared_from_this()]() mutable {
            self->RunOfflineReceive();
            self->receiveEnded_.Set();
            self.reset();  // may free the record; nothing of it is touched after this
        });
    } catch (const std::system_error& error) {
        return platform::FromErrno(error.code().value());
    }
    return 0;
}

bool Connection::WaitForReceiveThread(std::uint32_t waitMs) {
    if (!receiveThread_.joinable()) return true;
    if (receiveThread_.get_id() == std::this_thread::get_id()) return false;
    if (!receiveEnded_.Wait(waitMs)) return false;
    receiveThread_.join();
    return true;
}

void Connection::RunOfflineReceive() {
    StartDispatchThreads(*this);
    platform::Event* const waits[] = {&closed_, &StopEvent()};
    platform::WaitForAny(waits, platform::kInfinite);
    StopDispatchThreads(*this);
    // The end of an off-line link: the goodbye has nothing to go to.
    RequestStop();
    closed_.Set();
    SetLastError(platform::kErrorOffline);
}

void Connection::DeliverToSlot(_CLINK* message, int slot) {
    // Channels 17 and 18 are netsession's own; nothing from the wire reaches them.
    if (slot < 0 || slot >= kCallerHookCount) {
        xFree(message);
        return;
    }
    if (DropFromWire(message, slot)) return;
    DeliverToHook(*this, message, slot, /*inlineCall=*/false);
}

bool Connection::DropFromWire(_CLINK* message, int slot) {
    const char* why = nullptr;
    if (IsForgedSender(message)) {
        why = "a sender block naming another attendee";
    } else if (slot == kSlotRecorderEngine &&
               (message->messageId == kMsgRecorderError ||
                message->messageId == kMsgRecorderStopped ||
                message->messageId == kMsgRecorderPlayRequest)) {
        // Only this PC's recorder makes these; the recorder bar trusts them as its own.
        why = "a recorder notice that is local only";
    }
    if (why == nullptr) return false;
    platform::DebugLine(std::string("delivery: ") + why + " from connection " +
                        std::to_string(message->senderConnection) + ", dropped");
    xFree(message);
    return true;
}

// Both may come while the record is taken down (a plug-in's last report), after the recorder.
void Connection::OfferReceivedToRecorder(_CLINK* message) {
    if (recorder_) recorder_->OfferReceived(message);
}

void Connection::OfferBuiltToRecorder(std::span<const std::uint8_t> message) {
    if (recorder_) recorder_->OfferBuilt(message);
}

const char* Connection::AttendeeUserId(std::uint32_t senderConnection) {
    ClinkPtr record = attendees_.FindBySenderConnection(senderConnection);
    // The text lives in the record, which the attendee list keeps.
    return GetString(record.get(), kInfoUserId);
}

}  // namespace netsession
