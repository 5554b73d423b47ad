// Splitting of the server, port and similar lists, and the trimming it uses. A blank is
// any character with a code up to 32.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace netsession {

// text without its leading blanks.
std::string_view TrimStart(std::string_view text);

// text without its leading and trailing blanks.
std::string_view Trim(std::string_view text);

// The text is trimmed at both ends, then cut at the first blank, comma or semicolon; the
// rest is trimmed at its start and cut again, and so on. Blanks after a separator are
// thus swallowed ("a, b;c  d" gives a, b, c, d), while a comma or semicolon that
// directly follows another separator yields an empty piece ("a,,b" gives a, "", b). An
// empty text gives one empty piece; a trailing comma gives an empty last piece.
std::vector<std::string> SplitList(std::string_view text);

}  // namespace netsession
