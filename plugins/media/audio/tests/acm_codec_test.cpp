// The codec wrapper against libavcodec itself: which formats it finds, the sizes it reports,
// whole blocks, the extra bytes, and round trips compared with libavcodec's own decoder.
#include "plugins/media/audio/acm_codec.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <random>

#include "plugins/media/audio/tests/test_signals.h"

namespace audio {
namespace {

WaveFormat With(WaveFormat f, std::uint16_t blockAlign, std::uint32_t rate) {
    f.blockAlign = blockAlign;
    f.samplesPerSec = rate;
    return f;
}

struct SizeCase {
    const char* name;
    WaveFormat format;
    bool encoder;
    std::size_t source;
    std::size_t destination;  // 0: no stream
};

TEST(AcmCodec, FindsTheTableFormatsAndReportsWholeBlockSizes) {
    const WaveFormat pcm = PcmFormat();
    const SizeCase cases[] = {
        {"MS ADPCM encoder, voicechat", MsAdpcmFormat(), true, 6000, 1536},
        {"MS ADPCM encoder, videoconf", MsAdpcmFormat(), true, 1000, 256},
        {"MS ADPCM encoder, part block", MsAdpcmFormat(), true, 1234, 256},
        {"MS ADPCM decoder", MsAdpcmFormat(), false, 1536, 6000},
        {"mu-law encoder", MuLawFormat(), true, 320, 160},
        {"mu-law decoder", MuLawFormat(), false, 160, 320},
        {"TrueSpeech decoder, voicechat", TrueSpeechFormat(), false, 256, 3840},
        {"TrueSpeech decoder, videoconf", TrueSpeechFormat(), false, 128, 1920},
        {"TrueSpeech encoder", TrueSpeechFormat(), true, 3840, 0},
        {"MS ADPCM, less than a block", MsAdpcmFormat(), true, 999, 0},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CAcmCodec codec(c.format);
        ASSERT_TRUE(codec.HasDriver());
        const WaveFormat& wanted = codec.WantedFormat();
        AcmStreamHandle s = c.encoder ? codec.OpenStream(pcm, wanted, c.source)
                                      : codec.OpenStream(wanted, pcm, c.source);
        if (c.destination == 0) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Header().source.size(), c.source);
        EXPECT_EQ(s->Header().destination.size(), c.destination);
        codec.CloseStream(s);
        EXPECT_EQ(s, nullptr);
    }
}

TEST(AcmCodec, FindsNothingForOtherFormatsAndEveryOpenStreamAnswersNone) {
    const WaveFormat others[] = {With(MsAdpcmFormat(), 512, 8000), With(MuLawFormat(), 1, 11025),
                                 With(TrueSpeechFormat(), 32, 16000), PcmFormat()};
    for (const WaveFormat& f : others) {
        CAcmCodec codec(f);
        EXPECT_FALSE(codec.HasDriver());
        EXPECT_TRUE(codec.WantedFormat().extra.empty());
        EXPECT_EQ(codec.OpenStream(PcmFormat(), f, 6000), nullptr);
        EXPECT_EQ(codec.OpenStream(f, PcmFormat(), 1536), nullptr);
    }
    // A pair that is not PCM and the wanted format.
    CAcmCodec adpcm(MsAdpcmFormat());
    EXPECT_EQ(adpcm.OpenStream(MuLawFormat(), PcmFormat(), 160), nullptr);
}

TEST(AcmCodec, WantedFormatCarriesTheCodecsExtraBytes) {
    const std::vector<std::uint8_t> msAdpcm = {
        0xf4, 0x01, 0x07, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00,
        0xc0, 0x00, 0x40, 0x00, 0xf0, 0x00, 0x00, 0x00, 0xcc, 0x01, 0x30, 0xff, 0x88, 0x01, 0x18, 0xff};
    std::vector<std::uint8_t> trueSpeech(32, 0);
    trueSpeech[0] = 1;
    trueSpeech[2] = 240;
    EXPECT_EQ(CAcmCodec(MsAdpcmFormat()).WantedFormat().extra, msAdpcm);
    EXPECT_EQ(CAcmCodec(TrueSpeechFormat()).WantedFormat().extra, trueSpeech);
    EXPECT_TRUE(CAcmCodec(MuLawFormat()).WantedFormat().extra.empty());

    // Byte for byte as a WAVEFORMATEX: 18 bytes, then the extra bytes.
    const std::vector<std::uint8_t> bytes = CAcmCodec(MsAdpcmFormat()).WantedFormat().Bytes();
    ASSERT_EQ(bytes.size(), 50u);
    const std::vector<std::uint8_t> head = {2, 0, 1, 0, 0x40, 0x1f, 0, 0, 0, 0x10, 0, 0,
                                            0, 1, 4, 0, 32, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 18), head);
    auto back = WaveFormat::Read(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->SameFormat(MsAdpcmFormat()));
    EXPECT_EQ(back->extra, msAdpcm);
    EXPECT_FALSE(WaveFormat::Read(std::span(bytes).first(49)));
}

TEST(AcmCodec, ConvertTakesWholeBlocksAndReportsTheSourceUsed) {
    CAcmCodec codec(MsAdpcmFormat());
    AcmStreamHandle enc = codec.OpenStream(PcmFormat(), codec.WantedFormat(), 1234);
    ASSERT_NE(enc, nullptr);
    const auto speech = test::Bytes(test::SpeechLike(617));
    std::copy(speech.begin(), speech.end(), enc->Header().source.begin());
    ASSERT_TRUE(codec.Convert(*enc));
    EXPECT_EQ(enc->Header().sourceUsed, 1000u);
    EXPECT_EQ(enc->Header().destinationUsed, 256u);
}

// libavcodec's own decoding of the same packets, one block at a time.
std::vector<std::int16_t> ReferenceDecode(const char* name, const WaveFormat& f,
                                          const std::vector<std::uint8_t>& coded) {
    const AVCodec* codec = avcodec_find_decoder_by_name(name);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = 8000;
    av_channel_layout_default(&ctx->ch_layout, 1);
    ctx->block_align = f.blockAlign;
    EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<std::int16_t> out;
    const std::size_t block = f.blockAlign == 1 ? coded.size() : f.blockAlign;
    for (std::size_t at = 0; at + block <= coded.size(); at += block) {
        av_new_packet(pkt, static_cast<int>(block));
        std::memcpy(pkt->data, coded.data() + at, block);
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            const auto* s = reinterpret_cast<const std::int16_t*>(frame->data[0]);
            out.insert(out.end(), s, s + frame->nb_samples);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

struct RoundTrip {
    std::vector<std::uint8_t> coded;
    std::vector<std::int16_t> decoded;
};

RoundTrip EncodeAndDecode(const WaveFormat& format, std::size_t pcmBytes,
              const std::vector<std::int16_t>& input) {
    CAcmCodec codec(format);
    AcmStreamHandle enc = codec.OpenStream(PcmFormat(), codec.WantedFormat(), pcmBytes);
    EXPECT_NE(enc, nullptr);
    AcmStreamHandle dec =
        codec.OpenStream(codec.WantedFormat(), PcmFormat(), enc->Header().destination.size());
    EXPECT_NE(dec, nullptr);
    RoundTrip r;
    const auto bytes = test::Bytes(input);
    for (std::size_t at = 0; at + pcmBytes <= bytes.size(); at += pcmBytes) {
        std::memcpy(enc->Header().source.data(), bytes.data() + at, pcmBytes);
        EXPECT_TRUE(codec.Convert(*enc));
        const auto& h = enc->Header();
        r.coded.insert(r.coded.end(), h.destination.begin(), h.destination.begin() + h.destinationUsed);
        std::memcpy(dec->Header().source.data(), h.destination.data(), h.destinationUsed);
        EXPECT_TRUE(codec.Convert(*dec));
        const auto& d = dec->Header();
        EXPECT_EQ(d.destinationUsed, pcmBytes);
        const auto* s = reinterpret_cast<const std::int16_t*>(d.destination.data());
        r.decoded.insert(r.decoded.end(), s, s + d.destinationUsed / 2);
    }
    codec.CloseStream(enc);
    codec.CloseStream(dec);
    return r;
}

TEST(AcmCodec, RoundTripsMatchLibavcodecAndKeepTheSignal) {
    struct Case {
        const char* name;
        const char* decoder;
        WaveFormat format;
        std::size_t pcmBytes;
        double speechSnr, toneSnr;
    } cases[] = {
        {"MS ADPCM", "adpcm_ms", MsAdpcmFormat(), 6000, 15, 25},
        {"mu-law", "pcm_mulaw", MuLawFormat(), 320, 30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto speech = test::SpeechLike(24000);
        const RoundTrip r = EncodeAndDecode(c.format, c.pcmBytes, speech);
        EXPECT_EQ(r.decoded, ReferenceDecode(c.decoder, c.format, r.coded));
        EXPECT_GE(test::SnrDb(speech, r.decoded), c.speechSnr);
        const auto tone = test::Tone(24000, 440, 10000);
        EXPECT_GE(test::SnrDb(tone, EncodeAndDecode(c.format, c.pcmBytes, tone).decoded), c.toneSnr);
    }
}

TEST(AcmCodec, TrueSpeechDecodesArbitraryPacketsAsLibavcodecDoes) {
    std::mt19937 random(31);
    for (std::size_t size : {256u, 128u}) {
        CAcmCodec codec(TrueSpeechFormat());
        AcmStreamHandle dec = codec.OpenStream(codec.WantedFormat(), PcmFormat(), size);
        ASSERT_NE(dec, nullptr);
        std::vector<std::uint8_t> coded(size);
        for (auto& b : coded) b = static_cast<std::uint8_t>(random());
        std::copy(coded.begin(), coded.end(), dec->Header().source.begin());
        ASSERT_TRUE(codec.Convert(*dec));
        ASSERT_EQ(dec->Header().destinationUsed, size / 32 * 480);
        EXPECT_EQ(test::Samples(dec->Header().destination),
                  ReferenceDecode("truespeech", TrueSpeechFormat(), coded));
    }
}

}  // namespace
}  // namespace audio
