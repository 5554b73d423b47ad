// One message on the control pipe, as its server reads it.
#include <cstdint>
#include <span>

#include "session/control_pipe/control_pipe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > netsession::kControlPipeMessageMax) return 0;  // the server drops longer ones
    const netsession::ControlCommand command =
        netsession::ParseControlCommand(std::span(data, size));
    volatile std::size_t sink = command.path.size() + command.title.size();
    (void)sink;
    return 0;
}
