// Voice packets and the voice channel's small message set. A voice packet is a type byte, four
// reserved zero bytes and one packet of coded speech; it has no length of its own, so the coded
// length is the message length minus 5. The video channel carries the same packets under its
// own two types.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace audio {

// Voice channel message types.
inline constexpr std::uint8_t VOICE_AUDIO = 1;
inline constexpr std::uint8_t VOICE_UNAVAILABLE = 2;
inline constexpr std::uint8_t VOICE_STARTED = 3;
inline constexpr std::uint8_t VOICE_AUDIO_FIRST = 4;
inline constexpr std::uint8_t VOICE_TALK_STATE = 7;

// Video channel types that are voice packets.
inline constexpr std::uint8_t VIDEO_VOICE_AUDIO = 2;
inline constexpr std::uint8_t VIDEO_VOICE_AUDIO_FIRST = 16;

// VOICE_TALK_STATE values.
inline constexpr std::uint8_t kTalkStopped = 0;
inline constexpr std::uint8_t kTalkStarted = 1;
inline constexpr std::uint8_t kTalkMicFailed = 2;

inline constexpr std::size_t kVoicePacketHeaderSize = 5;

struct VoicePacket {
    std::uint8_t type = 0;
    std::span<const std::uint8_t> coded;  // inside the message it was read from
};

// A voice packet of any type; nothing when the message holds no coded byte.
std::optional<VoicePacket> ReadVoicePacket(std::span<const std::uint8_t> message);
std::vector<std::uint8_t> WriteVoicePacket(std::uint8_t type, std::span<const std::uint8_t> coded);

struct VoiceMessage {
    std::uint8_t type = 0;
    VoicePacket packet;           // VOICE_AUDIO, VOICE_AUDIO_FIRST
    std::uint8_t talkState = 0;   // VOICE_TALK_STATE
};

// One voice channel message; nothing for an empty message, an unknown type, or a message
// shorter than its type's length.
std::optional<VoiceMessage> ReadVoiceMessage(std::span<const std::uint8_t> message);
// VOICE_UNAVAILABLE and VOICE_STARTED: the type byte alone.
std::vector<std::uint8_t> WriteVoiceSignal(std::uint8_t type);
std::vector<std::uint8_t> WriteTalkState(std::uint8_t state);

}  // namespace audio
