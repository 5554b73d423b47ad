// The reboot store's side (`remoteagent -store`, one short root process per connection): it
// reads one request from a connected socket, stores the reboot values as root with the
// requesting user's uid, and answers with the result. A second request on the same
// connection is never read.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/registry.h"
#include "platform/service_manager.h"

namespace remoteagent {

// How long the request may take to arrive.
inline constexpr std::uint32_t kStoreRequestWaitMs = 5000;

struct StoreEnvironment {
    platform::RegistryStore& machine;
    platform::ServiceManager& services;
    std::function<void(std::string_view line)> journal;
};

// Serves the request on fd and answers it: 0, WriteRebootSupport's error, 87 for a malformed
// or over-long request, or 5 when the peer's credentials cannot be read. Returns the answer,
// or the error of receiving when no request came (then nothing is answered).
int ServeRebootStoreRequest(int fd, StoreEnvironment& environment);

}  // namespace remoteagent
