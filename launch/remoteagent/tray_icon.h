// The agent's tray icon (`CTrayIcon`): its state in the panel's notification area, the "tray"
// menu with which the person at the PC waits for a connection, stops waiting, disconnects,
// changes the options or ends the agent, and the balloons of the session callback.
//
// The icon is a QSystemTrayIcon, which Qt publishes as a StatusNotifierItem on the session
// bus, with the menu exported beside it; the panel shows the menu and its activation (a left
// click) opens the options. The control object makes the tray on the GUI thread and owns it;
// every operation runs there, which the tray checks. Menu commands and the options dialog's
// answers go back through TrayReturns, posted so that they never run inside a call of the tray.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "launch/remoteagent/agent_options.h"
#include "launch/remoteagent/agent_tray.h"
#include "platform/registry.h"

class QAction;
class QMenu;
class QObject;
class QSystemTrayIcon;

namespace remoteagent {

class CAgentOptionsDlg;

class CTrayIcon final : public AgentTray {
  public:
    // Reads the options from Parameters (a missing key is warned about and leaves the
    // defaults) and adds the icon in state NotWaiting. IconAdded() tells whether the desktop
    // had a tray to add it to.
    CTrayIcon(TrayReturns& returns, const platform::RegistryStore& machine);
    // Removes the icon and closes an open options dialog without writing.
    ~CTrayIcon() override;
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    bool IconAdded() const override { return iconAdded_; }
    void ReAdd() override;
    TrayState State() const override { return state_; }
    void SetState(TrayState state) override;
    void SetConnectedTo(std::string_view text) override;
    void ShowBalloon(std::string_view text, std::string_view title, std::uint32_t timeoutMs,
                     BalloonIcon icon) override;
    AgentOptions Options() const override { return options_.values; }
    void OptionsWritten(std::uint32_t result) override;

    // A command of the menu (its id).
    void OnCommand(int id);

    // For tests: the menu and the open options dialog (null when closed).
    QMenu& Menu() { return *menu_; }
    CAgentOptionsDlg* OpenDialog() { return dialog_; }

    // The tip of a state with a connected-to text (Windows-1252), at most 127 characters.
    static QString TipFor(TrayState state, std::string_view connectedTo);

  private:
    // The icon operation: tip and picture of the current state; when the icon is shown, the
    // menu items by state.
    void Apply();
    void ApplyMenuStates();
    void ShowOptions();
    void OptionsClosed(bool accepted);
    // Hands `call` to the control object from the event loop, unless the tray is gone then.
    template <typename Call>
    void Return(Call call);

    TrayReturns& returns_;
    CAgentOptions options_;
    TrayState state_ = TrayState::NotWaiting;
    std::string connectedTo_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<QObject> context_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QAction* optionsAction_ = nullptr;
    QAction* waitAction_ = nullptr;
    QAction* stopAction_ = nullptr;
    QAction* disconnectAction_ = nullptr;
    QAction* exitAction_ = nullptr;
    CAgentOptionsDlg* dialog_ = nullptr;
    int extraOptionRequests_ = 0;
    bool iconAdded_ = false;
};

// The tray factory of the session part: a CTrayIcon reading the machine's store, or null when
// its icon could not be added.
TrayFactory MakeTrayFactory();
// The same over the given store.
TrayFactory MakeTrayFactoryFor(platform::RegistryStore machine);

// Escapes '&', '<' and '>' so that a notification server shows the text as it is.
QString EscapeNotificationText(const QString& text);

// The warning boxes of the tray: no owner, the caption "Halvern Remote Client", the warning
// icon; opened on the GUI thread without waiting for them to close.
void ShowAgentWarning(const QString& text);

}  // namespace remoteagent
