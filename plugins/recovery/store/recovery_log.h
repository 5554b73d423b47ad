// "DuvIdu.Log" in the recovery folder: one INI section, "Rescueagent Control", whose keys are
// the local time of each entry ("12/17/26, 02:05:09 PM <", always in the C locale) and whose
// values are the messages. An entry in the same second as an earlier one replaces it. A line
// break in a message becomes a blank, since an INI value cannot hold one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "plugins/recovery/store/store_context.h"

namespace recovery {

inline constexpr std::string_view kLogFileName = "DuvIdu.Log";
inline constexpr std::string_view kLogSection = "Rescueagent Control";

// The entry's key for a time in seconds since 1970, in local time.
std::string LogTimeKey(std::int64_t unixSeconds);

// Appends an entry; a failure to write the log is not reported (there is nowhere to).
void WriteLog(const StoreContext& context, std::string_view message);

}  // namespace recovery
