#include "plugins/common/mailbox.h"

#include <array>
#include <cstring>

#include "platform/errors.h"
#include "platform/waitable.h"
#include "plugins/common/plugin_api.h"

namespace plugin {

Mailbox::Mailbox() = default;

PutResult Mailbox::Put(std::vector<std::uint8_t> message, std::int32_t mark) {
    return PutWithin(std::move(message), platform::kInfinite, mark);
}

PutResult Mailbox::PutWithin(std::vector<std::uint8_t> message, std::uint32_t timeoutMs,
                             std::int32_t mark) {
    // An empty message would read as "stopping" on the consumer's side.
    if (message.empty() || message.size() > static_cast<std::size_t>(kMaxMessageSize))
        return PutResult::BadSize;

    std::lock_guard<std::mutex> producers(producers_);
    // The stop comes first in the list, so it wins over a free slot.
    std::array<platform::Event*, 2> events{&writerStop_, &slotFree_};
    const int woken = platform::WaitForAny(events, timeoutMs);
    if (woken == platform::kWaitTimeout) return PutResult::TimedOut;
    if (woken != 1) return PutResult::Stopped;

    std::lock_guard<std::mutex> slot(slot_);
    pending_ = std::move(message);
    cursor_ = 0;
    mark_ = mark;
    slotFree_.Reset();
    dataReady_.Set();
    return PutResult::Queued;
}

std::int32_t Mailbox::Take(char* buffer, std::int32_t capacity, std::int32_t* flag) {
    const std::int32_t more = flag != nullptr ? *flag : 0;

    std::array<platform::Event*, 2> events{&readerStop_, &dataReady_};
    if (platform::WaitForAny(events, platform::kInfinite) != 1) return 0;

    std::lock_guard<std::mutex> slot(slot_);
    if (cursor_ >= pending_.size()) return 0;  // only one consumer: not reached
    // Put keeps every message within kMaxMessageSize, so the rest fits an int32.
    const auto rest = static_cast<std::int32_t>(pending_.size() - cursor_);

    if (buffer == nullptr || capacity <= 0) return rest;
    if (rest > capacity) {
        if (more == 0) return rest;
        std::memcpy(buffer, pending_.data() + cursor_, static_cast<std::size_t>(capacity));
        cursor_ += static_cast<std::size_t>(capacity);
        if (flag != nullptr) *flag = 1;
        return capacity;
    }

    std::memcpy(buffer, pending_.data() + cursor_, static_cast<std::size_t>(rest));
    if (flag != nullptr) *flag = mark_;
    std::vector<std::uint8_t>().swap(pending_);
    cursor_ = 0;
    mark_ = 0;
    dataReady_.Reset();
    slotFree_.Set();
    return rest;
}

bool Mailbox::WaitEmpty(std::uint32_t timeoutMs) { return slotFree_.Wait(timeoutMs); }

void Mailbox::Stop() {
    writerStop_.Set();
    readerStop_.Set();
}

bool Mailbox::IsStopped() const {
    return readerStop_.IsSet();
}

}  // namespace plugin
