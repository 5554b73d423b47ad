#include "session/delivery/hook_table.h"

namespace netsession {
namespace {

constexpr std::array<std::string_view, kCallerHookCount> kAppletNames = {
    "PeersApplet",      "ChatApplet",      "VoiceApplet",        "ViewerApplet", "ViewportApplet",
    "WebshareApplet",   "ConnectionPoint", "FileTransferApplet", "Supervisor",   "SalvantoApplet",
    "VideoApplet",      "AudioApplet",     "SysInfoApplet",      "File_IO",      "PollingApplet",
    "WhiteBoardApplet", "DocMgrApplet",
};

}  // namespace

std::string_view AppletName(int slot) {
    if (slot < 0 || slot >= kCallerHookCount) return {};
    return kAppletNames[slot];
}

std::optional<int> SlotByAppletName(std::string_view name, int firstSlot) {
    if (firstSlot < 0) firstSlot = 0;
    for (int slot = firstSlot; slot < kCallerHookCount; ++slot) {
        if (kAppletNames[slot] == name) return slot;
    }
    return std::nullopt;
}

}  // namespace netsession
