// Commands to a running client: one text written to its control pipe (netsession's server).
#pragma once

#include <string_view>

namespace applaunch {

// Writes the text as one message to the control socket where netsession serves it
// ($XDG_RUNTIME_DIR/applaunchIpc, else its private folder). 0, 2 when no client listens, 87
// for an empty text or one over 4096 bytes, or the error of the write.
int SendControlCommand(std::string_view text);

}  // namespace applaunch
