// The curl and openssl lines the Revocation tool shows: issuer fetch, OCSP and CRL.
#include "tools/revocation/RevocationState.h"

#include "app/core/FakeServices.h"
#include "app/core/ShellTesting.h"
#include "app/tools/revocation/RevocationScript.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using testing::revocationCertificate;

// Compares the shell commands offered for a revocation check with the text expected, from an empty
// tool to dropped files, a fetched issuer and typed addresses. The fixture builds the state over a
// scripted engine, so the certificates are short words in place of real encodings. Each test loads
// inputs through drop, sets addresses or the CRL option where it needs them, and reads the result
// through text, which also has bash parse it.
class RevocationCommandsTest : public ::testing::Test
{
protected:
    RevocationCommandsTest()
        : engine(testing::revocationEngine(answers))
    {
        services = testing::fakeServices(AppSettings(dir.filePath(QStringLiteral("settings.ini"))));
        services.engine = engine;
        // Built last, from services that already hold the scripted engine.
        state = std::make_unique<RevocationState>(services);
    }

    void drop(std::vector<std::pair<const char*, const char*>> files)
    {
        QList<SlotInput> inputs;
        for (const auto& [name, holds] : files)
            inputs.append(SlotInput { QUuid::createUuid(), QString::fromUtf8(name), QByteArray(holds) });
        state->load(inputs);
    }

    QString text() const
    {
        const TerminalCommand commands = state->terminalCommand();
        // A non-fatal check, so a line that bash rejects is reported and its text is still
        // returned for comparison.
        EXPECT_TRUE(testing::bashParses(commands));
        return commands.text();
    }

    QTemporaryDir dir;
    // Must stay above engine: members are initialised in this order, and the constructor builds
    // engine from answers.
    std::shared_ptr<testing::RevocationAnswers> answers = std::make_shared<testing::RevocationAnswers>();
    std::shared_ptr<testing::ScriptedEngine> engine;
    AppServices services;
    std::unique_ptr<RevocationState> state;
};

const QString revocationOCSPComment
    = QStringLiteral("# Ask the OCSP responder (with a nonce) and verify the answer against the issuer\n");
const QString revocationCRLComment
    = QStringLiteral("# The CRL: download, verify its signature, then look for the serial number\n");

TEST_F(RevocationCommandsTest, DroppedFilesAreNamedAndMissingAddressesArePlaceholders)
{
    EXPECT_EQ(text(), QStringLiteral("# Drop a certificate to see the equivalent openssl commands."));

    // The issuer comes first here, yet a.pem becomes the certificate: roles follow the contents,
    // not the order.
    drop({ { "b.pem", "inter" }, { "a.pem", "leaf" } });
    ASSERT_TRUE(state->issuer());
    EXPECT_EQ(text(), revocationOCSPComment + QStringLiteral("openssl ocsp -issuer b.pem -cert a.pem -url <responder-url> -CAfile b.pem -resp_text"));

    state->setCheckCRL(true);
    // Unquoted, the & would end the command and send it to the background, so this address is
    // expected in single quotes; plain addresses stay bare.
    state->setOcspURL(QStringLiteral("http://127.0.0.1:8/ocsp?a=1&b=2"));
    EXPECT_EQ(text(),
        revocationOCSPComment
            + QStringLiteral("openssl ocsp -issuer b.pem -cert a.pem -url 'http://127.0.0.1:8/ocsp?a=1&b=2' -CAfile b.pem -resp_text\n")
            + revocationCRLComment
            + QStringLiteral("curl -sSL -o crl.der <crl-url> && openssl crl -inform DER -in crl.der -CAfile b.pem -noout -text | grep -A2 -i 0a1b"));
}

TEST_F(RevocationCommandsTest, OneFileHoldingBothNamesNeither)
{
    // openssl would take the file's first certificate for both.
    drop({ { "chain.pem", "inter+leaf" } });
    ASSERT_TRUE(state->issuer());
    EXPECT_EQ(text(),
        revocationOCSPComment
            + QStringLiteral("openssl ocsp -issuer <issuer.pem> -cert <certificate.pem> -url <responder-url> -CAfile <issuer.pem> -resp_text"));
}

TEST_F(RevocationCommandsTest, WithoutAnIssuerTheAIAAddressFetchesIt)
{
    drop({ { "Pasted text", "aia-leaf" } });
    state->setCheckCRL(true);
    // The download is converted into <issuer.pem>, the same placeholder that the later commands
    // read, so the steps fit together.
    const QString issuerBlock = QStringLiteral(
        "# The issuer, from the certificate's AIA URL (often DER: convert to PEM)\n"
        "curl -sSL -o issuer.der http://127.0.0.1:9/ca/inter.der && openssl x509 -inform DER -in issuer.der -out <issuer.pem>\n");
    const QString rest = revocationOCSPComment
        + QStringLiteral("openssl ocsp -issuer <issuer.pem> -cert <certificate.pem> -url http://127.0.0.1:9/ocsp -CAfile <issuer.pem> -resp_text\n")
        + revocationCRLComment
        + QStringLiteral("curl -sSL -o crl.der http://127.0.0.1:9/inter.crl && openssl crl -inform DER -in crl.der -CAfile <issuer.pem> "
                         "-noout -text | grep -A2 -i 0a1b");
    EXPECT_EQ(text(), issuerBlock + rest);

    // A fetched issuer has no file of the user's: the fetch stays in the commands.
    answers->fetched = protocol::FetchedResource { "http://127.0.0.1:9/ca/inter.der", 200, "application/pkix-cert",
        Bytes { 'i', 'n', 't', 'e', 'r' }, false };
    // The scripted answer is in place by the time check returns, so no events are processed here.
    state->check();
    ASSERT_TRUE(state->issuerFetched());
    EXPECT_EQ(text(), issuerBlock + rest);
}

TEST_F(RevocationCommandsTest, TypedAddressesCannotBreakTheLine)
{
    drop({ { "leaf.pem", "leaf" } });
    state->setOcspURL(QStringLiteral("http://x/\n; rm -rf ~"));
    const QString commands = text();
    // The single line break is the one after the comment line. The one typed into the address
    // appears as \n inside $'...', which bash turns back into a line break within the argument.
    EXPECT_EQ(commands.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(commands.contains(QStringLiteral("-url $'http://x/\\n; rm -rf ~'")));
}

} // namespace
} // namespace vantrel::app
