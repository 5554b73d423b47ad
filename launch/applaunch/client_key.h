// The client's registry key as the launcher finds it, and its values.
//
// The key is the first of HKCU Software\Halvern\Tandelo32, HKLM Software\Halvern\Tandelo32
// and HKLM Software\Quorvix\Tandelo that exists and holds a Version of at most 64 bytes; none
// of the values is written by the client itself, an installation writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace applaunch {

inline constexpr std::size_t kVersionMax = 64;
// Image, Executable and Executable2 are paths of at most 260 bytes.
inline constexpr std::size_t kPathValueMax = 260;

struct ClientKey {
    platform::RootKey root = platform::RootKey::CurrentUser;
    std::string_view path;
};

// 0 with key set, or the error of the last key tried (2 when it or its Version is missing,
// 234 when its Version is too long).
int FindClientKey(ClientKey& key);

// A string value of at most kPathValueMax bytes (its NUL included) as text: 0, the registry
// error, or 234 for a longer one.
int ReadPathValue(const ClientKey& key, std::string_view name, std::string& text);

// A number value; nullopt when it is missing or not a number.
std::optional<std::uint32_t> ReadNumber(const ClientKey& key, std::string_view name);

}  // namespace applaunch
