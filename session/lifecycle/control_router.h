// The control channel: where each message that arrives on channel 0 goes (the console's
// control hook, a feature slot, or netsession's own session handler in slot 18), and the
// session handler itself: session information, attendee records, role hand-overs, session
// transfers and the lost link.
//
// What makes this PC act (3009, 3011, 3012, 3015 and the start 2001) is taken only from the
// server itself (sender connection 0) or from an attendee whose role is "Host"; from anyone
// else it is dropped. Two exceptions keep the features that depend on them: a role hand-over
// (3012 "TransferControl") may also come from an attendee who held the host role earlier in
// the session (the server announces the giver as a user before its hand-over arrives), and a
// viewer start or stop from the attendee this host asked to share its screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "session/wire/link_message.h"

namespace netsession {

class Connection;

// True when the message comes from the server (sender connection 0) or from an attendee
// whose role string 33 is "Host".
bool FromServerOrHost(Connection& connection, const _CLINK* message);

// Routes one message that arrived on channel 0; its reference passes on.
void RouteControlMessage(Connection& connection, _CLINK* message);

// Slot 18's consumer; takes over the message's reference.
void SessionControlHandler(Connection& connection, _CLINK* message);

// Installs the session handler in slot 18.
void InstallSessionHandler(Connection& connection);

// After a joiner's record is listed: the filtered audience, and a conference host's welcome.
void OnAttendeeJoined(Connection& connection, const _CLINK* record);

// A role hand-over (3012 "TransferControl"); the message is borrowed.
void OnTransferControl(Connection& connection, _CLINK* message);

}  // namespace netsession
