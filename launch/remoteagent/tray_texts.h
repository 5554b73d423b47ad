// The tray's texts, ids and numbers: its tips, its menu, its balloons, its options dialog and
// its warnings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace remoteagent::tray {

// Commands of the "tray" menu, in its order.
inline constexpr int kCommandOptions = 40003;
// The numbers do not follow the menu's order and need not; they must only differ, since
// CTrayIcon::OnCommand switches on them.
inline constexpr int kCommandWait = 40004;
inline constexpr int kCommandStopWaiting = 40001;
inline constexpr int kCommandDisconnect = 40005;
inline constexpr int kCommandExit = 40002;

// These limits count Windows-1252 characters, one byte each, before conversion and escaping.
// kTipMax includes the fixed first part of the tip.
inline constexpr std::size_t kTipMax = 127;
inline constexpr std::size_t kConnectedToMax = 255;
inline constexpr std::size_t kBalloonTextMax = 255;
inline constexpr std::size_t kBalloonTitleMax = 63;

inline constexpr const char* kTipNotWaiting = "Halvern Remote Client\nNot Waiting for Connection";
inline constexpr const char* kTipWaiting = "Halvern Remote Client\nWaiting for Connection";
// The connected-to text is appended directly after the colon.
inline constexpr const char* kTipConnected = "Halvern Remote Client\nConnected to:";

// Tips, labels and warnings are converted with fromLatin1, so they must stay Latin-1. In a menu
// label a single '&' would mark a shortcut letter instead of being shown.
inline constexpr const char* kMenuOptions = "Options";
inline constexpr const char* kMenuWait = "Wait for Connection";
inline constexpr const char* kMenuStopWaiting = "Stop Waiting for Connection";
inline constexpr const char* kMenuDisconnect = "Disconnect";
inline constexpr const char* kMenuExit = "Exit";

inline constexpr const char* kOptionsTitle = "Remote Client Properties";
inline constexpr const char* kOptionsAutoWait = "Wait for Connection Automatically";
inline constexpr const char* kOptionsAutoWaitName = "checkbox_1002";

inline constexpr const char* kCannotReadParameters =
    "WARNING: Unable to read service parameters from registry.";
// Shown when OptionsWritten receives a nonzero result.
inline constexpr const char* kCannotWriteParameters =
    "WARNING: Unable to write parameters into registry.";

}  // namespace remoteagent::tray
