// Arbitrary message bodies of the voice channel and of the video channel's voice packets
// through the receive path: the message reader, the codec switch and the decoders. The first
// byte chooses the channel; decoded PCM goes to a counting sink.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "plugins/media/audio/codec_state.h"
#include "plugins/media/audio/voice_packet.h"

namespace {

struct Channel {
    explicit Channel(const audio::AudioVariant& v) : variant(v), state(v, sendingLock) {
        state.SetUpAtStart(v.msAdpcmInitMask);
    }
    const audio::AudioVariant& variant;
    std::mutex sendingLock;
    audio::CodecState state;
};

std::size_t g_decodedBytes = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Channel voice(audio::VoicechatVariant());
    static Channel video(audio::VideoconfVariant());
    if (size == 0) return 0;
    const bool onVoice = (data[0] & 1) == 0;
    const std::span<const std::uint8_t> body(data + 1, size - 1);
    Channel& channel = onVoice ? voice : video;
    bool speech = false;
    if (onVoice) {
        auto message = audio::ReadVoiceMessage(body);
        speech = message && (message->type == audio::VOICE_AUDIO ||
                             message->type == audio::VOICE_AUDIO_FIRST);
    } else {
        speech = !body.empty() && channel.variant.IsSpeechType(body[0]);
    }
    if (!speech) return 0;
    if (auto decoded = channel.state.Receive(body, "fuzz", {})) g_decodedBytes += decoded->pcm.size();
    return 0;
}
