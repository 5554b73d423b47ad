// The console's table of 17 message hooks, one per slot, that it hands to netsession with the
// connection: its contents at start, and the plug-in file names that the settings load puts
// into it for each role.
//
// The table lives for the whole run of the console. netsession copies an entry when it is
// handed the table or an entry (UpdateHook); the texts and blocks an entry points to must
// outlive the connection (the file names are constants; the blocks are the settings object's).
#pragma once

#include <array>
#include <cstdint>

#include "session/delivery/hook_table.h"

namespace console {

using HookTable = std::array<_MESSAGE_HOOK, netsession::kCallerHookCount>;

// Plug-in file names as the table names them; netsession loads lib<lower-case name>.so.
inline constexpr const char* kVoiceChatPlugin = "voicechat.dll";
inline constexpr const char* kViewerPlugin = "rcviewer.dll";
inline constexpr const char* kScreenHostPlugin = "rchost.dll";
inline constexpr const char* kCoBrowsingPlugin = "webshare.dll";
inline constexpr const char* kRecordingExportPlugin = "recexport.dll";
inline constexpr const char* kVideoPlugin = "videoconf.dll";
inline constexpr const char* kFileTransferUserPlugin = "Ftxuser.dll";
inline constexpr const char* kFileTransferHostPlugin = "Ftxhost.dll";
inline constexpr const char* kRecoveryAgentPlugin = "Rescueagent.dll";
inline constexpr const char* kRecoveryConsolePlugin = "Rescueconsole.dll";
inline constexpr const char* kSysInfoUserPlugin = "Sysinfouser.dll";
inline constexpr const char* kSysInfoHostPlugin = "Sysinfohost.dll";

// Notify words of an entry.
// Start and stop notices on, no consent routing: the slot starts when a peer asks.
inline constexpr std::uint32_t kNotifyStartStop = netsession::kHookNoticeStartStop;
// Stop notices on; a peer's start goes to the control callback for the user's consent.
inline constexpr std::uint32_t kNotifyConsent = netsession::kHookNoticeStop;
// No notices; a peer's start goes to the control callback for the user's consent.
inline constexpr std::uint32_t kNotifyConsentQuiet = 0;

// The table at start: every entry wraps its messages as CMessage with notify word 1; entries
// 0 and 8 are the control callback (with its parameter); 1 and 13 are windows whose targets
// the frame sets when it creates the chat pane and the recorder bar; 2, 3, 4, 6 and 10 name
// their plug-ins; 5 names co-browsing without a kind until a load gives it one; 15 is a
// callback without a target (netsession forwards whiteboard messages); 14 and 16 have no
// kind until the polling and document callbacks are set as their targets; the queue limits
// are 100 on 1 and 2 and 200 on 10.
HookTable InitialHookTable(HOOK_CALLBACK controlCallback, std::intptr_t controlParameter);

}  // namespace console
