// The desktop as the agent's tray meets it, for tests: a private session bus (dbus-daemon,
// ended by its pid, in PrivateSessionBus), a StatusNotifier watcher ("org.kde.StatusNotifierWatcher") that can go
// and come back, and a notification server ("org.freedesktop.Notifications") that keeps what
// it was sent. Both answer on a thread of their own, so that a tray on the test's GUI thread
// can make blocking calls to them.
//
// TrayItemProbe reads and drives a registered StatusNotifierItem and its exported menu the
// way a panel does; its calls spin the caller's event loop while they wait, so the item may
// live on the same GUI thread.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/peer_process.h"

namespace remoteagent::testing {

struct ReceivedNotification {
    QString appName;
    QString appIcon;
    QString summary;
    QString body;
    QVariantMap hints;
    int timeoutMs = 0;
};

// What the fake servers have seen; shared with their thread.
struct DesktopRecord {
    std::mutex lock;
    std::vector<QString> registrations;  // the services that registered an item, in order
    std::vector<ReceivedNotification> notifications;
};

// A dbus-daemon of the test's own, killed by its pid when the object goes.
class PrivateSessionBus {
  public:
    // Starts the daemon; Address() is empty when it did not start.
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& Address() const { return address_; }

  private:
    std::unique_ptr<testsupport::PeerProcess> daemon_;
    std::string address_;
};

class WatcherObject;
class NotificationsObject;

class FakeDesktop {
  public:
    FakeDesktop();
    ~FakeDesktop();
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    // Connects to the bus at `address` and starts the notification server, and the watcher
    // when `withWatcher`.
    bool Start(const std::string& address, bool withWatcher = true);
    const std::string& Error() const { return error_; }

    // The watcher's name taken or given up on the bus.
    bool StartWatcher();
    bool StopWatcher();

    std::vector<QString> Registrations();
    std::vector<ReceivedNotification> Notifications();
    // Waits (spinning the event loop) until `count` registrations or notifications exist.
    bool WaitForRegistrations(std::size_t count, std::chrono::milliseconds bound);
    bool WaitForNotifications(std::size_t count, std::chrono::milliseconds bound);

  private:
    QString connectionName_;
    std::string error_;
    std::shared_ptr<DesktopRecord> record_ = std::make_shared<DesktopRecord>();
    QThread thread_;
    WatcherObject* watcher_ = nullptr;
    NotificationsObject* notifications_ = nullptr;
    bool watcherOwned_ = false;
};

// One entry of an exported menu's layout.
struct MenuEntry {
    int id = 0;
    QString label;     // empty for a separator
    bool separator = false;
    bool enabled = true;
};

class TrayItemProbe {
  public:
    // `service` as it registered (a unique name, or a name with a path).
    TrayItemProbe(const std::string& busAddress, const QString& service);
    ~TrayItemProbe();

    QVariant Property(const QString& name);
    QString ToolTipTitle();
    QString Status();
    // The largest picture of IconPixmap, as an image; null when there is none.
    QImage IconPicture();
    std::vector<MenuEntry> Menu();
    // A dbusmenu "clicked" event for the entry with this label; false when there is none.
    bool Click(const QString& label);
    bool Activate();
    bool ContextMenu();

  private:
    QDBusMessage Call(const QDBusMessage& message);

    QString connectionName_;
    QDBusConnection connection_;
    QString service_;
    QString path_ = QStringLiteral("/StatusNotifierItem");
};

}  // namespace remoteagent::testing
