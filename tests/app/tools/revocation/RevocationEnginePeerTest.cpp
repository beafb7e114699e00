// The Revocation tool's state through the real engines, against peers on 127.0.0.1: `openssl ocsp`
// responders (the right signer and another one) and a python3 HTTP server that serves the CRLs and
// the issuer for the AIA fetch and answers every POST with one pre-produced OCSP response. The PKI
// is made with openssl at test time and names that server in its certificates.
#include "tools/revocation/RevocationState.h"

#include "app/core/AppEnvironment.h"
#include "app/core/EngineSuite.h"
#include "app/core/FakeServices.h"
#include "support/BackgroundProgram.h"
#include "support/Processes.h"

#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace vantrel::app {
namespace {

using protocol::EngineKind;
using protocol::RevocationStatus;
using testsupport::BackgroundProgram;

// GET serves the files of the folder; POST answers with stale.ocsp whatever was asked.
const char* const revocationServer = R"(import http.server, os, sys
root = sys.argv[1]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)
    def do_POST(self):
        self.rfile.read(int(self.headers.get('Content-Length', 0)))
        with open(os.path.join(root, 'stale.ocsp'), 'rb') as f:
            body = f.read()
        self.send_response(200)
        self.send_header('Content-Type', 'application/ocsp-response')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print('PORT', server.server_address[1], flush=True)
server.serve_forever()
)";

// A CA made with `openssl ca` and its leaves: good, revoked (keyCompromise) and unknown to its
// index, all naming the HTTP server's /ca.der (issuer), /ocsp (the stale answer) and /ca.crl;
// "lost" names a missing issuer, "big" one larger than a download may be, "refused" a port where
// nothing listens. Another CA signs for the second responder. Made once for the suite.
class RevocationPeers
{
public:
    static constexpr const char* needs
        = "openssl and python3 are needed for the responders and the HTTP server";

    // Builds the peers in an order that the data forces: the server first, because its port goes
    // into the certificates, then the PKI, then the responders, which need the CA's index and
    // keys. A step that fails returns early and leaves ok false. The served folder is still empty
    // when the server starts; requests read it later, when makePKI has filled it.
    RevocationPeers()
    {
        if (!dir.isValid() || !testsupport::hasProgram("openssl") || !testsupport::hasProgram("python3"))
            return;
        const std::string root = dir.path().toStdString();
        QFile script(dir.filePath(QStringLiteral("serve.py")));
        if (!script.open(QIODevice::WriteOnly) || script.write(revocationServer) <= 0)
            return;
        // Closed before python starts, so that the buffered script is on disk when it is read.
        script.close();
        std::filesystem::create_directories(root + "/www");
        http = std::make_unique<BackgroundProgram>(
            std::vector<std::string> { "python3", "-u", root + "/serve.py", root + "/www" }, "PORT");
        // The server binds port 0, which lets the system pick a free one, and prints the number
        // after PORT; without that line there is no address to put in the certificates.
        const auto port = http->ready() ? testsupport::reportedPort(http->output(), "PORT") : std::nullopt;
        if (!port)
            return;
        base = "http://127.0.0.1:" + std::to_string(*port);
        if (!makePKI(root))
            return;
        responder = startResponder(root, "ca");
        // Answers from the same index as the first responder but signs with the other CA's key, so
        // the status is right and the signature does not verify.
        wrongSigner = startResponder(root, "other");
        ok = responder && wrongSigner;
    }

    // Follows the pointer without a check, so it is for use once ok is true; wrongSignerURL
    // likewise.
    std::string responderURL() const { return url(*responder); }
    std::string refusedURL() const { return "http://127.0.0.1:" + std::to_string(refused.port()) + "/ca.der"; }
    std::string wrongSignerURL() const { return url(*wrongSigner); }

    QByteArray read(const std::string& name) const
    {
        QFile file(dir.filePath(QString::fromStdString(name)));
        // A file that cannot be opened reads as empty, with no error of its own.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared first and so destroyed last: the objects for the programs that work in this folder
    // go before it does.
    QTemporaryDir dir;
    testsupport::RefusedPort refused; // where "refused" finds its issuer
    std::unique_ptr<BackgroundProgram> http;
    std::unique_ptr<BackgroundProgram> responder;
    std::unique_ptr<BackgroundProgram> wrongSigner;
    // Without a slash at the end; paths such as /ca.crl are added to it as they are. It must be
    // set before makePKI, which writes it into the extensions.
    std::string base;
    bool ok = false;

private:
    // Writes one openssl configuration and runs one shell script that makes the two CAs, the
    // leaves, the CRLs and the stale answer, and leaves in www what the server hands out.
    bool makePKI(const std::string& root) const
    {
        // The sections leaf, lost, big and refused hold extensions that differ in the addresses
        // they name; the shell function leaf takes a section's name as its second argument.
        // openssl replaces $ENV::CADIR from the environment, which is why the script exports CADIR
        // before it calls openssl ca.
        const std::string config = "[ ca ]\ndefault_ca = own\n[ own ]\ndir = $ENV::CADIR\ndatabase = $dir/index.txt\n"
                                   "new_certs_dir = $dir/new\ncertificate = $dir/ca.pem\nprivate_key = $dir/ca.key\n"
                                   "serial = $dir/serial\ncrlnumber = $dir/crlnumber\ndefault_md = sha256\n"
                                   "default_days = 30\ndefault_crl_days = 7\npolicy = any\nunique_subject = no\n"
                                   "[ any ]\ncommonName = supplied\n"
                                   "[ leaf ]\nbasicConstraints = CA:FALSE\nauthorityInfoAccess = caIssuers;URI:"
            + base + "/ca.der, OCSP;URI:" + base + "/ocsp\ncrlDistributionPoints = URI:" + base + "/ca.crl\n"
            + "[ lost ]\nbasicConstraints = CA:FALSE\nauthorityInfoAccess = caIssuers;URI:" + base
            + "/missing.der\n[ big ]\nbasicConstraints = CA:FALSE\nauthorityInfoAccess = caIssuers;URI:" + base
            + "/big.der\n[ refused ]\nbasicConstraints = CA:FALSE\nauthorityInfoAccess = caIssuers;URI:"
            + refusedURL() + "\n";
        // set -e stops at the first failure, and q hides output but passes the status on. The
        // quoted END keeps the shell from expanding the $ signs meant for openssl. The unknown
        // leaf is signed with openssl x509, not openssl ca, so it does not enter the index.
        // Revoking comes before the CRLs are made, or they would not list the revoked leaf. The
        // expired list runs from 1 to 8 January 2020, and big.der is 2 MiB of zeros.
        const std::string script = "set -e\ncd '" + root + "'\nq() { \"$@\" >/dev/null 2>&1; }\n"
            "cat > ca.cnf <<'END'\n" + config + "END\n"
            "makeca() {\n"
            "  mkdir -p $1/new; : > $1/index.txt; echo 1000 > $1/serial; echo 1000 > $1/crlnumber\n"
            "  q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj \"/CN=$2\" "
            "-keyout $1/ca.key -out $1/ca.pem -days 30 -addext basicConstraints=critical,CA:TRUE "
            "-addext keyUsage=critical,keyCertSign,cRLSign,digitalSignature\n"
            "}\n"
            "makeca ca 'Vantrel Revocation CA'\nmakeca other 'Other Revocation CA'\n"
            "export CADIR=\"$PWD/ca\"\n"
            "leaf() {\n"
            "  q openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj \"/CN=$1.test\" "
            "-keyout $1.key -out $1.csr\n"
            "  q openssl ca -batch -notext -config ca.cnf -extensions $2 -in $1.csr -out $1.pem\n"
            "}\n"
            "leaf good leaf\nleaf revoked leaf\nleaf lost lost\nleaf big big\nleaf refused refused\n"
            "q openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=unknown.test "
            "-keyout unknown.key -out unknown.csr\n"
            "q openssl x509 -req -in unknown.csr -CA ca/ca.pem -CAkey ca/ca.key -set_serial 4242 -days 30 "
            "-extfile ca.cnf -extensions leaf -out unknown.pem\n"
            "q openssl ca -config ca.cnf -revoke revoked.pem -crl_reason keyCompromise\n"
            "q openssl ca -config ca.cnf -gencrl -out www/ca.crl\n"
            "q openssl ca -config ca.cnf -gencrl -crl_lastupdate 20200101000000Z -crl_nextupdate 20200108000000Z "
            "-out www/expired.crl\n"
            "q openssl x509 -in ca/ca.pem -outform DER -out www/ca.der\n"
            "head -c 2097152 /dev/zero > www/big.der\n"
            // An answer made earlier for another request: its nonce is not the one asked with.
            "q openssl ocsp -issuer ca/ca.pem -cert good.pem -reqout stale.req\n"
            "q openssl ocsp -index ca/index.txt -rsigner ca/ca.pem -rkey ca/ca.key -CA ca/ca.pem -reqin stale.req "
            "-respout www/stale.ocsp\n"
            "cat good.pem ca/ca.pem > good-chain.pem\n";
        return testsupport::runShell(script).status == 0;
    }

    // A responder for the CA's index on the port it picks, signing with `signer`'s key.
    static std::unique_ptr<BackgroundProgram> startResponder(const std::string& root, const std::string& signer)
    {
        // Port 0 again leaves the choice to the system, and openssl prints the port it took after
        // ACCEPT. Both responders share the CA's index and -CA, and differ in the certificate and
        // key they sign with.
        auto responder = std::make_unique<BackgroundProgram>(
            std::vector<std::string> { "openssl", "ocsp", "-index", root + "/ca/index.txt", "-port", "0", "-rsigner",
                root + "/" + signer + "/ca.pem", "-rkey", root + "/" + signer + "/ca.key", "-CA", root + "/ca/ca.pem",
                "-ignore_err" },
            "ACCEPT");
        // A responder whose port cannot be read counts as failed, which lets url use the port
        // without asking again.
        if (!responder->ready() || !testsupport::reportedPort(responder->output(), "ACCEPT"))
            return nullptr;
        return responder;
    }

    static std::string url(BackgroundProgram& program)
    {
        return "http://127.0.0.1:" + std::to_string(*testsupport::reportedPort(program.output(), "ACCEPT")) + "/";
    }
};

// Each test runs once per engine with its own settings, services and state, while the peers in
// material are shared. The helpers return nothing because gtest's fatal checks need a void
// function; such a failure leaves the helper, and the test itself goes on.
class RevocationEngineTest : public testing::EngineSuite<RevocationPeers>
{
protected:
    void SetUp() override
    {
        EngineSuite::SetUp();
        // A skip in the base class returns from its own SetUp only, so it is asked for here before
        // the engine and the state are made.
        if (IsSkipped())
            return;
        services = testing::fakeServices(AppSettings(settingsDir.filePath(QStringLiteral("settings.ini"))));
        services.settings.setValue(AppSettings::connectionTimeoutKey, 5.0);
        services.engine = testing::realEngine(GetParam());
        state = std::make_unique<RevocationState>(services);
    }

    // Drops one file into the emptied tool and waits until it is the subject.
    void drop(const std::string& file)
    {
        // Without the clear, a single certificate dropped on a loaded subject would be taken as
        // its issuer, which is what dropIssuer relies on.
        state->clear();
        state->load({ SlotInput { QUuid::createUuid(), QString::fromStdString(file), material->read(file) } });
        // Waiting for the name or a problem ends the wait as soon as loading fails; the full limit
        // passes only when neither comes.
        ASSERT_TRUE(testing::processEventsUntil([&] {
            return state->certificateName() == QString::fromStdString(file) || state->problem().has_value();
        }, 60000));
        ASSERT_FALSE(state->problem()) << state->problem()->toStdString();
    }
    // Drops the CA beside the subject and waits until the engine confirmed it as the issuer.
    void dropIssuer()
    {
        state->load({ SlotInput { QUuid::createUuid(), QStringLiteral("ca.pem"), material->read("ca/ca.pem") } });
        ASSERT_TRUE(testing::processEventsUntil(
            [&] { return state->issuer().has_value() || state->problem().has_value(); }, 60000));
        ASSERT_FALSE(state->problem()) << state->problem()->toStdString();
    }
    void check()
    {
        state->check();
        // The limit is twice that of a load: one check may fetch the issuer, ask the responder and
        // download the CRL.
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isWorking(); }, 120000));
    }

    QTemporaryDir settingsDir;
    AppServices services;
    std::unique_ptr<RevocationState> state;
};

TEST_P(RevocationEngineTest, ResponderAndCRLJudgeEachLeaf)
{
    // unknown.pem gets two different verdicts: the responder finds no entry in its index, while a
    // CRL lists just the revoked serial numbers, so one that is absent counts as good.
    const struct
    {
        const char* leaf;
        RevocationStatus ocsp;
        RevocationStatus crl;
        const char* line;
    } cases[] = {
        { "good.pem", RevocationStatus::good, RevocationStatus::good, "OCSP: good \u00b7 CRL: good" },
        { "revoked.pem", RevocationStatus::revoked, RevocationStatus::revoked, "OCSP: revoked \u00b7 CRL: revoked" },
        { "unknown.pem", RevocationStatus::unknown, RevocationStatus::good, "OCSP: unknown \u00b7 CRL: good" },
    };
    // The space and the tab must be trimmed, since the result's address is compared with the bare
    // one. Set once before the loop: drop's clear keeps the address and the CRL option.
    state->setOcspURL(QString::fromStdString(" " + material->responderURL() + "\t"));
    state->setCheckCRL(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        drop(c.leaf);
        dropIssuer(); // one certificate on a loaded subject: its issuer, once the engine agrees
        EXPECT_EQ(state->issuerName(), QStringLiteral("ca.pem"));
        check();
        ASSERT_TRUE(state->result()) << (state->failure() ? state->failure()->message : "");
        const auto& result = *state->result();
        EXPECT_TRUE(result.issuerMatches);
        ASSERT_TRUE(result.ocsp && result.crl);
        EXPECT_EQ(result.ocsp->url, material->responderURL());
        EXPECT_EQ(result.ocsp->status, c.ocsp);
        EXPECT_TRUE(result.ocsp->signatureVerified);
        // This responder answers the request it is sent and returns its nonce, unlike the stored
        // answer in the next test.
        EXPECT_EQ(result.ocsp->nonceMatched, true);
        EXPECT_EQ(result.crl->status, c.crl);
        EXPECT_TRUE(result.crl->isCurrent);
        EXPECT_EQ(state->statusText(), QString::fromUtf8(c.line));
        EXPECT_TRUE(state->report());
    }
    // The result is still that of the last leaf, the unknown one, which has no revocation reason
    // to report.
    EXPECT_EQ(state->result()->ocsp->reason, std::nullopt);
}

TEST_P(RevocationEngineTest, WrongSignerStaleAnswerAndExpiredCRL)
{
    // The leaf and its CA in one file: the leaf is the subject, the CA its issuer.
    drop("good-chain.pem");
    // drop returns when the subject is known; the issuer from the same file may be confirmed
    // later, so it gets its own wait.
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->issuer().has_value(); }, 60000));
    EXPECT_EQ(state->certificate()->displayName(), "good.test");
    EXPECT_EQ(state->issuerName(), QStringLiteral("good-chain.pem"));
    EXPECT_FALSE(state->issuerFetched());

    // A responder signing with a key the issuer never certified: the status stays, unverified.
    state->setOcspURL(QString::fromStdString(material->wrongSignerURL()));
    check();
    ASSERT_TRUE(state->result() && state->result()->ocsp);
    EXPECT_EQ(state->result()->ocsp->status, RevocationStatus::good);
    EXPECT_FALSE(state->result()->ocsp->signatureVerified);
    EXPECT_TRUE(state->result()->ocsp->signatureNote);

    // The certificate's own responder address answers with a response made for another request.
    state->setOcspURL(QString());
    state->setCheckCRL(true);
    // Takes the place of the certificate's own /ca.crl, which is still current.
    state->setCrlURL(QString::fromStdString(material->base + "/expired.crl"));
    check();
    ASSERT_TRUE(state->result() && state->result()->ocsp && state->result()->crl);
    // The typed address was emptied, so the check falls back to the one in the certificate, where
    // the HTTP server answers each POST with stale.ocsp.
    EXPECT_EQ(state->result()->ocsp->url, material->base + "/ocsp");
    EXPECT_EQ(state->result()->ocsp->nonceMatched, false);
    EXPECT_EQ(state->result()->crl->url, material->base + "/expired.crl");
    EXPECT_FALSE(state->result()->crl->isCurrent);
    // The good status of a list past its next update is no verdict: the report says so and when.
    EXPECT_EQ(state->result()->crl->status, RevocationStatus::good);
    const auto report = state->report();
    ASSERT_TRUE(report);
    const std::string text = report->renderText();
    EXPECT_NE(text.find("Current: No (past its next update, due Jan 8 00:00:00 2020 GMT)"), std::string::npos)
        << text;
}

TEST_P(RevocationEngineTest, TheIssuerIsFetchedFromTheAIAAddress)
{
    drop("good.pem");
    // Nothing was dropped as issuer, so check has to download /ca.der before it can ask the
    // responder.
    ASSERT_FALSE(state->issuer());
    state->setOcspURL(QString::fromStdString(material->responderURL()));
    check();
    ASSERT_TRUE(state->issuer());
    EXPECT_TRUE(state->issuerFetched());
    EXPECT_EQ(state->issuerName(), QStringLiteral("ca.der"));
    EXPECT_EQ(state->issuer()->displayName(), "Vantrel Revocation CA");
    ASSERT_TRUE(state->result() && state->result()->ocsp);
    EXPECT_EQ(state->result()->ocsp->status, RevocationStatus::good);
    EXPECT_FALSE(state->problem());
}

TEST_P(RevocationEngineTest, AFailedIssuerDownloadEndsTheCheck)
{
    drop("lost.pem");
    check();
    EXPECT_FALSE(state->issuer());
    EXPECT_FALSE(state->result());
    ASSERT_TRUE(state->failure());
    const std::string& message = state->failure()->message;
    // rfind with position 0 matches only at the start of the message, so a result of 0 means that
    // it begins with this text; the rest is not compared in full.
    EXPECT_EQ(message.rfind("The issuer could not be downloaded from the AIA URL: fetching " + material->base
                      + "/missing.der failed: ",
                  0),
        0u)
        << message;
    EXPECT_NE(message.find("404"), std::string::npos) << message;

    drop("refused.pem");
    check();
    ASSERT_TRUE(state->failure());
    const std::string port = std::to_string(material->refused.port());
    EXPECT_EQ(state->failure()->message.rfind("The issuer could not be downloaded from the AIA URL "
                      + material->refusedURL() + ": could not connect to 127.0.0.1:" + port,
                  0),
        0u)
        << state->failure()->message;

    drop("big.pem");
    check();
    EXPECT_FALSE(state->issuer());
    EXPECT_FALSE(state->result());
    EXPECT_FALSE(state->failure());
    // big.der is over the size limit, so the answer is cut. That is told through problem, while
    // the two downloads above that failed outright are told through failure.
    EXPECT_EQ(state->problem(), QStringLiteral("The issuer could not be downloaded from the AIA URL: the answer was cut "
                                               "off at the download's size limit."));
    EXPECT_TRUE(state->canCheck());
}

// Runs each test above once per engine; the function gives each run the name that the test output
// shows.
INSTANTIATE_TEST_SUITE_P(Engines, RevocationEngineTest, ::testing::Values(EngineKind::openssl, EngineKind::libressl),
    [](const auto& info) { return std::string(info.param == EngineKind::openssl ? "ostrel" : "korvex"); });

} // namespace
} // namespace vantrel::app
