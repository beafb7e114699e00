// PEM scanning of a bundle of 1,000 certificates.
#include "certificates/ContainerFormat.h"
#include "certificates/PEMScanner.h"
#include "SelfSigned.h"

#include <benchmark/benchmark.h>
#include <stdexcept>

namespace {

using vantrel::Bytes;
using namespace vantrel::certificates;

const std::string& bundle()
{
    static const std::string text = [] {
        const std::string one = PEMScanner::encode(vantrel::bench::makeSelfSigned().certificate, "CERTIFICATE");
        std::string all;
        all.reserve(one.size() * 1000 + 20000);
        for (int i = 0; i < 1000; ++i) {
            all += "Certificate " + std::to_string(i) + "\n";
            all += one;
        }
        return all;
    }();
    return text;
}

void BM_ScanBundleText(benchmark::State& state)
{
    const std::string& text = bundle();
    for (auto _ : state) {
        auto blocks = PEMScanner::blocks(std::string_view(text));
        if (blocks.size() != 1000)
            state.SkipWithError("wrong block count");
        benchmark::DoNotOptimize(blocks);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ScanBundleText)->Unit(benchmark::kMillisecond);

void BM_ScanBundleBytes(benchmark::State& state)
{
    const Bytes bytes(bundle().begin(), bundle().end());
    for (auto _ : state) {
        auto blocks = PEMScanner::blocks(std::span<const std::uint8_t>(bytes));
        benchmark::DoNotOptimize(blocks);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ScanBundleBytes)->Unit(benchmark::kMillisecond);

void BM_DetectBundleFormat(benchmark::State& state)
{
    const Bytes bytes(bundle().begin(), bundle().end());
    for (auto _ : state)
        benchmark::DoNotOptimize(detectContainerFormat(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DetectBundleFormat);

} // namespace
