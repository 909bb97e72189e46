// PassphraseToPsk against OpenSSL's PBKDF2-HMAC-SHA1 on the same inputs.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "app/core/Kmsm_1x.h"
#include "app/core/Kmsm_1x_hmac.h"

namespace {

// Both derivations take these same inputs, so the two benchmarks do the same work. The OpenSSL
// call is given 4096 iterations and the same 40-byte output buffer.
const char kPassphrase[] = "ThisIsAPassword";
const char kSsid[] = "ThisIsASSID";

void BM_PassphraseToPsk(benchmark::State& state) {
    Sha1ForcePortable(state.range(0) != 0);
    std::uint8_t out[40];
    for (auto _ : state) {
        PassphraseToPsk(kPassphrase, std::strlen(kPassphrase), kSsid, std::strlen(kSsid), out);
        benchmark::DoNotOptimize(out);
    }
    // The label is set after the timed loop, so it names the path that was in force while the loop
    // ran.
    state.SetLabel(Sha1UsingShaExtensions() ? "SHA extensions" : "portable");
    Sha1ForcePortable(false);
}

void BM_OpenSslPbkdf2(benchmark::State& state) {
    std::uint8_t out[40];
    for (auto _ : state) {
        // The OpenSSL function takes int lengths and an unsigned char salt, hence the casts.
        PKCS5_PBKDF2_HMAC_SHA1(kPassphrase, static_cast<int>(std::strlen(kPassphrase)),
                               reinterpret_cast<const unsigned char*>(kSsid),
                               static_cast<int>(std::strlen(kSsid)), 4096, sizeof out, out);
        benchmark::DoNotOptimize(out);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// What the SHA extensions cannot go below for the same work: each chain is
// 4095 iterations of two compressions of 20 sha1rnds4, each one waiting on
// the one before, and two chains share the unit.
__attribute__((target("sha"))) void BM_ShaRoundsFloor(benchmark::State& state) {
    // Without this check, running sha1rnds4 on a processor that lacks it would stop the program
    // with an illegal instruction.
    if (!Sha1ShaExtensionsAvailable()) {
        state.SkipWithError("no SHA extensions");
        return;
    }
    // The word values only need to stay fixed across iterations; only the chain of results is
    // being measured.
    const __m128i words = _mm_set1_epi32(0x5A827999);
    for (auto _ : state) {
        __m128i first = _mm_set1_epi32(1), second = _mm_set1_epi32(2);
        // The loop runs (4096 - 1) * 2 * 20 = 163,800 times. Each pass issues one sha1rnds4 on
        // each chain, and each result feeds the next one on the same chain, so the loop is bound
        // by latency.
        for (int i = 0; i < (4096 - 1) * 2 * 20; ++i) {
            first = _mm_sha1rnds4_epu32(first, words, 0);
            second = _mm_sha1rnds4_epu32(second, words, 0);
        }
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
    }
    state.SetLabel("two chains of sha1rnds4 alone");
}
// This is registered only where the x86 intrinsics compile, so the ratio against the floor is
// printed only there.
BENCHMARK(BM_ShaRoundsFloor)->Unit(benchmark::kMicrosecond);
#endif

BENCHMARK(BM_OpenSslPbkdf2)->Unit(benchmark::kMicrosecond);
// Arg(0) and Arg(1) give the names BM_PassphraseToPsk/0 and /1, which ReportRuns matches exactly.
BENCHMARK(BM_PassphraseToPsk)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per derivation so that the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that logs of the run stay plain.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    // Only iteration runs with at least one iteration are kept. This drops aggregate rows such as
    // means, and drops empty runs. If a name repeats, the last run wins.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            // The result is real seconds per derivation. For example, 0.5 s over 1000 iterations
            // gives 500 us.
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            const std::string name = run.benchmark_name();
            if (name.rfind("BM_OpenSslPbkdf2", 0) == 0)
                openssl_ = seconds;
            if (name == "BM_PassphraseToPsk/0")
                ours_ = seconds;
            if (name == "BM_PassphraseToPsk/1")
                portable_ = seconds;
            if (name == "BM_ShaRoundsFloor")
                floor_ = seconds;
        }
        // The runs are still passed on, so the usual console table prints as well.
        ConsoleReporter::ReportRuns(runs);
    }
    // Call this after RunSpecifiedBenchmarks. A field still at 0 means that benchmark did not run
    // (filtered out or skipped), and its line is left out. The floor ratio does not need OpenSSL,
    // so it comes before the early return.
    void PrintRatios() const {
        if (floor_ > 0 && ours_ > 0)
            std::printf("ratio ours / sha1rnds4 floor: %.3f (%.1f us)\n", ours_ / floor_,
                        floor_ * 1e6);
        if (openssl_ <= 0)
            return;
        if (ours_ > 0) {
            std::printf("ratio ours / OpenSSL: %.3f (%.1f us vs %.1f us)\n", ours_ / openssl_,
                        ours_ * 1e6, openssl_ * 1e6);
        }
        if (portable_ > 0) {
            std::printf("ratio portable / OpenSSL: %.3f (%.1f us)\n", portable_ / openssl_,
                        portable_ * 1e6);
        }
    }

private:
    double openssl_ = 0, ours_ = 0, portable_ = 0, floor_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // Initialize removes the flags it knows. Any argument left over ends the program with status
    // 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
