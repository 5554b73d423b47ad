// The private messages and commands of the file manager's frame. Each private message's
// handler answers 12345 (kResponseHandled).
#pragma once

#include <cstdint>

#include "platform/window_messages.h"

namespace ftx {

inline constexpr std::uint32_t kWmClose = 0x0010;
inline constexpr std::uint32_t kWmCommand = 0x0111;  // wParam: the command id
// To the control object's window: the plug-in stops.
inline constexpr std::uint32_t kMsgStopPlugin = platform::WM_USER + 0x6A;

inline constexpr std::uint32_t kMsgStatusMessage = 32831;  // lParam: std::string*, the receiver's
inline constexpr std::uint32_t kMsgGetSystemInfo = 32839;
inline constexpr std::uint32_t kMsgApplySettings = 32855;
inline constexpr std::uint32_t kMsgAddPcEntry = 32869;      // wParam: computer index
inline constexpr std::uint32_t kMsgToolbarState = 32871;    // wParam 0: lParam 1 shows, 0 hides

enum eFrameCommand : int {
    kCmdAbout = 32774,
    kCmdLabel = 32783,
    kCmdNewFolder = 32784,
    kCmdDelete = 32785,
    kCmdExit = 32788,
    kCmdGoTo = 32789,
    kCmdTag = 32790,
    kCmdSelectAll = 32791,
    kCmdInvert = 32792,
    kCmdListView = 32795,
    kCmdDetailsView = 32796,
    kCmdRefresh = 32798,
    kCmdTransferMode = 32799,
    kCmdSyncMode = 32800,
    kCmdCloneMode = 32801,
    kCmdProperties = 32803,
    kCmdCloseWindow = 32805,
    kCmdCloseAll = 32806,
    kCmdExecute = 32851,
    kCmdDropCopy = 32861,
    kCmdDropMove = 32862,
    kCmdDropSynchronize = 32863,
    kCmdDropClone = 32864,
    kCmdDropCancel = 32865,
    kCmdSingleUser = 32896,
    kCmdSessionUsers = 32897,
    kCmdCascade = 57650,
    kCmdToggleToolBars = 59392,
};

}  // namespace ftx
