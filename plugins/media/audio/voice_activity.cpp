#include "plugins/media/audio/voice_activity.h"

#include <cstdlib>

namespace audio {

void VoiceActivity::Reset() {
    threshold_ = 0;
    energy_ = 0;
    ring_.fill(0);
    position_ = 0;
}

bool VoiceActivity::IsVoiced(std::span<const std::int16_t> samples, int& peak) {
    peak = -32768;
    bool voiced = false;
    const std::int32_t threshold = threshold_;
    for (std::int16_t s : samples) {
        const auto m = static_cast<std::uint16_t>(std::abs(static_cast<int>(s)));
        ring_[position_] = m;
        if (m > peak) peak = m;
        const std::size_t next = (position_ + 1) % ring_.size();
        energy_ = energy_ + m - ring_[next];
        if (energy_ > threshold) voiced = true;
        position_ = next;
    }
    if (peak > kSpeechPeak) voiced = true;
    if (threshold_ == 0) threshold_ = energy_;
    const std::int32_t d = threshold_ - 4 * energy_;
    threshold_ -= voiced ? d / 256 : d / 8;
    return voiced;
}

}  // namespace audio
