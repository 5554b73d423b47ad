// The reboot values through the reboot store: storing them needs root, so a process of any
// user hands them to the agent's store socket, which stores them as root together with the
// requesting user's uid. Without that socket (no agent installed) the values are written into
// the machine store directly, which works only as root.
#pragma once

#include <cstdint>
#include <filesystem>

#include "session/reboot/reboot_store_request.h"
#include "session/reboot/reboot_support.h"

namespace netsession {

inline constexpr const char* kRebootStoreSocket = "/run/tandelo/remoteagent-store";
// Moves the socket for tests; read only while TANDELO_TEST is set.
inline constexpr const char* kRebootStoreSocketVariable = "TANDELO_REBOOT_STORE_SOCKET";
// The bound for the connect and for the answer.
inline constexpr std::uint32_t kRebootStoreTimeoutMs = 5000;

std::filesystem::path RebootStoreSocketPath();

// Sends the request to the store at socketPath and gives its answer. Returns 0 with answer set,
// kErrorFileNotFound (2) when nothing listens there, kErrorInvalidParameter (87) for a request
// whose texts do not fit, kWaitTimeout (258) when the connect or the answer took longer than
// kRebootStoreTimeoutMs, or another error of the exchange.
int SendRebootStoreRequest(const std::filesystem::path& socketPath,
                           const RebootStoreRequest& request, std::uint32_t& answer);

// Stores the reboot values through the store when its socket exists, else with
// WriteRebootSupport into the machine store. The result stands where WriteRebootSupport's
// would: 0, the store's answer, or the error of reaching it.
int StoreRebootValues(const RebootEnvironment& environment, const RebootTarget& target,
                      const char* helpAddress);

}  // namespace netsession
