// The voice-activity detector of the recorder: decides for each captured buffer whether it
// holds speech, from a running energy over the last 31 sample magnitudes against a threshold
// that follows four times that energy, and from the buffer's peak.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace audio {

class VoiceActivity {
  public:
    // A peak above this makes a buffer speech by itself.
    static constexpr int kSpeechPeak = 15000;

    // Whether the buffer (16-bit samples) is speech; peak gets its largest magnitude.
    bool IsVoiced(std::span<const std::int16_t> samples, int& peak);
    void Reset();

    std::int32_t Threshold() const { return threshold_; }
    std::int32_t Energy() const { return energy_; }

  private:
    std::int32_t threshold_ = 0;
    std::int32_t energy_ = 0;
    // Magnitudes as unsigned 16-bit values: 32768, the magnitude of -32768, fits.
    std::array<std::uint16_t, 32> ring_{};
    std::size_t position_ = 0;
};

}  // namespace audio
