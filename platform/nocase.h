// Comparison of 8-bit (Windows-1252) names without regard to case, as the registry and the
// private-profile files of Windows compare them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The lower-case form of one Windows-1252 character (ASCII letters, the accented letters and
// the letters Š, Œ, Ž, Ÿ); every other byte is returned as it is.
char FoldCase(char c);

// The whole text folded; two names are equal without regard to case when their folds are.
std::string FoldCase(std::string_view text);

bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace platform
