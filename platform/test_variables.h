// Variables that exist only for tests (stand-in programs, folders, sockets): they are read only
// while TANDELO_TEST is set, so that an installed program never follows them.
#pragma once

namespace platform {

inline constexpr const char* kTestVariable = "TANDELO_TEST";

// The variable's value while TANDELO_TEST is set to a non-empty value; else, or when the
// variable is unset or empty, null.
const char* TestVariable(const char* name);

}  // namespace platform
