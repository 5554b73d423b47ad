// Creating, connecting, stopping and destroying a connection record, and its own threads:
// the receive thread (which repairs a lost link after the join) and the heartbeat.
#pragma once

#include <cstdint>
#include <memory>

#include "session/delivery/hook_table.h"

namespace netsession {

class Connection;

// How long Disconnect waits for each of the connection's own threads.
inline constexpr std::uint32_t kThreadStopWaitMs = 33333;
// The heartbeat's period, and how long the receive thread waits for a lost transport to
// come back.
inline constexpr std::uint32_t kHeartbeatPeriodMs = 33333;
inline constexpr std::uint32_t kTransportReturnWaitMs = 33333;
// Silence after which the hidden recording client is told to close (1007).
inline constexpr std::uint64_t kHiddenRecorderIdleMs = 1800000;
// The goodbye waits this long for the send mutex.
inline constexpr std::uint32_t kGoodbyeSendWaitMs = 5555;
// How long a receive error waits for the session-ready event to tell a joined session.
inline constexpr std::uint32_t kJoinedTestWaitMs = 55;

// Creates and registers a connection; the caller's hooks are installed without threads and
// the session handler takes slot 18. Without parameters the connection is off-line (its
// receive thread runs the dispatch threads until it is closed). With parameters the server
// and port lists (0 and 1) are required (else last error 87); session type 8 stops there;
// otherwise the connection connects and joins, and the outcome is its last error. Null only
// when the record cannot be allocated.
std::shared_ptr<Connection> CreateConnection(const char* const* parameters, _MESSAGE_HOOK* hooks,
                                             int sessionType);

// Connects again (Connect with a handle): with parameters, 4 to 9 replace the stored ones.
// 6 for an off-line connection; otherwise the result, also kept as the last error.
int ConnectAgain(Connection& connection, const char* const* parameters);

// Starts the receive thread, connects (kind >= 0: that kind first, then a search; -1: a
// search, with prompts asking for proxy credentials or a proxy on failure), starts the
// heartbeat, and with a kind rejoins (waiting unless the link is being repaired). A stopping
// connection answers 0.
int StartConnection(Connection& connection, int kind, bool prompts = false);

// Slot 18's step for a lost link (2004): closes the transport, tells every hook (1003),
// stops the plug-ins and the recorder, reconnects with the current kind, and re-sends a kept
// support-queue request as 4024, 4020, 4025.
void OnLinkLost(Connection& connection);

// Sends the goodbye once, sets the stop flag and the closed event; with destroy also stops
// every thread (bounded waits) and releases what the record holds. The record itself is
// freed when the last thread that uses it lets go.
void DisconnectConnection(Connection& connection, bool destroy);

// Sets the stop flag and closes the transport, which ends a search and any blocked send or
// receive at once.
void CancelConnection(Connection& connection);

}  // namespace netsession
