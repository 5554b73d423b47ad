// Texts of the PC (titles, process names, names from os-release) as they go out: in
// Windows-1252, where a character that Windows-1252 cannot represent (or a byte that is not
// UTF-8) becomes '?', and cut to a number of characters. These texts are only shown by the
// viewer, never used as names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sysinfo {

std::string ShownText(std::string_view utf8, std::size_t maxChars);

}  // namespace sysinfo
