// Debug output in place of OutputDebugString.
#pragma once

#include <string_view>

namespace platform {

// Name of the environment variable that switches debug output on.
inline constexpr const char* kDebugVariable = "TANDELO_DEBUG";

// Writes the text as one line on stderr when TANDELO_DEBUG is set; a line ending already at
// the end of the text is not doubled. Lines from several threads never interleave.
void DebugLine(std::string_view text);

}  // namespace platform
