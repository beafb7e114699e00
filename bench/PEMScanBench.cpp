// PEM scanning of a bundle of 1,000 certificates.
#include "certificates/ContainerFormat.h"
#include "certificates/PEMScanner.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <stdexcept>

namespace {

using vantrel::Bytes;
using namespace vantrel::certificates;

// One self-signed RSA 2048 certificate, made with libcrypto once per run.
Bytes makeCertificate()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert)
        throw std::runtime_error("cannot make a certificate");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 365);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("bench.test"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    X509_sign(cert.get(), key.get(), EVP_sha256());
    const int length = i2d_X509(cert.get(), nullptr);
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* p = der.data();
    i2d_X509(cert.get(), &p);
    return der;
}

const std::string& bundle()
{
    static const std::string text = [] {
        const std::string one = PEMScanner::encode(makeCertificate(), "CERTIFICATE");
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
