// Where a message that a plug-in hands over goes: the request code and channel of Send, chosen
// by the plug-in's slot and, for the viewer and the screen-sharing host, by the message's first
// byte; and the process-wide screen-sharing settings that the host's settings records update.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "plugins/common/plugin_blocks.h"

namespace netsession {

enum class RouteAction {
    kSend,               // Send (channel, code, the bytes from `skip` on)
    kDrop,               // nothing is sent
    kStopScreenSharing,  // Send code 9 on slot 4, nothing else
    kScreenSettings,     // a settings record of the screen-sharing host: kept, not sent
};

struct OutgoingRoute {
    RouteAction action = RouteAction::kDrop;
    int channel = 0;
    int code = 0;
    std::size_t skip = 0;  // leading bytes left out of what is sent

    bool operator==(const OutgoingRoute&) const = default;
};

// Rectangle messages longer than this are sent compressed.
inline constexpr std::size_t kCompressAbove = 512;
// A settings record of the screen-sharing host: 21 bytes beginning with 13.
inline constexpr std::size_t kScreenSettingsRecordSize = 21;

// The route of one whole plug-in message of the slot. dropOutput is the screen-sharing host's
// drop-output flag (set during playback).
OutgoingRoute RouteOutgoing(int slot, std::span<const std::uint8_t> message, bool dropOutput);

// Slots whose plug-in reads or changes the PC (co-browsing, which drives the browser and writes
// favourites; file transfer, recovery agent, system information): on a PC whose own attendee is not the host, their slot data is taken only from
// the server or from an attendee whose role is "Host".
bool SlotDataNeedsHostSender(int slot);

// Messages to the screen-sharing host that drive this PC: input records (4, 5, 8), the
// input switch (12, [14][12]), clipboard text (22, [14][22]) and a viewer's report that its
// control is on (19 with a value other than 0), which earns it this PC's copied text. They are
// taken only from the server, the session's host or a viewer this PC granted remote control.
bool ScreenHostMessageNeedsControl(std::span<const std::uint8_t> message);

// The screen-sharing settings, kept for the process and shared by every connection: the Init
// pair and the 32-byte scan block given to the screen-sharing host when its hook entry has no
// blocks of its own.
struct ScreenSettings {
    std::int32_t initWidth = 300;
    std::int32_t initHeight = 200;
    plugin::HostSettings scan;  // 600, 600, 400, 200, 8, 0, 3, 0

    // The scan block as the plug-in reads it: eight little-endian 32-bit values.
    plugin::HostSettings::Bytes ScanBlock() const { return scan.Encode(); }
};

ScreenSettings CurrentScreenSettings();
// Takes a settings record (21 bytes beginning with 13): its bytes 1-4 become the first and its
// bytes 17-20 the eighth value of the scan block. False (nothing changed) for any other message.
bool ApplyScreenSettingsRecord(std::span<const std::uint8_t> record);
// Back to the defaults (tests).
void ResetScreenSettings();

}  // namespace netsession
