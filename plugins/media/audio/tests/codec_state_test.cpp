// The codec state driven directly, without a network or sound devices: the choice at start,
// the switch on receipt, sending and receiving, and the failures.
#include "plugins/media/audio/codec_state.h"

#include <gtest/gtest.h>

#include "plugins/media/audio/tests/test_signals.h"
#include "plugins/media/audio/voice_packet.h"

namespace audio {
namespace {

// Builds a speech message whose codec data is `coded` bytes of one value. Five bytes go in front
// of the data, the type and four more, so 1536 bytes of data make a message of 1541. The default
// fill serves for mu-law, but an MS ADPCM block begins with its predictor number and 0x55 is
// beyond the seven standard ones, so ADPCM packets meant to decode pass 0x00.
std::vector<std::uint8_t> Speech(std::uint8_t type, std::size_t coded, std::uint8_t fill = 0x55) {
    return WriteVoicePacket(type, std::vector<std::uint8_t>(coded, fill));
}

// The two directions are held apart because they can differ: a split set-up receives TrueSpeech
// while it sends MS ADPCM.
struct Sizes {
    std::uint16_t receiveTag;
    std::uint32_t receivePcm, receiveCoded;
    std::uint16_t sendTag;
    std::uint32_t sendPcm, sendCoded;
};

void ExpectSizes(const CodecState& s, const Sizes& e) {
    EXPECT_EQ(s.ReceiveTag(), e.receiveTag);
    EXPECT_EQ(s.ReceivePcmBytes(), e.receivePcm);
    EXPECT_EQ(s.ReceiveCodedBytes(), e.receiveCoded);
    EXPECT_EQ(s.SendTag(), e.sendTag);
    EXPECT_EQ(s.SendPcmBytes(), e.sendPcm);
    EXPECT_EQ(s.SendCodedBytes(), e.sendCoded);
}

// PCM is 16-bit mono. An MS ADPCM block of 256 bytes holds 500 samples, or 1000 PCM bytes, so six
// blocks turn 6000 bytes into 1536.
constexpr Sizes kVoiceAdpcm{kTagMsAdpcm, 6000, 1536, kTagMsAdpcm, 6000, 1536};
// TrueSpeech codes 240 samples (480 PCM bytes) into 32 bytes: 256 / 32 = 8 frames, and 8 * 480 =
// 3840.
constexpr Sizes kVoiceSplit{kTagTrueSpeech, 3840, 256, kTagMsAdpcm, 6000, 1536};
constexpr Sizes kVoiceMuLaw{kTagMuLaw, 320, 160, kTagMuLaw, 320, 160};
constexpr Sizes kVideoAdpcm{kTagMsAdpcm, 1000, 256, kTagMsAdpcm, 1000, 256};
constexpr Sizes kVideoSplit{kTagTrueSpeech, 1920, 128, kTagMsAdpcm, 1000, 256};

// The variants answer to different bits: bit 2 gives voicechat ADPCM both ways but leaves
// videoconf split, and bit 15 does the reverse. The first packet has the same size in either case
// of a variant, since a split set-up still sends ADPCM.
TEST(CodecState, ChoosesItsCodecAtStartFromTheInitBit) {
    struct Case {
        const AudioVariant* variant;
        std::uint32_t init;
        Sizes sizes;
        std::size_t firstPacket;
    } cases[] = {
        {&VoicechatVariant(), 1u << 2, kVoiceAdpcm, 1541},
        {&VoicechatVariant(), 0, kVoiceSplit, 1541},
        {&VoicechatVariant(), 1u << 15, kVoiceSplit, 1541},
        {&VideoconfVariant(), 1u << 15, kVideoAdpcm, 261},
        {&VideoconfVariant(), 1u << 2, kVideoSplit, 261},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variant->name) + " init " + std::to_string(c.init));
        // The state works with a mutex owned by its creator, so the mutex is declared first and is
        // destroyed after the state.
        std::mutex lock;
        CodecState state(*c.variant, lock);
        ASSERT_TRUE(state.SetUpAtStart(c.init));
        ExpectSizes(state, c.sizes);
        // SpeechLike counts samples and SendPcmBytes counts bytes, hence the halving: 6000 bytes
        // are 3000 samples, exactly one packet.
        auto packet = state.Send(c.variant->firstSpeechType,
                                 test::Bytes(test::SpeechLike(state.SendPcmBytes() / 2)));
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->size(), c.firstPacket);
        EXPECT_EQ((*packet)[0], c.variant->firstSpeechType);
        EXPECT_EQ(std::vector<std::uint8_t>(packet->begin() + 1, packet->begin() + 5),
                  std::vector<std::uint8_t>(4, 0));
    }
}

// The steps of a case share one state, so their order matters: each starts from the codec the last
// one left, and a refused message must leave that codec in place. The length of the codec data
// picks the row, and each variant has its own rows: 261 - 5 = 256 bytes mean TrueSpeech to
// voicechat but ADPCM to videoconf.
TEST(CodecState, SwitchesToTheCodecOfWhatArrives) {
    struct Step {
        std::size_t length;  // whole message
        bool decoded;
        Sizes after;
        std::size_t nextSent;
    };
    struct Case {
        const AudioVariant* variant;
        std::uint32_t init;
        std::vector<Step> steps;
    } cases[] = {
        {&VoicechatVariant(), 1u << 2,
         {{261, true, kVoiceSplit, 1541},
          {165, true, kVoiceMuLaw, 165},
          {1541, true, kVoiceAdpcm, 1541},
          {105, false, kVoiceAdpcm, 1541},  // 100 bytes of codec data: no such row
          {5, false, kVoiceAdpcm, 1541},
          {3, false, kVoiceAdpcm, 1541}}},
        {&VideoconfVariant(), 1u << 15,
         {{133, true, kVideoSplit, 261},
          {165, true, {kTagMuLaw, 320, 160, kTagMuLaw, 320, 160}, 165},
          {261, true, kVideoAdpcm, 261}}},
    };
    for (const Case& c : cases) {
        std::mutex lock;
        CodecState state(*c.variant, lock);
        int unavailable = 0;
        state.SetAudioUnavailableHandler([&] { ++unavailable; });
        ASSERT_TRUE(state.SetUpAtStart(c.init));
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string(c.variant->name) + " " + std::to_string(step.length));
            std::vector<std::uint8_t> message(step.length, 0x11);
            message[0] = c.variant->speechType;
            // Speech is used only from five bytes up, because `step.length - 5` is unsigned and
            // would wrap to a huge size for the 3-byte step. That one stays a raw buffer with just
            // its type byte set.
            if (step.length >= 5) message = Speech(c.variant->speechType, step.length - 5, 0x00);
            auto decoded = state.Receive(message, "ann", {});
            ASSERT_EQ(decoded.has_value(), step.decoded);
            if (decoded) {
                EXPECT_EQ(decoded->pcm.size(), step.after.receivePcm);
                EXPECT_EQ(decoded->sender, "ann");
            }
            ExpectSizes(state, step.after);
            // The 100 bytes are less than a packet of any codec here, so the size sent follows
            // from the codec now in force and not from the buffer.
            auto sent = state.Send(c.variant->speechType, std::vector<std::uint8_t>(100, 7));
            ASSERT_TRUE(sent);
            EXPECT_EQ(sent->size(), step.nextSent);
        }
        // A message of unknown length is dropped without a report; the handler is for a codec that
        // cannot be set up.
        EXPECT_EQ(unavailable, 0);
    }
}

TEST(CodecState, ASetUpThatFailsIsReportedOnceAndItsPacketsAreDropped) {
    AudioVariant variant = VoicechatVariant();
    // Changes a copy, so the other tests keep the usual rows. The start below uses ADPCM and
    // succeeds, which leaves the failure to the switch.
    variant.rows[2].format.samplesPerSec = 11025;  // mu-law at a rate no codec serves
    std::mutex lock;
    CodecState state(variant, lock);
    int unavailable = 0;
    state.SetAudioUnavailableHandler([&] { ++unavailable; });
    ASSERT_TRUE(state.SetUpAtStart(1u << 2));

    EXPECT_FALSE(state.Receive(Speech(1, 160), "bob", {}));
    EXPECT_EQ(unavailable, 1);
    // The failed switch does not fall back to ADPCM: the streams are gone, the packet size is 0
    // and Send returns nothing.
    EXPECT_FALSE(state.HasStreams());
    EXPECT_EQ(state.SendPcmBytes(), 0u);
    EXPECT_FALSE(state.Send(1, std::vector<std::uint8_t>(320)));
    // The same packet again is dropped too, but the handler is not called a second time.
    EXPECT_FALSE(state.Receive(Speech(1, 160), "bob", {}));
    EXPECT_EQ(unavailable, 1);

    // A packet of a row that works sets the codec up again.
    EXPECT_TRUE(state.Receive(Speech(4, 1536, 0x00), "bob", {}));
    EXPECT_TRUE(state.HasStreams());
    EXPECT_EQ(unavailable, 1);
}

TEST(CodecState, APacketThatDecodesToNothingIsDropped) {
    std::mutex lock;
    CodecState state(VoicechatVariant(), lock);
    // ADPCM is already in force, so the 1536-byte packets below need no switch and only the
    // decoding can refuse one. The good packet after the bad one shows that the stream still
    // works.
    ASSERT_TRUE(state.SetUpAtStart(1u << 2));
    // Every block names a predictor that MS ADPCM does not have.
    EXPECT_FALSE(state.Receive(Speech(1, 1536, 0xff), "ann", {}));
    EXPECT_TRUE(state.Receive(Speech(1, 1536, 0x00), "ann", {}));
}

TEST(CodecState, SendingPadsAShortBufferWithSilenceAndCutsALongOne) {
    std::mutex lock;
    CodecState state(VoicechatVariant(), lock);
    ASSERT_TRUE(state.SetUpAtStart(1u << 2));
    ASSERT_TRUE(state.Receive(Speech(1, 160), "ann", {}));  // now mu-law both ways
    ASSERT_EQ(state.SendPcmBytes(), 320u);

    // A whole packet of loud speech, then a short one: its tail must be silence, not the
    // previous packet again.
    auto loud = test::Bytes(test::Tone(160, 400, 20000));
    auto first = state.Send(1, loud);
    ASSERT_TRUE(first);
    // 100 bytes are 50 samples, so of the 160 samples decoded those from index 50 on are padding.
    // They can be compared with exactly 0 because mu-law codes zero without loss.
    auto shortPacket = state.Send(1, std::span(loud).first(100));
    ASSERT_TRUE(shortPacket);
    auto decoded = state.Receive(*shortPacket, "me", {});
    ASSERT_TRUE(decoded);
    const auto samples = test::Samples(decoded->pcm);
    for (std::size_t i = 50; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0) << i;
    // Guards against a packet that is silent throughout, which would pass the loop above.
    EXPECT_NE(samples[5], 0);

    // A buffer of the old, larger size after the switch is cut to the packet.
    auto cut = state.Send(1, std::vector<std::uint8_t>(6000, 1));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 165u);
}

// Types 2 and 3 are complete as a single byte, type 7 needs one byte more, and type 1 needs data
// after its five-byte header. Types 0, 5 and 6 are refused, type 5 even at six bytes. In the
// refused rows `type` is not looked at.
TEST(VoiceMessage, ReaderRefusesShortUnknownAndEmptyMessages) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool read;
        std::uint8_t type;
    } cases[] = {
        {{}, false, 0},
        {{1, 0, 0, 0, 0}, false, 0},
        {{1, 0, 0, 0, 0, 9}, true, 1},
        {{4, 0, 0, 0}, false, 0},
        {{2}, true, 2},
        {{3}, true, 3},
        {{7}, false, 0},
        {{7, 1}, true, 7},
        {{5, 0, 0, 0, 0, 0}, false, 0},
        {{6}, false, 0},
        {{0}, false, 0},
    };
    for (const Case& c : cases) {
        auto m = ReadVoiceMessage(c.bytes);
        ASSERT_EQ(m.has_value(), c.read) << c.bytes.size() << " bytes of type "
                                         << (c.bytes.empty() ? -1 : c.bytes[0]);
        if (!m) continue;
        EXPECT_EQ(m->type, c.type);
    }
    // What the writers produce is read back here, so that a change to only one side of the format
    // fails.
    auto talk = ReadVoiceMessage(WriteTalkState(kTalkMicFailed));
    ASSERT_TRUE(talk);
    EXPECT_EQ(talk->talkState, kTalkMicFailed);
    const auto audioBytes = WriteVoicePacket(VOICE_AUDIO_FIRST, std::vector<std::uint8_t>{1, 2, 3});
    auto audio = ReadVoiceMessage(audioBytes);
    ASSERT_TRUE(audio);
    EXPECT_EQ(std::vector<std::uint8_t>(audio->packet.coded.begin(), audio->packet.coded.end()),
              (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(WriteVoiceSignal(VOICE_UNAVAILABLE), std::vector<std::uint8_t>{2});
}

}  // namespace
}  // namespace audio
