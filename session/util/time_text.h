// The time text of chat lines and the join request: UTC in the 24-character asctime form.
#pragma once

#include <ctime>
#include <string>

namespace netsession {

// "Www Mmm dd hh:mm:ss yyyy" (24 characters, English names, day right-aligned in two
// places) for the given seconds since 1970 UTC, without a line end. Empty when the time
// cannot be broken down or its year has not four digits.
std::string AscTimeText(std::time_t seconds);

// The current UTC time as AscTimeText followed by "\n".
std::string TimeText();

}  // namespace netsession
