// Mixing two speakers' packets into one: each sample is the sum, and a packet whose sums pass
// the 16-bit range is scaled as a whole by one gain so that its loudest sum just fits.
#pragma once

#include <cstdint>
#include <span>

namespace audio {

// Mixes added into pending over the samples both hold: pending_i := (pending_i + added_i) x g,
// truncated toward zero, with g = 1, or 32767 / max |sum| when that maximum exceeds 32767.
void MixInto(std::span<std::int16_t> pending, std::span<const std::int16_t> added);

}  // namespace audio
