// The console's one worker thread for netsession calls that can wait (Send on the HTTP kinds,
// StartDll, the settings file download, downloads, GetDllData, the recorder calls, the join).
// Work runs in the order it was handed in; results go back to the GUI thread as posted
// messages. The GUI thread never waits for it, except when the frame goes at the very end.
#pragma once

#include "platform/ordered_worker.h"

namespace console {

using ConsoleWorker = platform::OrderedWorker;

}  // namespace console
