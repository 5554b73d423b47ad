// Base64 with the standard alphabet of RFC 4648, as used for proxy credentials and
// authentication tokens.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace netsession {

// data in padded groups of four characters, followed by append.
std::string Base64Encode(std::span<const std::uint8_t> data, std::string_view append = {});
std::string Base64Encode(std::string_view data, std::string_view append = {});

// Every character outside the alphabet ('=' included) is skipped; each full group of four
// gives three bytes and a final group of n characters gives n - 1 bytes.
std::vector<std::uint8_t> Base64Decode(std::string_view text);

}  // namespace netsession
