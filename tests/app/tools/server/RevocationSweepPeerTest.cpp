// The revocation sweep through the real engines, against `openssl ocsp` answers and CRLs served
// on loopback, over a PKI made by openssl at test time.
#include "tools/server/RevocationSweep.h"

#include "ServerChecksTesting.h"
#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "core/EngineClient.h"
#include "kit/dns/PeerProcess.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantrel::app {
namespace {

using protocol::EngineKind;
using protocol::RevocationStatus;

// GET serves <root>/www (CRLs, a CA-issuers certificate); POST /ocsp/<ca> answers with
// `openssl ocsp` over that CA's index, signed by the CA's delegated responder when it has one.
// Binds port 0 and prints "PORT <n>".
const char* const sweepPeerServer = R"PY(
# A loopback HTTP server for the revocation sweep's peer tests: GET serves the files of <root>/www
# (CRLs, a CA-issuers certificate); POST /ocsp/<ca> answers an OCSP request with `openssl ocsp`
# over that CA's index, signed by <ca>/responder when it exists, else by the CA. Binds port 0 and
# prints "PORT <n>".
import http.server
import os
import subprocess
import sys
import tempfile

root = sys.argv[1]


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=os.path.join(root, "www"), **kwargs)

    def do_POST(self):
        ca = os.path.join(root, self.path.rstrip("/").split("/")[-1])
        request = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        signer = ca + "/responder" if os.path.exists(ca + "/responder.pem") else ca + "/ca"
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "request"), "wb") as f:
                f.write(request)
            subprocess.run(["openssl", "ocsp", "-index", ca + "/index.txt", "-CA", ca + "/ca.pem",
                            "-rsigner", signer + ".pem", "-rkey", signer + ".key", "-ndays", "1",
                            "-reqin", work + "/request", "-respout", work + "/response"],
                           check=True, capture_output=True)
            with open(os.path.join(work, "response"), "rb") as f:
                response = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/ocsp-response")
        self.send_header("Content-Length", str(len(response)))
        self.end_headers()
        self.wfile.write(response)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
)PY";

// A root, an intermediate issued by it, and leaves issued by the intermediate (one good, one
// revoked for keyCompromise); every certificate names the server's OCSP and CRL addresses, the
// leaves also the intermediate's DER as their CA-issuers address. The intermediate answers through
// a delegated responder certificate, the root itself.
std::string sweepPeerPKI(const std::string& url)
{
    // The string is cut in two so that the server's address lands in U. The CNF here-document is
    // unquoted: $1, $U and $PWD are filled in while ca.cnf is written, and \$dir stays for openssl
    // to expand. set -e ends the script with a non-zero status at the first failing step, which
    // the suite's set-up reads. Order matters: the revocation comes before -gencrl, or inter.crl
    // would not list revoked.pem.
    return R"SH(set -e
q() { "$@" >/dev/null 2>&1; }
U=)SH" + url + R"SH(
mkdir -p www
ca() { # folder, extensions
    mkdir -p $1/new; : > $1/index.txt; echo 1000 > $1/serial; echo 1000 > $1/crlnumber
    cat > $1/ca.cnf <<CNF
[ ca ]
default_ca = own
[ own ]
dir = $PWD/$1
database = \$dir/index.txt
new_certs_dir = \$dir/new
certificate = \$dir/ca.pem
private_key = \$dir/ca.key
serial = \$dir/serial
crlnumber = \$dir/crlnumber
default_md = sha256
default_days = 30
default_crl_days = 7
policy = any
unique_subject = no
[ any ]
commonName = supplied
[ sub ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign, digitalSignature
authorityInfoAccess = OCSP;URI:$U/ocsp/$1
crlDistributionPoints = URI:$U/$1.crl
[ responder ]
basicConstraints = CA:FALSE
extendedKeyUsage = OCSPSigning
[ leaf ]
basicConstraints = CA:FALSE
authorityInfoAccess = OCSP;URI:$U/ocsp/$1, caIssuers;URI:$U/$1.der
crlDistributionPoints = URI:$U/$1.crl
CNF
}
key() { q openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$2" -keyout $1.key -out $1.csr; }
ca root
q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=Vantrel Sweep Root"     -keyout root/ca.key -out root/ca.pem -days 30 -addext "basicConstraints=critical,CA:TRUE"     -addext "keyUsage=critical,keyCertSign,cRLSign,digitalSignature"
ca inter
key inter/ca "Vantrel Sweep Intermediate"
q openssl ca -batch -notext -config root/ca.cnf -extensions sub -in inter/ca.csr -out inter/ca.pem
key inter/responder "Vantrel Sweep Responder"
q openssl ca -batch -notext -config inter/ca.cnf -extensions responder -in inter/responder.csr -out inter/responder.pem
for leaf in good revoked; do
    key $leaf $leaf.sweep.test
    q openssl ca -batch -notext -config inter/ca.cnf -extensions leaf -in $leaf.csr -out $leaf.pem
done
q openssl ca -config inter/ca.cnf -revoke revoked.pem -crl_reason keyCompromise
for c in root inter; do
    q openssl ca -config $c/ca.cnf -gencrl -out $c.crl.pem
    q openssl crl -in $c.crl.pem -outform DER -out www/$c.crl
done
q openssl x509 -in inter/ca.pem -outform DER -out www/inter.der
)SH";
}

// A file that cannot be opened gives an empty string and no error. The set-up relies on this while
// it polls server.log for the port line.
std::string sweepPeerRead(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The PKI and the server process are made once and shared by the tests of both engines; the engine
// client, the trust evaluator and the run control are new for each test, so a cancelled run leaves
// nothing to the next.
class RevocationSweepPeerTest : public ::testing::TestWithParam<EngineKind>
{
protected:
    // The server starts before the PKI exists because the certificates carry its address, and its
    // port is known only once it has bound one. An early return leaves made false, and SetUp then
    // skips the tests.
    static void SetUpTestSuite()
    {
        if (!testsupport::hasProgram("openssl") || !testsupport::hasProgram("python3"))
            return;
        folder = new vantrel::testing::TemporaryFolder();
        // The temporary stream is closed at the end of the statement, so the script is fully on
        // disk before python3 opens it.
        std::ofstream(folder->file("server.py")) << sweepPeerServer;
        server = new vantrel::testing::PeerProcess({ "python3", "-u", folder->file("server.py"), folder->path().string() },
                                                   folder->file("server.log"));
        std::optional<std::uint16_t> port;
        // Ends on the port line, on the server's exit or after 15 seconds, whichever comes first;
        // a server that dies at start-up does not cost the full wait.
        testsupport::waitUntil([&] {
            port = testsupport::reportedPort(sweepPeerRead(folder->file("server.log")), "PORT");
            return port || !server->isRunning();
        }, std::chrono::seconds(15));
        if (!port)
            return;
        std::ofstream(folder->file("pki.sh")) << sweepPeerPKI("http://127.0.0.1:" + std::to_string(*port));
        // The script uses relative names and writes $PWD into the CA configurations, so the cd has
        // to come first. The quotes keep a folder path with spaces in one piece.
        made = testsupport::runShell("cd '" + folder->path().string() + "' && sh pki.sh").status == 0;
    }
    static void TearDownTestSuite()
    {
        // The server goes first because it serves from the folder and logs into it. Both pointers
        // may still be null when the set-up returned early; deleting null does nothing.
        delete server;
        server = nullptr;
        delete folder;
        folder = nullptr;
        made = false;
    }

    void SetUp() override
    {
        // Both programs must exist whichever engine the parameter names, so a build with one
        // engine skips the whole suite.
        for (const char* program : { "ostrel", "korvex" })
            if (!std::filesystem::exists(std::filesystem::path(VANTREL_BIN_DIR) / program))
                GTEST_SKIP() << "the engines are not built in " << VANTREL_BIN_DIR;
        // made is also false when the server reported no port in time or when a step of pki.sh
        // failed, not just when a program is missing.
        if (!made)
            GTEST_SKIP() << "openssl and python3 are needed for the PKI and its responders";
        EngineClient::Options options;
        options.directory = VANTREL_BIN_DIR;
        const EngineKind kind = GetParam();
        // The callback holds its own copy of kind, since the client keeps it after this method has
        // returned.
        options.preferredEngine = [kind] { return kind; };
        engine = std::make_shared<EngineClient>(options);
        trust = std::make_shared<TrustEvaluator>(std::make_shared<trust::TrustStore>(
            trust::TrustStore::Options { trust::StoreLocation { folder->file("root/ca.pem"), "" }, std::nullopt }));
    }

    // Has the engine under test parse a PEM file of the PKI. The checks are EXPECTs because
    // gtest's ASSERT cannot be used in a function that returns a value; on failure an empty
    // CertificateInfo comes back and the test goes on.
    certificates::CertificateInfo certificate(const std::string& name)
    {
        const std::string pem = sweepPeerRead(folder->file(name));
        auto objects = testing::await(engine->inspect(Bytes(pem.begin(), pem.end()), std::nullopt));
        EXPECT_TRUE(objects.ok());
        if (!objects.ok() || objects->empty())
            return {};
        return std::get<0>(objects->front()).value;
    }

    // systemRoot and rootRelations keep their defaults. An issuer that was not sent must therefore
    // come from trust, as for the intermediate, or from a CA-issuers address, as for a lone leaf.
    RevocationSweepInputs inputs(std::vector<certificates::CertificateInfo> chain)
    {
        RevocationSweepInputs in;
        in.chain = std::move(chain);
        in.timeoutSeconds = 10;
        in.engine = engine;
        in.trust = trust;
        return in;
    }

    // Sweeps and waits; with `cancelAtOnce`, Cancel comes right after the sweep started.
    RevocationOutcome sweep(RevocationSweepInputs in, bool cancelAtOnce = false)
    {
        RevocationOutcome outcome;
        RevocationSweepCallbacks callbacks;
        callbacks.onResult = [&](const Bytes& f, const protocol::RevocationResult& r) { outcome.results.emplace(f, r); };
        callbacks.onProblem = [&](const Bytes& f, const std::string& p) { outcome.problems.emplace(f, p); };
        bool done = false;
        // The coroutine takes the task and the flag as parameters, which live in its frame.
        // Captures would live in the lambda object, which is gone at the end of this statement
        // while the coroutine may still be suspended.
        auto run = [](QCoro::Task<> pending, bool& flag) -> QCoro::Task<> {
            co_await std::move(pending);
            flag = true;
        }(sweepRevocation(std::move(in), std::move(callbacks), control.begin()), done);
        // A QCoro task runs at once up to its first suspension, so the sweep has already started
        // when the ticket goes stale here.
        if (cancelAtOnce)
            control.cancel();
        EXPECT_TRUE(testing::processEventsUntil([&] { return done; }, 120000));
        return outcome;
    }

    static inline vantrel::testing::TemporaryFolder* folder = nullptr;
    static inline vantrel::testing::PeerProcess* server = nullptr;
    static inline bool made = false;
    std::shared_ptr<EngineClient> engine;
    std::shared_ptr<const TrustEvaluator> trust;
    RunControl control;
};

// The leaf's issuer is sent; the intermediate's is the trusted root the trust store gives.
TEST_P(RevocationSweepPeerTest, GoodChainThroughOCSPAndCRL)
{
    const auto leaf = certificate("good.pem");
    const auto intermediate = certificate("inter/ca.pem");
    const std::vector chain { leaf, intermediate };
    const auto outcome = sweep(inputs(chain));
    EXPECT_TRUE(outcome.problems.empty()) << outcome.problems.begin()->second;
    ASSERT_EQ(outcome.results.size(), 2u);
    for (const auto& [fingerprint, result] : outcome.results) {
        EXPECT_TRUE(result.issuerMatches);
        ASSERT_TRUE(result.ocsp && result.crl);
        EXPECT_EQ(result.ocsp->status, RevocationStatus::good) << result.ocsp->problem.value_or("");
        // This covers both ways of signing: the intermediate's answer is signed by the root
        // itself, the leaf's by the delegated responder, which the engine has to accept on the
        // strength of its OCSPSigning certificate.
        EXPECT_TRUE(result.ocsp->signatureVerified);
        EXPECT_EQ(result.crl->status, RevocationStatus::good) << result.crl->problem.value_or("");
    }
    // The leaf's verdict stands without a name; the second certificate follows with its position,
    // its common name and a lower-case text. Date::now() falls within the validity of the answers,
    // made moments ago for one day (OCSP) and seven days (CRL).
    EXPECT_EQ(revocationSummary(true, false, chain, outcome, Date::now()),
              (TonedText { "Not revoked (OCSP and CRL); 2. Vantrel Sweep Intermediate: not revoked (OCSP and CRL)",
                           reports::Tone::good }));
}

// The intermediate is not sent: the leaf's CA-issuers address gives it.
TEST_P(RevocationSweepPeerTest, RevokedLeafWithItsIssuerFetched)
{
    const auto leaf = certificate("revoked.pem");
    // The chain holds the leaf alone, so one result is due: the issuer is fetched for the check
    // but not checked itself.
    const auto outcome = sweep(inputs({ leaf }));
    ASSERT_EQ(outcome.results.size(), 1u) << (outcome.problems.empty() ? "" : outcome.problems.begin()->second);
    const auto note = revocationNote(leaf, outcome);
    ASSERT_TRUE(note);
    // The revocation date differs from run to run, so only the fixed start and end are compared.
    // The leaf is revoked in the CRL as well, yet the note is expected to end with OCSP as its
    // source.
    EXPECT_TRUE(note->starts_with("Revoked on ")) << *note;
    EXPECT_TRUE(note->ends_with(" (OCSP)")) << *note;
    // The first letter is left out so that both keyCompromise and KeyCompromise pass.
    EXPECT_NE(note->find("eyCompromise"), std::string::npos) << *note;
    const auto line = revocationSummary(true, false, { leaf }, outcome, Date::now());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->tone, reports::Tone::bad);
}

TEST_P(RevocationSweepPeerTest, CancelStopsTheCheckInFlight)
{
    // Both certificates are read and awaited before sweep() is entered, so the cancel hits the
    // revocation check and not the inspection.
    const auto outcome = sweep(inputs({ certificate("good.pem"), certificate("inter/ca.pem") }), true);
    EXPECT_TRUE(outcome.results.empty());
    EXPECT_TRUE(outcome.problems.empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, RevocationSweepPeerTest, ::testing::Values(EngineKind::openssl, EngineKind::libressl),
                         [](const auto& info) { return info.param == EngineKind::openssl ? "ostrel" : "korvex"; });

} // namespace
} // namespace vantrel::app
