#include "launch/remoteagent/agent_hook_table.h"

#include <filesystem>
#include <system_error>

namespace remoteagent {
namespace {

struct SlotEntry {
    int slot;
    const char* plugin;  // null for a callback entry
    std::uint32_t queueLimit;
    std::uint32_t notice;
};

// Slots that name a plug-in, and the callback entry without a function (15). Notice 0 on the
// file-transfer and recovery slots sends a host's start request to slot 0 for its answer.
constexpr SlotEntry kPluginSlots[] = {
    {netsession::kSlotViewer, "rcviewer.dll", 100, 1},
    {netsession::kSlotScreenHost, "rchost.dll", 0, 1},
    {netsession::kSlotFileTransfer, "ftxuser.dll", 0, 0},
    {netsession::kSlotRecovery, "rescueagent.dll", 0, 0},
    {netsession::kSlotVideo, "videoconf.dll", 200, 1},
    {netsession::kSlotSysInfo, "sysinfouser", 0, 1},
};

}  // namespace

AgentHookTable::AgentHookTable(HOOK_CALLBACK callback, std::intptr_t parameter,
                               std::uint32_t disableInput, std::string installFolder,
                               const AgentParameters& parameters)
    : installFolder_(std::move(installFolder)) {
    for (_MESSAGE_HOOK& hook : hooks_) {
        hook.wrap = 1;
        hook.noticeBits = netsession::kHookNoticeStartStop;
        hook.kind = netsession::kHookNone;
    }
    _MESSAGE_HOOK& control = hooks_[netsession::kSlotControl];
    control.kind = netsession::kHookCallback;
    control.target = reinterpret_cast<void*>(callback);
    control.parameter = parameter;
    hooks_[netsession::kSlotWhiteboard].kind = netsession::kHookCallback;

    for (const SlotEntry& entry : kPluginSlots) {
        _MESSAGE_HOOK& hook = hooks_[entry.slot];
        hook.kind = netsession::kHookPlugin;
        hook.target = const_cast<char*>(entry.plugin);
        hook.queueLimit = entry.queueLimit;
        hook.noticeBits = entry.notice;
    }

    plugin::HostStartParams host;
    host.service = 1;
    host.left = 0;
    host.top = 0;
    host.broadcast = 1;
    host.videoAcceleration = 2;
    host.keyboard = 0;
    host.hidePicker = 1;
    hostParams_ = host.Encode();
    hostInit_.values[0] = plugin::kViewportWholeScreen;
    hostInit_.values[1] = 400;
    hostInit_.values[2] = 400;
    hostInit_.values[3] = reinterpret_cast<std::intptr_t>(hostParams_.data());

    plugin::HostSettings settings;
    settings.scanPeriod = 400;
    settings.scanLow = 600;
    settings.scanMedium = 400;
    settings.scanHigh = 200;
    settings.bitsPerPixel = 8;
    settings.reserved = static_cast<std::int32_t>(disableInput);
    settings.cursorMode = 3;
    settings.layeredWindows = 0;
    hostSettings_ = settings.Encode();
    hostDispatch_.kind = plugin::kHostSettingsKind;
    hostDispatch_.data = hostSettings_.data();
    hostDispatch_.length = plugin::HostSettings::kSize;
    hooks_[netsession::kSlotScreenHost].initBlock = &hostInit_;
    hooks_[netsession::kSlotScreenHost].dispatchBlock = &hostDispatch_;

    recoveryInit_.values[3] = reinterpret_cast<std::intptr_t>(installFolder_.c_str());
    hooks_[netsession::kSlotRecovery].initBlock = &recoveryInit_;

    videoInit_.values[0] = kAgentVideoFlags;
    videoInit_.values[1] = 100;
    videoInit_.values[2] = 100;
    hooks_[netsession::kSlotVideo].initBlock = &videoInit_;

    texts_[0] = parameters.server;
    texts_[1] = parameters.port;
    texts_[2] = parameters.session;
    texts_[3] = parameters.pcName;
    texts_[8] = parameters.lead;
    texts_[10] = kAgentMark;
    for (int i : {0, 1, 2, 3, 8, 10}) strings_[i] = texts_[i].c_str();
}

std::string AgentInstallFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.has_parent_path()) return "/";
    std::string folder = program.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace remoteagent
