// The sound formats of the voice engine as WAVEFORMATEX records: the six fields that name a
// format, and the extra bytes that a codec defines for it. Written and read byte for byte with
// explicit byte writers, since the recording export stores them in its files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace audio {

inline constexpr std::uint16_t kTagPcm = 1;
inline constexpr std::uint16_t kTagMsAdpcm = 2;
inline constexpr std::uint16_t kTagMuLaw = 7;
inline constexpr std::uint16_t kTagTrueSpeech = 0x22;

// Size of a WAVEFORMATEX without its extra bytes.
inline constexpr std::size_t kWaveFormatHeaderSize = 18;

struct WaveFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::vector<std::uint8_t> extra;  // cbSize is its length

    // The six fields that name a format; the extra bytes are not compared.
    bool SameFormat(const WaveFormat& other) const;

    // The record: 18 bytes, then the extra bytes.
    std::vector<std::uint8_t> Bytes() const;
    // Reads a record; nothing when it is short or its extra-byte count runs past the end.
    static std::optional<WaveFormat> Read(std::span<const std::uint8_t> bytes);
};

// 8000 Hz, 16-bit, mono PCM: the format of every recorder and player buffer.
WaveFormat PcmFormat();
// The three codec formats that voice packets carry, without their extra bytes.
WaveFormat MsAdpcmFormat();
WaveFormat TrueSpeechFormat();
WaveFormat MuLawFormat();

}  // namespace audio
