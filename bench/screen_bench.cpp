// The scanner's change detection on 1920 x 1080 frames in memory, against memcmp of the same
// two buffers in the same run. Besides Google Benchmark's own report, the BENCH lines give
// the figures: time of the compare over time of the memcmp.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_runs.h"
#include "plugins/screen/rchost/tile_compare.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::map<std::string, double>& Times() {
    static std::map<std::string, double> times;
    return times;
}

class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (bench::CountsForFigure(run))
                Times()[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

struct Frames {
    explicit Frames(int bpp) : stride(static_cast<std::size_t>(kWidth) * bpp) {
        std::mt19937 random(1);
        current.resize(stride * kHeight);
        for (auto& b : current) b = static_cast<std::uint8_t>(random());
        previous = current;
        cur = rchost::PictureView{current.data(), stride, bpp, kWidth, kHeight};
        prev = rchost::PictureView{previous.data(), stride, bpp, kWidth, kHeight};
    }
    std::size_t stride;
    std::vector<std::uint8_t> current, previous;
    rchost::PictureView cur, prev;
};

void Compare(benchmark::State& state, int bpp) {
    Frames f(bpp);
    for (auto _ : state) benchmark::DoNotOptimize(rchost::CompareTiles(f.cur, f.prev));
}
void Memcmp(benchmark::State& state, int bpp) {
    Frames f(bpp);
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memcmp(f.current.data(), f.previous.data(), f.current.size()));
}
// 20 changed tiles, copied into the previous picture by the compare; put back each pass.
void CompareChanged(benchmark::State& state) {
    Frames f(3);
    std::vector<std::size_t> spots;
    for (int i = 0; i < 20; ++i)
        spots.push_back(static_cast<std::size_t>((i * 97) % kHeight) * f.stride + (i * 211 % kWidth) * 3);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t at : spots) f.current[at] ^= 0xFF;
        state.ResumeTiming();
        benchmark::DoNotOptimize(rchost::CompareTiles(f.cur, f.prev));
    }
}

void BM_Compare24(benchmark::State& s) { Compare(s, 3); }
void BM_Memcmp24(benchmark::State& s) { Memcmp(s, 3); }
void BM_Compare16(benchmark::State& s) { Compare(s, 2); }
void BM_Memcmp16(benchmark::State& s) { Memcmp(s, 2); }
void BM_Compare24Changed(benchmark::State& s) { CompareChanged(s); }
BENCHMARK(BM_Compare24);
BENCHMARK(BM_Memcmp24);
BENCHMARK(BM_Compare16);
BENCHMARK(BM_Memcmp16);
BENCHMARK(BM_Compare24Changed);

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
    std::printf("\n");
    std::printf("BENCH screen_change_detect_1080p24 ratio=%.3f goal=<=2.0\n",
                Ratio("BM_Compare24", "BM_Memcmp24"));
    std::printf("BENCH screen_change_detect_1080p16 ratio=%.3f goal=<=2.0\n",
                Ratio("BM_Compare16", "BM_Memcmp16"));
    std::printf("BENCH screen_change_detect_1080p24_changed ratio=%.3f goal=<=2.5\n",
                Ratio("BM_Compare24Changed", "BM_Memcmp24"));
    return 0;
}
