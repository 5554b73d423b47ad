// How a message reaches the consumer of its slot: at once on the calling thread, through the
// slot's queue and dispatch thread, or as a window message; the installation of the caller's
// hooks; the whiteboard forwarder; and the stop of the dispatch threads.
//
// A delivered message belongs to its consumer. netsession releases it itself only when no
// hook serves the slot, when it cannot be handed over (a refused post, a stale window, a
// window that answers a sent message with non-zero, a window that goes before handling a
// posted one), or when the slot's queue overflows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/window_messages.h"
#include "session/delivery/hook_table.h"
#include "session/wire/link_message.h"

namespace netsession {

class Connection;

// A window consumer gets each message as this message: wParam the message (a CMessage* when
// the slot wraps, else a _CLINK*), lParam the hook's parameter.
inline constexpr std::uint32_t kHookWindowMessage = platform::WM_USER + 0x45;
// The bound of an inline (sent) delivery to a window of another thread.
inline constexpr std::uint32_t kHookWindowSendTimeoutMs = 30000;
// How long the stop waits for each dispatch thread.
inline constexpr std::uint32_t kDispatchStopWaitMs = 5555;

// UpdateHook's `what`.
inline constexpr int kUpdateEntry = 0;
inline constexpr int kUpdateTarget = 1;
inline constexpr int kUpdateInitBlock = 2;
inline constexpr int kUpdateDispatchBlock = 3;

// Installs the caller's table (17 entries): entry 8 is cleared to kind 0 in the caller's
// table; entry 15, a callback entry without a target, gets the whiteboard forwarder; every
// entry with a kind goes into its slot (entry 13 into slot 17); unless noThreads, the
// dispatch threads start.
void SetHooks(Connection& connection, _MESSAGE_HOOK* hooks, bool noThreads);

// Changes one caller slot (13 means 17): what 0 installs the entry that value points to and
// starts the slot's thread; 1 sets the target; 2 the Init block; 3 the DispatchMsg block.
void UpdateHook(Connection& connection, int slot, void* value, int what);

// Copies one entry into a slot. A plug-in entry is served by the plug-in receiver with the
// slot as parameter and wrapped messages, and its file name goes to the plug-in host.
void InstallHook(Connection& connection, int slot, const _MESSAGE_HOOK& entry);

// Starts the dispatch thread of one slot, or of every slot (slot -1), where the kind asks for
// one. 0 or the first Win32 error.
int StartDispatchThreads(Connection& connection, int slot = -1);

// Delivers the message (its reference passes on) to the slot's consumer. With inlineCall a
// callback runs at once on the calling thread and a window gets the message sent.
void DeliverToHook(Connection& connection, _CLINK* message, int slot, bool inlineCall);

// Delivers the message to every served slot 0-16; each gets a reference of its own, the
// caller keeps its reference.
void DeliverToAllHooks(Connection& connection, _CLINK* message);

// Delivers a new empty local message with the id to every served slot 0-16.
void NotifyAllHooks(Connection& connection, std::uint32_t messageId, bool inlineCall);

// Makes a local message and delivers it to the slot (or, with slot -1, to the slot of its
// channel). Without `built` its body is `length` zero bytes; with `built` (a whole message
// of at least 16 bytes) the message keeps a copy of its header and its body is what follows.
// The sender is the user currently asked to share the screen, if any. 0, or
// kErrorInvalidParameter for a built message shorter than its header, or
// kErrorNotEnoughMemory.
int PostLocalMessage(Connection& connection, std::uint32_t channel, std::uint32_t messageId,
                     int slot, std::span<const std::uint8_t> built, std::size_t length,
                     bool inlineCall);

// The dispatch thread's step for one queued message.
void DispatchQueued(Connection& connection, int slot, ClinkPtr message);

// At the end of the receive thread: stops the recorder and the plug-ins, notifies every
// hook with 1002 (unless the link closed for a reboot or a role change, or was cancelled),
// sets the stop flag and waits for each dispatch thread.
void StopDispatchThreads(Connection& connection);

}  // namespace netsession
