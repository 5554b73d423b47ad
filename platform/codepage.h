// Windows-1252 text to and from UTF-8. Wire and file text stays 8-bit; it is converted only
// where it meets UTF-8 (file names, the user interface).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Total: every byte has a character. The five bytes that Windows-1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) become U+0081, U+008D, U+008F, U+0090 and U+009D, as on Windows.
std::string Cp1252ToUtf8(std::string_view text);

// nullopt when the text is not valid UTF-8 or holds a character that Windows-1252 cannot
// represent; text is never silently changed.
std::optional<std::string> Utf8ToCp1252(std::string_view text);

}  // namespace platform
