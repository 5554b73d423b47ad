// The console's pane dialogs as the main frame makes them: the attendee list, the keyboard
// chat (the public pane and the private windows) and the support queues, which plays its
// sound through the ALSA player.
#pragma once

#include "console/shell/pane_interfaces.h"

namespace console {

PaneFactories MakePaneFactories();

}  // namespace console
