#include "plugins/media/audio/pcm_mix.h"

#include <algorithm>
#include <cstdlib>

namespace audio {

void MixInto(std::span<std::int16_t> pending, std::span<const std::int16_t> added) {
    const std::size_t n = std::min(pending.size(), added.size());
    std::int16_t* p = pending.data();
    const std::int16_t* r = added.data();
    // One pass that stores the sums modulo 2^16 and finds the loudest; the sums can be
    // recovered exactly from what was stored when they need scaling.
    int loudest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int s = p[i] + r[i];
        loudest = std::max(loudest, std::abs(s));
        p[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(s));
    }
    if (loudest <= 32767) return;
    const double gain = 32767.0 / loudest;
    for (std::size_t i = 0; i < n; ++i) {
        const int original = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[i] - r[i]));
        const int s = original + r[i];
        p[i] = static_cast<std::int16_t>(s * gain);  // truncation toward zero
    }
}

}  // namespace audio
