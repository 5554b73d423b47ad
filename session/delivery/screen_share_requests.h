// The screen-sharing requests: accepting a start request (with the audience step of slot 4
// and the reboot request on slot 69), asking a user to share the screen, and adding joiners
// to a filtered audience.
#pragma once

#include <string>

#include "session/wire/link_message.h"

namespace netsession {

class Connection;

// The audience step for a start request of slot 4: string 2 "Filter" enters the filtered-
// audience mode (level 2 in a "Sightwell" session, else 1); with at least two attendees the
// audience message (4012 with the filter, else 4013) waits for the start of slot 4.
void ScreenShareAudienceStep(Connection& connection, const _CLINK* request);

// Code 7: accepts the start request (a _CLINK*) for the slot. 0 or an error.
int AcceptStartRequest(Connection& connection, int slot, const void* request);

// Code 31: count 1 asks the user to share with the filter, another non-zero count without it,
// 0 stops the current sharer. 0, 5 or the link's error.
int RequestScreenShare(Connection& connection, const void* userId, int count);

// The start ("Start") or stop of the screen-sharing host by name, relayed to the user.
int SendShareMessage(Connection& connection, const std::string& userId, bool start, bool filter);

// While the filtered-audience mode lasts, a joiner that is not a host (at level 2 nor a
// "Tessivo" attendee) is forbidden slot 3 (code 21).
void AddJoinerToFilteredAudience(Connection& connection, const _CLINK* record);

}  // namespace netsession
