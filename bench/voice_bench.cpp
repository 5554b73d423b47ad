// The voice engine: voice packets through the codec wrapper's streams as a plug-in drives them,
// against libavcodec's own send and receive calls on the same packets; and mixing one packet
// from each of 8 senders against a plain loop that sums them in 32 bits and clamps. After
// Google Benchmark's own report, the BENCH lines give the figures measured in this run.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "plugins/media/audio/acm_codec.h"
#include "bench/voice_mouth_to_ear.h"
#include "plugins/media/audio/audio_variant.h"
#include "plugins/media/audio/pcm_mix.h"

namespace {

// Passes per second by benchmark function name, written by the reporter and read by Ratio once the
// run is over.
std::map<std::string, double>& Rates() {
    static std::map<std::string, double> rates;
    return rates;
}

class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregates such as mean and median are passed over, as are runs that failed. With
            // repetitions the last single run is the one that stays.
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            // The counter exists because each benchmark here calls SetItemsProcessed; a run
            // without it would leave no entry, and Ratio would then give 0.
            if (auto i = run.counters.find("items_per_second"); i != run.counters.end())
                Rates()[run.run_name.function_name] = i->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Speech-like test signal at 8000 Hz: a tone that glides between 80 and 160 Hz, its third harmonic
// at half strength, and a little noise. The same seed gives the same samples, so the wrapper and
// the reference work on equal input.
std::vector<std::int16_t> Voice(std::size_t n, unsigned seed, double amplitude) {
    std::mt19937 rng(seed);
    std::vector<std::int16_t> out(n);
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Phase is summed in cycles, step by step, so the waveform stays continuous while the
        // pitch moves.
        phase += (120.0 + 40 * std::sin(i / 900.0)) / 8000.0;
        double v = std::sin(2 * M_PI * phase) + 0.5 * std::sin(6 * M_PI * phase) +
                   0.05 * (static_cast<int>(rng() % 2001) - 1000) / 1000.0;
        // The three parts add up to at most 1 + 0.5 + 0.05 = 1.55, so dividing by 1.6 keeps a
        // sample below the amplitude: at 12000 the bound is 11625, well inside 16 bits.
        out[i] = static_cast<std::int16_t>(amplitude * v / 1.6);
    }
    return out;
}

// The plug-in's way: copy into the encoder's source, convert, copy into the decoder's
// source, convert, copy out.
void WrapperRoundTrip(benchmark::State& state, const audio::WaveFormat& format, std::size_t pcm) {
    // pcm counts bytes, so the voice holds pcm / 2 samples. Both streams are opened before the
    // loop, which leaves just copying and converting in the measured time.
    audio::CAcmCodec codec(format);
    auto enc = codec.OpenStream(audio::PcmFormat(), codec.WantedFormat(), pcm);
    // The decoder is opened for the full size of the encoder's destination, the most that one
    // conversion can hand over.
    auto dec = codec.OpenStream(codec.WantedFormat(), audio::PcmFormat(),
                                enc->Header().destination.size());
    const auto voice = Voice(pcm / 2, 1, 12000);
    std::vector<std::uint8_t> out(pcm);
    for (auto _ : state) {
        std::memcpy(enc->Header().source.data(), voice.data(), pcm);
        codec.Convert(*enc);
        // destinationUsed is what the conversion really wrote; the buffer itself may be larger.
        std::memcpy(dec->Header().source.data(), enc->Header().destination.data(),
                    enc->Header().destinationUsed);
        codec.Convert(*dec);
        std::memcpy(out.data(), dec->Header().destination.data(), dec->Header().destinationUsed);
        benchmark::DoNotOptimize(out.data());
    }
    // One item is one whole round trip. The reference counts the same way, so the two rates can be
    // divided.
    state.SetItemsProcessed(state.iterations());
}

// Opens a mono 8000 Hz context. The caller owns it and frees it with avcodec_free_context.
AVCodecContext* OpenReference(bool encoder, const char* name, int blockAlign) {
    const AVCodec* codec = encoder ? avcodec_find_encoder_by_name(name) : avcodec_find_decoder_by_name(name);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = 8000;
    av_channel_layout_default(&ctx->ch_layout, 1);
    ctx->sample_fmt = encoder ? codec->sample_fmts[0] : AV_SAMPLE_FMT_NONE;
    // Raw coded blocks carry no stream header, so the decoder has to be told the block length
    // here.
    ctx->block_align = blockAlign;
    AVDictionary* options = nullptr;
    // The ADPCM encoder takes its block length as a private option. Mu-law passes 1 and needs
    // none.
    if (encoder && blockAlign > 1) av_dict_set_int(&options, "block_size", blockAlign, 0);
    avcodec_open2(ctx, codec, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed here.
    av_dict_free(&options);
    return ctx;
}

// libavcodec alone, frames and packets allocated once: one frame per block in, one packet per
// block out and back.
void ReferenceRoundTrip(benchmark::State& state, const char* name, int blockAlign,
                        int blockSamples, std::size_t pcm) {
    // blockAlign is in coded bytes and blockSamples in samples per block, and the two must agree.
    // For mono MS ADPCM a 256-byte block has a 7-byte header that holds two samples, then 249
    // bytes of two samples each: 2 + 498 = 500.
    AVCodecContext* enc = OpenReference(true, name, blockAlign);
    AVCodecContext* dec = OpenReference(false, name, blockAlign);
    AVFrame* frame = av_frame_alloc();
    frame->nb_samples = blockSamples;
    frame->format = enc->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    av_frame_get_buffer(frame, 0);
    AVFrame* decoded = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    const auto voice = Voice(pcm / 2, 1, 12000);
    std::vector<std::uint8_t> out(pcm);
    for (auto _ : state) {
        std::size_t at = 0;
        // Takes whole blocks and would leave a shorter tail out. The sizes used here divide
        // evenly: 3000 samples make six blocks of 500, and 160 samples make one.
        for (std::size_t s = 0; s + blockSamples <= voice.size(); s += blockSamples) {
            // The encoder may still hold a reference to the frame's buffer; this gives the frame a
            // buffer of its own before it is overwritten.
            av_frame_make_writable(frame);
            std::memcpy(frame->data[0], voice.data() + s, blockSamples * 2);
            avcodec_send_frame(enc, frame);
            // One frame may yield no packet or several, so the encoder is drained until it asks
            // for more input.
            while (avcodec_receive_packet(enc, packet) == 0) {
                avcodec_send_packet(dec, packet);
                // The decoder keeps its own reference to what it needs, so the packet can be
                // reused at once.
                av_packet_unref(packet);
                while (avcodec_receive_frame(dec, decoded) == 0) {
                    // Two bytes a sample, capped at the room left in out, so at never passes pcm.
                    const std::size_t n = std::min<std::size_t>(decoded->nb_samples * 2, pcm - at);
                    std::memcpy(out.data() + at, decoded->data[0], n);
                    at += n;
                    av_frame_unref(decoded);
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    av_packet_free(&packet);
    av_frame_free(&decoded);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avcodec_free_context(&dec);
}

// 6000 bytes are 3000 samples, or 375 ms at 8000 Hz.
void BM_WrapperMsAdpcm(benchmark::State& s) { WrapperRoundTrip(s, audio::MsAdpcmFormat(), 6000); }
void BM_ReferenceMsAdpcm(benchmark::State& s) { ReferenceRoundTrip(s, "adpcm_ms", 256, 500, 6000); }
// 320 bytes are 160 samples, or 20 ms, and mu-law codes each in one byte.
void BM_WrapperMuLaw(benchmark::State& s) { WrapperRoundTrip(s, audio::MuLawFormat(), 320); }
void BM_ReferenceMuLaw(benchmark::State& s) { ReferenceRoundTrip(s, "pcm_mulaw", 1, 160, 320); }
BENCHMARK(BM_WrapperMsAdpcm);
BENCHMARK(BM_ReferenceMsAdpcm);
BENCHMARK(BM_WrapperMuLaw);
BENCHMARK(BM_ReferenceMuLaw);

// Random bytes serve as coded input, since this pair measures decoding alone. The fixed seed gives
// both decoders the same packet.
std::vector<std::uint8_t> TrueSpeechPacket() {
    std::vector<std::uint8_t> p(256);
    std::mt19937 rng(5);
    for (auto& b : p) b = static_cast<std::uint8_t>(rng());
    return p;
}

void BM_WrapperTrueSpeech(benchmark::State& state) {
    audio::CAcmCodec codec(audio::TrueSpeechFormat());
    auto dec = codec.OpenStream(codec.WantedFormat(), audio::PcmFormat(), 256);
    const auto packet = TrueSpeechPacket();
    // 256 bytes are eight 32-byte blocks of 240 samples each: 8 x 240 x 2 = 3840 bytes.
    std::vector<std::uint8_t> out(3840);
    for (auto _ : state) {
        std::memcpy(dec->Header().source.data(), packet.data(), 256);
        codec.Convert(*dec);
        std::memcpy(out.data(), dec->Header().destination.data(), dec->Header().destinationUsed);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ReferenceTrueSpeech(benchmark::State& state) {
    AVCodecContext* dec = OpenReference(false, "truespeech", 32);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto coded = TrueSpeechPacket();
    std::vector<std::uint8_t> out(3840);
    for (auto _ : state) {
        std::size_t at = 0;
        // The reference gets the blocks one at a time, where the wrapper converts the whole packet
        // in one call.
        for (std::size_t b = 0; b < 256; b += 32) {
            // Allocates a fresh buffer, with the padding libavcodec requires after the data, for
            // each block.
            av_new_packet(packet, 32);
            std::memcpy(packet->data, coded.data() + b, 32);
            avcodec_send_packet(dec, packet);
            av_packet_unref(packet);
            while (avcodec_receive_frame(dec, frame) == 0) {
                const std::size_t n = std::min<std::size_t>(frame->nb_samples * 2, out.size() - at);
                std::memcpy(out.data() + at, frame->data[0], n);
                at += n;
                av_frame_unref(frame);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&dec);
}
BENCHMARK(BM_WrapperTrueSpeech);
BENCHMARK(BM_ReferenceTrueSpeech);

// Seeds 0 to 7 change just the noise, so the tones line up and add. A sample stays within 3000 x
// 1.55 / 1.6 = 2906, and eight of them within 23,250, so neither way of mixing reaches the 16-bit
// limits.
std::vector<std::vector<std::int16_t>> Senders() {
    std::vector<std::vector<std::int16_t>> s;
    for (unsigned i = 0; i < 8; ++i) s.push_back(Voice(3000, i, 3000));
    return s;
}

// As the player mixes: each sender's packet into the pending one, one gain per pair.
void BM_Mix8x3000(benchmark::State& state) {
    const auto senders = Senders();
    std::vector<std::int16_t> pending;
    for (auto _ : state) {
        // Each pass starts again from the first sender; without this the sum would grow from pass
        // to pass. Seven mixes follow.
        pending = senders[0];
        for (std::size_t i = 1; i < senders.size(); ++i) audio::MixInto(pending, senders[i]);
        benchmark::DoNotOptimize(pending.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainSum8x3000(benchmark::State& state) {
    const auto senders = Senders();
    std::vector<std::int16_t> out(3000);
    for (auto _ : state) {
        for (std::size_t i = 0; i < 3000; ++i) {
            // Eight 16-bit samples cannot overflow an int, so one clamp after the sum is enough.
            int s = 0;
            for (const auto& p : senders) s += p[i];
            out[i] = static_cast<std::int16_t>(std::clamp(s, -32768, 32767));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Mix8x3000);
BENCHMARK(BM_PlainSum8x3000);

// These are rates, not times: above 1 means that a is the faster. For a figure of time over time
// the names are given the other way round, so a sum at 4000 passes a second and a mix at 1000
// print 4.0. A missing name gives 0.
double Ratio(const char* a, const char* b) {
    const auto& r = Rates();
    auto x = r.find(a), y = r.find(b);
    return x == r.end() || y == r.end() || y->second <= 0 ? 0 : x->second / y->second;
}

}  // namespace

int main(int argc, char** argv) {
    // The mouth-to-ear measurement starts this same program again as a voice participant. That
    // case must be taken before Google Benchmark sees the arguments, which are not its own.
    if (argc > 1 && std::strcmp(argv[1], bench::kVoiceParticipantFlag) == 0)
        return bench::RunVoiceParticipant(argc, argv);
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    std::printf("BENCH voice_codec_msadpcm ratio=%.3f goal=>=0.85\n",
                Ratio("BM_WrapperMsAdpcm", "BM_ReferenceMsAdpcm"));
    std::printf("BENCH voice_codec_mulaw ratio=%.3f goal=>=0.7\n",
                Ratio("BM_WrapperMuLaw", "BM_ReferenceMuLaw"));
    std::printf("BENCH voice_codec_truespeech_decode ratio=%.3f goal=>=0.85\n",
                Ratio("BM_WrapperTrueSpeech", "BM_ReferenceTrueSpeech"));
    // Time of the mix over time of the plain sum.
    std::printf("BENCH voice_mix_8x3000 ratio=%.3f goal=<=4.0\n",
                Ratio("BM_PlainSum8x3000", "BM_Mix8x3000"));

    // Mouth to ear against the jitter buffer's floor: the start threshold in packets, each as
    // long as the codec's PCM per packet (16-bit samples at 8000 Hz).
    const audio::AudioVariant& variant = audio::VoicechatVariant();
    // Bytes / 2 are samples and samples / 8 are milliseconds. With 6000-byte packets and a
    // threshold of 2, for example, the floor is 750 ms.
    auto floorMs = [&variant](const audio::CodecRow& row) {
        return variant.startThreshold * row.pcmBytes / 2 / 8.0;
    };
    std::error_code ignored;
    // The link gives this program's own path, for starting the participants. With an error code a
    // failure yields an empty path instead of an exception.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ignored);
    const bench::MouthToEarFigures figures = bench::MeasureMouthToEar(self.string(), TANDELO_PLUGIN_DIR);
    // Goes to stderr, which keeps stdout to the report and the BENCH lines.
    if (!figures.error.empty()) std::fprintf(stderr, "voice mouth to ear: %s\n", figures.error.c_str());
    std::printf("BENCH voice_mouth_to_ear ratio=%.3f goal=<=1.15\n",
                figures.msAdpcmMs / floorMs(variant.rows[0]));
    std::printf("BENCH voice_mouth_to_ear_mulaw ratio=%.3f goal=<=3.0\n",
                figures.muLawMs / floorMs(variant.rows[2]));
    return 0;
}
