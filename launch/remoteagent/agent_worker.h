// The session part's one worker thread: its calls into netsession that can wait run there, in
// the order they were handed in, so that neither the GUI thread nor netsession's dispatch
// thread waits for them.
#pragma once

#include "platform/ordered_worker.h"

namespace remoteagent {

using AgentWorker = platform::OrderedWorker;

}  // namespace remoteagent
