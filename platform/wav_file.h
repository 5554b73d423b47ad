// The PCM sound files the console plays (RIFF WAVE): read from bytes that may come from
// anywhere, with every chunk length checked against what is there. Only plain PCM (format
// tag 1) with 8 or 16 bits per sample and 1 to 8 channels is read; anything else is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {

struct PcmWave {
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint16_t bitsPerSample = 0;
    std::vector<std::uint8_t> samples;  // whole frames, interleaved, little-endian

    std::size_t FrameBytes() const { return static_cast<std::size_t>(channels) * bitsPerSample / 8; }
    std::size_t Frames() const { return FrameBytes() ? samples.size() / FrameBytes() : 0; }
};

// The largest sound file read (a notification sound is far smaller).
inline constexpr std::size_t kMaxWaveFileBytes = 16u << 20;

// Reads a whole WAVE file. Nothing when it is not RIFF/WAVE, a chunk runs past the end, the
// format chunk is missing, short or not PCM, the block alignment does not match the channels
// and sample size, the rate is 0 or above 384,000, or the data chunk is missing. A data chunk
// that does not end on a whole frame loses the partial frame.
std::optional<PcmWave> ReadPcmWave(std::span<const std::uint8_t> bytes);

}  // namespace platform
