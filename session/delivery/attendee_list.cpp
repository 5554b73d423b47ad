#include "session/delivery/attendee_list.h"

#include <charconv>
#include <cstring>

#include "session/delivery/session_info.h"
#include "session/wire/link_decode.h"

namespace netsession {
namespace {

bool HasUserId(const _CLINK* record, std::string_view userId) {
    const char* id = GetString(record, kInfoUserId);
    return id != nullptr && userId == id;
}

}  // namespace

bool IsHostRecord(const _CLINK* record) {
    const char* role = GetString(record, kInfoRole);
    return role != nullptr && std::strcmp(role, "Host") == 0;
}

void AttendeeList::Add(ClinkPtr record) {
    const char* id = GetString(record.get(), kInfoUserId);
    if (id == nullptr) return;
    const std::string userId = id;
    queue_.Remove([&](const _CLINK* m) { return HasUserId(m, userId); });  // released
    _CLINK* raw = record.release();
    const bool added = IsHostRecord(raw) ? queue_.AddHead(raw) : queue_.AddTail(raw);
    if (!added) xFree(raw);
}

ClinkPtr AttendeeList::Remove(std::string_view userId) {
    return queue_.Remove([&](const _CLINK* m) { return HasUserId(m, userId); });
}

ClinkPtr AttendeeList::Find(std::string_view userId) {
    return queue_.Find([&](const _CLINK* m) { return HasUserId(m, userId); });
}

ClinkPtr AttendeeList::FindBySenderConnection(std::uint32_t senderConnection) {
    return queue_.Find([&](const _CLINK* m) { return m->senderConnection == senderConnection; });
}

ClinkPtr AttendeeList::FirstHost() {
    return queue_.Find([](const _CLINK* m) { return IsHostRecord(m); });
}

std::string AttendeeList::HostUserId() {
    ClinkPtr host = FirstHost();
    const char* id = GetString(host.get(), kInfoUserId);
    return id != nullptr ? std::string(id) : std::string();
}

bool AttendeeList::CapabilityAllows(std::string_view userId, std::size_t position) {
    ClinkPtr record = Find(userId);
    if (!record) return true;
    const char* capabilities = GetString(record.get(), kInfoCapabilities);
    if (capabilities == nullptr || std::strlen(capabilities) < position + 1) return true;
    return capabilities[position] == '1';
}

void FormerHosts::Add(std::string userId) {
    std::lock_guard lock(mutex_);
    ids_.insert(std::move(userId));
}

bool FormerHosts::Contains(std::string_view userId) const {
    std::lock_guard lock(mutex_);
    return ids_.find(userId) != ids_.end();
}

void FormerHosts::Clear() {
    std::lock_guard lock(mutex_);
    ids_.clear();
}

std::optional<std::uint32_t> SenderConnectionOfUserId(std::string_view userId) {
    const std::size_t first = userId.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = userId.find(':', first + 1);
    if (second == std::string_view::npos || second == first + 1) return std::nullopt;
    const std::string_view digits = userId.substr(first + 1, second - first - 1);
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

bool IsForgedSender(const _CLINK* message) {
    if ((message->flags & kClinkSenderBlock) == 0 || message->senderConnection == 0) return false;
    const char* name = SenderBlockUserId(message);
    const std::string_view sender = name != nullptr ? name : "";
    if ((message->flags & kClinkReplayed) != 0 || (!sender.empty() && sender.back() == '*'))
        return false;
    const auto carried = SenderConnectionOfUserId(sender);
    return !carried || *carried != message->senderConnection;
}

}  // namespace netsession
