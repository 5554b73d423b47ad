#include "launch/remoteagent/tests/fake_desktop.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTest>

#include <atomic>

#include "platform/run_program.h"

namespace remoteagent::testing {

using namespace std::chrono_literals;

namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kNotificationsService = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

std::atomic<int> gConnectionSerial{0};

QString NextConnectionName(const char* prefix) {
    return QString::fromLatin1(prefix) + QString::number(++gConnectionSerial);
}

void Reply(const QDBusConnection& connection, const QDBusMessage& message,
           const QVariantList& arguments = {}) {
    connection.send(message.createReply(arguments));
}

}  // namespace

class WatcherObject final : public QDBusVirtualObject {
  public:
    explicit WatcherObject(std::shared_ptr<DesktopRecord> record) : record_(std::move(record)) {}

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" "
            "direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" "
            "direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierHostRegistered\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (message.interface() == QLatin1String(kPropertiesInterface)) {
            if (member == QLatin1String("Get") && message.arguments().size() == 2) {
                Reply(connection, message,
                      {QVariant::fromValue(QDBusVariant(Value(message.arguments()[1].toString())))});
                return true;
            }
            if (member == QLatin1String("GetAll")) {
                QVariantMap all;
                for (const char* name : {"RegisteredStatusNotifierItems",
                                         "IsStatusNotifierHostRegistered", "ProtocolVersion"}) {
                    all.insert(QLatin1String(name), Value(QLatin1String(name)));
                }
                Reply(connection, message, {all});
                return true;
            }
            return false;
        }
        if (member == QLatin1String("RegisterStatusNotifierItem") &&
            message.arguments().size() == 1) {
            QString service = message.arguments()[0].toString();
            if (service.startsWith(QLatin1Char('/'))) service = message.service() + service;
            {
                std::lock_guard guard(record_->lock);
                record_->registrations.push_back(service);
            }
            Reply(connection, message);
            connection.send(QDBusMessage::createSignal(QLatin1String(kWatcherPath),
                                                       QLatin1String(kWatcherService),
                                                       QStringLiteral("StatusNotifierItemRegistered"))
                            << service);
            return true;
        }
        if (member == QLatin1String("RegisterStatusNotifierHost")) {
            Reply(connection, message);
            return true;
        }
        return false;
    }

  private:
    QVariant Value(const QString& name) const {
        if (name == QLatin1String("IsStatusNotifierHostRegistered")) return true;
        if (name == QLatin1String("ProtocolVersion")) return 0;
        QStringList items;
        std::lock_guard guard(record_->lock);
        for (const QString& service : record_->registrations) items << service;
        return items;
    }

    std::shared_ptr<DesktopRecord> record_;
};

class NotificationsObject final : public QDBusVirtualObject {
  public:
    explicit NotificationsObject(std::shared_ptr<DesktopRecord> record)
        : record_(std::move(record)) {}

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.Notifications\">"
            "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/>"
            "<arg type=\"u\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
            "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
            "<arg type=\"as\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/>"
            "<arg type=\"i\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/></method>"
            "<method name=\"GetCapabilities\"><arg type=\"as\" direction=\"out\"/></method>"
            "<method name=\"CloseNotification\"><arg type=\"u\" direction=\"in\"/></method>"
            "<method name=\"GetServerInformation\"><arg type=\"s\" direction=\"out\"/>"
            "<arg type=\"s\" direction=\"out\"/><arg type=\"s\" direction=\"out\"/>"
            "<arg type=\"s\" direction=\"out\"/></method>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        const QVariantList arguments = message.arguments();
        if (member == QLatin1String("Notify") && arguments.size() == 8) {
            ReceivedNotification received;
            received.appName = arguments[0].toString();
            received.appIcon = arguments[2].toString();
            received.summary = arguments[3].toString();
            received.body = arguments[4].toString();
            received.hints = qdbus_cast<QVariantMap>(arguments[6]);
            received.timeoutMs = arguments[7].toInt();
            std::uint32_t id = 0;
            {
                std::lock_guard guard(record_->lock);
                record_->notifications.push_back(received);
                id = static_cast<std::uint32_t>(record_->notifications.size());
            }
            Reply(connection, message, {QVariant::fromValue(id)});
            return true;
        }
        if (member == QLatin1String("GetCapabilities")) {
            Reply(connection, message, {QStringList{QStringLiteral("body")}});
            return true;
        }
        if (member == QLatin1String("CloseNotification")) {
            Reply(connection, message);
            return true;
        }
        if (member == QLatin1String("GetServerInformation")) {
            Reply(connection, message,
                  {QStringLiteral("fake"), QStringLiteral("tandelo"), QStringLiteral("1"),
                   QStringLiteral("1.2")});
            return true;
        }
        return false;
    }

  private:
    std::shared_ptr<DesktopRecord> record_;
};

PrivateSessionBus::PrivateSessionBus() {
    const std::filesystem::path daemon = platform::FindOnPath("dbus-daemon");
    if (daemon.empty()) return;
    daemon_ = std::make_unique<testsupport::PeerProcess>(
        daemon.string(),
        std::vector<std::string>{"--session", "--nofork", "--nopidfile", "--print-address",
                                 "--address=unix:tmpdir=/tmp"},
        std::map<std::string, std::string>{});
    address_ = daemon_->WaitLine("unix:", 10s);
}

PrivateSessionBus::~PrivateSessionBus() {
    if (daemon_) daemon_->Kill();
}

FakeDesktop::FakeDesktop() : connectionName_(NextConnectionName("tandelo-fake-desktop-")) {}

FakeDesktop::~FakeDesktop() {
    if (watcher_ != nullptr || notifications_ != nullptr) {
        QDBusConnection connection(connectionName_);
        connection.unregisterObject(QLatin1String(kWatcherPath));
        connection.unregisterObject(QLatin1String(kNotificationsPath));
        QDBusConnection::disconnectFromBus(connectionName_);
    }
    thread_.quit();
    thread_.wait();
    delete watcher_;
    delete notifications_;
}

bool FakeDesktop::Start(const std::string& address, bool withWatcher) {
    if (address.empty()) {
        error_ = "no session bus: is the package dbus-daemon installed?";
        return false;
    }
    QDBusConnection connection =
        QDBusConnection::connectToBus(QString::fromStdString(address), connectionName_);
    if (!connection.isConnected()) {
        error_ = "cannot connect to the session bus";
        return false;
    }
    watcher_ = new WatcherObject(record_);
    notifications_ = new NotificationsObject(record_);
    watcher_->moveToThread(&thread_);
    notifications_->moveToThread(&thread_);
    thread_.start();
    if (!connection.registerVirtualObject(QLatin1String(kWatcherPath), watcher_) ||
        !connection.registerVirtualObject(QLatin1String(kNotificationsPath), notifications_) ||
        !connection.registerService(QLatin1String(kNotificationsService))) {
        error_ = "cannot register the fake desktop's objects";
        return false;
    }
    return !withWatcher || StartWatcher();
}

bool FakeDesktop::StartWatcher() {
    QDBusConnection connection(connectionName_);
    watcherOwned_ = connection.registerService(QLatin1String(kWatcherService));
    return watcherOwned_;
}

bool FakeDesktop::StopWatcher() {
    QDBusConnection connection(connectionName_);
    watcherOwned_ = false;
    {
        std::lock_guard guard(record_->lock);
        record_->registrations.clear();
    }
    return connection.unregisterService(QLatin1String(kWatcherService));
}

std::vector<QString> FakeDesktop::Registrations() {
    std::lock_guard guard(record_->lock);
    return record_->registrations;
}

std::vector<ReceivedNotification> FakeDesktop::Notifications() {
    std::lock_guard guard(record_->lock);
    return record_->notifications;
}

bool FakeDesktop::WaitForRegistrations(std::size_t count, std::chrono::milliseconds bound) {
    return QTest::qWaitFor([&] { return Registrations().size() >= count; },
                           static_cast<int>(bound.count()));
}

bool FakeDesktop::WaitForNotifications(std::size_t count, std::chrono::milliseconds bound) {
    return QTest::qWaitFor([&] { return Notifications().size() >= count; },
                           static_cast<int>(bound.count()));
}

namespace {

// One menu node (ia{sv}av) and its children, depth first.
void ReadMenuNode(const QDBusArgument& argument, std::vector<MenuEntry>& entries) {
    MenuEntry entry;
    QVariantMap properties;
    argument.beginStructure();
    argument >> entry.id >> properties;
    if (entry.id != 0) {
        entry.label = properties.value(QStringLiteral("label")).toString();
        entry.separator = properties.value(QStringLiteral("type")).toString() ==
                          QLatin1String("separator");
        entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
        entries.push_back(entry);
    }
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        ReadMenuNode(child.variant().value<QDBusArgument>(), entries);
    }
    argument.endArray();
    argument.endStructure();
}

}  // namespace

TrayItemProbe::TrayItemProbe(const std::string& busAddress, const QString& service)
    : connectionName_(NextConnectionName("tandelo-tray-probe-")),
      connection_(QDBusConnection::connectToBus(QString::fromStdString(busAddress),
                                                connectionName_)) {
    const qsizetype slash = service.indexOf(QLatin1Char('/'));
    if (slash > 0) {
        service_ = service.left(slash);
        path_ = service.mid(slash);
    } else {
        service_ = service;
    }
}

TrayItemProbe::~TrayItemProbe() { QDBusConnection::disconnectFromBus(connectionName_); }

QDBusMessage TrayItemProbe::Call(const QDBusMessage& message) {
    QDBusPendingCall pending = connection_.asyncCall(message, 10000);
    QTest::qWaitFor([&] { return pending.isFinished(); }, 12000);
    return pending.reply();
}

QVariant TrayItemProbe::Property(const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(service_, path_,
                                                      QLatin1String(kPropertiesInterface),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusMessage reply = Call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments()[0].value<QDBusVariant>().variant();
}

QString TrayItemProbe::ToolTipTitle() {
    const QVariant tip = Property(QStringLiteral("ToolTip"));
    if (!tip.canConvert<QDBusArgument>()) return {};
    const QDBusArgument argument = tip.value<QDBusArgument>();
    QString iconName, title, description;
    argument.beginStructure();
    argument >> iconName;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
    }
    argument.endArray();
    argument >> title >> description;
    argument.endStructure();
    return title;
}

QString TrayItemProbe::Status() { return Property(QStringLiteral("Status")).toString(); }

QImage TrayItemProbe::IconPicture() {
    const QVariant pixmaps = Property(QStringLiteral("IconPixmap"));
    if (!pixmaps.canConvert<QDBusArgument>()) return {};
    const QDBusArgument argument = pixmaps.value<QDBusArgument>();
    QImage best;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        if (width <= 0 || height <= 0 || bytes.size() != qsizetype(width) * height * 4) continue;
        if (!best.isNull() && best.width() >= width) continue;
        // ARGB32 in network byte order.
        QImage image(width, height, QImage::Format_ARGB32);
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = data + (std::size_t(y) * width + x) * 4;
                image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
            }
        }
        best = image;
    }
    argument.endArray();
    return best;
}

std::vector<MenuEntry> TrayItemProbe::Menu() {
    std::vector<MenuEntry> entries;
    const QString menuPath = Property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    if (menuPath.isEmpty()) return entries;
    QDBusMessage layout = QDBusMessage::createMethodCall(
        service_, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    layout << 0 << -1 << QStringList{};
    const QDBusMessage reply = Call(layout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return entries;
    ReadMenuNode(reply.arguments()[1].value<QDBusArgument>(), entries);
    return entries;
}

bool TrayItemProbe::Click(const QString& label) {
    const QString menuPath = Property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    for (const MenuEntry& entry : Menu()) {
        if (entry.label != label) continue;
        QDBusMessage event = QDBusMessage::createMethodCall(
            service_, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
        event << entry.id << QStringLiteral("clicked")
              << QVariant::fromValue(QDBusVariant(QVariant(0))) << 0u;
        return Call(event).type() == QDBusMessage::ReplyMessage;
    }
    return false;
}

bool TrayItemProbe::Activate() {
    QDBusMessage activate = QDBusMessage::createMethodCall(
        service_, path_, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    activate << 10 << 10;
    return Call(activate).type() == QDBusMessage::ReplyMessage;
}

bool TrayItemProbe::ContextMenu() {
    QDBusMessage context =
        QDBusMessage::createMethodCall(service_, path_, QStringLiteral("org.kde.StatusNotifierItem"),
                                       QStringLiteral("ContextMenu"));
    context << 10 << 10;
    return Call(context).type() == QDBusMessage::ReplyMessage;
}

}  // namespace remoteagent::testing
