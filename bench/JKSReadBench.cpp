// Reading a JKS keystore of 100 entries (50 RSA key entries with their certificates, 50 trusted
// certificates), written with our own writer at start.
#include "certificates/JKS.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <stdexcept>
#include <string>

namespace {

using vantrel::Bytes;
using namespace vantrel::certificates;

template <class T, class Encoder> Bytes der(T* object, Encoder encode)
{
    const int length = encode(object, nullptr);
    if (length <= 0)
        throw std::runtime_error("cannot encode");
    Bytes out(static_cast<std::size_t>(length));
    unsigned char* p = out.data();
    encode(object, &p);
    return out;
}

struct Identity
{
    Bytes pkcs8;
    Bytes certificate;
};

Identity makeIdentity()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert)
        throw std::runtime_error("cannot make a key");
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
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> p8(
        EVP_PKEY2PKCS8(key.get()), PKCS8_PRIV_KEY_INFO_free);
    return { der(p8.get(), i2d_PKCS8_PRIV_KEY_INFO), der(cert.get(), i2d_X509) };
}

const Bytes& keystore()
{
    static const Bytes bytes = [] {
        const Identity identity = makeIdentity();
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

void BM_JKSRead100Entries(benchmark::State& state)
{
    const Bytes& bytes = keystore();
    for (auto _ : state) {
        auto read = JKS::read(bytes, "changeit");
        if (!read.ok() || read->keys.size() + read->trusted.size() != 100)
            state.SkipWithError("the keystore did not read back");
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_JKSRead100Entries)->Unit(benchmark::kMicrosecond);

void BM_JKSWrongPassword(benchmark::State& state)
{
    const Bytes& bytes = keystore();
    for (auto _ : state)
        benchmark::DoNotOptimize(JKS::read(bytes, "wrong").ok());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_JKSWrongPassword)->Unit(benchmark::kMicrosecond);

} // namespace
