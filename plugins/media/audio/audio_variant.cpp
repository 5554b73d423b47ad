/*
 * Looks up codec rows by coded size or format tag, and builds the two constant tables from which
 * the engine takes its packet sizes, packet types and thresholds. Each table is built on first use
 * and lives as long as the program, so row pointers taken from it stay valid. A coded size names a
 * codec only within its own variant: 256 bytes is TrueSpeech for voicechat but MS ADPCM for
 * videoconf.
 */
#include "plugins/media/audio/audio_variant.h"

namespace audio {

// The first match wins, so the coded sizes within one variant must differ.
const CodecRow* AudioVariant::RowForCoded(std::uint32_t coded) const {
    for (const CodecRow& row : rows)
        if (row.codedBytes == coded) return &row;
    return nullptr;
}

const CodecRow* AudioVariant::RowForTag(std::uint16_t tag) const {
    for (const CodecRow& row : rows)
        if (row.format.formatTag == tag) return &row;
    return nullptr;
}

const AudioVariant& VoicechatVariant() {
    static const AudioVariant v = [] {
        AudioVariant a;
        a.name = "voicechat";
        a.rows = {CodecRow{MsAdpcmFormat(), 6000, 1536}, CodecRow{TrueSpeechFormat(), 3840, 256},
                  CodecRow{MuLawFormat(), 320, 160}};
        a.msAdpcmInitMask = 1u << 2;
        a.speechType = 1;
        a.firstSpeechType = 4;
        a.hangover = 4;
        a.startThreshold = 2;
        a.queueLimit = 16;
        a.writesPacketLength = false;
        a.dropsEmptyPacket = false;
        a.levelScale = LevelScale::HighByte;
        return a;
    }();
    return v;
}

const AudioVariant& VideoconfVariant() {
    static const AudioVariant v = [] {
        AudioVariant a;
        a.name = "videoconf";
        a.rows = {CodecRow{MsAdpcmFormat(), 1000, 256}, CodecRow{TrueSpeechFormat(), 1920, 128},
                  CodecRow{MuLawFormat(), 320, 160}};
        a.msAdpcmInitMask = 1u << 15;
        a.speechType = 2;
        a.firstSpeechType = 16;
        a.hangover = 8;
        a.startThreshold = 3;
        a.queueLimit = 32;
        a.playerMeterMax = 128;
        a.writesPacketLength = true;
        a.dropsEmptyPacket = true;
        a.levelScale = LevelScale::Rounded;
        a.setsMeterRangeOnSelect = true;
        a.hasVolumeMinMax = true;
        return a;
    }();
    return v;
}

}  // namespace audio
