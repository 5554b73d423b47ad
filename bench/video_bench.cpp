// The video codec: 300 CIF camera frames in I420 compressed by CVideoCodec at Better and
// decompressed into the raw picture, against libavcodec alone doing the same work on the same
// frames in the same run (encode with the same settings, decode, one swscale to 24 bits). A
// per-frame allocation, a reopened coder or an extra copy on the codec's path shows as a ratio
// above 1.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_runs.h"
#include "plugins/media/video/picture_converter.h"
#include "plugins/media/video/test_picture.h"
#include "plugins/media/video/video_codec.h"

namespace {

constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr int kFrames = 300;

std::map<std::string, double>& Times() {
    static std::map<std::string, double> times;
    return times;
}

class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (bench::CountsForFigure(run)) Times()[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

// The camera's frames: the test camera's moving picture, in I420.
const std::vector<std::vector<std::uint8_t>>& CameraFrames() {
    static const auto frames = [] {
        video::PictureConverter toI420(video::PixelFormat::kI420, kWidth, kHeight,
                                       video::PictureConverter::Direction::kFromRaw);
        std::vector<std::vector<std::uint8_t>> out;
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(kWidth) * kHeight * 3);
        for (int i = 0; i < kFrames; ++i) {
            video::DrawTestPicture(raw, kWidth, kHeight, i);
            std::vector<std::uint8_t> frame(video::FrameBytes(video::PixelFormat::kI420, kWidth, kHeight));
            toI420.Convert(raw, frame);
            out.push_back(std::move(frame));
        }
        return out;
    }();
    return frames;
}

void BM_CodecI420(benchmark::State& state) {
    const auto& frames = CameraFrames();
    for (auto _ : state) {
        video::CVideoCodec compressor;
        video::CVideoCodec decompressor;
        compressor.Open({kWidth, kHeight}, video::CVideoCodec::kCompress);
        decompressor.Open({kWidth, kHeight}, video::CVideoCodec::kDecompress);
        compressor.SetQuality(video::kQualityBetter);
        for (const auto& frame : frames) {
            bool isKey = false;
            if (!compressor.CompressI420(frame, isKey) || !decompressor.Decompress(compressor.Output(), isKey)) {
                state.SkipWithError("the codec failed");
                return;
            }
            benchmark::DoNotOptimize(decompressor.Output().data());
        }
    }
}

// libavcodec alone, with the codec's settings: quantiser 6, no scene-change key frames, one
// thread; the camera's planes handed to the encoder as they are.
void BM_LibavcodecI420(benchmark::State& state) {
    const auto& frames = CameraFrames();
    const AVCodec* encoderCodec = avcodec_find_encoder(AV_CODEC_ID_H263);
    const AVCodec* decoderCodec = avcodec_find_decoder(AV_CODEC_ID_H263);
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (auto _ : state) {
        AVCodecContext* enc = avcodec_alloc_context3(encoderCodec);
        enc->width = kWidth;
        enc->height = kHeight;
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->time_base = AVRational{1, 30};
        enc->max_b_frames = 0;
        enc->thread_count = 1;
        enc->gop_size = video::kKeyFrameInterval + 1000;
        enc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "sc_threshold", "1000000000", 0);
        avcodec_open2(enc, encoderCodec, &options);
        av_dict_free(&options);
        AVCodecContext* dec = avcodec_alloc_context3(decoderCodec);
        dec->thread_count = 1;
        avcodec_open2(dec, decoderCodec, nullptr);
        SwsContext* toRaw = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight,
                                           AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        AVFrame* in = av_frame_alloc();
        AVFrame* out = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        in->format = AV_PIX_FMT_YUV420P;
        in->width = kWidth;
        in->height = kHeight;
        std::int64_t pts = 0;
        for (const auto& frame : frames) {
            av_image_fill_arrays(in->data, in->linesize, frame.data(), AV_PIX_FMT_YUV420P, kWidth, kHeight, 1);
            in->quality = 6 * FF_QP2LAMBDA;
            in->pts = pts++;
            avcodec_send_frame(enc, in);
            while (avcodec_receive_packet(enc, packet) == 0) {
                avcodec_send_packet(dec, packet);
                av_packet_unref(packet);
                while (avcodec_receive_frame(dec, out) == 0) {
                    std::uint8_t* destination[1] = {raw.data()};
                    const int stride[1] = {kWidth * 3};
                    sws_scale(toRaw, out->data, out->linesize, 0, kHeight, destination, stride);
                    av_frame_unref(out);
                }
            }
            benchmark::DoNotOptimize(raw.data());
        }
        av_packet_free(&packet);
        av_frame_free(&out);
        av_frame_free(&in);
        sws_freeContext(toRaw);
        avcodec_free_context(&dec);
        avcodec_free_context(&enc);
    }
}

BENCHMARK(BM_CodecI420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibavcodecI420)->Unit(benchmark::kMillisecond);

double Ratio(const std::string& a, const std::string& b) {
    const auto& t = Times();
    auto x = t.find(a), y = t.find(b);
    return x == t.end() || y == t.end() || y->second <= 0 ? 0 : x->second / y->second;
}

}  // namespace

int main(int argc, char** argv) {
    auto args = bench::WithDefaultRuns(argc, argv);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nBENCH video_codec_cif ratio=%.3f goal=<=1.2\n", Ratio("BM_CodecI420", "BM_LibavcodecI420"));
    return 0;
}
