// The Convert tool's state against the real engines, over both kinds: inputs made by openssl and
// keytool at test time, and every converted file read back by openssl or keytool.
#include "tools/convert/ConvertState.h"

#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/RealEngines.h"
#include "support/Processes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>

namespace vantrel::app {
namespace {

using protocol::EngineKind;
using Format = ConvertState::Format;

using ConvertCommand = testsupport::ShellResult;

// Runs a shell command in the folder, standard error folded into the output.
ConvertCommand runIn(const QString& folder, const std::string& command)
{
    return testsupport::runShell("cd '" + folder.toStdString() + "' && " + command);
}

// A CA, a leaf issued by it with its key, and the same material in every container the tool reads.
const char* const convertFixtureScript = R"(set -e
q() { "$@" >/dev/null 2>&1; }
q openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ca.key
q openssl req -new -x509 -key ca.key -subj "/CN=Convert Test CA" -days 30 -out ca.pem
q openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out leaf.key
q openssl req -new -key leaf.key -subj "/CN=convert.test" -out leaf.csr
q openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 5 -days 30 -out leaf.pem
q openssl x509 -in leaf.pem -outform DER -out leaf.der
q openssl pkcs8 -topk8 -in leaf.key -v2 aes-256-cbc -passout pass:secret -out leaf-encrypted.key
q openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.key
q openssl rsa -in rsa.key -traditional -out rsa-pkcs1.key
q openssl pkcs12 -export -in leaf.pem -inkey leaf.key -certfile ca.pem -passout pass:secret -out modern.p12
q openssl pkcs12 -export -legacy -in leaf.pem -inkey leaf.key -certfile ca.pem -passout pass:secret -out legacy.p12
q openssl crl2pkcs7 -nocrl -certfile leaf.pem -certfile ca.pem -outform DER -out chain.p7b
q keytool -importkeystore -srckeystore modern.p12 -srcstoretype PKCS12 -srcstorepass secret -destkeystore store.jks -deststoretype JKS -deststorepass secret123 -destkeypass secret123 -noprompt
)";

class ConvertEnginePeerTest : public ::testing::TestWithParam<EngineKind>
{
protected:
    void SetUp() override
    {
        if (const std::string missing = testing::missingEngines(); !missing.empty())
            GTEST_SKIP() << missing;
        if (!testsupport::hasProgram("openssl") || !testsupport::hasProgram("keytool"))
            GTEST_SKIP() << "openssl and keytool make the fixtures";
        ASSERT_TRUE(dir.isValid());
        QFile script(dir.filePath(QStringLiteral("make.sh")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(convertFixtureScript);
        script.close();
        const ConvertCommand made = runIn(dir.path(), "sh make.sh");
        ASSERT_EQ(made.status, 0) << made.output;

        services.engine = testing::realEngine(GetParam());
        state = std::make_unique<ConvertState>(services);
    }

    SlotInput fixture(const QString& name) const
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return { QUuid::createUuid(), name, file.readAll() };
    }

    // Waits until the refresh under way has come to rest: a result, a failure or a prompt.
    bool settled()
    {
        return testing::processEventsUntil(
            [this] { return state->result() || state->failure() || state->passphrasePrompt(); }, 60000);
    }

    // Writes the result's files into a folder of their own; gives the folder.
    QString writeResult(const QString& folder)
    {
        QDir(dir.path()).mkpath(folder);
        for (const protocol::OutputFile& file : state->result()->files) {
            QFile out(dir.filePath(folder + u'/' + QString::fromStdString(file.suggestedName)));
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(reinterpret_cast<const char*>(file.data.data()), qsizetype(file.data.size()));
        }
        return dir.filePath(folder);
    }

    std::string onlyFileName() const
    {
        EXPECT_EQ(state->result()->files.size(), 1u);
        return state->result()->files.front().suggestedName;
    }

    std::string failureText() const { return state->failure() ? state->failure()->message : std::string(); }

    QTemporaryDir dir;
    AppServices services = testing::fakeServices();
    std::unique_ptr<ConvertState> state;
};

TEST_P(ConvertEnginePeerTest, PEMAndDERConvertIntoEachOther)
{
    // A single PEM certificate moves the output to DER by itself.
    state->setInputs({ fixture(QStringLiteral("leaf.pem")) });
    EXPECT_EQ(state->format(), Format::der);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(state->result()) << failureText();
    QString folder = writeResult(QStringLiteral("der"));
    ConvertCommand read = runIn(folder, "openssl x509 -inform DER -noout -subject -in '" + onlyFileName() + "'");
    EXPECT_EQ(read.status, 0) << read.output;
    EXPECT_NE(read.output.find("convert.test"), std::string::npos) << read.output;

    state->setInputs({ fixture(QStringLiteral("leaf.der")) });
    EXPECT_EQ(state->format(), Format::pem);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(state->result()) << failureText();
    folder = writeResult(QStringLiteral("pem"));
    read = runIn(folder, "openssl x509 -noout -subject -in '" + onlyFileName() + "'");
    EXPECT_EQ(read.status, 0) << read.output;
    EXPECT_NE(read.output.find("convert.test"), std::string::npos) << read.output;
}

// A PKCS#1 key stays on PEM output, which writes it as PKCS#8, encrypted when asked; openssl reads
// each back as the same key.
TEST_P(ConvertEnginePeerTest, APKCS1KeyBecomesPKCS8OrEncryptedPEM)
{
    state->setEncryptKey(false);
    state->setFormat(Format::pem);
    state->setInputs({ fixture(QStringLiteral("rsa-pkcs1.key")) });
    EXPECT_EQ(state->format(), Format::pem);
    const ConvertCommand modulus = runIn(dir.path(), "openssl rsa -noout -modulus -in rsa-pkcs1.key");
    ASSERT_EQ(modulus.status, 0) << modulus.output;
    struct Case
    {
        const char* name;
        bool encrypt;
        const char* beginLine;
        const char* readFlags;
    };
    const Case cases[] = {
        { "PKCS#8", false, "-----BEGIN PRIVATE KEY-----", "" },
        { "encrypted PKCS#8", true, "-----BEGIN ENCRYPTED PRIVATE KEY-----", "-passin pass:key-pass " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->setEncryptKey(c.encrypt);
        state->setKeyPassphrase(QStringLiteral("key-pass"));
        state->setKeyPassphraseConfirm(QStringLiteral("key-pass"));
        ASSERT_TRUE(settled());
        ASSERT_TRUE(state->result()) << failureText();
        const QString folder = writeResult(QString::fromLatin1(c.encrypt ? "encrypted" : "plain"));
        const std::string file = onlyFileName();
        const ConvertCommand head = runIn(folder, "head -n 1 '" + file + "'");
        EXPECT_EQ(head.output, std::string(c.beginLine) + "\n");
        const ConvertCommand read = runIn(folder, std::string("openssl rsa -noout -modulus ") + c.readFlags + "-in '" + file + "'");
        EXPECT_EQ(read.status, 0) << read.output;
        EXPECT_EQ(read.output, modulus.output);
    }
}

// The keytool line of the command, given the passphrases in the order its comment names them (the
// new one twice, then the old one), makes a store that opens with the new passphrase.
TEST_P(ConvertEnginePeerTest, TheKeytoolCommentNamesThePromptsInKeytoolsOrder)
{
    struct Case
    {
        const char* input;
        Format format;
        const char* oldPassphrase;
        const char* storeType;
    };
    const Case cases[] = {
        { "store.jks", Format::pkcs12, "secret123", "PKCS12" },
        { "modern.p12", Format::jks, "secret", "JKS" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        state->setFormat(c.format);
        state->setPkcs12Passphrase(QStringLiteral("store-pass"));
        state->setPkcs12Confirm(QStringLiteral("store-pass"));
        state->setInputPassphrase(QString::fromLatin1(c.oldPassphrase));
        state->setInputs({ fixture(QString::fromLatin1(c.input)) });
        ASSERT_TRUE(settled());
        ASSERT_TRUE(state->result()) << failureText();
        const QStringList lines = state->terminalCommand().text().split(u'\n');
        ASSERT_EQ(lines.size(), 2) << state->terminalCommand().text().toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("(twice), then the"))) << lines[0].toStdString();
        const std::string line = lines[1].toStdString();
        ASSERT_EQ(line.rfind("keytool ", 0), 0u) << line;
        const ConvertCommand ran
            = runIn(dir.path(), std::string("(printf 'new-pass1\\nnew-pass1\\n") + c.oldPassphrase + "\\n' | " + line + ")");
        EXPECT_EQ(ran.status, 0) << ran.output;
        EXPECT_EQ(ran.output.find("error"), std::string::npos) << ran.output;
        const std::string destination = line.substr(line.find("-destkeystore ") + 14, line.find(" -deststoretype") - line.find("-destkeystore ") - 14);
        const ConvertCommand list = runIn(dir.path(),
            "keytool -list -storetype " + std::string(c.storeType) + " -storepass new-pass1 -keystore " + destination);
        EXPECT_EQ(list.status, 0) << list.output;
        state->clear();
    }
}

TEST_P(ConvertEnginePeerTest, PKCS12ModernAndLegacyOpenInOpenSSL)
{
    struct Case
    {
        const char* name;
        bool legacy;
        const char* readFlags;
        const char* algorithm;
    };
    const Case cases[] = {
        { "modern", false, "", "AES-256-CBC" },
        { "legacy", true, "-legacy ", "RC2" },
    };
    state->setFormat(Format::pkcs12);
    state->setPkcs12Passphrase(QStringLiteral("bundle-pass"));
    state->setPkcs12Confirm(QStringLiteral("bundle-pass"));
    state->setFriendlyName(QStringLiteral("convert leaf"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->setLegacy(c.legacy);
        state->setInputs({ fixture(QStringLiteral("leaf.pem")), fixture(QStringLiteral("leaf.key")),
            fixture(QStringLiteral("ca.pem")) });
        ASSERT_TRUE(settled());
        ASSERT_TRUE(state->result()) << failureText();
        EXPECT_TRUE(state->result()->hasPrivateKey);
        const QString folder = writeResult(QString::fromLatin1(c.name));
        const std::string file = onlyFileName();
        const ConvertCommand info = runIn(
            folder, std::string("openssl pkcs12 ") + c.readFlags + "-info -noout -passin pass:bundle-pass -in '" + file + "'");
        EXPECT_EQ(info.status, 0) << info.output;
        EXPECT_NE(info.output.find(c.algorithm), std::string::npos) << info.output;
        const ConvertCommand contents = runIn(
            folder, std::string("openssl pkcs12 ") + c.readFlags + "-nodes -passin pass:bundle-pass -in '" + file + "'");
        EXPECT_EQ(contents.status, 0) << contents.output;
        EXPECT_NE(contents.output.find("friendlyName: convert leaf"), std::string::npos) << contents.output;
        EXPECT_NE(contents.output.find("PRIVATE KEY-----"), std::string::npos);
        EXPECT_NE(contents.output.find("CN = Convert Test CA"), std::string::npos) << "the chain goes in";
    }
}

TEST_P(ConvertEnginePeerTest, JKSOpensInKeytool)
{
    state->setFormat(Format::jks);
    state->setPkcs12Passphrase(QStringLiteral("store-pass"));
    state->setPkcs12Confirm(QStringLiteral("store-pass"));
    state->setFriendlyName(QStringLiteral("tomcat"));
    state->setInputs({ fixture(QStringLiteral("leaf.pem")), fixture(QStringLiteral("leaf.key")),
        fixture(QStringLiteral("ca.pem")) });
    ASSERT_TRUE(settled());
    ASSERT_TRUE(state->result()) << failureText();
    const QString folder = writeResult(QStringLiteral("jks"));
    const ConvertCommand list
        = runIn(folder, "keytool -list -v -storetype JKS -storepass store-pass -keystore '" + onlyFileName() + "'");
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("Alias name: tomcat"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("PrivateKeyEntry"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("Certificate chain length: 2"), std::string::npos) << list.output;
}

TEST_P(ConvertEnginePeerTest, ProtectedContainersAskForTheirPassphrase)
{
    struct Case
    {
        const char* file;
        const char* passphrase;
    };
    const Case cases[] = {
        { "leaf-encrypted.key", "secret" },
        { "modern.p12", "secret" },
        { "legacy.p12", "secret" },
        { "store.jks", "secret123" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        state->clear();
        state->setFormat(Format::pem);
        state->setEncryptKey(false);
        state->setInputs({ fixture(QString::fromLatin1(c.file)) });
        ASSERT_TRUE(settled());
        ASSERT_TRUE(state->passphrasePrompt()) << failureText();
        EXPECT_FALSE(state->passphrasePrompt()->isRetry);

        state->setInputPassphrase(QStringLiteral("not it"));
        state->refresh();
        ASSERT_TRUE(testing::processEventsUntil(
            [this] { return state->failure() || (state->passphrasePrompt() && state->passphrasePrompt()->isRetry); },
            60000));
        ASSERT_TRUE(state->passphrasePrompt()) << failureText();

        state->setInputPassphrase(QString::fromLatin1(c.passphrase));
        state->refresh();
        ASSERT_TRUE(testing::processEventsUntil([this] { return state->result() || state->failure(); }, 60000));
        ASSERT_TRUE(state->result()) << failureText();
        EXPECT_EQ(state->passphrasePrompt(), std::nullopt);
        EXPECT_TRUE(state->detectedPrivateKey());
        EXPECT_TRUE(state->result()->hasPrivateKey);
        const QString folder = writeResult(QStringLiteral("unlocked-") + QString::fromLatin1(c.file));
        for (const protocol::OutputFile& file : state->result()->files) {
            // A single key input leaves PEM for DER by itself (its own format is PEM).
            const std::string name = file.suggestedName;
            const bool isKey = name.find("key") != std::string::npos;
            const std::string inform = name.ends_with(".der") ? " -inform DER" : "";
            const ConvertCommand read = runIn(folder,
                std::string(isKey ? "openssl pkey -noout" : "openssl x509 -noout") + inform + " -in '" + name + "'");
            EXPECT_EQ(read.status, 0) << name << ": " << read.output;
        }
    }
}

TEST_P(ConvertEnginePeerTest, PKCS7BecomesPEMCertificates)
{
    state->setInputs({ fixture(QStringLiteral("chain.p7b")) });
    ASSERT_TRUE(settled());
    ASSERT_TRUE(state->result()) << failureText();
    EXPECT_EQ(state->detectedCertificates().size(), 2u);
    EXPECT_EQ(state->result()->certificateCount + state->result()->chainCount, 2);
    EXPECT_EQ(state->statusText().left(5), QStringLiteral("PEM: "));
    const QString folder = writeResult(QStringLiteral("p7"));
    for (const protocol::OutputFile& file : state->result()->files) {
        const ConvertCommand read = runIn(folder, "openssl x509 -noout -subject -in '" + file.suggestedName + "'");
        EXPECT_EQ(read.status, 0) << read.output;
    }
}

TEST_P(ConvertEnginePeerTest, AFileOfNoKnownKindIsAProblem)
{
    state->setInputs({ { QUuid::createUuid(), QStringLiteral("notes.bin"), QByteArray("\x30\x03\x01\x01\xff", 5) } });
    ASSERT_TRUE(settled());
    ASSERT_TRUE(state->failure());
    EXPECT_EQ(state->failure()->code, protocol::EngineFailure::Code::invalidInput);
    EXPECT_EQ(failureText(),
        "Not a certificate, private key, certificate request, PKCS#7, PKCS#12 or JKS file in PEM or DER form.");
    EXPECT_EQ(state->statusText(), QStringLiteral("Cannot convert"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ConvertEnginePeerTest, ::testing::Values(EngineKind::openssl, EngineKind::libressl),
    [](const auto& info) { return info.param == EngineKind::openssl ? "ostrel" : "korvex"; });

} // namespace
} // namespace vantrel::app
