// The viewport frame's numbers: the commands of its buttons and menus, the private messages
// it posts to the host window, and its texts by string id. Command ids and string ids overlap
// in number; they are separate tables.
#pragma once

#include <cstdint>

namespace viewportkit {

namespace cmd {
inline constexpr int kBroadcast = 32839;
inline constexpr int kPen = 32812;
inline constexpr int kDisplayTransparency = 32807;
inline constexpr int kTransparencyTools = 32779;
inline constexpr int kDesktopIcons = 32780;
inline constexpr int kSnapshot = 32851;
inline constexpr int kEraseAll = 32808;
inline constexpr int kSettings = 1134;
inline constexpr int kClose = 1117;
inline constexpr int kFullScreen = 32775;
inline constexpr int kRestore = 32778;
inline constexpr int kSize1024 = 32854;
inline constexpr int kSize800 = 32781;
inline constexpr int kSize640 = 32782;
inline constexpr int kSize352 = 32783;
inline constexpr int kColor8 = 32830;
inline constexpr int kColor16 = 32831;
inline constexpr int kColor24 = 32832;
inline constexpr int kRateLow = 32848;
inline constexpr int kRateMedium = 32849;
inline constexpr int kRateHigh = 32850;
inline constexpr int kAcceleration = 32856;
inline constexpr int kLayered = 32859;
// The tools window's own commands.
inline constexpr int kToolCursor = 1115;
inline constexpr int kToolPen = 1116;
inline constexpr int kToolRectangle = 1050;
inline constexpr int kToolEllipse = 32806;
inline constexpr int kToolEraser = 32804;
inline constexpr int kToolCut = 32810;
inline constexpr int kToolText = 1049;
inline constexpr int kToolNotation = 1111;
inline constexpr int kToolsSnapshot = 32841;
inline constexpr int kFont = 32820;
inline constexpr int kSetSnapshotDir = 32842;
inline constexpr int kThickness3 = 1103;
inline constexpr int kThickness6 = 1104;
inline constexpr int kThickness12 = 1105;
inline constexpr int kThickness24 = 1106;
}  // namespace cmd

// Private messages to the host window (lParam always 0).
namespace msg {
inline constexpr std::uint32_t kColorDepth = 1135;
inline constexpr std::uint32_t kWholeScreen = 1136;
inline constexpr std::uint32_t kClosing = 1137;
inline constexpr std::uint32_t kRescan = 1138;
inline constexpr std::uint32_t kResume = 1139;
inline constexpr std::uint32_t kPause = 1140;
inline constexpr std::uint32_t kScanRate = 1141;
inline constexpr std::uint32_t kPauseWhileDragging = 1143;
inline constexpr std::uint32_t kAcceleration = 1144;
inline constexpr std::uint32_t kLayered = 1145;
}  // namespace msg

// The texts, by string id.
namespace str {
inline constexpr int kRightClickForMenu = 32827;
inline constexpr int kClickToResize = 32828;
inline constexpr int kClickToMove = 32837;
inline constexpr int kStartBroadcastHint = 32843;
inline constexpr int kScreenSharing = 32857;
inline constexpr int kTransparencyToolsTitle = 32836;
inline constexpr int kSelectDirectory = 32838;
inline constexpr int kFileSaved = 32849;
inline constexpr int kSnapshotFailed = 32850;
inline constexpr int kCurrentSnapshotDir = 32851;
inline constexpr int kNoSnapshotDir = 32852;
inline constexpr int kFileNotSaved = 32853;
inline constexpr int kNoPermission = 32859;
inline constexpr int kBrowseForFolder = 32860;
}  // namespace str

// The text of a string id; empty for an unknown one.
const char* Text(int stringId);

// Geometry of the drag bar.
inline constexpr int kBarWidth = 295;
inline constexpr int kBarHeight = 57;
inline constexpr int kBarOffsetX = 286;  // bar left = viewport right - 286
inline constexpr int kBarOffsetY = 26;   // bar top = viewport bottom - 26
inline constexpr int kMoveStripWidth = 29;
inline constexpr int kResizeCornerX = 275;
inline constexpr int kResizeCornerY = 37;
inline constexpr int kMinWidth = 90;
inline constexpr int kMinHeight = 8;
inline constexpr int kBorder = 2;

}  // namespace viewportkit
