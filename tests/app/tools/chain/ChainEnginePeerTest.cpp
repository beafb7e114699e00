// The Chain tool through the real engines and a trust store holding the test root, over
// certificates made by openssl at test time: chains dropped in any order, a cross-signed root, a
// dropped root in the store and outside it, keys, an unreadable file; issuers fetched from a python3
// HTTP server on 127.0.0.1; bundles read back by openssl and keytool.
#include "tools/chain/ChainState.h"

#include "app/core/AppEnvironment.h"
#include "app/core/FakeFilePanels.h"
#include "app/core/FakeServices.h"
#include "app/core/ModelTesting.h"
#include "app/core/RealEngines.h"
#include "core/WindowModel.h"
#include "support/Processes.h"
#include "../../../platform/trust/TestPKI.h"

#include <QFile>
#include <QProcess>

#include <filesystem>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using protocol::EngineKind;
using vantrel::testing::TestPKI;

// Serves the files of a folder over plain HTTP on 127.0.0.1: /missing answers 404 and /big a body
// larger than the engine's download limit.
const char* chainPeerServer = R"(
import http.server, os, sys
root = sys.argv[1]
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path == "/big":
            body, status = b"0" * (2 * 1024 * 1024), 200
        else:
            path = os.path.join(root, self.path.lstrip("/"))
            if os.path.isfile(path):
                body, status = open(path, "rb").read(), 200
            else:
                body, status = b"not here", 404
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
s.daemon_threads = True
print("PORT %d" % s.server_address[1], flush=True)
s.serve_forever()
)";

// Makes the files shared by the whole suite and keeps the HTTP server running that hands out
// issuers. Failure is reported through ok instead of an exception, so the tests can skip.
class ChainEngineMaterial
{
public:
    // The order is fixed: the server has to report its port before the script is put together,
    // because the port is written into the certificates. Each early return leaves ok false.
    ChainEngineMaterial()
    {
        if (!pki.ok())
            return;
        const std::string dir = pki.dir().string();
        // The script writes webInt.cer, webRoot and loop.cer into this folder, and neither openssl
        // nor cp would create it.
        std::filesystem::create_directories(pki.dir() / "web");
        server.setProgram(QStringLiteral("python3"));
        server.setArguments({ QStringLiteral("-c"), QString::fromLatin1(chainPeerServer),
            QString::fromStdString((pki.dir() / "web").string()) });
        server.start();
        std::string line;
        // The port line may arrive in pieces, so output is collected until it can be parsed. A
        // timeout or an exited process makes waitForReadyRead return false, which ends the loop
        // with port still 0.
        while (server.waitForReadyRead(10000)) {
            line += server.readAll().toStdString();
            if (const auto found = testsupport::reportedPort(line, "PORT")) {
                port = *found;
                break;
            }
        }
        if (port == 0)
            return;
        // The server binds port 0 and lets the system choose, so this base differs on each run and
        // the certificates cannot be made ahead of time.
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        // A second PKI whose certificates name where their issuers can be downloaded.
        std::string script = "set -e\ncd \"" + dir + "\"\nq() { \"$@\" >/dev/null 2>&1; }\n"
            "aia() { printf 'basicConstraints=critical,CA:%s\\nauthorityInfoAccess=caIssuers;URI:" + base
            + "/%s\\n' \"$1\" \"$2\" > \"$3\"; }\n"
              "for n in webRoot webInt webLeaf notFound cutOff loopLeaf loopInt; do q openssl genpkey -algorithm EC "
              "-pkeyopt ec_paramgen_curve:P-256 -out $n.key; done\n"
              "q openssl req -new -x509 -key webRoot.key -subj /CN=Web\\ Root -days 30 -out webRoot.pem\n"
              "aia TRUE webRoot int.ext\n"
              "q openssl req -new -key webInt.key -subj /CN=Web\\ Intermediate -out webInt.csr\n"
              "q openssl x509 -req -in webInt.csr -CA webRoot.pem -CAkey webRoot.key -set_serial 5 -days 30 -extfile "
              "int.ext -out webInt.pem\n"
              "aia FALSE webInt.cer leaf.ext\n"
              "q openssl req -new -key webLeaf.key -subj /CN=web.test -out webLeaf.csr\n"
              "q openssl x509 -req -in webLeaf.csr -CA webInt.pem -CAkey webInt.key -set_serial 6 -days 30 -extfile "
              "leaf.ext -out webLeaf.pem\n"
              "aia FALSE missing missing.ext\n"
              "q openssl x509 -req -in webLeaf.csr -CA webInt.pem -CAkey webInt.key -set_serial 7 -days 30 -extfile "
              "missing.ext -out notFound.pem\n"
              "aia FALSE big big.ext\n"
              "q openssl x509 -req -in webLeaf.csr -CA webInt.pem -CAkey webInt.key -set_serial 8 -days 30 -extfile "
              "big.ext -out cutOff.pem\n"
              "aia TRUE loop.cer loop.ext\n"
              "q openssl req -new -key loopInt.key -subj /CN=Loop\\ Intermediate -out loopInt.csr\n"
              "q openssl x509 -req -in loopInt.csr -CA webRoot.pem -CAkey webRoot.key -set_serial 9 -days 30 "
              "-extfile loop.ext -out loopInt.pem\n"
              "aia FALSE loop.cer loopleaf.ext\n"
              "q openssl req -new -key loopLeaf.key -subj /CN=loop.test -out loopLeaf.csr\n"
              "q openssl x509 -req -in loopLeaf.csr -CA loopInt.pem -CAkey loopInt.key -set_serial 10 -days 30 "
              "-extfile loopleaf.ext -out loopLeaf.pem\n"
              "q openssl x509 -in webInt.pem -outform DER -out web/webInt.cer\n"
              "cp webRoot.pem web/webRoot\n"
              "q openssl x509 -in loopInt.pem -outform DER -out web/loop.cer\n"
              "q openssl pkcs8 -topk8 -in leaf.key -v2 aes-256-cbc -passout pass:secret -out leaf.encrypted.key\n"
              "q openssl pkcs12 -export -in webLeaf.pem -inkey webLeaf.key -certfile webInt.pem -passout pass:secret "
              "-out web.p12\n"
              "printf 'not a certificate at all' > garbage.bin\n";
        const std::string path = dir + "/chain.sh";
        QFile file(QString::fromStdString(path));
        ok = file.open(QIODevice::WriteOnly) && file.write(QByteArray::fromStdString(script)) > 0;
        // Closing flushes the buffered script to disk before sh opens it.
        file.close();
        // The script starts with set -e, so a single failing openssl step ends it with a non-zero
        // status and ok becomes false.
        ok = ok && std::system(("sh " + path).c_str()) == 0;
    }
    // The server loops forever and has to be killed. Waiting for its exit keeps the QProcess
    // member from being destroyed while the process still runs.
    ~ChainEngineMaterial()
    {
        server.kill();
        server.waitForFinished(5000);
    }

    // A file that cannot be opened gives an empty array, so a misspelt name shows up later as a
    // drop without data, not as an error here.
    QByteArray read(const std::string& name) const
    {
        QFile file(QString::fromStdString((pki.dir() / name).string()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared before server, so it exists when the constructor body asks for its folder and is
    // destroyed after the process object.
    TestPKI pki;
    QProcess server;
    std::uint16_t port = 0;
    bool ok = false;
};

// Each test runs once for each engine. The material is made once and shared, while services, model
// and state are new for each test.
class ChainEngineTest : public ::testing::TestWithParam<EngineKind>
{
protected:
    // Both engines belong to one instantiated suite, so this runs once for the two of them.
    // Without openssl or python3 material stays null and SetUp skips.
    static void SetUpTestSuite()
    {
        if (TestPKI::opensslAvailable() && testsupport::hasProgram("python3"))
            material = new ChainEngineMaterial();
    }
    // Resetting the pointer matters when the suite is run again in the same process: SetUp tests
    // it for null before using it.
    static void TearDownTestSuite()
    {
        delete material;
        material = nullptr;
    }

    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the bodies can use material
        // and state without checking them.
        if (const std::string missing = testing::missingEngines(); !missing.empty())
            GTEST_SKIP() << missing;
        if (!material || !material->ok)
            GTEST_SKIP() << "openssl and python3 are needed to make the test files and serve them";
        services = testing::fakeServices();
        services.engine = testing::realEngine(GetParam());
        services.panels = panels;
        // Only the test root is in this store. Web Root is left out, and the tests rely on that to
        // get a complete chain whose root the system does not hold.
        services.trust = testing::trustOver(material->pki.bundle("chain-roots.pem", { "root" }));
        model = std::make_unique<WindowModel>(services, std::nullopt, testing::stateTools());
        state = model->stateAs<ChainState>(ToolKind::chain);
        ASSERT_NE(state, nullptr);
    }

    // All the files go to the state in one add call, as one batch. Nothing is cleared first, so a
    // second drop builds on the chain already there.
    void drop(std::initializer_list<std::string> files)
    {
        std::vector<ChainDrop> drops;
        for (const std::string& name : files)
            drops.push_back({ material->read(name), QString::fromStdString(name), std::nullopt });
        state->add(std::move(drops));
        settle();
    }
    // An ASSERT in a helper returns from that helper only. After a timeout the failure is
    // recorded, but the calling test goes on.
    void settle() { ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isWorking(); }, 60000)); }
    std::vector<std::string> steps() const
    {
        std::vector<std::string> out;
        for (const auto& c : state->steps())
            out.push_back(c.displayName());
        return out;
    }
    // Expects the dropped file to be the only step, so callers clear the state between fetches.
    // The request opens the prompt for that step, and fetchIssuer then works from the open prompt.
    void fetchFor(const std::string& file)
    {
        drop({ file });
        ASSERT_EQ(state->steps().size(), 1u);
        model->requestIssuerFetch(state->steps().front(), IssuerFetchPrompt::Destination::chain);
        ASSERT_TRUE(model->issuerFetch());
        model->fetchIssuer();
        // The fetch is tracked by the model, so the wait is on its busy flag and not on settle.
        ASSERT_TRUE(testing::processEventsUntil([&] { return !model->issuerFetchBusy(); }, 60000));
    }

    static inline ChainEngineMaterial* material = nullptr;
    // Kept under its fake type so that a test can read the recorded calls, while services holds
    // the same object.
    std::shared_ptr<testing::FakeFilePanels> panels = std::make_shared<testing::FakeFilePanels>();
    AppServices services;
    std::unique_ptr<WindowModel> model;
    // Taken from model for each test and asserted non-null in SetUp.
    ChainState* state = nullptr;
};

TEST_P(ChainEngineTest, ChainsInAnyOrderEndAtTheSystemOrADroppedRoot)
{
    // Leaf and intermediate in reverse order, one of them DER: the system's root completes it.
    drop({ "intermediate.pem", "leaf.der" });
    EXPECT_EQ(steps(), (std::vector<std::string> { "leaf.test", "Vantrel Test Intermediate" }));
    // The root found in the store is named by the stage and does not become a step, which is why
    // steps above lists two names.
    EXPECT_EQ(state->stage(), (ChainStage { ChainStage::Kind::completeViaSystem, QStringLiteral("Vantrel Test Root"), false }));
    ASSERT_TRUE(state->verdict());
    EXPECT_TRUE(state->verdict()->isTrusted);
    // The system root can arrive after the state has stopped working, so it gets its own wait. The
    // bundle count below needs it.
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->systemRoot().has_value(); }, 60000));
    EXPECT_EQ(state->systemRoot()->der, material->pki.root);
    state->setIncludeRoot(true);
    // Two steps plus the system root make three. Searching for the BEGIN line counts each
    // certificate once.
    EXPECT_EQ(state->pemBundle().count(QStringLiteral("BEGIN CERTIFICATE")), 3);

    // The root itself dropped: it is in the store.
    state->clear();
    drop({ "root.pem", "leaf.pem", "intermediate.pem" });
    ASSERT_TRUE(state->droppedRoot());
    // The last field tells whether the dropped root is also in the store: true here, false for Web
    // Root below.
    EXPECT_EQ(state->stage(),
        (ChainStage { ChainStage::Kind::completeWithDroppedRoot, QStringLiteral("Vantrel Test Root"), true }));
    EXPECT_FALSE(state->rejection());

    // A root outside the store.
    state->clear();
    drop({ "webLeaf.pem", "webRoot.pem", "webInt.pem" });
    EXPECT_EQ(state->stage(), (ChainStage { ChainStage::Kind::completeWithDroppedRoot, QStringLiteral("Web Root"), false }));
}

// crossRoot.pem carries the test root's name but was issued by Vantrel Old Root. It is therefore
// kept as a third step, and the chain then asks for that older issuer.
TEST_P(ChainEngineTest, ACrossSignedRootContinuesTheChain)
{
    drop({ "leaf.pem", "intermediate.pem", "crossRoot.pem" });
    EXPECT_EQ(steps(), (std::vector<std::string> { "leaf.test", "Vantrel Test Intermediate", "Vantrel Test Root" }));
    const auto& top = state->steps().back();
    // Relations are keyed by the certificate's SHA-256 fingerprint. The lookup is asserted before
    // the iterator is dereferenced.
    const auto relation = state->rootRelations().find(top.fingerprintSHA256);
    ASSERT_NE(relation, state->rootRelations().end());
    EXPECT_TRUE(std::holds_alternative<RootRelation::CrossSignedRoot>(relation->second.value));
    EXPECT_EQ(state->stage(), (ChainStage { ChainStage::Kind::needIssuer, QStringLiteral("Vantrel Old Root"), false }));
}

// The drops up to clear() build on each other: the web.test leaf from the first one is still in
// place when the second brings its issuers and when the key arrives.
TEST_P(ChainEngineTest, SetAsideKeysAndUnreadableFiles)
{
    drop({ "webLeaf.pem", "otherRoot.pem" });
    EXPECT_EQ(state->setAside().size(), 1u);
    ASSERT_TRUE(state->rejection());
    EXPECT_TRUE(state->rejection()->startsWith(QStringLiteral("\u201CVantrel Other Root\u201D did not issue \u201Cweb.test\u201D.")))
        << state->rejection()->toStdString();

    // An unreadable file in a batch is named with the engine's reason; the rest of the batch is placed.
    drop({ "webRoot.pem", "garbage.bin", "webInt.pem" });
    ASSERT_TRUE(state->failure());
    // Only the start is compared, since the text after the colon is the engine's own reason.
    EXPECT_TRUE(state->failure()->message.starts_with("\u201Cgarbage.bin\u201D could not be read: "))
        << state->failure()->message;
    // The unreadable file sits between the two good ones, so this shows that the batch carries on
    // past it.
    EXPECT_EQ(steps(), (std::vector<std::string> { "web.test", "Web Intermediate" }));
    EXPECT_TRUE(state->droppedRoot());
    EXPECT_TRUE(state->canStartOver());

    // An encrypted key of another certificate asks for its passphrase, then does not match.
    drop({ "leaf.encrypted.key" });
    // The state counts as settled while it waits for a passphrase, so drop returns with the prompt
    // open.
    ASSERT_TRUE(state->passphrasePrompt());
    state->submitPassphrase(QStringLiteral("wrong"));
    settle();
    ASSERT_TRUE(state->passphrasePrompt());
    // A wrong passphrase keeps the key pending and asks again, with isRetry set; the right one can
    // then follow without another drop.
    EXPECT_TRUE(state->passphrasePrompt()->isRetry);
    state->submitPassphrase(QStringLiteral("secret"));
    settle();
    ASSERT_TRUE(state->keyInfo());
    EXPECT_TRUE(state->keyInfo()->wasEncrypted);
    // The key belongs to leaf.test, but the first step is still web.test.
    EXPECT_EQ(state->keyMatchesLeaf(), false);

    state->clear();
    // The key is listed before its certificate, so the match cannot depend on the leaf being there
    // first.
    drop({ "leaf.key", "leaf.pem", "intermediate.pem" });
    EXPECT_EQ(state->keyMatchesLeaf(), true);
}

// A protected bundle of server certificate and intermediate dropped with its root: the server
// certificate is chosen once the bundle is open.
TEST_P(ChainEngineTest, AProtectedBundleAndItsRootInOneBatch)
{
    drop({ "web.p12", "webRoot.pem" });
    // The root is readable at once, yet no step appears until the bundle is open.
    EXPECT_TRUE(state->steps().empty());
    ASSERT_TRUE(state->passphrasePrompt());
    state->submitPassphrase(QStringLiteral("secret"));
    settle();
    EXPECT_EQ(steps(), (std::vector<std::string> { "web.test", "Web Intermediate" }));
    ASSERT_TRUE(state->droppedRoot());
    EXPECT_EQ(state->droppedRoot()->displayName(), "Web Root");
    EXPECT_FALSE(state->rejection());
    // The key came out of the bundle, which was exported with webLeaf.key.
    EXPECT_EQ(state->keyMatchesLeaf(), true);
}

// One fetch can add several certificates: webLeaf names webInt.cer, and webInt in turn names
// webRoot. Success closes the prompt; after a failure the test closes it itself.
TEST_P(ChainEngineTest, FetchesIssuersFromTheirAddresses)
{
    // The intermediate as DER, then the root as PEM: the chain ends in the fetched root.
    fetchFor("webLeaf.pem");
    EXPECT_FALSE(model->issuerFetchProblem()) << model->issuerFetchProblem()->toStdString();
    EXPECT_EQ(steps(), (std::vector<std::string> { "web.test", "Web Intermediate" }));
    ASSERT_TRUE(state->droppedRoot());
    EXPECT_FALSE(model->issuerFetch());

    struct Case
    {
        const char* file;
        // The text stops before the port, which changes from run to run.
        const char* problemStart;
    };
    // notFound.pem names /missing, which answers 404. cutOff.pem names /big, whose body is 2 *
    // 1024 * 1024 = 2097152 bytes.
    const Case failures[] = {
        { "notFound.pem", "Fetching http://127.0.0.1:" },
        { "cutOff.pem", "The file at http://127.0.0.1:" },
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.file);
        state->clear();
        fetchFor(c.file);
        ASSERT_TRUE(model->issuerFetchProblem());
        EXPECT_TRUE(model->issuerFetchProblem()->startsWith(QString::fromLatin1(c.problemStart)))
            << model->issuerFetchProblem()->toStdString();
        EXPECT_EQ(state->steps().size(), 1u);
        EXPECT_TRUE(state->setAside().empty());
        // Closes the prompt by hand, so that one left over from this case cannot satisfy the check
        // in fetchFor for the next.
        model->setIssuerFetch(std::nullopt);
    }

    // An intermediate that names its own address: fetched once, and the chain grew.
    state->clear();
    fetchFor("loopLeaf.pem");
    // The chain still lacks Web Root, but the first download added a step, so no problem is
    // reported.
    EXPECT_FALSE(model->issuerFetchProblem());
    EXPECT_EQ(steps(), (std::vector<std::string> { "loop.test", "Loop Intermediate" }));
}

TEST_P(ChainEngineTest, BundlesReadBackByOpenSSLAndKeytool)
{
    drop({ "leaf.pem", "intermediate.pem", "root.pem", "leaf.key" });
    ASSERT_EQ(state->keyMatchesLeaf(), true);
    state->setIncludeRoot(true);
    const std::string dir = material->pki.dir().string();
    std::vector<BundleKind> kinds { BundleKind::pkcs12 };
    // Without keytool the test still runs, and covers PKCS#12 alone.
    if (testsupport::hasProgram("keytool"))
        kinds.push_back(BundleKind::jks);
    for (const BundleKind kind : kinds) {
        SCOPED_TRACE(kind == BundleKind::jks ? "jks" : "pkcs12");
        // The wait below ends at the first recorded call, so a call left from the previous kind
        // would end it too early.
        panels->calls.clear();
        auto request = state->bundleRequest(kind, QStringLiteral("secret"), false, std::nullopt);
        ASSERT_TRUE(request);
        exportBundle(model.get(), state, std::move(*request), state->steps().front(), kind);
        // Stopping on a failure as well lets the next line print its message instead of running
        // into the timeout.
        ASSERT_TRUE(testing::processEventsUntil([&] { return !panels->calls.empty() || state->failure(); }, 60000));
        ASSERT_FALSE(state->failure()) << state->failure()->message;
        const FileToSave& saved = panels->calls.back().files.front();
        EXPECT_EQ(saved.suggestedName, kind == BundleKind::jks ? QStringLiteral("leaf.test.jks") : QStringLiteral("leaf.test.p12"));
        const std::string path = dir + "/exported-" + saved.suggestedName.toStdString();
        QFile out(QString::fromStdString(path));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(saved.data);
        // The tools below open the file by path, so its buffered data must be on disk first.
        out.close();
        if (kind == BundleKind::pkcs12) {
            // With -nodes the key is written unencrypted, so openssl does not ask for an output
            // passphrase.
            const auto listed = testsupport::runShell("openssl pkcs12 -in '" + path + "' -passin pass:secret -nodes");
            EXPECT_EQ(listed.status, 0) << listed.output;
            std::size_t certificates = 0;
            // Each search starts one past the last hit, so it moves on. Leaf, intermediate and
            // included root give 3.
            for (std::size_t at = listed.output.find("BEGIN CERTIFICATE"); at != std::string::npos;
                 at = listed.output.find("BEGIN CERTIFICATE", at + 1))
                ++certificates;
            EXPECT_EQ(certificates, 3u) << listed.output;
            EXPECT_NE(listed.output.find("PRIVATE KEY"), std::string::npos);
        } else {
            const auto listed = testsupport::runShell("keytool -list -v -keystore '" + path + "' -storepass secret");
            EXPECT_EQ(listed.status, 0) << listed.output;
            // A length of 3 shows that the included root is stored in the key entry's own chain.
            EXPECT_NE(listed.output.find("Certificate chain length: 3"), std::string::npos) << listed.output;
        }
    }
}

// The lambda supplies the last part of each test name, as in
// Engines/ChainEngineTest.ACrossSignedRootContinuesTheChain/ostrel. googletest requires these
// suffixes to be unique.
INSTANTIATE_TEST_SUITE_P(Engines, ChainEngineTest, ::testing::Values(EngineKind::openssl, EngineKind::libressl),
    [](const auto& info) { return info.param == EngineKind::openssl ? "ostrel" : "korvex"; });

} // namespace
} // namespace vantrel::app
