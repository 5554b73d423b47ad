#include "platform/time_text.h"

#include <cstdio>

namespace platform {

std::string ElapsedTimeText(std::uint64_t ms) {
    const unsigned long long seconds = ms / 1000;
    char text[48];
    if (ms >= 3'600'000) {
        std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%02llu:%02llu", seconds / 60, seconds % 60);
    }
    return text;
}

}  // namespace platform
