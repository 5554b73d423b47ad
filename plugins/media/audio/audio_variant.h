// The two variants of the voice engine: voicechat on the voice channel and videoconf inside the
// video channel. One value, chosen when a plug-in builds its engine, carries every constant in
// which they differ; nothing else in the engine asks which plug-in it serves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "plugins/media/audio/wave_format.h"

namespace audio {

// One row of a plug-in's packet-size table: a codec format with the PCM bytes of one packet and
// the coded bytes that the codec makes of them (what receivers recognise the codec by).
struct CodecRow {
    WaveFormat format;
    std::uint32_t pcmBytes = 0;
    std::uint32_t codedBytes = 0;
};

// How the level of a 16-bit sample is scaled to -128 ... 127 for the meter.
enum class LevelScale {
    Rounded,   // sample x 128 / 32768, rounded
    HighByte,  // the sample's high byte
};

struct AudioVariant {
    const char* name = "";

    // Packet sizes: MS ADPCM, TrueSpeech and mu-law, in that order.
    std::array<CodecRow, 3> rows{};
    std::uint32_t msAdpcmInitMask = 0;  // Init flag that starts on MS ADPCM rather than TrueSpeech

    // Packet types of speech and of the first speech packet after a silence.
    std::uint8_t speechType = 0;
    std::uint8_t firstSpeechType = 0;

    // Recorder.
    int hangover = 0;            // silent buffers still sent after speech
    int recorderMeterMax = 15000;  // level meter range 0 ... this

    // Player.
    int startThreshold = 0;      // queued packets before a start from silence
    std::size_t queueLimit = 0;  // the delay queue is emptied before appending at this size
    std::optional<int> playerMeterMax;  // range the player sets on its meter, if any
    bool writesPacketLength = false;    // else always the PCM bytes per packet, zero-padded
    bool dropsEmptyPacket = false;      // a packet of length 0 is dropped, else queued

    // Mixer panel.
    LevelScale levelScale = LevelScale::Rounded;
    bool setsMeterRangeOnSelect = false;  // 0..15000 for the microphone, 0..30000 for others
    bool hasVolumeMinMax = false;

    const CodecRow& MsAdpcmRow() const { return rows[0]; }
    // The row whose coded size is this, if any.
    const CodecRow* RowForCoded(std::uint32_t coded) const;
    // The row of the codec with this format tag, if any.
    const CodecRow* RowForTag(std::uint16_t tag) const;
    bool IsSpeechType(std::uint8_t type) const { return type == speechType || type == firstSpeechType; }
};

const AudioVariant& VoicechatVariant();
const AudioVariant& VideoconfVariant();

// Fewest device buffers (packets) for a usable recorder or player, and the most prepared.
inline constexpr int kMinDeviceBuffers = 2;
inline constexpr int kMaxDeviceBuffers = 16;

}  // namespace audio
