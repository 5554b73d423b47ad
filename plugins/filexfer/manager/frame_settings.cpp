/*
 * Copies the control object's transfer settings into a FrameSettings by value, normalising on the
 * way, and screens mode numbers before the frame takes them. A number outside its limits is moved
 * to the nearest one without a trace, whereas a wrong mode is refused and logged. No state is kept
 * between calls.
 */
#include "plugins/filexfer/manager/frame_settings.h"

#include <algorithm>

#include "plugins/common/debug_trace.h"

namespace ftx {
namespace {

constexpr std::size_t kMaxSettingText = 259;

// The cut comes before the case change, and the default max means no cut. Bytes outside a to z
// stay as they are, accented letters included.
std::string Upper(std::string s, std::size_t max = std::string::npos) {
    if (s.size() > max) s.resize(max);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::uint32_t Clamp(std::uint32_t v, std::uint32_t low, std::uint32_t high) { return std::clamp(v, low, high); }

}  // namespace

FrameSettings ClampSettings(const TransferSettings& from) {
    FrameSettings s;
    // Upper-cased first, so the two searches below also find "ro?" and "hd?". This text and
    // noCompress keep their full length.
    s.flagString = Upper(from.flagString);
    s.hideReadOnly = s.flagString.find("RO?") != std::string::npos;
    s.hideHidden = s.flagString.find("HD?") != std::string::npos;
    s.showAll = from.showAll != 0;
    for (int i = 0; i < 2; ++i) s.startFolders[i] = Upper(from.startFolders[i], kMaxSettingText);
    s.driveLetters = Upper(from.driveLetters, kMaxSettingText);
    s.autoSizeColumns = from.autoSizeColumns != 0;
    s.rfoWindow = Clamp(from.rfoWindow, 2, 64);
    std::copy(std::begin(from.switches), std::end(from.switches), s.switches);
    s.noCompress = Upper(from.noCompress);
    std::copy(std::begin(from.values), std::end(from.values), s.values);
    // 0 becomes 1 and 90 becomes 60.
    s.values[1] = Clamp(from.values[1], 1, 60);  // progress interval in seconds
    s.compressionLevel = Clamp(from.compressionLevel, 1, 9);
    s.windowBits = Clamp(from.windowBits, 8, 15);
    s.memoryLevel = Clamp(from.memoryLevel, 1, 9);
    return s;
}

bool ValidViewMode(int mode) {
    if (mode == kViewList || mode == kViewDetails) return true;
    plugin::DebugLog(plugin::kTraceImportant, "OleControlFrame::ApplyViewMode(), Invalid View Mode (Mode=%d)!\n", mode);
    return false;
}

// The range test relies on the three modes being consecutive, 0 to 2.
bool ValidTransferMode(int mode) {
    if (mode >= kModeTransfer && mode <= kModeClone) return true;
    plugin::DebugLog(plugin::kTraceImportant,
                     "OleControlFrame::ApplyTransferMode(), Invalid Transfer Mode (Mode=%d)!\n", mode);
    return false;
}

}  // namespace ftx
