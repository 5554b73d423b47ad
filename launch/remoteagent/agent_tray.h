// The agent's tray: the icon that shows whether the agent waits for a connection or has a
// host, its balloons, and the options the person at the PC sets through it. The session part
// makes one when a notification area exists and runs without one otherwise.
//
// The tray lives on the session part's GUI thread, and every call below is made there: the
// session callback and the connection thread post their tray work to that thread in order. The
// tray changes no state of its own on a menu command: it reports the command through
// TrayReturns (the control object), which moves the connection's events and answers with
// SetState. The control object owns the tray and outlives nothing it hands it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "launch/remoteagent/pair_records.h"

namespace remoteagent {

// The icon's states; the numbers are the ones the options dialog compares against.
enum class TrayState : int {
    NotWaiting = 0,  // the agent waits for "Wait for Connection"
    Waiting = 1,     // connected to the server, waiting for a host
    Connected = 2,   // a host is there
};

enum class BalloonIcon { None, Information, Warning, Error };

// The session callback's balloons: empty title, 1000 ms, information icon.
inline constexpr std::uint32_t kBalloonTimeoutMs = 1000;

namespace text {
inline constexpr const char* kUserConnected = "User Connected! IP:";  // followed by string 0
inline constexpr const char* kUserDisconnected = "User Disconnected!";
}  // namespace text

// What the tray hands back to the agent. Called on the GUI thread, never from inside a call of
// AgentTray (the tray may be destroyed by the answer).
class TrayReturns {
public:
    virtual ~TrayReturns() = default;
    // "Wait for Connection": connect when not connected.
    virtual void WaitForConnection() = 0;
    // "Stop Waiting for Connection": end the connection and wait for nothing until
    // WaitForConnection, whatever AUTOWAIT says.
    virtual void StopWaiting() = 0;
    // "Disconnect": end the current connection; with AUTOWAIT set the agent connects again.
    virtual void Disconnect() = 0;
    // "Exit": end the session part.
    virtual void Exit() = 0;
    // The options dialog closed with OK, holding `options`; in state Waiting the agent connects
    // again with them.
    virtual void OptionsAccepted(const AgentOptions& options) = 0;
    // Write the options into the machine's store through the service. The answer comes back
    // as AgentTray::OptionsWritten.
    virtual void WriteOptions(const AgentOptions& options) = 0;
};

class AgentTray {
public:
    virtual ~AgentTray() = default;

    // False when the icon could not be shown; the agent then discards the tray.
    virtual bool IconAdded() const = 0;
    // Shows the icon again with the current state (the notification area came back).
    virtual void ReAdd() = 0;

    virtual TrayState State() const = 0;
    // Icon, tip and menu of the state.
    virtual void SetState(TrayState state) = 0;
    // The host's id for the tip of state Connected (at most 255 characters kept).
    virtual void SetConnectedTo(std::string_view text) = 0;
    // Text from the server: shown as plain text.
    virtual void ShowBalloon(std::string_view text, std::string_view title,
                             std::uint32_t timeoutMs, BalloonIcon icon) = 0;

    // The options as read from the Parameters key when the tray was made, with the user's
    // later changes. AUTOWAIT and DISABLEKBDMOUSE are what the agent reads of them.
    virtual AgentOptions Options() const = 0;
    // The service's answer to TrayReturns::WriteOptions: 0, or the store's error.
    virtual void OptionsWritten(std::uint32_t result) = 0;
};

// Makes the tray, or null where no notification area exists. Called on the GUI thread.
using TrayFactory = std::function<std::unique_ptr<AgentTray>(TrayReturns& returns)>;

}  // namespace remoteagent
