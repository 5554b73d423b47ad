// Opens a web address in the user's browser through xdg-open, with an argument vector.
#pragma once

#include <string>

namespace console {

// True for an address with the scheme http or https (any case) and something after it.
bool IsWebAddress(const std::string& address);

// Hands an http or https address (UTF-8) to the opener, without waiting for it; anything
// else is never opened (false). Tests name a stub opener in TANDELO_HELP_OPENER, honoured
// only while TANDELO_TEST is set.
bool OpenWebAddress(const std::string& address);

// Hands a local file (UTF-8 path) to the same opener, which opens it in the user's editor or
// viewer, without waiting. False for an empty path.
bool OpenLocalFile(const std::string& path);

}  // namespace console
