// Joining a session: the join request with its 20 strings and the capability string, and
// JoinSession, which sends it and waits for the session information.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "session/delivery/connection.h"

namespace netsession {

inline constexpr int kJoinStringCount = 20;
// How long JoinSession waits for the session information.
inline constexpr std::uint32_t kJoinWaitMs = 5555;
// The capability string before the slots' hooks are looked at: slot 13 always serves.
inline constexpr const char* kCapabilityBase = "00000000000001000";

// What the join request reports about this machine.
struct JoinEnvironment {
    std::string timeText;  // UTC in the asctime form followed by "\n"
    int screenWidth = 0;
    int screenHeight = 0;
    std::string osName;
    std::string processor;
    bool agentInstalled = false;  // the remote agent's service can be queried
};

// This machine's values. The remote agent is looked up only when askAgent is set.
JoinEnvironment CurrentJoinEnvironment(bool askAgent);

// 17 characters, one per slot: '1' where the slot's hook kind is not 0, except position 6
// (slot 4 has a hook: the screen can be shared), position 8 ('1' unless a support user),
// position 11 (also '1' when slot 10 has a hook) and position 13 (always '1').
std::string CapabilityString(const std::array<std::int32_t, kCallerHookCount>& hookKinds,
                             int sessionType);
// The same from the connection's slots.
std::string CapabilityString(Connection& connection, int sessionType);

// The 20 strings of the join request. sessionId null: connection parameter 2.
std::vector<std::string> BuildJoinStrings(const ConnectionParameters& parameters,
                                          const char* sessionId, int sessionType,
                                          const std::string& capabilities,
                                          const JoinEnvironment& environment);

// Stores the session type and the role, empties the attendee list, clears session-ready and
// sends the join request (4004 on channel 6). Returns a send error at once; without wait the
// send result; with wait, 258 when the session information does not come within 5555 ms,
// else the connection's last error (1226 when the server closed the session instead).
// 6 for an off-line connection.
int JoinSession(Connection& connection, const char* sessionId, int sessionType, bool wait);

}  // namespace netsession
