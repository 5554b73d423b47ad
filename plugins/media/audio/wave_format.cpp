#include "plugins/media/audio/wave_format.h"

#include "platform/byte_io.h"

namespace audio {

bool WaveFormat::SameFormat(const WaveFormat& o) const {
    return formatTag == o.formatTag && channels == o.channels && samplesPerSec == o.samplesPerSec &&
           avgBytesPerSec == o.avgBytesPerSec && blockAlign == o.blockAlign &&
           bitsPerSample == o.bitsPerSample;
}

std::vector<std::uint8_t> WaveFormat::Bytes() const {
    platform::ByteWriter w;
    w.PutU16(formatTag);
    w.PutU16(channels);
    w.PutU32(samplesPerSec);
    w.PutU32(avgBytesPerSec);
    w.PutU16(blockAlign);
    w.PutU16(bitsPerSample);
    w.PutU16(static_cast<std::uint16_t>(extra.size()));
    w.PutBytes(extra);
    return w.Take();
}

std::optional<WaveFormat> WaveFormat::Read(std::span<const std::uint8_t> bytes) {
    platform::ByteReader r(bytes);
    WaveFormat f;
    std::uint16_t extraSize = 0;
    r.ReadU16(f.formatTag);
    r.ReadU16(f.channels);
    r.ReadU32(f.samplesPerSec);
    r.ReadU32(f.avgBytesPerSec);
    r.ReadU16(f.blockAlign);
    r.ReadU16(f.bitsPerSample);
    r.ReadU16(extraSize);
    std::span<const std::uint8_t> extra;
    if (!r.ReadBytes(extraSize, extra)) return std::nullopt;
    f.extra.assign(extra.begin(), extra.end());
    return f;
}

WaveFormat PcmFormat() { return {kTagPcm, 1, 8000, 16000, 2, 16, {}}; }
WaveFormat MsAdpcmFormat() { return {kTagMsAdpcm, 1, 8000, 4096, 256, 4, {}}; }
WaveFormat TrueSpeechFormat() { return {kTagTrueSpeech, 1, 8000, 1067, 32, 1, {}}; }
WaveFormat MuLawFormat() { return {kTagMuLaw, 1, 8000, 8000, 1, 8, {}}; }

}  // namespace audio
