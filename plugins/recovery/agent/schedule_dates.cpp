#include "plugins/recovery/agent/schedule_dates.h"

#include <ctime>

namespace recovery {
namespace {


std::tm Local(std::int64_t t) {
    const std::time_t time = static_cast<std::time_t>(t);
    std::tm local {};
    ::localtime_r(&time, &local);
    return local;
}

// Midnight of the given local date; the system chooses the daylight-saving state.
std::int64_t Midnight(int year, int month, int day) {
    std::tm date {};
    date.tm_year = year;
    date.tm_mon = month;
    date.tm_mday = day;
    date.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&date));
}

std::int64_t DateOf(std::int64_t t) {
    const std::tm local = Local(t);
    return Midnight(local.tm_year, local.tm_mon, local.tm_mday);
}

// Whole local days are counted by date, not by 86,400-second steps, so that a day of 23 or
// 25 hours (a daylight-saving change) still ends at midnight.
std::int64_t AddDays(std::int64_t midnight, int days) {
    const std::tm local = Local(midnight);
    return Midnight(local.tm_year, local.tm_mon, local.tm_mday + days);
}

}  // namespace

std::int64_t NextDaily(std::int64_t t) {
    return AddDays(DateOf(t), 1);
}

std::int64_t NextWeekly(std::int64_t t, int weekDay) {
    std::int64_t next = AddDays(DateOf(t), 7);
    // At most six steps back: weekDay is 0 to 6.
    for (int i = 0; i < 6 && Local(next).tm_wday != weekDay; ++i) next = AddDays(next, -1);
    return next;
}

std::int64_t NextMonthly(std::int64_t t, int day) {
    const std::tm local = Local(t);
    const int targetYear = local.tm_year + (local.tm_mon == 11 ? 1 : 0);
    const int targetMonth = (local.tm_mon + 1) % 12;
    // The day itself, or the target month's last day.
    for (int d = day; d >= 1; --d) {
        const std::int64_t candidate = Midnight(targetYear, targetMonth, d);
        if (Local(candidate).tm_mon == targetMonth) return candidate;
    }
    return Midnight(targetYear, targetMonth, 1);
}

}  // namespace recovery
