/*
 * Turns a message into one entry of the recovery log. The clock's time becomes the key, and the
 * cleaned message becomes the value in an INI file that WriteIniValue loads, changes and saves
 * whole.
 */
#include "plugins/recovery/store/recovery_log.h"

#include <cstdio>
#include <ctime>

#include "plugins/recovery/store/store_ini.h"

namespace recovery {

std::string LogTimeKey(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local {};
    ::localtime_r(&t, &local);
    // "%m/%d/%y, %I:%M:%S %p <" in the C locale, whatever the process's locale is.
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char key[48];
    // Hour 0 prints as 12 with AM and hour 13 as 01 with PM; tm_mon counts from 0, hence the + 1.
    std::snprintf(key, sizeof key, "%02d/%02d/%02d, %02d:%02d:%02d %s <", local.tm_mon + 1,
                  local.tm_mday, local.tm_year % 100, hour12, local.tm_min, local.tm_sec,
                  local.tm_hour < 12 ? "AM" : "PM");
    return key;
}

void WriteLog(const StoreContext& context, std::string_view message) {
    std::string value(message);
    for (char& c : value)
        if (c == '\r' || c == '\n') c = ' ';
    WriteIniValue(*context.files, context.recoveryFolder / std::string(kLogFileName),
                  kLogSection, LogTimeKey(context.now()), value);
}

}  // namespace recovery
