#include "session/reboot/reboot_store_client.h"

#include <sys/stat.h>

#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/local_socket.h"
#include "platform/test_variables.h"

namespace netsession {

std::filesystem::path RebootStoreSocketPath() {
    if (const char* path = platform::TestVariable(kRebootStoreSocketVariable)) return path;
    return kRebootStoreSocket;
}

int SendRebootStoreRequest(const std::filesystem::path& socketPath,
                           const RebootStoreRequest& request, std::uint32_t& answer) {
    const std::vector<std::uint8_t> record = EncodeRebootStoreRequest(request);
    if (record.empty()) return platform::kErrorInvalidParameter;
    platform::UniqueFd fd;
    const int connected = platform::ConnectLocalSocket(socketPath, kRebootStoreTimeoutMs, fd);
    if (connected != 0) return connected;
    const int sent = platform::SendRecord(fd.Get(), record, kRebootStoreTimeoutMs);
    if (sent != 0) return sent;
    std::vector<std::uint8_t> reply;
    const int received =
        platform::ReceiveRecord(fd.Get(), reply, kRebootStoreAnswerSize, kRebootStoreTimeoutMs);
    if (received != 0) return received;
    return DecodeRebootStoreAnswer(reply, answer) ? platform::kErrorSuccess
                                                  : platform::kErrorBadNetResponse;
}

int StoreRebootValues(const RebootEnvironment& environment, const RebootTarget& target,
                      const char* helpAddress) {
    const std::filesystem::path socketPath = environment.storeSocket.empty()
                                                 ? RebootStoreSocketPath()
                                                 : environment.storeSocket;
    struct stat info {};
    if (::stat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
        return WriteRebootSupport(environment.machine, environment.services, target, helpAddress);
    }
    const RebootStoreRequest request{target.server, target.port, target.pcName,
                                     helpAddress != nullptr ? helpAddress : ""};
    std::uint32_t answer = 0;
    const int exchanged = SendRebootStoreRequest(socketPath, request, answer);
    if (exchanged != 0) {
        platform::DebugLine("reboot support: the reboot store did not answer (" +
                            std::to_string(exchanged) + ")");
        return exchanged;
    }
    return static_cast<int>(answer);
}

}  // namespace netsession
