// The session information: an owned copy of the strings of the join answer and the message
// they came in, or the fixed record of an off-line connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "session/wire/link_message.h"

namespace netsession {

// Indices with a meaning of their own in the session information and the attendee record.
inline constexpr int kInfoUserId = 0;
inline constexpr int kInfoSessionId = 1;
inline constexpr int kInfoHelpUid = 2;
inline constexpr int kInfoQueueMark = 4;  // "QUEUE" while waiting in a support queue
inline constexpr int kInfoWebBase = 17;
inline constexpr int kInfoDisplayName = 25;
inline constexpr int kInfoApplication = 31;
inline constexpr int kInfoRole = 33;
inline constexpr int kInfoLeadId = 39;
inline constexpr int kInfoPlatform = 42;
inline constexpr int kInfoCapabilities = 49;
// GetProperty reads indices below this.
inline constexpr int kSessionInfoStrings = 50;

class SessionInfo {
  public:
    // Copies the strings of a string-list message and keeps the message (the reference is
    // taken over). Null for a message that is not a string list.
    static std::shared_ptr<const SessionInfo> FromMessage(ClinkPtr message);

    // The record of an off-line connection: strings 0 and 25 are "OffLine"; no message.
    static std::shared_ptr<const SessionInfo> Offline();

    // String index; null when there is none or it is empty.
    const char* String(int index) const;

    // The message the information came in; null for the off-line record.
    _CLINK* Message() const { return message_.get(); }

  private:
    SessionInfo() = default;

    std::vector<std::string> strings_;
    std::vector<bool> present_;
    ClinkPtr message_;
};

}  // namespace netsession
