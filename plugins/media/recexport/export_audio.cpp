/*
 * Turns recorded speech packets into one continuous audio track for the sink. SetUp picks the
 * codec and opens its streams, and Restart clears the clock and the mix before a render. OnPacket
 * then fills the gap before a talk spurt with silence and either passes the packet on or adds it
 * to the pending mix. Finish writes the last mix. The sample clock ties these together: it moves
 * when a write succeeds, and silence is measured from it.
 */
#include "plugins/media/recexport/export_audio.h"

#include <algorithm>
#include <cstring>

#include "plugins/media/audio/pcm_mix.h"
#include "plugins/media/audio/voice_packet.h"
#include "plugins/media/recexport/avi_writer.h"

namespace recexport {
namespace {

constexpr std::uint8_t kVoiceChannel = 2;
constexpr std::uint8_t kVideoChannel = 10;
// Silence goes out in writes of at most one second.
constexpr std::uint64_t kSilenceChunkSamples = kSampleRate;

audio::WaveFormat CodedFormat(SpeechCodec codec) {
    switch (codec) {
        case SpeechCodec::kMsAdpcm:
            return audio::MsAdpcmFormat();
        case SpeechCodec::kTrueSpeech:
            return audio::TrueSpeechFormat();
        case SpeechCodec::kMuLaw:
            return audio::MuLawFormat();
        default:
            return {};
    }
}

}  // namespace

// The length alone is not enough: 256 bytes are TrueSpeech on channel 2 but MS ADPCM on channel
// 10. A length that is not listed gives kNone, which OnPacket treats as another format.
SpeechCodec SpeechCodecOf(std::uint8_t channel, std::size_t coded) {
    if (channel == kVoiceChannel) {
        if (coded == 1536) return SpeechCodec::kMsAdpcm;
        if (coded == 256) return SpeechCodec::kTrueSpeech;
        if (coded == 160) return SpeechCodec::kMuLaw;
    } else if (channel == kVideoChannel) {
        if (coded == 256) return SpeechCodec::kMsAdpcm;
        if (coded == 128) return SpeechCodec::kTrueSpeech;
        if (coded == 160) return SpeechCodec::kMuLaw;
    }
    return SpeechCodec::kNone;
}

bool IsSpeechPacket(std::uint8_t channel, std::span<const std::uint8_t> message) {
    if (message.size() <= audio::kVoicePacketHeaderSize) return false;
    const std::uint8_t type = message[0];
    if (channel == kVoiceChannel) return type == audio::VOICE_AUDIO || type == audio::VOICE_AUDIO_FIRST;
    if (channel == kVideoChannel)
        return type == audio::VIDEO_VOICE_AUDIO || type == audio::VIDEO_VOICE_AUDIO_FIRST;
    return false;
}

bool ExportAudio::SetUp(SpeechCodec codec, bool mixing) {
    // Streams are dropped before the codec object that opened them, here and on the failure path
    // below.
    streams_.clear();
    acm_.reset();
    codec_ = SpeechCodec::kNone;
    mixing_ = mixing;
    if (codec == SpeechCodec::kNone) return false;
    acm_ = std::make_unique<audio::CAcmCodec>(CodedFormat(codec));
    if (!acm_->HasDriver()) {
        acm_.reset();
        return false;
    }
    codec_ = codec;
    // The decoder always; the encoder unless the track is PCM.
    const std::size_t block = CodedBlock();
    const bool decodes = Stream(false, block) != nullptr;
    // The trial encoder takes one block of 16-bit samples, hence the factor 2 from samples to
    // bytes.
    const bool encodes = codec == SpeechCodec::kTrueSpeech ||
                         Stream(true, static_cast<std::size_t>(SamplesPerBlock(acm_->WantedFormat())) * 2) != nullptr;
    if (!decodes || !encodes) {
        streams_.clear();
        acm_.reset();
        codec_ = SpeechCodec::kNone;
        return false;
    }
    return true;
}

std::size_t ExportAudio::CodedBlock() const { return acm_ ? acm_->WantedFormat().blockAlign : 0; }

std::optional<audio::WaveFormat> ExportAudio::StreamFormat() const {
    if (codec_ == SpeechCodec::kNone) return std::nullopt;
    if (codec_ == SpeechCodec::kTrueSpeech) return audio::PcmFormat();
    return acm_->WantedFormat();
}

void ExportAudio::Restart() {
    clock_ = 0;
    first_ = true;
    pending_.clear();
    pendingSenders_.clear();
}

audio::AcmStream* ExportAudio::Stream(bool encoder, std::size_t sourceSize) {
    if (!acm_ || sourceSize == 0) return nullptr;
    // Streams are cached by direction and source size in bytes, so packets of the same length
    // share one. A slot left empty by a failed open is tried again on the next call.
    auto& slot = streams_[{encoder, sourceSize}];
    if (!slot) {
        slot = encoder ? acm_->OpenStream(audio::PcmFormat(), acm_->WantedFormat(), sourceSize)
                       : acm_->OpenStream(acm_->WantedFormat(), audio::PcmFormat(), sourceSize);
    }
    return slot.get();
}

bool ExportAudio::Decode(std::span<const std::uint8_t> payload, std::vector<std::int16_t>& pcm) {
    audio::AcmStream* stream = Stream(false, payload.size());
    if (stream == nullptr) return false;
    auto& header = stream->Header();
    std::memcpy(header.source.data(), payload.data(), payload.size());
    if (!acm_->Convert(*stream)) return false;
    // destinationUsed counts bytes, so half of it is the number of 16-bit samples; the vector
    // takes the length that was really decoded.
    pcm.resize(header.destinationUsed / 2);
    std::memcpy(pcm.data(), header.destination.data(), pcm.size() * 2);
    return true;
}

bool ExportAudio::WritePcm(std::span<const std::int16_t> pcm, ExportSink& sink) {
    if (pcm.empty()) return true;
    if (codec_ == SpeechCodec::kTrueSpeech) {
        if (!sink.WriteAudio({reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size() * 2}))
            return false;
        // The clock counts samples, not bytes, and moves only after the sink has accepted the
        // data.
        clock_ += pcm.size();
        return true;
    }
    audio::AcmStream* stream = Stream(true, pcm.size() * 2);
    if (stream == nullptr) return true;  // no whole block to encode: nothing is written
    auto& header = stream->Header();
    std::memcpy(header.source.data(), pcm.data(), pcm.size() * 2);
    // A failed conversion drops the sound but is no write error; the clock stays where it was,
    // which FillSilence uses to stop.
    if (!acm_->Convert(*stream)) return true;
    if (!sink.WriteAudio({header.destination.data(), header.destinationUsed})) return false;
    // Counts what the encoder consumed, so samples left over from an incomplete block do not
    // advance the clock.
    clock_ += header.sourceUsed / 2;
    return true;
}

bool ExportAudio::FillSilence(std::uint64_t until, ExportSink& sink, const std::atomic<bool>& cancelled) {
    const auto block = static_cast<std::uint64_t>(
        codec_ == SpeechCodec::kTrueSpeech ? 1 : SamplesPerBlock(acm_->WantedFormat()));
    if (block == 0) return true;
    // The chunk is the largest whole number of blocks within one second, but at least one block.
    // With a block of 505 samples it would be 8000 / 505 * 505 = 7575.
    const std::uint64_t perChunk = std::max<std::uint64_t>(block, kSilenceChunkSamples / block * block);
    const std::vector<std::int16_t> zeros(perChunk, 0);
    while (clock_ < until && !cancelled.load()) {
        // Rounded down to whole blocks so that the silence never passes the target: with a clock
        // of 1000, a target of 2500 and 505-sample blocks, the gap is 1010. The subtraction cannot
        // wrap, as the loop condition keeps clock_ below until.
        const std::uint64_t gap = (until - clock_) / block * block;
        if (gap == 0) break;  // less than one block of the codec
        const std::uint64_t n = std::min(gap, perChunk);
        const std::uint64_t before = clock_;
        if (!WritePcm(std::span<const std::int16_t>(zeros).first(n), sink)) return false;
        // No progress means that the encoder produced nothing; without this break the loop would
        // not end.
        if (clock_ == before) break;
    }
    return true;
}

bool ExportAudio::FlushMix(ExportSink& sink) {
    if (pending_.empty()) return true;
    std::vector<std::int16_t> mix;
    // The swap empties pending_ before the write, so the same mix cannot go out twice even when
    // the write fails.
    mix.swap(pending_);
    pendingSenders_.clear();
    return WritePcm(mix, sink);
}

bool ExportAudio::OnPacket(std::uint8_t channel, std::span<const std::uint8_t> message,
                           const std::string& sender, std::uint64_t t, std::uint64_t frameTimeMs,
                           ExportSink& sink, const std::atomic<bool>& cancelled) {
    if (codec_ == SpeechCodec::kNone || !IsSpeechPacket(channel, message)) return true;
    const auto payload = message.subspan(audio::kVoicePacketHeaderSize);
    // The track has one format, fixed in SetUp, so a packet of another codec cannot be put into
    // it.
    if (SpeechCodecOf(channel, payload.size()) != codec_) {
        first_ = true;  // another format: skipped, and the next packet starts a spurt
        return true;
    }
    const std::uint8_t type = message[0];
    const bool startsSpurt = first_ || type == audio::VOICE_AUDIO_FIRST && channel == 2 ||
                             type == audio::VIDEO_VOICE_AUDIO_FIRST && channel == 10;
    first_ = false;
    if (startsSpurt) {
        // The pending mix goes before the silence, never after it.
        if (!FlushMix(sink)) return false;
        // Milliseconds become samples at 8 per millisecond. For t = 1500 and frames up to 2000 ms
        // the target is 16000 samples, so the sound does not fall behind the pictures already
        // written. Nothing is added when the clock is already past the target.
        if (!FillSilence(std::max(frameTimeMs, t) * (kSampleRate / 1000), sink, cancelled)) return false;
    }
    if (!mixing_) {
        if (codec_ == SpeechCodec::kTrueSpeech) {
            std::vector<std::int16_t> pcm;
            if (!Decode(payload, pcm)) return true;
            return WritePcm(pcm, sink);
        }
        // Without mixing, the recorded bytes already have the track's format and go out without
        // being decoded.
        if (!sink.WriteAudio(payload)) return false;
        const std::size_t block = CodedBlock();
        // The samples are worked out from the whole blocks in the payload, since nothing was
        // decoded that could be counted.
        clock_ += payload.size() / block * static_cast<std::uint64_t>(SamplesPerBlock(acm_->WantedFormat()));
        return true;
    }
    std::vector<std::int16_t> pcm;
    if (!Decode(payload, pcm)) return true;  // a packet that does not decode is dropped
    // A second packet from the same speaker belongs to a later stretch of time. For packets from
    // A, B and A, the second A first writes the mix of A and B and then starts a new one.
    if (pendingSenders_.count(sender) != 0) {
        if (!FlushMix(sink)) return false;
    }
    if (pending_.empty()) {
        pending_ = std::move(pcm);
    } else {
        audio::MixInto(pending_, pcm);
    }
    pendingSenders_.insert(sender);
    return true;
}

// The last mix has no later packet to push it out, so without this call it would stay unwritten.
bool ExportAudio::Finish(ExportSink& sink) { return FlushMix(sink); }

}  // namespace recexport
