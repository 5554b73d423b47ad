#include "console/shell/console_hooks.h"

namespace console {
namespace {

constexpr std::uint32_t kChatQueueLimit = 100;
constexpr std::uint32_t kVoiceQueueLimit = 100;
constexpr std::uint32_t kVideoQueueLimit = 200;

void* Name(const char* fileName) {
    return const_cast<char*>(fileName);
}

}  // namespace

HookTable InitialHookTable(HOOK_CALLBACK controlCallback, std::intptr_t controlParameter) {
    using namespace netsession;
    HookTable table{};
    for (_MESSAGE_HOOK& entry : table) {
        entry.wrap = 1;
        entry.noticeBits = kNotifyStartStop;
    }
    auto set = [&](int slot, std::int32_t kind, void* target, std::uint32_t queueLimit = 0) {
        table[slot].kind = kind;
        table[slot].target = target;
        table[slot].queueLimit = queueLimit;
    };
    void* control = reinterpret_cast<void*>(controlCallback);
    set(kSlotControl, kHookCallback, control);
    table[kSlotControl].parameter = controlParameter;
    set(kSlotChat, kHookWindow, nullptr, kChatQueueLimit);
    set(kSlotVoice, kHookPlugin, Name(kVoiceChatPlugin), kVoiceQueueLimit);
    set(kSlotViewer, kHookPlugin, Name(kViewerPlugin));
    set(kSlotScreenHost, kHookPlugin, Name(kScreenHostPlugin));
    set(kSlotWebshare, kHookNone, Name(kCoBrowsingPlugin));
    set(kSlotServer, kHookPlugin, Name(kRecordingExportPlugin));
    set(kSlotSupervisor, kHookCallback, control);
    table[kSlotSupervisor].parameter = controlParameter;
    set(kSlotVideo, kHookPlugin, Name(kVideoPlugin), kVideoQueueLimit);
    set(kSlotRecorderEngine, kHookWindow, nullptr);
    set(kSlotWhiteboard, kHookCallback, nullptr);
    return table;
}

}  // namespace console
