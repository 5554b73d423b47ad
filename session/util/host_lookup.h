// Turning server and proxy names into dotted IPv4 text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace netsession {

// The first IPv4 address of name as "a.b.c.d"; nothing when the name cannot be resolved
// (the caller then keeps the name as it is). A name in dotted form gives itself.
std::optional<std::string> LookupHostAddress(std::string_view name);

}  // namespace netsession
