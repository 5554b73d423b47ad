#include "session/util/time_text.h"

#include <cstdio>

namespace netsession {

namespace {

constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string AscTimeText(std::time_t seconds) {
    std::tm parts{};
    if (gmtime_r(&seconds, &parts) == nullptr) return {};
    const long year = 1900L + parts.tm_year;
    if (year < 1000 || year > 9999 || parts.tm_wday < 0 || parts.tm_wday > 6 || parts.tm_mon < 0 ||
        parts.tm_mon > 11) {
        return {};
    }
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %ld",
                                kWeekdays[parts.tm_wday], kMonths[parts.tm_mon], parts.tm_mday,
                                parts.tm_hour, parts.tm_min, parts.tm_sec, year);
    if (n != 24) return {};
    return std::string(text, 24);
}

std::string TimeText() {
    return AscTimeText(std::time(nullptr)) + "\n";
}

}  // namespace netsession
