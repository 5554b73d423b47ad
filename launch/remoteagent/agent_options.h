// The agent's options (`CAgentOptions`): whether it waits for a connection on its own, and the
// three values that the options dialog keeps as they are, with the flag of the open dialog.
// They live in the service's Parameters key of the machine store, which every user can read;
// only the service writes it, on the session part's request over their socket pair.
#pragma once

#include "launch/remoteagent/pair_records.h"
#include "platform/registry.h"

namespace remoteagent {

class CAgentOptions {
  public:
    // Reads the four values from Parameters. 0, or the error of opening the key (2 when it is
    // missing), in which case every value stays as it was. A value that is missing, not a
    // number or not 4 bytes keeps its current value.
    int Read(const platform::RegistryStore& machine);

    AgentOptions values;  // defaults: AUTOWAIT 1, the others 0
    bool dialogOpen = false;
};

}  // namespace remoteagent
