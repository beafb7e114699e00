// One Server check as the application runs it: the tool's state, handed a host and port, until its
// run ends (state -> engine client -> engine -> reply -> trust -> sweep -> lookups -> state),
// against a local `openssl s_server` whose certificate (CA-issued, for localhost) names a CRL that
// a local HTTP server hands out, with the TLSA and CAA questions answered by a loopback DNS server.
//   ServerCheckFull:      probe, trust verdict, root relations, system root, CRL sweep, DNS lookups
//   ServerCheckProbe:     probe and trust only (sweep and lookups off)
//   OpenSSLClientProcess: `openssl s_client` verifying the same server against the same CA alone
//                         (no system store, as the check's trust holds that CA alone), the
//                         reference for the probe part
// Run modes as in Measure.h: warm (one client whose engine is already running), cold (the first
// check in a fresh process, which starts its own peers untimed), each also on one core, and a fresh
// setup (a new engine client each time in this process, so the engine starts for the check). Wall
// time is the iteration time; cpu_us counts this process and its engines together (user+sys); the
// wait for the check's end sleeps in the event loop and adds none.
// Loopback only.
#include "AppBench.h"
#include "OpenSSLClient.h"
#include "core/AppSettings.h"
#include "core/EngineClient.h"
#include "core/Services.h"
#include "core/TrustEvaluator.h"
#include "tools/server/ServerState.h"

#include "app/core/LoopbackDNS.h"
#include "kit/dns/PeerProcess.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vantrel;

// The PKI, the CRL's HTTP server and the TLS server, made once for the program.
class Peers
{
public:
    friend Peers& bench::once<Peers>();
    bool ready() const { return m_port != 0; }
    std::uint16_t port() const { return m_port; }
    std::string file(const char* name) const { return m_folder.file(name); }
    std::shared_ptr<const dns::DNSClient> dns() const { return m_dns.client(); }

private:
    Peers()
    {
        if (m_folder.path().empty() || !testsupport::hasProgram("openssl") || !testsupport::hasProgram("python3"))
            return;
        std::filesystem::create_directories(m_folder.path() / "www");
        m_http.emplace(std::vector<std::string> { "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                           "--directory", file("www") },
            file("http.log"));
        const std::uint16_t httpPort = m_http->waitForPort("port", std::chrono::seconds(20));
        if (httpPort == 0)
            return;
        const std::string script = "set -e\ncd '" + m_folder.path().string() + "'\nq() { \"$@\" >/dev/null 2>&1; }\n"
            "q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem "
            "-subj '/CN=Bench CA' -days 30 -addext basicConstraints=critical,CA:TRUE "
            "-addext keyUsage=critical,keyCertSign,cRLSign\n"
            "printf 'basicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n"
            "subjectAltName=DNS:localhost,IP:127.0.0.1\\ncrlDistributionPoints=URI:http://127.0.0.1:"
            + std::to_string(httpPort) + "/ca.crl\\n' > leaf.ext\n"
            "q openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key "
            "-subj /CN=localhost -out leaf.csr\n"
            "q openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 5 -days 30 -extfile leaf.ext "
            "-out leaf.pem\n"
            ": > index.txt\necho 1000 > crlnumber\n"
            "printf '[ca]\\ndefault_ca=d\\n[d]\\ndatabase=index.txt\\ncrlnumber=crlnumber\\ndefault_md=sha256\\n"
            "default_crl_days=1\\n' > ca.cnf\n"
            "q openssl ca -config ca.cnf -gencrl -keyfile ca.key -cert ca.pem -out ca.crl.pem\n"
            "q openssl crl -in ca.crl.pem -outform DER -out www/ca.crl\n";
        if (testsupport::runShell(script).status != 0)
            return;
        m_tls.emplace(std::vector<std::string> { "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                          file("leaf.pem"), "-key", file("leaf.key"), "-www" },
            file("tls.log"));
        m_port = m_tls->waitForPort("ACCEPT", std::chrono::seconds(20));
    }

    testing::TemporaryFolder m_folder;
    std::optional<testing::PeerProcess> m_http;
    std::optional<testing::PeerProcess> m_tls;
    app::testing::LoopbackDNS m_dns;
    std::uint16_t m_port = 0;
};

struct Setup
{
    QTemporaryDir folder;
    app::AppServices services;
};

std::unique_ptr<Setup> setup(protocol::EngineKind kind, bool full)
{
    auto s = std::make_unique<Setup>();
    app::AppSettings settings(s->folder.filePath(QStringLiteral("settings.ini")));
    settings.setValue(app::AppSettings::dnsInServerKey, full);
    settings.setValue(app::AppSettings::connectionTimeoutKey, 10);
    app::EngineClient::Options options;
    options.directory = VANTREL_BIN_DIR;
    options.preferredEngine = [kind] { return kind; };
    s->services.settings = settings;
    s->services.engine = std::make_shared<app::EngineClient>(options);
    s->services.trust = std::make_shared<app::TrustEvaluator>(
        std::make_shared<trust::TrustStore>(trust::TrustStore::Options {
            trust::StoreLocation { bench::once<Peers>().file("ca.pem"), "" }, std::nullopt }));
    s->services.dnsClient = bench::once<Peers>().dns();
    return s;
}

// One check; whether it ended with everything it was asked for.
bool check(const app::AppServices& services, bool full)
{
    app::ServerState state(app::ServerState::Kind::standard, services);
    state.setHost(QStringLiteral("localhost"));
    state.setPort(QString::number(bench::once<Peers>().port()));
    state.setCheckRevocation(full);
    state.connect();
    if (!waitFor([&] { return !state.isRunning(); }) || !state.sessionReport() || !state.systemTrust()
        || !state.systemTrust()->isTrusted)
        return false;
    if (!full)
        return true;
    return !state.revocations().empty() && (state.caa() || state.dnsProblem());
}

void measure(benchmark::State& state, const char* benchmark, bool full)
{
    ensureApplication("ServerCheckBench");
    if (!bench::once<Peers>().ready()) {
        state.SkipWithError("the peers (openssl, python3) could not start");
        return;
    }
    const auto kind = state.range(0) == 0 ? protocol::EngineKind::openssl : protocol::EngineKind::libressl;
    measureColdWarm(
        state, state.range(1), benchmark, std::string(protocol::rawValue(kind)), [&] { return setup(kind, full); },
        [&](const std::unique_ptr<Setup>& made) { return check(made->services, full); });
}

void ServerCheckFull(benchmark::State& state) { measure(state, "ServerCheckFull", true); }
void ServerCheckProbe(benchmark::State& state) { measure(state, "ServerCheckProbe", false); }

// `openssl s_client` connecting, verifying the chain and the name against the CA, and leaving;
// started straight, as the engine is, not through a shell.
void OpenSSLClientProcess(benchmark::State& state)
{
    if (!bench::once<Peers>().ready()) {
        state.SkipWithError("the peers (openssl, python3) could not start");
        return;
    }
    vantrel::bench::measureRuns(state, state.range(0), "OpenSSLClientProcess", "", [] {
        auto client = std::make_shared<bench::OpenSSLClient>(
            "127.0.0.1:" + std::to_string(bench::once<Peers>().port()),
            std::vector<std::string> { "-servername", "localhost", "-verify_hostname", "localhost",
                "-verify_return_error", "-no-CApath", "-no-CAstore", "-CAfile",
                bench::once<Peers>().file("ca.pem") });
        return [client] { return client->run(); };
    });
}
BENCHMARK(OpenSSLClientProcess)->ArgsProduct({ bench::warmModes })->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(OpenSSLClientProcess)
    ->ArgsProduct({ bench::coldModes })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::coldRuns);

// Arguments: engine (0 ostrel, 1 korvex), run mode.
VANTREL_BENCHMARK_WITH_FRESH_SETUP(ServerCheckProbe, { 0, 1 });
VANTREL_BENCHMARK_WITH_FRESH_SETUP(ServerCheckFull, { 0, 1 });

} // namespace
