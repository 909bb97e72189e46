// PassphraseToPsk against OpenSSL's PBKDF2-HMAC-SHA1 on the same inputs.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/core/Kmsm_1x.h"
#include "app/core/Kmsm_1x_hmac.h"

namespace {

const char kPassphrase[] = "ThisIsAPassword";
const char kSsid[] = "ThisIsASSID";

void BM_PassphraseToPsk(benchmark::State& state) {
    Sha1ForcePortable(state.range(0) != 0);
    std::uint8_t out[40];
    for (auto _ : state) {
        PassphraseToPsk(kPassphrase, std::strlen(kPassphrase), kSsid, std::strlen(kSsid), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(Sha1UsingShaExtensions() ? "SHA extensions" : "portable");
    Sha1ForcePortable(false);
}

void BM_OpenSslPbkdf2(benchmark::State& state) {
    std::uint8_t out[40];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC_SHA1(kPassphrase, static_cast<int>(std::strlen(kPassphrase)),
                               reinterpret_cast<const unsigned char*>(kSsid),
                               static_cast<int>(std::strlen(kSsid)), 4096, sizeof out, out);
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_OpenSslPbkdf2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PassphraseToPsk)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per derivation so that the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that logs of the run stay plain.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            const std::string name = run.benchmark_name();
            if (name.rfind("BM_OpenSslPbkdf2", 0) == 0)
                openssl_ = seconds;
            if (name == "BM_PassphraseToPsk/0")
                ours_ = seconds;
            if (name == "BM_PassphraseToPsk/1")
                portable_ = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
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
    double openssl_ = 0, ours_ = 0, portable_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
