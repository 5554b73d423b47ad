// The attendee blocks that netsession hands the plug-in through DispatchMsg: kind 0, the
// attendee list (a 32-bit little-endian count, then per attendee a host flag byte, the display
// name and the user id, each NUL-terminated); kind 1, the user id of an attendee who left,
// NUL-terminated. Both are read as untrusted bytes: a block whose count or texts do not fit
// its length gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plugins/filexfer/host/front_end.h"

namespace ftx {

inline constexpr std::int32_t kDispatchAttendeeList = 0;
inline constexpr std::int32_t kDispatchAttendeeRemoved = 1;

std::optional<std::vector<Attendee>> ReadAttendeeList(std::span<const std::uint8_t> block);
std::optional<std::string> ReadRemovedAttendee(std::span<const std::uint8_t> block);

}  // namespace ftx
