// The CRL part of a revocation check on large lists: the engine's checkCRL (download, read, verify
// the signature, find the certificate's entry) against `curl | openssl crl` doing the same download,
// read and signature check. The lists hold 10^3, 10^5, 4x10^5 entries and as many as fit in the
// 16 MiB the engine downloads; a quarter of the entries carry a reason code, the serials are out of
// order and the certificate's entry sits in the middle. A python http.server on 127.0.0.1 hands them
// out to both sides.
//   CRLCheck / OpenSSLCRLProcess: time, in the run modes of Measure.h (cpu_us includes the children)
//   CRLPeakMemory:                the peak resident memory of a process of this program doing one
//                                 check, beside that of `openssl crl` reading the same file (GNU time)
// The lists, the CA and the certificate are kept in a folder under the temporary directory, made by
// the first run (untimed) and used again by the fresh processes and later runs. `openssl crl` is
// given the CA alone (-no-CApath -no-CAstore): the system store, which it would otherwise load, is
// no part of the check.
#include "Measure.h"
#include "crypto/Handles.h"
#include "engine/Revocation.h"
#include "kit/dns/PeerProcess.h"

#include <benchmark/benchmark.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fstream>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace vantrel;

constexpr long leafSerial = 0x4000000000123457L;
const std::vector<std::int64_t> sizes = { 1000, 100000, 400000, 540000 };

std::filesystem::path folder()
{
    return std::filesystem::temp_directory_path() / ("vantrel-crl-bench-" + std::to_string(::getuid()));
}

std::string file(const std::string& name)
{
    return (folder() / name).string();
}

template <class T, auto read>
T* readPEM(const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> stream(std::fopen(path.c_str(), "r"), std::fclose);
    return stream ? read(stream.get(), nullptr, nullptr, nullptr) : nullptr;
}

X509* readCertificate(const std::string& path)
{
    return readPEM<X509, PEM_read_X509>(path);
}

// A list of `count` entries signed by the CA, written as www/<count>.crl (DER).
bool makeList(std::int64_t count)
{
    const std::string target = file("www/" + std::to_string(count) + ".crl");
    if (std::filesystem::exists(target))
        return true;
    crypto::X509Handle ca(readCertificate(file("ca.pem")));
    crypto::PKeyHandle key(readPEM<EVP_PKEY, PEM_read_PrivateKey>(file("ca.key")));
    crypto::X509CRLHandle crl(X509_CRL_new());
    if (!ca || !key || !crl)
        return false;
    X509_CRL_set_version(crl.get(), 1);
    X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(ca.get()));
    const std::time_t now = std::time(nullptr);
    crypto::Handle<ASN1_TIME, ASN1_TIME_free> last(ASN1_TIME_adj(nullptr, now, 0, -60));
    crypto::Handle<ASN1_TIME, ASN1_TIME_free> next(ASN1_TIME_adj(nullptr, now, 30, 0));
    X509_CRL_set1_lastUpdate(crl.get(), last.get());
    X509_CRL_set1_nextUpdate(crl.get(), next.get());
    crypto::ASN1EnumeratedHandle reason(ASN1_ENUMERATED_new());
    ASN1_ENUMERATED_set(reason.get(), 1);
    for (std::int64_t i = 0; i < count; ++i) {
        X509_REVOKED* entry = X509_REVOKED_new();
        crypto::ASN1IntegerHandle serial(ASN1_INTEGER_new());
        const std::uint64_t scrambled = 0x1000000000000000ULL + ((std::uint64_t(i) * 2654435761ULL) & 0xFFFFFFFFFFULL);
        ASN1_INTEGER_set_uint64(serial.get(), i == count / 2 ? std::uint64_t(leafSerial) : scrambled);
        X509_REVOKED_set_serialNumber(entry, serial.get());
        X509_REVOKED_set_revocationDate(entry, last.get());
        if (i % 4 == 0)
            X509_REVOKED_add1_ext_i2d(entry, NID_crl_reason, reason.get(), 0, 0);
        X509_CRL_add0_revoked(crl.get(), entry);
    }
    if (X509_CRL_sign(crl.get(), key.get(), EVP_sha256()) <= 0)
        return false;
    const std::string partial = target + ".part";
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(partial.c_str(), "wb"), std::fclose);
    if (!out || i2d_X509_CRL_fp(out.get(), crl.get()) != 1)
        return false;
    out.reset();
    if (std::filesystem::file_size(partial) > 16777216)
        return false;
    std::filesystem::rename(partial, target);
    return true;
}

// The CA, the certificate, the lists and their HTTP server, made once for the program.
class Peers
{
public:
    friend Peers& bench::once<Peers>();
    bool ready() const { return m_port != 0; }
    std::string url(std::int64_t count) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + std::to_string(count) + ".crl";
    }
    X509* leaf() const { return m_leaf.get(); }
    X509* ca() const { return m_ca.get(); }

private:
    Peers()
    {
        if (!testing::hasProgram("openssl") || !testing::hasProgram("python3") || !testing::hasProgram("curl"))
            return;
        std::filesystem::create_directories(folder() / "www");
        if (!std::filesystem::exists(file("leaf.pem"))) {
            const std::string script = "set -e\ncd '" + folder().string() + "'\nq() { \"$@\" >/dev/null 2>&1; }\n"
                "q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj '/CN=CRL Bench CA' "
                "-days 365 -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign\n"
                "q openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key "
                "-subj /CN=leaf -out leaf.csr\n"
                "q openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial "
                + std::to_string(leafSerial) + " -days 365 -out leaf.pem.part\nmv leaf.pem.part leaf.pem\n";
            if (testsupport::runShell(script).status != 0)
                return;
        }
        for (const auto count : sizes)
            if (!makeList(count))
                return;
        m_leaf.reset(readCertificate(file("leaf.pem")));
        m_ca.reset(readCertificate(file("ca.pem")));
        if (!m_leaf || !m_ca)
            return;
        m_log.emplace();
        m_http.emplace(std::vector<std::string> { "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                           "--directory", file("www") },
            m_log->file("http.log"));
        m_port = m_http->waitForPort("port", std::chrono::seconds(20));
    }

    crypto::X509Handle m_leaf;
    crypto::X509Handle m_ca;
    std::optional<testing::TemporaryFolder> m_log;
    std::optional<testing::PeerProcess> m_http;
    std::uint16_t m_port = 0;
};

bool engineCheck(std::int64_t count)
{
    const Peers& peers = bench::once<Peers>();
    const auto result = engine::checkCRL(peers.leaf(), peers.ca(), peers.url(count), 60);
    return !result.problem && result.signatureVerified && result.entryCount == count
        && result.status == protocol::RevocationStatus::revoked;
}

std::string opensslLine(std::int64_t count)
{
    return "curl -sf '" + bench::once<Peers>().url(count)
        + "' | openssl crl -inform DER -noout -no-CApath -no-CAstore -CAfile '" + file("ca.pem")
        + "' 2>&1 | grep -q 'verify OK'";
}

void CRLCheck(benchmark::State& state)
{
    const std::int64_t count = state.range(0);
    bench::measureRuns(state, state.range(1), "CRLCheck", std::to_string(count), [count] {
        bench::once<Peers>(); // the peers start untimed, in a fresh process too
        return [count] { return bench::once<Peers>().ready() && engineCheck(count); };
    });
}

void OpenSSLCRLProcess(benchmark::State& state)
{
    const std::int64_t count = state.range(0);
    bench::measureRuns(state, state.range(1), "OpenSSLCRLProcess", std::to_string(count), [count] {
        bench::once<Peers>();
        const std::string line = opensslLine(count);
        return [line] { return bench::once<Peers>().ready() && std::system(line.c_str()) == 0; };
    });
}

// A process of its own for the peak memory: with VANTREL_CRL_PEAK=<count> this program does one
// check and ends.
const bool peakRun = [] {
    if (const char* count = std::getenv("VANTREL_CRL_PEAK"))
        std::exit(engineCheck(std::atoll(count)) ? 0 : 1);
    return false;
}();

// The peak resident set of `command` in MiB, as GNU time reports it; -1 when the command failed.
double peakMiB(const std::string& command)
{
    const std::string report = file("peak.txt");
    if (std::system(("/usr/bin/time -f %M -o '" + report + "' " + command + " >/dev/null 2>&1").c_str()) != 0)
        return -1;
    std::ifstream in(report);
    double kibibytes = -1;
    in >> kibibytes;
    return kibibytes < 0 ? -1 : kibibytes / 1024.0;
}

void CRLPeakMemory(benchmark::State& state)
{
    const std::int64_t count = state.range(0);
    if (!bench::once<Peers>().ready()) {
        state.SkipWithError("the peers (openssl, python3, curl) could not start");
        return;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    double engine = 0;
    double openssl = 0;
    for (auto _ : state) {
        engine = peakMiB("env VANTREL_CRL_PEAK=" + std::to_string(count) + " '" + self + "'");
        openssl = peakMiB("openssl crl -inform DER -noout -in '" + file("www/" + std::to_string(count) + ".crl")
            + "' -no-CApath -no-CAstore -CAfile '" + file("ca.pem") + "'");
    }
    if (engine < 0 || openssl < 0) {
        state.SkipWithError("a run did not complete");
        return;
    }
    state.counters["engine_peak_MiB"] = engine;
    state.counters["openssl_peak_MiB"] = openssl;
    state.SetLabel(std::to_string(count) + " entries");
}

#define CRL_COMPARISON(name) \
    BENCHMARK(name)->ArgsProduct({ sizes, bench::warmModes })->UseManualTime()->Unit(benchmark::kMillisecond); \
    BENCHMARK(name) \
        ->ArgsProduct({ sizes, bench::coldModes }) \
        ->UseManualTime() \
        ->Unit(benchmark::kMillisecond) \
        ->Iterations(bench::coldRuns)
CRL_COMPARISON(CRLCheck);
CRL_COMPARISON(OpenSSLCRLProcess);
BENCHMARK(CRLPeakMemory)->ArgsProduct({ sizes })->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
