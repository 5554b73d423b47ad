/*
 * Runs a callback whenever the tray watcher's name is registered on the session bus, through a
 * D-Bus watcher that is a child of `owner` and goes with it.
 */
#include "launch/remoteagent/tray_return.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

namespace remoteagent {

void WatchForTrayReturn(QObject* owner, std::function<void()> onReturn) {
    // Reports only later registrations; a name already owned at this moment triggers no call.
    auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kStatusNotifierWatcher),
                                            QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForRegistration, owner);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, owner,
                     [onReturn = std::move(onReturn)](const QString&) { onReturn(); });
}

}  // namespace remoteagent
