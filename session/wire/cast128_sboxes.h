// The substitution boxes of CAST-128 (RFC 2144, Appendix A): index 0 to 3 are S1 to S4
// of the round function, 4 to 7 are S5 to S8 of the key schedule.
#pragma once

#include <array>
#include <cstdint>

namespace netsession {

extern const std::array<std::array<std::uint32_t, 256>, 8> kCast128SBoxes;

}  // namespace netsession
