// Millisecond clocks in place of GetTickCount and FILETIME.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds between 1 January 1601 and 1 January 1970, both UTC.
inline constexpr std::uint64_t kMs1601To1970 = 11'644'473'600'000ULL;

// The current UTC time in milliseconds since 1 January 1601.
std::uint64_t NowMs1601();

// A monotonic millisecond count for intervals and time-outs.
std::uint64_t SteadyMs();

}  // namespace platform
