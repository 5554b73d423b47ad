// The export's sound track: the recorded speech packets of one codec, with silence between
// talk spurts, and several speakers mixed into one track. Its clock counts samples at
// 8000 Hz, so a packet advances it by exactly the samples it holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "plugins/media/audio/acm_codec.h"
#include "plugins/media/audio/wave_format.h"
#include "plugins/media/recexport/export_sink.h"

namespace recexport {

enum class SpeechCodec { kNone, kMsAdpcm, kTrueSpeech, kMuLaw };

// The codec of a speech packet by its channel (2 voice chat, 10 video) and coded length.
SpeechCodec SpeechCodecOf(std::uint8_t channel, std::size_t codedLength);

// True for a speech packet: channel 2 types 1 and 4, channel 10 types 2 and 16, longer than
// the 5-byte header.
bool IsSpeechPacket(std::uint8_t channel, std::span<const std::uint8_t> message);

inline constexpr std::uint32_t kSampleRate = 8000;

class ExportAudio {
  public:
    // Sets the codec up; false (and no codec) when its streams cannot be opened.
    bool SetUp(SpeechCodec codec, bool mixing);
    bool IsSetUp() const { return codec_ != SpeechCodec::kNone; }
    SpeechCodec Codec() const { return codec_; }
    bool Mixing() const { return mixing_; }
    // The AVI stream's format: the codec's format with its extra bytes, or 16-bit PCM for
    // TrueSpeech, which has no encoder.
    std::optional<audio::WaveFormat> StreamFormat() const;

    // The start of the render: clock at 0, nothing pending, the next packet first.
    void Restart();
    // One speech packet at time t (ms); frameTimeMs is the time of the frames written so far.
    // False on a write error.
    bool OnPacket(std::uint8_t channel, std::span<const std::uint8_t> message, const std::string& sender,
                  std::uint64_t t, std::uint64_t frameTimeMs, ExportSink& sink,
                  const std::atomic<bool>& cancelled);
    // Writes the pending mix; false on a write error.
    bool Finish(ExportSink& sink);

    std::uint64_t ClockSamples() const { return clock_; }

  private:
    audio::AcmStream* Stream(bool encoder, std::size_t sourceSize);
    bool Decode(std::span<const std::uint8_t> payload, std::vector<std::int16_t>& pcm);
    bool WritePcm(std::span<const std::int16_t> pcm, ExportSink& sink);
    bool FillSilence(std::uint64_t untilSamples, ExportSink& sink, const std::atomic<bool>& cancelled);
    bool FlushMix(ExportSink& sink);
    std::size_t CodedBlock() const;

    SpeechCodec codec_ = SpeechCodec::kNone;
    bool mixing_ = false;
    std::unique_ptr<audio::CAcmCodec> acm_;
    std::map<std::pair<bool, std::size_t>, audio::AcmStreamHandle> streams_;
    std::uint64_t clock_ = 0;
    bool first_ = true;
    std::vector<std::int16_t> pending_;
    std::set<std::string> pendingSenders_;
};

}  // namespace recexport
