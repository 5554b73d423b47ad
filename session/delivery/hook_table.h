// The caller's message hook table and netsession's slots: who consumes the messages of each
// channel (a callback, a window, or a plug-in that netsession loads), and the slot names
// used by start and stop requests by name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// Exported types, in the global namespace like the other names of the library's interface.

// A callback hook: the message (a CMessage* or a _CLINK*, as the entry's wrap flag says)
// and the entry's parameter.
using HOOK_CALLBACK = void (*)(void* message, std::intptr_t parameter);

// One entry of the caller's table (17 of them, one per slot 0-16). An in-memory record
// between the caller and the library, never written to the wire or a file.
struct _MESSAGE_HOOK {
    std::uint8_t wrap = 0;         // deliver a new CMessage instead of the bare _CLINK
    std::uint32_t noticeBits = 0;  // netsession::kHookNotice...
    std::uint32_t queueLimit = 0;  // most messages that may wait; 0 is no limit
    std::int32_t kind = 0;         // netsession::kHook...
    // The callback (HOOK_CALLBACK), the window (platform::WindowHandleToPointer) or the
    // plug-in's file name (a NUL-terminated text).
    void* target = nullptr;
    std::intptr_t parameter = 0;    // the callback's second argument, or the window's lParam
    void* initBlock = nullptr;      // four values for the plug-in's Init, or null
    void* dispatchBlock = nullptr;  // kind, data, length for the plug-in's first DispatchMsg
};

namespace netsession {

// Caller-visible slots 0-16 are the channels; 17 and 18 exist only inside netsession.
inline constexpr int kCallerHookCount = 17;
inline constexpr int kSlotCount = 19;

inline constexpr int kSlotControl = 0;
inline constexpr int kSlotChat = 1;
inline constexpr int kSlotVoice = 2;
inline constexpr int kSlotViewer = 3;
inline constexpr int kSlotScreenHost = 4;
inline constexpr int kSlotWebshare = 5;
inline constexpr int kSlotServer = 6;  // server requests; the recording-export plug-in
inline constexpr int kSlotFileTransfer = 7;
inline constexpr int kSlotSupervisor = 8;  // never served
inline constexpr int kSlotRecovery = 9;
inline constexpr int kSlotVideo = 10;
inline constexpr int kSlotAudio = 11;
inline constexpr int kSlotSysInfo = 12;
inline constexpr int kSlotRecorderEngine = 13;  // netsession's own recorder
inline constexpr int kSlotPolling = 14;
inline constexpr int kSlotWhiteboard = 15;
inline constexpr int kSlotDocuments = 16;
inline constexpr int kSlotRecorderBar = 17;  // the caller's hook entry 13
inline constexpr int kSlotSession = 18;      // netsession's session handler

// Hook kinds.
inline constexpr std::int32_t kHookNone = 0;
inline constexpr std::int32_t kHookCallback = 1;
inline constexpr std::int32_t kHookWindow = 2;
inline constexpr std::int32_t kHookPlugin = 3;

// Notice bits: the hook gets 1004 and 1005 when the slot's plug-in starts and stops. With
// bits 1 and 2 both clear a peer's start request goes to the control hook for consent.
inline constexpr std::uint32_t kHookNoticeStartStop = 0x01;
inline constexpr std::uint32_t kHookNoticeNoConsent = 0x02;
inline constexpr std::uint32_t kHookNoticeStop = 0x04;

using ::_MESSAGE_HOOK;
using ::HOOK_CALLBACK;

// The applet name of slots 0-16, used in start and stop requests by name.
std::string_view AppletName(int slot);

// The slot among firstSlot..16 whose applet name is name; none when no name matches.
std::optional<int> SlotByAppletName(std::string_view name, int firstSlot);

// The internal slot that a caller's hook entry goes to: entry 13 serves slot 17.
inline int SlotOfHookEntry(int entry) {
    return entry == kSlotRecorderEngine ? kSlotRecorderBar : entry;
}

}  // namespace netsession
