// PEM scanning of a bundle of 1,000 certificates, next to OpenSSL's PEM readers on the same text:
// PEM_read_bio does the same work (find each block, decode its body); PEM_X509_INFO_read_bio also
// parses every certificate. The bundle is made before any timing, in a fresh process too.
#include "certificates/ContainerFormat.h"
#include "certificates/PEMScanner.h"
#include "Measure.h"
#include "SelfSigned.h"

#include <benchmark/benchmark.h>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace {

using vantrel::Bytes;
using namespace vantrel::certificates;

// Builds one text of 1,000 PEM blocks and times several readers over it. Three of the benchmarks
// give measureRuns a preparation that fetches the shared text and returns a job; the job reads the
// text through a reference, releases what it got and says whether it found 1,000 entries. The
// other two copy the text into bytes and run in the library's plain timing loop, reporting
// throughput instead of run modes.
const std::string& bundle()
{
    // Lives until the program ends, so jobs may hold references to it and a memory BIO may read it
    // in place.
    static const std::string text = [] {
        const std::string one = PEMScanner::encode(vantrel::bench::makeSelfSigned().certificate, "CERTIFICATE");
        std::string all;
        // The 20,000 spare bytes cover the label lines, so appending does not reallocate: 1,000
        // times 13 characters plus 2,890 digits is 15,890.
        all.reserve(one.size() * 1000 + 20000);
        for (int i = 0; i < 1000; ++i) {
            all += "Certificate " + std::to_string(i) + "\n";
            all += one;
        }
        return all;
    }();
    return text;
}

// Each comparison in the run modes of Measure.h; the cold rows are the first scan in a fresh process.
#define COMPARISON(name) \
    BENCHMARK(name)->ArgsProduct({ vantrel::bench::warmModes })->UseManualTime()->Unit(benchmark::kMillisecond); \
    BENCHMARK(name) \
        ->ArgsProduct({ vantrel::bench::coldModes }) \
        ->UseManualTime() \
        ->Unit(benchmark::kMillisecond) \
        ->Iterations(vantrel::bench::coldRuns)

void BM_ScanBundleText(benchmark::State& state)
{
    // The name must match the registered one: a fresh process is filtered by it and compares it
    // before running the job.
    vantrel::bench::measureRuns(state, state.range(0), "BM_ScanBundleText", "", [] {
        const std::string& text = bundle();
        return [&text] {
            auto blocks = PEMScanner::blocks(std::string_view(text));
            benchmark::DoNotOptimize(blocks);
            // The blocks are destroyed before the job returns, so their release is timed, like the
            // frees in the OpenSSL jobs.
            return blocks.size() == 1000;
        };
    });
}
COMPARISON(BM_ScanBundleText);

void BM_OpenSSLReadBundle(benchmark::State& state)
{
    vantrel::bench::measureRuns(state, state.range(0), "BM_OpenSSLReadBundle", "", [] {
        const std::string& text = bundle();
        return [&text] {
            BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
            int count = 0;
            char* name = nullptr;
            char* header = nullptr;
            unsigned char* data = nullptr;
            long length = 0;
            // Each success allocates all three buffers anew, and the caller must free them.
            while (PEM_read_bio(bio, &name, &header, &data, &length) == 1) {
                benchmark::DoNotOptimize(data);
                OPENSSL_free(name);
                OPENSSL_free(header);
                OPENSSL_free(data);
                ++count;
            }
            BIO_free(bio);
            return count == 1000;
        };
    });
}
COMPARISON(BM_OpenSSLReadBundle);

void BM_OpenSSLReadBundleInfo(benchmark::State& state)
{
    // This name begins with BM_OpenSSLReadBundle; the "(/|$)" ending runFresh's filter keeps the
    // two apart.
    vantrel::bench::measureRuns(state, state.range(0), "BM_OpenSSLReadBundleInfo", "", [] {
        const std::string& text = bundle();
        return [&text] {
            BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
            STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
            // A failed read gives null, which counts as a failed job; the pop_free below accepts
            // it.
            const bool read = infos && sk_X509_INFO_num(infos) == 1000;
            sk_X509_INFO_pop_free(infos, X509_INFO_free);
            BIO_free(bio);
            return read;
        };
    });
}
COMPARISON(BM_OpenSSLReadBundleInfo);

void BM_ScanBundleBytes(benchmark::State& state)
{
    // Copied ahead of the loop, so neither making the bundle nor the copy is timed.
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
