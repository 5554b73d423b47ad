// The viewer's decode path: applying one full-frame 1920 x 1080 x 24 RC_RECTS message to the
// picture, against memcpy of the same rows into a buffer of the picture's size, in the same
// run. A per-pixel conversion on the decode path would show as a ratio far above 1.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_runs.h"
#include "plugins/screen/rcviewer/viewer_decoder.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Three bytes a pixel give 5760 bytes a row and 6,220,800 for the frame, with no padding between
// rows.
constexpr std::size_t kRowBytes = kWidth * 3;

// The reporter fills this map and Ratio reads it after the run. As a function-local static it is
// built on first use.
std::map<std::string, double>& Times() {
    static std::map<std::string, double> times;
    return times;
}

class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Repetitions share one function name, so the last counted run replaces the earlier ones.
        for (const Run& run : runs)
            if (bench::CountsForFigure(run))
                Times()[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

// The fixed seed gives both benchmarks the same bytes.
std::vector<std::uint8_t> Rows() {
    std::vector<std::uint8_t> rows(kRowBytes * kHeight);
    std::mt19937 random(6);
    for (auto& b : rows) b = static_cast<std::uint8_t>(random());
    return rows;
}

struct NoEvents : rcviewer::DecoderEvents {
    // Accepts what the decoder wants to send and drops it, so no transport enters the timing.
    bool Queue(std::vector<std::uint8_t>) override { return true; }
};

void BM_ApplyFrame(benchmark::State& state) {
    const auto rows = Rows();
    std::vector<std::uint8_t> frame;
    rc::AppendRect(frame, rc::RectHeader{0, 0, kWidth, kHeight, 0}, rows);
    NoEvents events;
    rcviewer::ViewerDecoder decoder(events);
    decoder.Decode("host", rc::WriteFormat(rc::ScreenFormat{kWidth, kHeight, kWidth, kHeight, 24,
                                                             rc::kMask555Red, rc::kMask555Green,
                                                             rc::kMask555Blue}));
    // Done once before the loop, so the change of format stays out of the measured time.
    decoder.Decode("host", frame);  // applies the format
    for (auto _ : state) {
        decoder.Decode("host", frame);
        // Makes the compiler treat the written picture as observed; otherwise it could drop the
        // copies.
        benchmark::ClobberMemory();
    }
}

void BM_MemcpyRows(benchmark::State& state) {
    const auto rows = Rows();
    std::vector<std::uint8_t> picture(rows.size());
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(picture.data() + y * kRowBytes, rows.data() + y * kRowBytes, kRowBytes);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_ApplyFrame);
BENCHMARK(BM_MemcpyRows);

// Time of a over time of b: 3 ms against 2 ms gives 1.5. A missing name or a zero divisor gives 0.
double Ratio(const std::string& a, const std::string& b) {
    const auto& t = Times();
    auto x = t.find(a), y = t.find(b);
    return x == t.end() || y == t.end() || y->second <= 0 ? 0 : x->second / y->second;
}

}  // namespace

int main(int argc, char** argv) {
    // Initialize gets pointers into this vector, so it must outlive that call.
    auto args = bench::WithDefaultRuns(argc, argv);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nBENCH viewer_apply_1080p24 ratio=%.3f goal=<=1.5\n",
                Ratio("BM_ApplyFrame", "BM_MemcpyRows"));
    return 0;
}
