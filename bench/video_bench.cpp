// The video codec: 300 CIF camera frames in I420 compressed by CVideoCodec at Better and
// decompressed into the raw picture, against libavcodec alone doing the same work on the same
// frames in the same run (encode with the same settings, decode, one swscale to 24 bits). A
// per-frame allocation, a reopened coder or an extra copy on the codec's path shows as a ratio
// above 1.
//
// The frame latency: two videoconf participants, each in a process of its own, through the
// loopback server; the broadcaster's test camera lets one frame through at a time, the next
// only once the attendee's panel shows the previous one. A frame's time runs from the camera's
// grab (its stamp) to the attendee's display picture first holding that frame's number, both
// read from CLOCK_MONOTONIC; against CVideoCodec compressing and decompressing the same CIF
// camera pictures in this process.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_runs.h"
#include "session/lifecycle/connection_search_settings.h"
#include "session/plugin_host/plugin_loader.h"
#include "testserver/server.h"
#include "tests/support/peer_process.h"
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

// ---- frame latency between two processes ----

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kLatencyCamera = "name=Test Camera;current=BGR24:352x288;accepts=BGR24:352x288";

std::int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The loopback server and both participants, made once for the whole run.
class LatencyRig {
  public:
    LatencyRig() {
        dir_ = fs::temp_directory_path() / ("tandelo-video-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        ::setenv("TANDELO_REGISTRY_ROOT", dir_.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        if (server_.Start() != 0) return;
        netsession::SavedConnectionSettings direct;
        direct.port = std::to_string(server_.Port());
        netsession::SaveConnectionSettings("127.0.0.1", direct);
        gate_ = dir_ / "gate";
        stamps_ = dir_ / "stamps";
        if (::mkfifo(gate_.c_str(), 0600) != 0) return;
        gateFd_ = ::open(gate_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

        const std::string port = std::to_string(server_.Port());
        // CIF, video on and broadcasting at start; the grab timer at its shortest, so that a
        // frame waits at the gate rather than for the timer.
        broadcaster_ = std::make_unique<testsupport::PeerProcess>(
            TANDELO_VIDEO_PARTICIPANT, std::vector<std::string>{"broadcaster", port, "L-1", "hal", "0x54"},
            Env(std::string(kLatencyCamera) + ";gate=" + gate_.string() + ";stamps=" + stamps_.string()));
        if (!Started(*broadcaster_)) return;
        attendee_ = std::make_unique<testsupport::PeerProcess>(
            TANDELO_VIDEO_PARTICIPANT, std::vector<std::string>{"attendee", port, "L-1", "ann", "0x10"},
            Env("none"));
        if (!Started(*attendee_)) return;
        attendee_->Command("watch 0");
        // The first frames: the panel is made, the first key frame drawn.
        for (int i = 0; i < 50 && !ready_; ++i) {
            Open();
            ready_ = !attendee_->WaitNextLine("shown ", 200ms).empty();
        }
        std::this_thread::sleep_for(200ms);
        while (!attendee_->WaitNextLine("shown ", 100ms).empty()) {
        }
    }
    ~LatencyRig() {
        for (auto* peer : {attendee_.get(), broadcaster_.get()}) {
            if (!peer) continue;
            peer->CloseInput();
            peer->WaitExit(15s);
        }
        attendee_.reset();
        broadcaster_.reset();
        if (gateFd_ >= 0) ::close(gateFd_);
        server_.Stop();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    bool Ready() const { return ready_; }

    // Nanoseconds from one frame's grab to the attendee showing it; negative on failure.
    std::int64_t OneFrame() {
        Open();
        const std::string shown = attendee_->WaitNextLine("shown ", 5s);
        if (shown.empty()) return -1;
        std::istringstream words(shown.substr(6));
        int number = -1;
        std::int64_t at = 0;
        words >> number >> at;
        // The camera's stamp of that frame: its last line.
        std::ifstream in(stamps_);
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty()) last = line;
        std::istringstream stamp(last);
        int grabbed = -2;
        std::int64_t grabAt = 0;
        stamp >> grabbed >> grabAt;
        return grabbed == number ? at - grabAt : -1;
    }

  private:
    std::map<std::string, std::string> Env(const std::string& camera) const {
        return {{"TANDELO_TEST", "1"},
                {netsession::kPluginFolderVariable, TANDELO_PLUGIN_DIR},
                {"TANDELO_VIDEO_TIME_DIVISOR", "100"},
                {"TANDELO_VIDEO_FAKE_CAMERA", camera}};
    }
    static bool Started(testsupport::PeerProcess& peer) {
        if (peer.WaitLine("joined ", 60s).empty()) return false;
        peer.Command("start");
        return !peer.WaitLine("dialog", 60s).empty();
    }
    void Open() {
        const char token = 1;
        if (::write(gateFd_, &token, 1) != 1) std::fprintf(stderr, "the camera's gate does not open\n");
    }

    fs::path dir_;
    fs::path gate_;
    fs::path stamps_;
    int gateFd_ = -1;
    testserver::Server server_;
    std::unique_ptr<testsupport::PeerProcess> broadcaster_;
    std::unique_ptr<testsupport::PeerProcess> attendee_;
    bool ready_ = false;
};

LatencyRig& Rig() {
    static LatencyRig rig;
    return rig;
}

void BM_FrameLatency(benchmark::State& state) {
    LatencyRig& rig = Rig();
    if (!rig.Ready()) {
        state.SkipWithError("the participants did not start");
        return;
    }
    for (auto _ : state) {
        const std::int64_t ns = rig.OneFrame();
        if (ns <= 0) {
            state.SkipWithError("a frame did not arrive");
            return;
        }
        state.SetIterationTime(static_cast<double>(ns) / 1e9);
    }
}

// The same camera pictures through CVideoCodec alone: compress at Better, decompress.
void BM_FrameCodec(benchmark::State& state) {
    video::CVideoCodec compressor;
    video::CVideoCodec decompressor;
    compressor.Open({kWidth, kHeight}, video::CVideoCodec::kCompress);
    decompressor.Open({kWidth, kHeight}, video::CVideoCodec::kDecompress);
    compressor.SetQuality(video::kQualityBetter);
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(kWidth) * kHeight * 3);
    int number = 0;
    for (auto _ : state) {
        video::DrawTestPicture(raw, kWidth, kHeight, number++ & 0xFF);
        const std::int64_t start = MonotonicNs();
        bool isKey = false;
        if (!compressor.Compress(raw, isKey) || !decompressor.Decompress(compressor.Output(), isKey)) {
            state.SkipWithError("the codec failed");
            return;
        }
        benchmark::DoNotOptimize(decompressor.Output().data());
        state.SetIterationTime(static_cast<double>(MonotonicNs() - start) / 1e9);
    }
}

BENCHMARK(BM_FrameLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameCodec)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
    std::printf("BENCH video_frame_latency_cif ratio=%.3f goal=<=3.0\n",
                Ratio("BM_FrameLatency", "BM_FrameCodec"));
    return 0;
}
