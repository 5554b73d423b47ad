// The date rules of the automated backups: when the next daily, weekly or monthly backup is due
// after a given time. Dates and weekdays are local time from the system's time-zone database,
// with the daylight-saving state the system chooses for each date.
#pragma once

#include <cstdint>

namespace recovery {

// The start of the day after t's date.
std::int64_t NextDaily(std::int64_t t);
// The first day after t's date, 1 to 7 days later, whose weekday is weekDay (0 Sunday to 6).
std::int64_t NextWeekly(std::int64_t t, int weekDay);
// Day `day` (1 to 31) of the month after t's month, 00:00, or that month's last day when it is
// shorter.
std::int64_t NextMonthly(std::int64_t t, int day);

}  // namespace recovery
