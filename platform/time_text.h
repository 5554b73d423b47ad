// The elapsed-time text of the recorder bar, the recording export and the video player:
// "mm:ss" below one hour, "hh:mm:ss" from one hour on (the hours keep counting past 99).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

std::string ElapsedTimeText(std::uint64_t ms);

}  // namespace platform
