#include "launch/applaunch/control_command.h"

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/errors.h"
#include "session/control_pipe/control_pipe_client.h"

namespace applaunch {

int SendControlCommand(std::string_view text) {
    std::filesystem::path path;
    if (const int rc = netsession::ControlPipePath(path); rc != platform::kErrorSuccess) return rc;
    return netsession::WriteControlPipeMessage(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace applaunch
