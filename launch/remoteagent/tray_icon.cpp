/*
 * Shows the tray icon with its menu and options dialog, and turns what the person clicks into
 * calls on the TrayReturns object. Menu items and icon activation meet in OnCommand, which opens
 * the dialog itself and posts the other commands through Return. State changes are stored first
 * and then drawn by Apply, which also enables the matching menu items. Without a watcher at
 * construction `icon_` stays null: state is still kept, nothing is drawn, and the factory returns
 * null. `context_` and `alive_` cut off signals and queued calls when the tray is destroyed.
 */
#include "launch/remoteagent/tray_icon.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstdlib>

#include "launch/remoteagent/agent_names.h"
#include "launch/remoteagent/agent_options_dlg.h"
#include "launch/remoteagent/tray_return.h"
#include "launch/remoteagent/tray_texts.h"
#include "platform/codepage.h"
#include "platform/qt/gui_executor.h"

// Stays at global scope because Q_INIT_RESOURCE cannot be used inside a namespace.
static void InitTrayIconResources() { Q_INIT_RESOURCE(tray_icons); }

namespace remoteagent {
namespace {

// Every operation on the icon, the menu and the dialog belongs to the GUI thread; a call from
// anywhere else is a fault of the caller, stopped here before it can corrupt Qt's state.
void RequireGuiThread(const char* what) {
    if (platform::qt::OnGuiThread()) return;
    std::fprintf(stderr, "remoteagent: the tray's %s ran off the GUI thread\n", what);
    std::abort();
}

// Qt chooses once per process, at its first tray, between the StatusNotifier tray and the
// XEmbed one; asked while no watcher is there, it would never use the watcher that comes
// later. So no Qt tray is made, and Qt is not asked, while no watcher owns its name.
bool WatcherPresent() {
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus != nullptr &&
           bus->isServiceRegistered(QString::fromLatin1(kStatusNotifierWatcher)).value();
}

// Windows-1252 text from the server or the agent, cut to `limit` characters, for Qt.
QString FromAgentText(std::string_view text, std::size_t limit) {
    // The cut comes before the conversion: Windows-1252 has one byte per character, while a cut in
    // the UTF-8 result could split one. A shorter text passes whole.
    return QString::fromStdString(platform::Cp1252ToUtf8(text.substr(0, limit)));
}

QIcon StateIcon(TrayState state) {
    switch (state) {
        case TrayState::Waiting:
            return QIcon(QStringLiteral(":/remoteagent/waiting.png"));
        case TrayState::Connected:
            return QIcon(QStringLiteral(":/remoteagent/connected.png"));
        default:
            return QIcon(QStringLiteral(":/remoteagent/not_waiting.png"));
    }
}

QSystemTrayIcon::MessageIcon ToQtIcon(BalloonIcon icon) {
    switch (icon) {
        case BalloonIcon::Information:
            return QSystemTrayIcon::Information;
        case BalloonIcon::Warning:
            return QSystemTrayIcon::Warning;
        case BalloonIcon::Error:
            return QSystemTrayIcon::Critical;
        default:
            return QSystemTrayIcon::NoIcon;
    }
}

}  // namespace

QString EscapeNotificationText(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    // One pass over the input, so the '&' of an entity just inserted is never escaped again.
    for (const QChar c : text) {
        if (c == QLatin1Char('&')) {
            escaped += QLatin1String("&amp;");
        } else if (c == QLatin1Char('<')) {
            escaped += QLatin1String("&lt;");
        } else if (c == QLatin1Char('>')) {
            escaped += QLatin1String("&gt;");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void ShowAgentWarning(const QString& text) {
    RequireGuiThread("warning");
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(text::kCaption), text,
                                QMessageBox::Ok);
    // Without this Qt would guess the format and could render text that looks like HTML.
    box->setTextFormat(Qt::PlainText);
    // Nobody keeps a pointer to the box; it deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box may be the only window, and closing it must not make Qt quit the application.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->show();
    box->raise();
    box->activateWindow();
}

QString CTrayIcon::TipFor(TrayState state, std::string_view connectedTo) {
    switch (state) {
        case TrayState::Waiting:
            return QString::fromLatin1(tray::kTipWaiting);
        case TrayState::Connected: {
            // The limit covers the whole tip. The fixed part takes 35 characters (21, the line
            // break, 13), so of a 200-character connected-to text the first 92 are shown.
            const std::string tip =
                std::string(tray::kTipConnected) +
                std::string(connectedTo.substr(0, tray::kConnectedToMax));
            return FromAgentText(tip, tray::kTipMax);
        }
        default:
            return QString::fromLatin1(tray::kTipNotWaiting);
    }
}

CTrayIcon::CTrayIcon(TrayReturns& returns, const platform::RegistryStore& machine)
    : returns_(returns), context_(std::make_unique<QObject>()) {
    RequireGuiThread("construction");
    InitTrayIconResources();
    // A failed read only warns; construction goes on with what `options_` holds.
    if (options_.Read(machine) != 0) {
        ShowAgentWarning(QString::fromLatin1(tray::kCannotReadParameters));
    }

    menu_ = std::make_unique<QMenu>(QStringLiteral("tray"));
    auto add = [this](const char* label, int id) {
        QAction* action = menu_->addAction(QString::fromLatin1(label));
        action->setData(id);
        // With `context_` as the receiver, destroying it drops the connection, so the captured
        // `this` is not used after the tray is gone.
        QObject::connect(action, &QAction::triggered, context_.get(), [this, id] { OnCommand(id); });
        return action;
    };
    optionsAction_ = add(tray::kMenuOptions, tray::kCommandOptions);
    menu_->setDefaultAction(optionsAction_);
    menu_->addSeparator();
    waitAction_ = add(tray::kMenuWait, tray::kCommandWait);
    stopAction_ = add(tray::kMenuStopWaiting, tray::kCommandStopWaiting);
    disconnectAction_ = add(tray::kMenuDisconnect, tray::kCommandDisconnect);
    menu_->addSeparator();
    exitAction_ = add(tray::kMenuExit, tray::kCommandExit);

    // Leaves `icon_` null and `iconAdded_` false; the menu exists but is attached to nothing.
    if (!WatcherPresent()) return;
    icon_ = std::make_unique<QSystemTrayIcon>();
    // The icon does not take ownership of the menu, so `menu_` has to outlive `icon_`.
    icon_->setContextMenu(menu_.get());
    // The panel's activation (a left click) stands for the double-click: it opens the options.
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, context_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger ||
                             reason == QSystemTrayIcon::DoubleClick) {
                             OnCommand(tray::kCommandOptions);
                         }
                     });
    Apply();
}

CTrayIcon::~CTrayIcon() {
    RequireGuiThread("destruction");
    // Calls still queued by Return hold a weak_ptr to this. Once it expires they do nothing, so a
    // command clicked just before the end does not reach `returns_`.
    alive_.reset();
    if (dialog_ != nullptr) {
        // Cut off first, so nothing that happens while the dialog is deleted can reach
        // OptionsClosed and post a write.
        QObject::disconnect(dialog_, nullptr, context_.get(), nullptr);
        delete dialog_;
        dialog_ = nullptr;
    }
    // Drops the menu and icon connections before the objects that send them go.
    context_.reset();
    if (icon_) icon_->hide();
    icon_.reset();
    menu_.reset();
}

// Queued even though the caller is already on the GUI thread: the call runs later from the event
// loop, in the order posted. The lambda captures `returns_` as a pointer and not `this`, and
// touches it only while `alive_` lives. Without an application object the call is dropped.
template <typename Call>
void CTrayIcon::Return(Call call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(
        app,
        [alive = std::weak_ptr<int>(alive_), returns = &returns_, call = std::move(call)] {
            if (!alive.expired()) call(*returns);
        },
        Qt::QueuedConnection);
}

void CTrayIcon::ReAdd() {
    RequireGuiThread("re-add");
    if (!icon_) return;
    // Qt's item registers itself with a watcher that comes back; the icon operation then
    // gives it the current state.
    Apply();
}

void CTrayIcon::SetState(TrayState state) {
    RequireGuiThread("state");
    // Kept even when there is no icon, so State() answers correctly.
    state_ = state;
    Apply();
}

void CTrayIcon::SetConnectedTo(std::string_view text) {
    RequireGuiThread("connected-to text");
    // Only stored: the tip takes it up at the next Apply, so set the text before
    // SetState(Connected).
    connectedTo_ = std::string(text.substr(0, tray::kConnectedToMax));
}

// The body is cut before it is escaped, so the cut cannot split an entity. The escaped body may
// therefore exceed the limit: 255 '&' become 1275 characters.
void CTrayIcon::ShowBalloon(std::string_view text, std::string_view title,
                            std::uint32_t timeoutMs, BalloonIcon icon) {
    RequireGuiThread("balloon");
    if (!icon_) return;
    // Text from the server: the notification server reads markup, so it is escaped.
    const QString body = EscapeNotificationText(FromAgentText(text, tray::kBalloonTextMax));
    icon_->showMessage(FromAgentText(title, tray::kBalloonTitleMax), body, ToQtIcon(icon),
                       static_cast<int>(timeoutMs));
}

void CTrayIcon::OptionsWritten(std::uint32_t result) {
    RequireGuiThread("options written");
    if (result != 0) ShowAgentWarning(QString::fromLatin1(tray::kCannotWriteParameters));
}

void CTrayIcon::Apply() {
    RequireGuiThread("icon operation");
    if (!icon_) return;
    // Picture and tip are set before the first show(), so the icon does not appear without them.
    icon_->setIcon(StateIcon(state_));
    icon_->setToolTip(TipFor(state_, connectedTo_));
    if (!icon_->isVisible()) icon_->show();
    // The operation succeeds when the desktop has a tray to show the icon in.
    if (!WatcherPresent() || !QSystemTrayIcon::isSystemTrayAvailable()) return;
    // Set once and not cleared again: a panel that leaves later does not change what IconAdded()
    // reports.
    iconAdded_ = true;
    ApplyMenuStates();
}

// At most one of wait, stop and disconnect is enabled: in state Waiting, for example, only stop.
// OnCommand relies on these flags.
void CTrayIcon::ApplyMenuStates() {
    optionsAction_->setEnabled(true);
    exitAction_->setEnabled(true);
    waitAction_->setEnabled(state_ == TrayState::NotWaiting);
    stopAction_->setEnabled(state_ == TrayState::Waiting);
    disconnectAction_->setEnabled(state_ == TrayState::Connected);
}

void CTrayIcon::OnCommand(int id) {
    RequireGuiThread("command");
    switch (id) {
        case tray::kCommandWait:
            // A disabled QAction does not trigger, but OnCommand is public and can be called with
            // any id, so the flag is checked here too.
            if (waitAction_->isEnabled()) Return([](TrayReturns& r) { r.WaitForConnection(); });
            break;
        case tray::kCommandStopWaiting:
            if (stopAction_->isEnabled()) Return([](TrayReturns& r) { r.StopWaiting(); });
            break;
        case tray::kCommandDisconnect:
            if (disconnectAction_->isEnabled()) Return([](TrayReturns& r) { r.Disconnect(); });
            break;
        case tray::kCommandOptions:
            ShowOptions();
            break;
        case tray::kCommandExit:
            Return([](TrayReturns& r) { r.Exit(); });
            break;
        default:
            break;
    }
}

void CTrayIcon::ShowOptions() {
    // Two further requests while the dialog is open make `extraOptionRequests_` 2, and
    // OptionsClosed then posts three writes.
    if (options_.dialogOpen && dialog_ != nullptr) {
        // No second dialog; the options are written once more after this one closes.
        ++extraOptionRequests_;
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    dialog_ = new CAgentOptionsDlg(options_.values.autoWait != 0);
    options_.dialogOpen = true;
    QObject::connect(dialog_, &QDialog::finished, context_.get(),
                     [this](int result) { OptionsClosed(result == QDialog::Accepted); });
    // show() returns at once, unlike exec(); the answer arrives through the finished signal.
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void CTrayIcon::OptionsClosed(bool accepted) {
    RequireGuiThread("options dialog");
    if (dialog_ == nullptr) return;
    // The dialog has no boxes for the other three: they keep their values.
    if (accepted) options_.values.autoWait = dialog_->AutoWait() ? 1 : 0;
    // This runs inside the dialog's own finished signal, so deleting it directly would destroy the
    // sender during its emission.
    dialog_->deleteLater();
    dialog_ = nullptr;
    options_.dialogOpen = false;
    // The posted calls carry this copy, so a later change of the options does not alter them.
    const AgentOptions values = options_.values;
    // A cancelled dialog also posts its write, with the unchanged values. The writes are queued
    // ahead of OptionsAccepted, which therefore runs after them.
    for (int writes = 1 + extraOptionRequests_; writes > 0; --writes) {
        Return([values](TrayReturns& r) { r.WriteOptions(values); });
    }
    extraOptionRequests_ = 0;
    if (accepted) Return([values](TrayReturns& r) { r.OptionsAccepted(values); });
}

TrayFactory MakeTrayFactoryFor(platform::RegistryStore machine) {
    // The store is captured by value because the factory may run long after this function has
    // returned. A tray without its icon is destroyed here, before the caller sees it.
    return [machine](TrayReturns& returns) -> std::unique_ptr<AgentTray> {
        auto trayIcon = std::make_unique<CTrayIcon>(returns, machine);
        if (!trayIcon->IconAdded()) return nullptr;
        return trayIcon;
    };
}

TrayFactory MakeTrayFactory() {
    return MakeTrayFactoryFor(platform::RegistryStore(platform::RootKey::LocalMachine));
}

}  // namespace remoteagent
