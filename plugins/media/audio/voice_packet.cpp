#include "plugins/media/audio/voice_packet.h"

#include "platform/byte_io.h"

namespace audio {

std::optional<VoicePacket> ReadVoicePacket(std::span<const std::uint8_t> message) {
    platform::ByteReader r(message);
    VoicePacket p;
    std::uint32_t reserved = 0;
    if (!r.ReadU8(p.type) || !r.ReadU32(reserved)) return std::nullopt;
    if (r.Remaining() == 0) return std::nullopt;
    r.ReadBytes(r.Remaining(), p.coded);
    return p;
}

std::vector<std::uint8_t> WriteVoicePacket(std::uint8_t type, std::span<const std::uint8_t> coded) {
    platform::ByteWriter w;
    w.PutU8(type);
    w.PutU32(0);
    w.PutBytes(coded);
    return w.Take();
}

std::optional<VoiceMessage> ReadVoiceMessage(std::span<const std::uint8_t> message) {
    platform::ByteReader r(message);
    VoiceMessage m;
    if (!r.ReadU8(m.type)) return std::nullopt;
    switch (m.type) {
    case VOICE_AUDIO:
    case VOICE_AUDIO_FIRST: {
        auto packet = ReadVoicePacket(message);
        if (!packet) return std::nullopt;
        m.packet = *packet;
        return m;
    }
    case VOICE_UNAVAILABLE:
    case VOICE_STARTED:
        return m;
    case VOICE_TALK_STATE:
        if (!r.ReadU8(m.talkState)) return std::nullopt;
        return m;
    default:
        return std::nullopt;
    }
}

std::vector<std::uint8_t> WriteVoiceSignal(std::uint8_t type) { return {type}; }

std::vector<std::uint8_t> WriteTalkState(std::uint8_t state) { return {VOICE_TALK_STATE, state}; }

}  // namespace audio
