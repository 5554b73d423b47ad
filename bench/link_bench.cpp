// The link's wire coding: scrambling a 64 KB payload against memcpy of the same bytes,
// building plus decoding a 1 KB string-list message, and a compressible 64 KB one against
// zlib's own compress and uncompress of the same body. After Google Benchmark's own report,
// the BENCH lines give the figures measured in this run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_runs.h"
#include "session/wire/link_build.h"
#include "session/wire/link_context.h"
#include "session/wire/link_decode.h"
#include "session/wire/scramble.h"
#include "session/wire/string_list.h"
#include "session/wire/wire_header.h"

namespace {

constexpr std::size_t k64k = 64 * 1024;

struct Figures {
    std::map<std::string, double> bytesPerSecond;
    std::map<std::string, double> itemsPerSecond;
};

Figures& Measured() {
    static Figures figures;
    return figures;
}

class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!bench::CountsForFigure(run)) continue;
            const std::string& name = run.run_name.function_name;
            if (auto b = run.counters.find("bytes_per_second"); b != run.counters.end()) {
                Measured().bytesPerSecond[name] = b->second.value;
            }
            if (auto i = run.counters.find("items_per_second"); i != run.counters.end()) {
                Measured().itemsPerSecond[name] = i->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::vector<std::uint8_t> RandomBytes(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    std::mt19937 rng(11);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    return data;
}

void BM_Scramble64k(benchmark::State& state) {
    std::vector<std::uint8_t> payload = RandomBytes(k64k);
    for (auto _ : state) {
        netsession::ScramblePayloadBytes(payload);
        benchmark::DoNotOptimize(payload.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k64k));
}
BENCHMARK(BM_Scramble64k);

void BM_Memcpy64k(benchmark::State& state) {
    const std::vector<std::uint8_t> source = RandomBytes(k64k);
    std::vector<std::uint8_t> target(k64k);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), k64k);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k64k));
}
BENCHMARK(BM_Memcpy64k);

// Builds the message as a sender would, then takes it as the receive path does: unscrambles
// the header, copies it with the payload into a link message and decodes it.
void BuildAndDecode(benchmark::State& state, const std::vector<std::uint8_t>& body,
                    std::uint32_t flags) {
    netsession::LinkContext context;
    context.SetConnectionId(7);
    std::vector<std::uint8_t> wire;
    for (auto _ : state) {
        if (netsession::BuildLinkMessage(context, 0, 3000, body, nullptr, flags, true, false,
                                         wire) != 0) {
            state.SkipWithError("build failed");
            break;
        }
        netsession::ScrambleHeader(wire.data(), false);
        const netsession::LINK_HEADER header = netsession::ReadLinkHeader(wire.data());
        netsession::ClinkPtr message(netsession::NewClink(&context, header.PayloadLength(),
                                                          header.channel, header.messageId, 0,
                                                          wire.data(), false));
        std::memcpy(message->body, wire.data() + netsession::kLinkHeaderSize,
                    header.PayloadLength());
        if (netsession::DecodeReceivedMessage(context, message) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(GetString(message.get(), 0));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_BuildDecode1kStringList(benchmark::State& state) {
    std::vector<std::string> texts;
    std::size_t size = 2;
    for (int i = 0; size < 1024; ++i) {
        texts.push_back("attendee-" + std::to_string(i) + ":" + std::to_string(i * 37));
        size += texts.back().size() + 1;
    }
    std::vector<const char*> pointers;
    for (const auto& t : texts) pointers.push_back(t.c_str());
    const std::vector<std::uint8_t> body = *netsession::PackStringList(pointers, 0, 0, false);
    BuildAndDecode(state, body, netsession::kLinkHeaderScrambled | netsession::kLinkBodyScrambled);
}
BENCHMARK(BM_BuildDecode1kStringList);

// Screen-like data: runs of a few colours.
std::vector<std::uint8_t> CompressibleBody() {
    std::vector<std::uint8_t> body(k64k);
    std::mt19937 rng(5);
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<std::uint8_t>((i / 64) % 4 == 0 ? rng() % 4 : (i / 256) % 16);
    }
    return body;
}

void BM_BuildDecode64kCompressed(benchmark::State& state) {
    BuildAndDecode(state, CompressibleBody(), netsession::kLinkCompressed);
}
BENCHMARK(BM_BuildDecode64kCompressed);

// The reference: zlib's own one-call compress and uncompress of the same body.
void BM_ZlibCompressUncompress64k(benchmark::State& state) {
    const std::vector<std::uint8_t> body = CompressibleBody();
    std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(body.size())));
    std::vector<std::uint8_t> plain(body.size());
    for (auto _ : state) {
        uLongf packedLength = static_cast<uLongf>(packed.size());
        uLongf plainLength = static_cast<uLongf>(plain.size());
        if (compress(packed.data(), &packedLength, body.data(), static_cast<uLong>(body.size())) !=
                Z_OK ||
            uncompress(plain.data(), &plainLength, packed.data(), packedLength) != Z_OK) {
            state.SkipWithError("zlib failed");
            break;
        }
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ZlibCompressUncompress64k);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args = bench::WithDefaultRuns(argc, argv);
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const Figures& f = Measured();
    std::printf("\n");  // ends the console reporter's last colour sequence
    const auto scramble = f.bytesPerSecond.find("BM_Scramble64k");
    const auto memcpyRate = f.bytesPerSecond.find("BM_Memcpy64k");
    if (scramble != f.bytesPerSecond.end() && memcpyRate != f.bytesPerSecond.end() &&
        memcpyRate->second > 0) {
        std::printf("BENCH scramble_64k ratio=%.3f goal=>=0.5\n",
                    scramble->second / memcpyRate->second);
    }
    if (const auto s = f.itemsPerSecond.find("BM_BuildDecode1kStringList");
        s != f.itemsPerSecond.end()) {
        std::printf("BENCH build_decode_1k_stringlist msgs_per_s=%.0f\n", s->second);
    }
    if (const auto c = f.itemsPerSecond.find("BM_BuildDecode64kCompressed");
        c != f.itemsPerSecond.end()) {
        std::printf("BENCH build_decode_64k_compressed msgs_per_s=%.0f\n", c->second);
        if (const auto z = f.itemsPerSecond.find("BM_ZlibCompressUncompress64k");
            z != f.itemsPerSecond.end() && z->second > 0) {
            std::printf("BENCH compressed_64k ratio=%.3f goal=>=0.7\n", c->second / z->second);
        }
    }
    return 0;
}
