// The file manager frame's copy of the control object's transfer settings, taken with the
// limits that the frame keeps (Apply Settings), and the view and transfer modes.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/filexfer/host/ft_client_ctrl.h"

namespace ftx {

enum eViewMode : int { kViewList = 2, kViewDetails = 3 };
enum eTransferMode : int { kModeTransfer = 0, kModeSynchronize = 1, kModeClone = 2 };

struct FrameSettings {
    std::string flagString;  // upper case: the file list's filter
    bool hideReadOnly = false, hideHidden = false;
    bool showAll = true;
    std::string startFolders[2] = {"C:\\", "C:\\"};  // 0 the other PC, 1 this PC
    std::string driveLetters = "AB";                 // listed without details
    bool autoSizeColumns = true;
    std::uint32_t rfoWindow = 8;
    std::uint32_t switches[5] = {1, 1, 1, 1, 1};
    std::string noCompress;
    std::uint32_t values[4] = {0, 1, 0, 0};
    std::uint32_t compressionLevel = 9, windowBits = 15, memoryLevel = 9;
};

// The settings as the frame keeps them: texts upper-cased and cut to 259 characters, the
// numbers within their limits.
FrameSettings ClampSettings(const TransferSettings& from);

// A mode that is not one of its values is refused (false) and traced; the mode stays.
bool ValidViewMode(int mode);
bool ValidTransferMode(int mode);

}  // namespace ftx
