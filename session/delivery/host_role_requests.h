// Handing the host role to an attendee and taking it back, and asking a user's PC to reboot.
#pragma once

#include <string>

namespace netsession {

class Connection;

// Code 29: hands the host role to the user (a text). 0, 5 when the user cannot take it, or
// the link's error.
int HandOverHost(Connection& connection, const void* userId);

// Code 30: takes the host role back. 0, 1232 without a host, 5 when session strings 2 and 4
// differ, or the link's error.
int TakeBackHost(Connection& connection);

// Code 34: relays the reboot request (3015) to the target. data is an array of three
// pointers: the target's attendee record (_CLINK*), the help-page address or null, the web
// server.
int RequestReboot(Connection& connection, const void* data);

// The help-page address of a reboot request: the query values are percent-encoded.
std::string RebootHelpAddress(bool https, const std::string& webServer,
                              const std::string& sessionId, const std::string& leadId,
                              const std::string& uid, const std::string& mailDomain);

}  // namespace netsession
