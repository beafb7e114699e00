// Reading a JKS keystore of 100 entries (50 RSA key entries with their certificates, 50 trusted
// certificates), written with our own writer at start.
#include "certificates/JKS.h"
#include "Measure.h"
#include "SelfSigned.h"

#include <benchmark/benchmark.h>
#include <stdexcept>
#include <string>

namespace {

using vantrel::Bytes;
using namespace vantrel::certificates;

const Bytes& keystore()
{
    static const Bytes bytes = [] {
        const auto identity = vantrel::bench::makeSelfSigned();
        std::vector<JKS::KeyEntry> keys;
        std::vector<JKS::TrustedEntry> trusted;
        for (int i = 0; i < 50; ++i) {
            keys.push_back({ "key-" + std::to_string(i), identity.pkcs8, { identity.certificate } });
            trusted.push_back({ "trusted-" + std::to_string(i), identity.certificate });
        }
        auto written = JKS::write(keys, trusted, "changeit", vantrel::Date { 1.7e9 });
        if (!written.ok())
            throw std::runtime_error("cannot write the keystore");
        return std::move(*written);
    }();
    return bytes;
}

// In the run modes of Measure.h; the cold rows are the first read in a fresh process.
void BM_JKSRead100Entries(benchmark::State& state)
{
    vantrel::bench::measureRuns(state, state.range(0), "BM_JKSRead100Entries", "", [] {
        const Bytes& bytes = keystore();
        return [&bytes] {
            auto read = JKS::read(bytes, "changeit");
            benchmark::DoNotOptimize(read);
            return read.ok() && read->keys.size() + read->trusted.size() == 100;
        };
    });
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_JKSRead100Entries)->ArgsProduct({ vantrel::bench::warmModes })->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JKSRead100Entries)
    ->ArgsProduct({ vantrel::bench::coldModes })
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(vantrel::bench::coldRuns);

void BM_JKSWrongPassword(benchmark::State& state)
{
    const Bytes& bytes = keystore();
    for (auto _ : state)
        benchmark::DoNotOptimize(JKS::read(bytes, "wrong").ok());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_JKSWrongPassword)->Unit(benchmark::kMicrosecond);

} // namespace
