#include "session/wire/link_context.h"

#include "session/wire/link_http_reply.h"

namespace netsession {

LinkContext::LinkContext() = default;
LinkContext::~LinkContext() = default;

bool LinkContext::IsHttp() const {
    const TransportKind kind = Kind();
    return kind == TransportKind::kProxy || kind == TransportKind::kHttp;
}

std::string LinkContext::RequestHead() const {
    std::lock_guard lock(mutex_);
    return requestHead_;
}

void LinkContext::SetRequestHead(std::string head) {
    std::lock_guard lock(mutex_);
    requestHead_ = std::move(head);
}

std::vector<std::uint8_t> LinkContext::PollRequest() const {
    std::lock_guard lock(mutex_);
    return pollRequest_;
}

void LinkContext::SetPollRequest(std::vector<std::uint8_t> request) {
    std::lock_guard lock(mutex_);
    pollRequest_ = std::move(request);
}

std::shared_ptr<const CCast128> LinkContext::Cipher() const {
    std::lock_guard lock(mutex_);
    return cipher_;
}

void LinkContext::SetCipher(std::shared_ptr<const CCast128> cipher) {
    std::lock_guard lock(mutex_);
    cipher_ = std::move(cipher);
}

void LinkContext::RequestStop() {
    stopping_.store(true);
    stopEvent_.Set();
}

std::shared_ptr<LinkStream> LinkContext::Stream(StreamSlot slot) const {
    std::lock_guard lock(mutex_);
    return streams_[static_cast<int>(slot)];
}

void LinkContext::SetStream(StreamSlot slot, std::shared_ptr<LinkStream> stream) {
    std::lock_guard lock(mutex_);
    streams_[static_cast<int>(slot)] = std::move(stream);
}

void LinkContext::RouteControl(_CLINK* message) {
    xFree(message);
}

void LinkContext::DeliverToSlot(_CLINK* message, int) {
    xFree(message);
}

void LinkContext::OfferReceivedToRecorder(_CLINK*) {}

void LinkContext::OfferBuiltToRecorder(std::span<const std::uint8_t>) {}

_CLINK* LinkContext::PostProcessPoll(_CLINK* message) {
    return message;
}

int LinkContext::HandleProxyStatus(StreamSlot slot, int status, std::span<const std::uint8_t>,
                                   bool& statusLineRead) {
    statusLineRead = false;
    if (const std::shared_ptr<LinkStream> stream = Stream(slot)) DiscardHttpReply(*stream);
    return status;
}

int LinkContext::ReopenRequestStream(StreamSlot, int error) {
    return error;
}

int LinkContext::ConnectRequestStream(StreamSlot) {
    return 0;
}

void LinkContext::ReleaseRequestStream(StreamSlot) {}

const char* LinkContext::AttendeeUserId(std::uint32_t) {
    return nullptr;
}

}  // namespace netsession
