// The attendee list: one attendee record (a string-list message) per user id, hosts at the
// head and the others at the tail in the order of arrival.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "session/delivery/link_queue.h"

namespace netsession {

// True when the attendee record's role (string 33) is "Host".
bool IsHostRecord(const _CLINK* record);

class AttendeeList {
  public:
    // Takes over the record's reference; a record with the same user id is replaced. A record
    // without a user id is refused (released).
    void Add(ClinkPtr record);

    // Unlinks the record of the user; its reference goes to the caller.
    ClinkPtr Remove(std::string_view userId);

    // The record of the user, with a reference of the caller's own.
    ClinkPtr Find(std::string_view userId);

    // The record whose sender connection is the given one.
    ClinkPtr FindBySenderConnection(std::uint32_t senderConnection);

    // The record of the first attendee whose role is "Host", with a reference of the caller's.
    ClinkPtr FirstHost();

    // The user id of the first attendee whose role is "Host"; empty when there is none.
    std::string HostUserId();

    // Every record in order, each with a reference of the caller's own.
    std::vector<ClinkPtr> Snapshot() { return queue_.Snapshot(); }

    std::size_t Count() const { return queue_.Count(); }
    void Clear() { queue_.Clear(false); }

    // The capability test for a position: fails only when the user is listed and its
    // capability string (string 49) has a character other than '1' at that position.
    bool CapabilityAllows(std::string_view userId, std::size_t position);

  private:
    CLINK_QUEUE queue_;
};

// The user ids of attendees who gave up the host role since the join.
class FormerHosts {
  public:
    void Add(std::string userId);
    bool Contains(std::string_view userId) const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::set<std::string, std::less<>> ids_;
};

// The sender connection of an attendee user id of the form text, ':', a number, ':', text.
std::optional<std::uint32_t> SenderConnectionOfUserId(std::string_view userId);

// True for a received message whose sender block, written by the sending attendee, names a
// user id that does not carry the header's sender connection: one attendee posing as another.
// The server's own messages (sender connection 0) and replayed ones (the id marked '*') are
// not judged.
bool IsForgedSender(const _CLINK* message);

}  // namespace netsession
