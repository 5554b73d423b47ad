// netsession's registry helpers: reading one value into a caller's buffer (exported) and
// writing a number.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/registry.h"

namespace netsession {

// Reads the value into `buffer`; `size` holds the buffer's size on entry and the value's size
// on return. With `numberAsText`, a number value becomes its decimal text (NUL-terminated) in
// the same buffer, and `size` stays that of the number (4). A string that was stored without
// its NUL is terminated in the buffer. Returns 0, the registry error (2 when the key or value
// is missing), 234 when the buffer is too small (`size` then says what is needed; nothing is
// copied), or 87 when `size` is null while `buffer` is not. A null buffer asks for the size
// only.
int getRegValue(platform::RootKey root, std::string_view keyPath, std::string_view valueName,
                char* buffer, std::uint32_t* size, bool numberAsText);

// Creates or opens the key and writes the number. Returns 0 or the registry error.
int SetRegNumber(platform::RootKey root, std::string_view keyPath, std::string_view valueName,
                 std::uint32_t value);

}  // namespace netsession
