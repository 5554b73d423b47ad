// The panel's return, in place of the "TaskbarCreated" broadcast: the StatusNotifier watcher
// ("org.kde.StatusNotifierWatcher") taking its name on the session bus again, after the panel
// restarted or first came up.
#pragma once

#include <functional>

class QObject;

namespace remoteagent {

inline constexpr const char* kStatusNotifierWatcher = "org.kde.StatusNotifierWatcher";

// Calls `onReturn` on the GUI thread each time the watcher appears on the session bus, for as
// long as `owner` lives.
void WatchForTrayReturn(QObject* owner, std::function<void()> onReturn);

}  // namespace remoteagent
