#include "launch/remoteagent/reboot_store_server.h"

#include <sys/socket.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/local_socket.h"
#include "session/reboot/reboot_store_request.h"
#include "session/reboot/reboot_support.h"

namespace remoteagent {
namespace {

constexpr std::uint32_t kAnswerWaitMs = 5000;

void Log(StoreEnvironment& environment, const std::string& line) {
    if (environment.journal) environment.journal(line);
}

int Answer(int fd, std::uint32_t result) {
    platform::SendRecord(fd, netsession::EncodeRebootStoreAnswer(result), kAnswerWaitMs);
    // Nothing more is read from this connection.
    ::shutdown(fd, SHUT_RDWR);
    return static_cast<int>(result);
}

}  // namespace

int ServeRebootStoreRequest(int fd, StoreEnvironment& environment) {
    uid_t uid = 0;
    if (platform::PeerUid(fd, uid) != 0) {
        Log(environment, "remoteagent: the requester's credentials cannot be read");
        return Answer(fd, platform::kErrorAccessDenied);
    }
    std::vector<std::uint8_t> record;
    const int received = platform::ReceiveRecord(fd, record, netsession::kRebootStoreRequestMax,
                                                 kStoreRequestWaitMs);
    netsession::RebootStoreRequest request;
    if (received == platform::kErrorInvalidParameter ||
        (received == 0 && netsession::DecodeRebootStoreRequest(record, request) != 0)) {
        Log(environment, "remoteagent: malformed reboot store request from uid " +
                             std::to_string(uid));
        return Answer(fd, platform::kErrorInvalidParameter);
    }
    if (received != 0) {
        ::shutdown(fd, SHUT_RDWR);
        return received;
    }
    const netsession::RebootTarget target{request.server, request.port, request.pcName};
    const int stored = netsession::WriteRebootSupport(
        environment.machine, environment.services, target,
        request.helpAddress.empty() ? nullptr : request.helpAddress.c_str(), uid);
    Log(environment, "remoteagent: reboot values for uid " + std::to_string(uid) +
                         (stored == 0 ? " stored" : " refused (" + std::to_string(stored) + ")"));
    return Answer(fd, static_cast<std::uint32_t>(stored));
}

}  // namespace remoteagent
