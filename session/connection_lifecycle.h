// Creating, stopping and destroying a connection record.
#pragma once

#include <memory>

#include "session/hook_table.h"

namespace netsession {

class Connection;

// How long Disconnect waits for each of the connection's own threads.
inline constexpr std::uint32_t kThreadStopWaitMs = 33333;

// Creates and registers a connection: the caller's hooks are installed without threads.
// Without parameters the connection is off-line (its receive thread runs the dispatch
// threads until it is closed). With parameters the server and port lists (0 and 1) are
// required (else last error 87); session type 8 stops there, before connecting. Null only
// when the record cannot be allocated.
std::shared_ptr<Connection> CreateConnection(const char* const* parameters, _MESSAGE_HOOK* hooks,
                                             int sessionType);

// Sends the goodbye once, sets the stop flag and the closed event; with destroy also stops
// every thread (bounded waits) and releases what the record holds. The record is freed
// when the last thread that uses it lets go.
void DisconnectConnection(Connection& connection, bool destroy);

// Sets the stop flag and closes the transport.
void CancelConnection(Connection& connection);

}  // namespace netsession
