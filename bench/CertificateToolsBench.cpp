// Inspect, Match and Convert as the application runs them: the tool's state, handed the input, until
// its result lands (state -> engine client -> engine -> reply -> state). Inspect reads a
// 1,000-certificate PEM bundle, Match a certificate, its key and a request, Convert a PKCS#12 file
// (passphrase given) into PEM. Run modes as in Measure.h: warm (one client whose engine is already
// running), cold (the first run in a fresh process), each also on one core, and a fresh setup (a new
// engine client each time in this process, so the engine starts for the request). Wall time is the
// iteration time; cpu_us counts this process and its engines together (user+sys). The reference is
// the openssl command line doing each tool's work on the same files, in the same modes.
#include "AppBench.h"
#include "core/AppSettings.h"
#include "core/EngineClient.h"
#include "core/Services.h"
#include "core/TrustEvaluator.h"
#include "tools/convert/ConvertState.h"
#include "tools/inspect/InspectState.h"
#include "tools/match/MatchState.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace vantrel;
using app::SlotInput;

// The files, made once by openssl: bundle.pem (1,000 certificates), leaf.crt, leaf.key, leaf.csr,
// leaf.p12 (passphrase "secret").
class Material
{
public:
    friend Material& bench::once<Material>();
    bool ready() const { return m_ready; }
    std::string folder() const { return m_path.toStdString(); }
    SlotInput input(const char* name) const
    {
        QFile file(QDir(m_path).filePath(QString::fromLatin1(name)));
        SlotInput in;
        in.name = QString::fromLatin1(name);
        if (file.open(QIODevice::ReadOnly))
            in.data = file.readAll();
        return in;
    }

private:
    // A fresh process of this program uses the folder its parent made.
    static constexpr const char* variable = "VANTREL_BENCH_MATERIAL";

    Material()
    {
        if (const char* made = std::getenv(variable)) {
            m_path = QString::fromLocal8Bit(made);
            m_ready = true;
            return;
        }
        if (!m_folder.isValid())
            return;
        m_path = m_folder.path();
        const std::string script = "cd '" + m_folder.path().toStdString() + "' && ("
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.pem -subj /CN=bench-rsa -days 30 "
            "-addext subjectAltName=DNS:bench.test && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key -out ec.pem "
            "-subj /CN=bench-ec -days 30 && "
            "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out leaf.key && "
            "openssl req -new -key leaf.key -subj /CN=leaf.bench.test -out leaf.csr && "
            "openssl x509 -req -in leaf.csr -CA ec.pem -CAkey ec.key -set_serial 7 -days 30 -out leaf.crt && "
            "openssl pkcs12 -export -in leaf.crt -inkey leaf.key -certfile ec.pem -passout pass:secret -out leaf.p12"
            ") >/dev/null 2>&1";
        if (std::system(script.c_str()) != 0)
            return;
        std::string pair;
        for (const char* name : { "rsa.pem", "ec.pem" }) {
            std::ifstream in(m_folder.filePath(QString::fromLatin1(name)).toStdString());
            pair.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::ofstream out(m_folder.filePath(QStringLiteral("bundle.pem")).toStdString());
        for (int i = 0; i < 500; ++i)
            out << pair;
        m_ready = out.good();
        if (m_ready)
            ::setenv(variable, m_path.toLocal8Bit().constData(), 1);
    }

    QTemporaryDir m_folder;
    QString m_path;
    bool m_ready = false;
};

protocol::EngineKind kindOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? protocol::EngineKind::openssl : protocol::EngineKind::libressl;
}

app::AppServices services(protocol::EngineKind kind)
{
    app::EngineClient::Options options;
    options.directory = VANTREL_BIN_DIR;
    options.preferredEngine = [kind] { return kind; };
    app::AppServices s;
    s.engine = std::make_shared<app::EngineClient>(options);
    s.trust = std::make_shared<app::TrustEvaluator>();
    return s;
}

// One run of a tool: hands the state its input and says whether a result landed.
using Run = std::function<bool(const app::AppServices&)>;

bool runInspect(const app::AppServices& s)
{
    app::InspectState state(s);
    const SlotInput bundle = bench::once<Material>().input("bundle.pem");
    state.load(bundle.data, bundle.name);
    return waitFor([&] { return !state.isLoading(); }) && state.objects().size() == 1000;
}

bool runMatch(const app::AppServices& s)
{
    app::MatchState state(s);
    const Material& m = bench::once<Material>();
    state.assign({ m.input("leaf.crt"), m.input("leaf.key"), m.input("leaf.csr") });
    return waitFor([&] { return state.providedCount() == 3 && (state.result() || state.failure()); })
        && state.result().has_value();
}

bool runConvert(const app::AppServices& s)
{
    app::ConvertState state(s);
    state.setInputPassphrase(QStringLiteral("secret"));
    state.setFormat(app::ConvertState::Format::pem);
    state.setInputs({ bench::once<Material>().input("leaf.p12") });
    return waitFor([&] { return state.result() || state.failure() || state.passphrasePrompt(); })
        && state.result().has_value();
}

void measure(benchmark::State& state, const char* benchmark, const Run& run)
{
    ensureApplication("CertificateToolsBench");
    if (!bench::once<Material>().ready()) {
        state.SkipWithError("openssl could not make the material");
        return;
    }
    const auto kind = kindOf(state);
    measureColdWarm(
        state, state.range(1), benchmark, std::string(protocol::rawValue(kind)), [&] { return services(kind); },
        [&](const app::AppServices& made) { return run(made); });
}

void InspectBundle(benchmark::State& state) { measure(state, "InspectBundle", runInspect); }
void MatchTriple(benchmark::State& state) { measure(state, "MatchTriple", runMatch); }
void ConvertPkcs12ToPEM(benchmark::State& state) { measure(state, "ConvertPkcs12ToPEM", runConvert); }

// The openssl program doing each tool's work: every certificate of the bundle printed as text; the
// three public keys taken out and compared; the PKCS#12 file opened into PEM.
void OpensslCommandLine(benchmark::State& state)
{
    if (!bench::once<Material>().ready()) {
        state.SkipWithError("openssl could not make the material");
        return;
    }
    const char* const commands[] = {
        "openssl crl2pkcs7 -nocrl -certfile bundle.pem | openssl pkcs7 -print_certs -text -noout",
        "a=$(openssl x509 -in leaf.crt -pubkey -noout) && b=$(openssl pkey -in leaf.key -pubout) && "
        "c=$(openssl req -in leaf.csr -pubkey -noout) && [ \"$a\" = \"$b\" ] && [ \"$b\" = \"$c\" ]",
        "openssl pkcs12 -in leaf.p12 -passin pass:secret -nodes",
    };
    const char* const labels[] = { "inspect bundle", "match triple", "convert pkcs12" };
    const auto which = std::size_t(state.range(0));
    const std::string line
        = "cd '" + bench::once<Material>().folder() + "' && (" + commands[which] + ") >/dev/null 2>&1";
    vantrel::bench::measureRuns(state, state.range(1), "OpensslCommandLine", labels[which],
        [&] { return [&] { return std::system(line.c_str()) == 0; }; });
}
BENCHMARK(OpensslCommandLine)
    ->ArgsProduct({ { 0, 1, 2 }, bench::warmModes })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(OpensslCommandLine)
    ->ArgsProduct({ { 0, 1, 2 }, bench::coldModes })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::coldRuns);

// Arguments: engine (0 ostrel, 1 korvex), run mode.
VANTREL_BENCHMARK_WITH_FRESH_SETUP(InspectBundle, { 0, 1 });
VANTREL_BENCHMARK_WITH_FRESH_SETUP(MatchTriple, { 0, 1 });
VANTREL_BENCHMARK_WITH_FRESH_SETUP(ConvertPkcs12ToPEM, { 0, 1 });

} // namespace
