// CCast128 against OpenSSL's CAST5-ECB (legacy provider) on 64 KB buffers, enciphering
// and deciphering. After Google Benchmark's own report, one BENCH line per direction gives
// our throughput over OpenSSL's, measured in the same run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "session/wire/cast128.h"

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
const std::uint8_t kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x12, 0x34, 0x56, 0x78,
                               0x23, 0x45, 0x67, 0x89, 0x34, 0x56, 0x78, 0x9A};

std::vector<std::uint8_t> RandomBuffer() {
    std::vector<std::uint8_t> data(kBufferSize);
    std::mt19937 rng(7);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    return data;
}

// Bytes per second of each benchmark, by name, as Google Benchmark measured them.
std::map<std::string, double>& Throughputs() {
    static std::map<std::string, double> figures;
    return figures;
}

class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto found = run.counters.find("bytes_per_second");
            if (found != run.counters.end()) {
                Throughputs()[run.run_name.function_name] = found->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

class OpenSslCast5 {
  public:
    explicit OpenSslCast5(bool encrypt) {
        legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
        default_ = OSSL_PROVIDER_load(nullptr, "default");
        cipher_ = EVP_CIPHER_fetch(nullptr, "CAST5-ECB", nullptr);
        ctx_ = EVP_CIPHER_CTX_new();
        ready_ = legacy_ != nullptr && cipher_ != nullptr && ctx_ != nullptr &&
                 EVP_CipherInit_ex(ctx_, cipher_, nullptr, nullptr, nullptr, encrypt) == 1 &&
                 EVP_CIPHER_CTX_set_key_length(ctx_, sizeof kKey) == 1 &&
                 EVP_CipherInit_ex(ctx_, nullptr, nullptr, kKey, nullptr, -1) == 1 &&
                 EVP_CIPHER_CTX_set_padding(ctx_, 0) == 1;
    }
    ~OpenSslCast5() {
        EVP_CIPHER_CTX_free(ctx_);
        EVP_CIPHER_free(cipher_);
        if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
        if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
    }
    bool Ready() const { return ready_; }
    bool Run(std::uint8_t* out, const std::uint8_t* in, std::size_t size) {
        int n = 0;
        return EVP_CipherUpdate(ctx_, out, &n, in, static_cast<int>(size)) == 1 &&
               static_cast<std::size_t>(n) == size;
    }

  private:
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
    EVP_CIPHER* cipher_ = nullptr;
    EVP_CIPHER_CTX* ctx_ = nullptr;
    bool ready_ = false;
};

void BM_OursEncrypt(benchmark::State& state) {
    const netsession::CCast128 cipher(kKey, sizeof kKey);
    const std::vector<std::uint8_t> data = RandomBuffer();
    for (auto _ : state) {
        bool padded = false;
        std::vector<std::uint8_t> out = cipher.EncryptBuffer(data, 0, &padded);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferSize));
}

void BM_OursDecrypt(benchmark::State& state) {
    const netsession::CCast128 cipher(kKey, sizeof kKey);
    std::vector<std::uint8_t> data = RandomBuffer();
    for (auto _ : state) {
        const int n = cipher.DecryptBuffer(data.data(), static_cast<int>(data.size()), false);
        if (n != static_cast<int>(kBufferSize)) state.SkipWithError("DecryptBuffer refused");
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferSize));
}

void RunOpenSsl(benchmark::State& state, bool encrypt) {
    OpenSslCast5 cipher(encrypt);
    if (!cipher.Ready()) {
        state.SkipWithError("OpenSSL CAST5-ECB (legacy provider) not available");
        return;
    }
    const std::vector<std::uint8_t> data = RandomBuffer();
    std::vector<std::uint8_t> out(kBufferSize);
    for (auto _ : state) {
        if (!cipher.Run(out.data(), data.data(), data.size())) {
            state.SkipWithError("EVP_CipherUpdate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferSize));
}

void BM_OpenSslEncrypt(benchmark::State& state) {
    RunOpenSsl(state, true);
}
void BM_OpenSslDecrypt(benchmark::State& state) {
    RunOpenSsl(state, false);
}

BENCHMARK(BM_OursEncrypt);
BENCHMARK(BM_OpenSslEncrypt);
BENCHMARK(BM_OursDecrypt);
BENCHMARK(BM_OpenSslDecrypt);

void PrintRatio(const char* label, const char* ours, const char* theirs) {
    const auto& figures = Throughputs();
    const auto a = figures.find(ours);
    const auto b = figures.find(theirs);
    if (a == figures.end() || b == figures.end() || b->second <= 0) {
        std::printf("BENCH %s ratio=unavailable goal=>=0.8\n", label);
        return;
    }
    std::printf("BENCH %s ratio=%.2f goal=>=0.8\n", label, a->second / b->second);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    PrintRatio("cast128_encrypt", "BM_OursEncrypt", "BM_OpenSslEncrypt");
    PrintRatio("cast128_decrypt", "BM_OursDecrypt", "BM_OpenSslDecrypt");
    return 0;
}
