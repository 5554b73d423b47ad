// The console's callbacks of hooks 14 (polling) and 16 (document manager), and their GUI side.
//
// netsession calls PollingCallback and fileCallback on its dispatch threads, with the frame's
// window as parameter. They only hand each message, with its ownership, to the GUI thread: a
// post to that window, in order of arrival; they never wait for the GUI thread. Everything
// else (the slot's acknowledgements, showing and removing the panes, handing the message to
// the pane) runs in OnPaneSlotMessage on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "console/shell/pane_interfaces.h"

namespace console {

void PollingCallback(void* message, std::intptr_t parameter);
void fileCallback(void* message, std::intptr_t parameter);

// The GUI side: PaneFactories::slotMessage.
void OnPaneSlotMessage(PaneHost& host, int slot, std::shared_ptr<CMessage> message);

}  // namespace console
