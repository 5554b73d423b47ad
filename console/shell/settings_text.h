// How the console reads the texts of the session settings file: flags, numbers and the
// background colour. Pure functions over the text that netsession's look-up answered.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

// A flag is on exactly when its first four characters are "True", without regard to case
// ("TRUE", "true", "TrueColor"); anything else ("Yes", "", "Tru") is off.
bool FlagFromText(std::string_view text);

// The decimal value of the text's leading digits; 0 when it has none ("x1") or when the value
// does not fit 32 bits.
std::uint32_t NumberFromText(std::string_view text);

// A Windows colour value (0x00BBGGRR) from six hexadecimal digits RRGGBB: the first and the
// third pair change places. A text that is not exactly six hexadecimal digits is taken as
// the default "006699".
std::uint32_t ColourFromText(std::string_view text);

// The default background: red 0x00, green 0x66, blue 0x99 ("006699").
inline constexpr std::uint32_t kDefaultBackgroundColour = 0x00996600;

}  // namespace console
