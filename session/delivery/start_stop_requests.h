// Starting and stopping a slot's plug-in: the start and stop messages that tell the server
// (with the screen-sharing rules of slots 3 and 4), the local start notice, and the local
// start or stop that StartDll asks for.
#pragma once

#include <cstdint>

namespace netsession {

class Connection;

// Codes 2001, 2002, 6 and 4011 for the slot. 0 or the link's error.
int SendStartStop(Connection& connection, int slot, int code);

// A local notice (1004 started, 1005 stopped) on the slot's channel, inline, when the slot's
// notice bits ask for it. A plug-in slot's notice goes to the control hook (slot 0), whose
// owner shows the feature's window and state; a slot served by a callback or a window gets
// it itself.
void GiveSlotNotice(Connection& connection, int slot, std::uint32_t messageId);

// The local notice 1004 for the slot (GiveSlotNotice).
void GiveStartNotice(Connection& connection, int slot);

// Delivers a local 2001 (start) or 2002 (stop) with a 16-byte zero body to the slot.
int StartSlotLocally(Connection& connection, int slot, bool start);

// StartDll on a valid connection: a start of slot 4 while a user is asked to share the
// screen makes the local user the next sharer and stops the remote one; otherwise a local
// start or stop. 0, or kErrorInvalidParameter for a slot outside 0-16.
int StartDllRequest(Connection& connection, int slot, bool start);

}  // namespace netsession
