// PEM scanning of a bundle of 1,000 certificates, next to OpenSSL's PEM readers on the same text:
// PEM_read_bio does the same work (find each block, decode its body); PEM_X509_INFO_read_bio also
// parses every certificate.
#include "certificates/ContainerFormat.h"
#include "certificates/PEMScanner.h"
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

void BM_OpenSSLReadBundle(benchmark::State& state)
{
    const std::string& text = bundle();
    for (auto _ : state) {
        BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        int count = 0;
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        while (PEM_read_bio(bio, &name, &header, &data, &length) == 1) {
            benchmark::DoNotOptimize(data);
            OPENSSL_free(name);
            OPENSSL_free(header);
            OPENSSL_free(data);
            ++count;
        }
        BIO_free(bio);
        if (count != 1000)
            state.SkipWithError("wrong block count");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_OpenSSLReadBundle)->Unit(benchmark::kMillisecond);

void BM_OpenSSLReadBundleInfo(benchmark::State& state)
{
    const std::string& text = bundle();
    for (auto _ : state) {
        BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
        if (!infos || sk_X509_INFO_num(infos) != 1000)
            state.SkipWithError("wrong block count");
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
        BIO_free(bio);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_OpenSSLReadBundleInfo)->Unit(benchmark::kMillisecond);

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
