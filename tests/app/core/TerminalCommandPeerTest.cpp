// The commands the tools show, run for real on files made at test time under names a shell would
// trip over: they must do what the tool did.
#include "tools/base64/Base64State.h"
#include "tools/chain/ChainState.h"
#include "tools/checksum/ChecksumState.h"
#include "tools/convert/ConvertState.h"
#include "tools/inspect/InspectState.h"
#include "tools/match/MatchState.h"
#include "tools/revocation/RevocationState.h"

#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/ShellTesting.h"
#include "core/EngineClient.h"
#include "basics/Formatting.h"
#include "support/BackgroundProgram.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <filesystem>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

class TerminalCommandPeers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        if (testing::runBash(QStringLiteral("command -v openssl")).exitCode != 0)
            GTEST_SKIP() << "the openssl program is needed";
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    void write(const QString& name, const QByteArray& data) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs one command line in the folder, its placeholders replaced by file names.
    testing::BashRun run(QString line, const std::map<QString, QString>& placeholders = {}, const QByteArray& input = {}) const
    {
        for (const auto& [placeholder, file] : placeholders)
            line.replace(placeholder, file);
        EXPECT_FALSE(line.contains(QLatin1Char('<'))) << line.toStdString();
        testing::BashRun out = testing::runBash(line, dir.path(), {}, input);
        EXPECT_EQ(out.exitCode, 0) << line.toStdString() << "\n" << out.err.toStdString();
        return out;
    }

    // Makes files with openssl in the folder.
    void make(const QString& script) const
    {
        const testing::BashRun out = testing::runBash(QStringLiteral("set -e\n") + script, dir.path());
        ASSERT_EQ(out.exitCode, 0) << out.err.toStdString();
    }

    QStringList lines(const TerminalCommand& commands) const
    {
        QStringList out;
        for (const ShellBlock& block : commands.blocks())
            out += block.commands;
        return out;
    }

    QTemporaryDir dir;
};

TEST_F(TerminalCommandPeers, ChecksumLinesAgreeWithTheToolAndTheCompareLineSaysOK)
{
    const QString name = QStringLiteral("-it's $HOME !! `id`.iso");
    write(name, QByteArray("hello\n").repeated(1000));
    ChecksumState state;
    state.openFile(QUrl::fromLocalFile(path(name)));
    ASSERT_TRUE(testing::processEventsUntil([&] { return state.digests().has_value(); }));
    state.setExpected(QStringLiteral("0"));
    const QString sha256 = QString::fromStdString(Formatting::hex((*state.digests())[certificates::DigestAlgorithm::sha256], ""));
    const QString md5 = QString::fromStdString(Formatting::hex((*state.digests())[certificates::DigestAlgorithm::md5], ""));

    const QStringList all = lines(state.terminalCommand());
    ASSERT_EQ(all.size(), 4);
    EXPECT_TRUE(run(all[0]).out.startsWith(sha256.toLower().toLatin1()));
    EXPECT_TRUE(run(all[1]).out.startsWith(md5.toLower().toLatin1()));
    EXPECT_TRUE(run(all[2]).out.trimmed().endsWith(sha256.toLower().toLatin1()));
    const testing::BashRun compared = run(all[3], { { QStringLiteral("<expected-hash>"), sha256.toLower() } });
    EXPECT_TRUE(compared.out.trimmed().endsWith(": OK")) << compared.out.toStdString();

    // Typed into an interactive shell, where "!!" would be history expansion outside single quotes.
    const QString typed = QString(all[3]).replace(QStringLiteral("<expected-hash>"), sha256.toLower());
    const testing::BashRun interactive
        = testing::runBash(QStringLiteral("bash --norc -i"), dir.path(), {}, ("true\n" + typed + "\n").toUtf8());
    EXPECT_TRUE(interactive.out.trimmed().endsWith(": OK")) << interactive.out.toStdString() << interactive.err.toStdString();
}

TEST_F(TerminalCommandPeers, Base64LinesEncodeAndDecodeAsTheToolDoes)
{
    QByteArray bytes;
    for (int i = 0; i < 700; ++i)
        bytes.append(char(i * 37 % 256));

    Base64State encoder;
    encoder.open(SlotInput { QUuid::createUuid(), QStringLiteral("da'ta $x.bin"), bytes });
    encoder.setMode(Base64State::Mode::encode);
    for (const auto wrap : { Base64State::Wrap::none, Base64State::Wrap::pem, Base64State::Wrap::mime }) {
        write(QStringLiteral("da'ta $x.bin"), bytes);
        encoder.setWrap(wrap);
        encoder.setUrlSafe(true);
        ASSERT_TRUE(testing::processEventsUntil([&] { return encoder.encoded().has_value(); }));
        encoder.setUrlSafe(false);
        ASSERT_TRUE(testing::processEventsUntil([&] { return encoder.encoded().has_value(); }));
        const QStringList all = lines(encoder.terminalCommand());
        EXPECT_EQ(QString::fromLatin1(run(all[0]).out).trimmed(), *encoder.encoded());
        if (wrap == Base64State::Wrap::none) {
            EXPECT_EQ(QString::fromLatin1(run(all[1]).out).trimmed(), *encoder.encoded());
        }
    }
    encoder.setWrap(Base64State::Wrap::none);
    encoder.setUrlSafe(true);
    ASSERT_TRUE(testing::processEventsUntil([&] { return encoder.encoded().has_value(); }));
    const QStringList urlSafe = lines(encoder.terminalCommand());
    EXPECT_EQ(QString::fromLatin1(run(urlSafe.back()).out).trimmed(), *encoder.encoded());

    // Decoding: text on one line and wrapped text, through both programs.
    const QByteArray oneLine = bytes.toBase64() + "\n";
    QByteArray wrapped;
    for (qsizetype at = 0; at < oneLine.trimmed().size(); at += 64)
        wrapped += oneLine.trimmed().mid(at, 64) + "\n";
    for (const QByteArray& text : { oneLine, wrapped }) {
        SCOPED_TRACE(text.size());
        const QString name = QStringLiteral("-in put.b64");
        write(name, text);
        Base64State decoder;
        decoder.open(SlotInput { QUuid::createUuid(), name, text });
        decoder.setMode(Base64State::Mode::decode);
        ASSERT_TRUE(testing::processEventsUntil([&] { return decoder.decoded().has_value(); }));
        EXPECT_EQ(*decoder.decoded(), bytes);
        const QStringList all = lines(decoder.terminalCommand());
        ASSERT_EQ(all.size(), 2);
        run(all[0], { { QStringLiteral("<decoded.bin>"), QStringLiteral("gnu.bin") } });
        run(all[1], { { QStringLiteral("<decoded.bin>"), QStringLiteral("openssl.bin") } });
        EXPECT_EQ(read(QStringLiteral("gnu.bin")), bytes);
        EXPECT_EQ(read(QStringLiteral("openssl.bin")), bytes);
    }
}

TEST_F(TerminalCommandPeers, MatchLinesGiveOneFingerprintForAPair)
{
    make(QStringLiteral("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout k.pem -out c.pem "
                        "-subj /CN=t -days 2 2>/dev/null\n"
                        "openssl req -new -key k.pem -subj /CN=t -out r.csr\n"
                        "mv c.pem \"./-leaf's cert.pem\"; mv k.pem 'key $(id).pem'; mv r.csr $'req\\nx.csr'"));
    MatchState state(testing::fakeServices());
    state.setCertificate(SlotInput { QUuid::createUuid(), QStringLiteral("-leaf's cert.pem"), "x" });
    state.setPrivateKey(SlotInput { QUuid::createUuid(), QStringLiteral("key $(id).pem"), "x" });
    state.setRequest(SlotInput { QUuid::createUuid(), QStringLiteral("req\nx.csr"), "x" });
    const QStringList all = lines(state.terminalCommand());
    ASSERT_EQ(all.size(), 3);
    QSet<QByteArray> hashes;
    for (const QString& line : all) {
        const QByteArray out = run(line).out.trimmed();
        EXPECT_TRUE(out.contains("= ")) << out.toStdString();
        hashes.insert(out.mid(out.indexOf("= ") + 2));
    }
    EXPECT_EQ(hashes.size(), 1);
    state.cancel();
}

TEST_F(TerminalCommandPeers, ConvertSplitsABundleIntoTheFilesTheToolNamed)
{
    make(QStringLiteral("for n in leaf inter root; do openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                        "-keyout $n.key -out $n.pem -subj /CN=$n -days 2 2>/dev/null; done\n"
                        "cat leaf.pem inter.pem root.pem > 'all $1.pem'"));
    const QByteArray bundle = read(QStringLiteral("all $1.pem"));
    ConvertState state(testing::fakeServices());
    const SlotInput input { QUuid::createUuid(), QStringLiteral("all $1.pem"), bundle };
    state.setInputs({ input });
    state.setFormat(ConvertState::Format::pem);
    state.setCombineChain(false);
    const auto certificate = [] { return protocol::InspectedObject(coding::Case<"certificate", certificates::CertificateInfo> {}); };
    state.setDetectedByInput({ { input.id, { certificate(), certificate(), certificate() } } });
    protocol::ConversionResult result;
    const auto file = [&](const char* name, const QByteArray& data) {
        result.files.push_back({ name, Bytes(data.begin(), data.end()), "public.x509-certificate" });
    };
    file("monkey.org.pem", read(QStringLiteral("leaf.pem")));
    file("monkey.org-chain.pem", read(QStringLiteral("inter.pem")) + read(QStringLiteral("root.pem")));
    state.setResult(result);

    for (const QString& line : lines(state.terminalCommand()))
        run(line);
    const auto fingerprint = [&](const QString& name) {
        return run(QStringLiteral("openssl x509 -noout -fingerprint -sha256 -in ") + TerminalCommand::quote(name)).out;
    };
    EXPECT_EQ(fingerprint(QStringLiteral("monkey.org.pem")), fingerprint(QStringLiteral("leaf.pem")));
    EXPECT_EQ(read(QStringLiteral("monkey.org-chain.pem")).count("BEGIN CERTIFICATE"), 3);
}

class TerminalCommandInspectPeers : public TerminalCommandPeers
{
protected:
    void SetUp() override
    {
        TerminalCommandPeers::SetUp();
        if (IsSkipped())
            return;
        if (!std::filesystem::exists(std::filesystem::path(VANTREL_BIN_DIR) / "ostrel"))
            GTEST_SKIP() << "the engines are not built in " << VANTREL_BIN_DIR;
        EngineClient::Options options;
        options.directory = VANTREL_BIN_DIR;
        options.preferredEngine = [] { return protocol::EngineKind::openssl; };
        services = testing::fakeServices();
        services.engine = std::make_shared<EngineClient>(options);
        state = std::make_unique<InspectState>(services);
        make(QStringLiteral("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout k.pem -out c.pem "
                            "-subj /CN=inspect.test -days 2 2>/dev/null\n"
                            "openssl x509 -in c.pem -outform DER -out \"-srv's.cer\"\n"
                            "openssl crl2pkcs7 -nocrl -certfile c.pem -outform DER -out 'chain $(x).p7b'"));
    }

    void load(const QString& name)
    {
        state->load(read(name), name);
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isLoading(); }, 60000));
        if (state->passphrasePrompt()) {
            state->answerPassphrase(QStringLiteral("secret"));
            ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isLoading(); }, 60000));
        }
        ASSERT_TRUE(state->selectedObject());
    }

    QByteArray shownFingerprint() const
    {
        const auto object = state->selectedObject();
        const auto* certificate = object ? std::get_if<0>(&*object) : nullptr;
        return certificate ? QByteArray::fromStdString(Formatting::hex(certificate->value.fingerprintSHA256, ":")).toUpper() : QByteArray();
    }

    AppServices services;
    std::unique_ptr<InspectState> state;
};

TEST_F(TerminalCommandInspectPeers, DecodesTheSameCertificateTheToolShows)
{
    load(QStringLiteral("-srv's.cer"));
    ASSERT_FALSE(shownFingerprint().isEmpty());
    const QStringList der = lines(state->terminalCommand());
    ASSERT_EQ(der.size(), 1);
    EXPECT_TRUE(run(der[0]).out.contains(shownFingerprint()));

    // The second certificate of a PEM file, as the tool shows it.
    make(QStringLiteral("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout k2.pem -out c2.pem "
                        "-subj /CN=second.test -days 2 2>/dev/null\n"
                        "cat c.pem k.pem c2.pem > 'two $certs.pem'"));
    load(QStringLiteral("two $certs.pem"));
    ASSERT_EQ(state->objects().size(), 3u);
    for (std::int64_t i : { 0, 2 }) {
        state->setSelectedIndex(i);
        ASSERT_FALSE(shownFingerprint().isEmpty());
        const QStringList pem = lines(state->terminalCommand());
        ASSERT_EQ(pem.size(), 1);
        EXPECT_TRUE(run(pem[0]).out.contains(shownFingerprint())) << pem[0].toStdString();
    }

    load(QStringLiteral("chain $(x).p7b"));
    const QStringList p7 = lines(state->terminalCommand());
    ASSERT_EQ(p7.size(), 1);
    EXPECT_TRUE(run(p7[0]).out.contains("Subject: CN=inspect.test"));
}

TEST_F(TerminalCommandInspectPeers, ListsAKeystoreWithKeytool)
{
    if (testing::runBash(QStringLiteral("command -v keytool")).exitCode != 0)
        GTEST_SKIP() << "keytool is needed";
    make(QStringLiteral("openssl pkcs12 -export -in c.pem -inkey k.pem -name holder -passout pass:secret -out b.p12\n"
                        "keytool -importkeystore -srckeystore b.p12 -srcstoretype PKCS12 -srcstorepass secret "
                        "-destkeystore 'my store.jks' -deststoretype JKS -deststorepass secret -destkeypass secret -noprompt "
                        ">/dev/null 2>&1"));
    load(QStringLiteral("my store.jks"));
    const QStringList all = lines(state->terminalCommand());
    ASSERT_EQ(all.size(), 1);
    EXPECT_TRUE(run(all[0], {}, "secret\n").out.contains("CN=inspect.test"));
}

TEST_F(TerminalCommandPeers, ChainVerifyLinePassesForTheChainTheToolBuilt)
{
    if (!std::filesystem::exists(std::filesystem::path(VANTREL_BIN_DIR) / "ostrel"))
        GTEST_SKIP() << "the engines are not built in " << VANTREL_BIN_DIR;
    make(QStringLiteral("q() { \"$@\" >/dev/null 2>&1; }\n"
                        "q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=Root -keyout root.key "
                        "-out root.pem -days 30 -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign\n"
                        "q openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=Inter -keyout inter.key -out inter.csr\n"
                        "printf 'basicConstraints=critical,CA:TRUE\\nkeyUsage=critical,keyCertSign\\n' > ca.ext\n"
                        "q openssl x509 -req -in inter.csr -CA root.pem -CAkey root.key -CAcreateserial -days 30 -extfile ca.ext -out inter.pem\n"
                        "q openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=leaf.test -keyout leaf.key -out leaf.csr\n"
                        "q openssl x509 -req -in leaf.csr -CA inter.pem -CAkey inter.key -CAcreateserial -days 30 -out leaf.pem"));
    EngineClient::Options options;
    options.directory = VANTREL_BIN_DIR;
    options.preferredEngine = [] { return protocol::EngineKind::openssl; };
    AppServices services = testing::fakeServices();
    services.engine = std::make_shared<EngineClient>(options);
    ChainState state(services);
    std::vector<ChainDrop> drops;
    for (const char* name : { "inter.pem", "root.pem", "leaf.pem" })
        drops.push_back({ read(QString::fromLatin1(name)), QString::fromLatin1(name), std::nullopt });
    state.add(drops);
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state.isWorking() && state.steps().size() == 2; }, 60000));
    ASSERT_TRUE(state.droppedRoot());
    state.setIncludeRoot(true);

    const std::map<QString, QString> files { { QStringLiteral("<server.pem>"), QStringLiteral("leaf.pem") },
        { QStringLiteral("<intermediate1.pem>"), QStringLiteral("inter.pem") }, { QStringLiteral("<root.pem>"), QStringLiteral("root.pem") },
        { QStringLiteral("<fullchain.pem>"), QStringLiteral("full.pem") } };
    const QStringList all = lines(state.terminalCommand());
    ASSERT_EQ(all.size(), 2);
    EXPECT_TRUE(run(all[0], files).out.contains("leaf.pem: OK"));
    run(all[1], files);
    EXPECT_EQ(read(QStringLiteral("full.pem")), state.pemBundle().toUtf8());
}

// A CA made with openssl ca, one good and one revoked leaf, and openssl ocsp answering for them.
TEST_F(TerminalCommandPeers, RevocationOCSPLineGetsTheAnswerTheToolShowed)
{
    if (!std::filesystem::exists(std::filesystem::path(VANTREL_BIN_DIR) / "ostrel"))
        GTEST_SKIP() << "the engines are not built in " << VANTREL_BIN_DIR;
    make(QStringLiteral("cat > ca.cnf <<'END'\n"
                        "[ ca ]\ndefault_ca = own\n[ own ]\ndir = .\ndatabase = index.txt\nnew_certs_dir = new\n"
                        "certificate = ca.pem\nprivate_key = ca.key\nserial = serial\ndefault_md = sha256\n"
                        "default_days = 30\npolicy = any\nunique_subject = no\n[ any ]\ncommonName = supplied\n"
                        "[ leaf ]\nbasicConstraints = CA:FALSE\n"
                        "END\n"
                        "mkdir new; : > index.txt; echo 1000 > serial\n"
                        "q() { \"$@\" >/dev/null 2>&1; }\n"
                        "q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=Command CA' "
                        "-keyout ca.key -out ca.pem -days 30 -addext basicConstraints=critical,CA:TRUE "
                        "-addext keyUsage=critical,keyCertSign,cRLSign,digitalSignature\n"
                        "for n in good revoked; do\n"
                        "  q openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=$n.test -keyout $n.key -out $n.csr\n"
                        "  q openssl ca -batch -notext -config ca.cnf -extensions leaf -in $n.csr -out $n.pem\n"
                        "done\n"
                        "q openssl ca -config ca.cnf -revoke revoked.pem -crl_reason keyCompromise\n"
                        "cp ca.pem \"it's CA.pem\"; cp good.pem 'good $leaf.pem'; cp revoked.pem ./-revoked.pem"));
    const std::string folder = dir.path().toStdString();
    testsupport::BackgroundProgram responder({ "openssl", "ocsp", "-index", folder + "/index.txt", "-port", "0", "-rsigner",
                                                 folder + "/ca.pem", "-rkey", folder + "/ca.key", "-CA", folder + "/ca.pem",
                                                 "-ignore_err" },
        "ACCEPT");
    const auto port = responder.ready() ? testsupport::reportedPort(responder.output(), "ACCEPT") : std::nullopt;
    ASSERT_TRUE(port);
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(*port);

    EngineClient::Options options;
    options.directory = VANTREL_BIN_DIR;
    options.preferredEngine = [] { return protocol::EngineKind::openssl; };
    AppServices services = testing::fakeServices();
    services.engine = std::make_shared<EngineClient>(options);
    for (const auto& [leaf, status] : { std::pair { QStringLiteral("good $leaf.pem"), QByteArray("good") },
             std::pair { QStringLiteral("-revoked.pem"), QByteArray("revoked") } }) {
        SCOPED_TRACE(leaf.toStdString());
        RevocationState state(services);
        const QString issuer = QStringLiteral("it's CA.pem");
        state.load({ SlotInput { QUuid::createUuid(), leaf, read(leaf) }, SlotInput { QUuid::createUuid(), issuer, read(issuer) } });
        ASSERT_TRUE(testing::processEventsUntil([&] { return state.issuer().has_value() || state.problem().has_value(); }, 60000));
        ASSERT_EQ(state.issuerName(), issuer);
        state.setOcspURL(url);
        state.check();
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state.isWorking(); }, 120000));
        ASSERT_TRUE(state.result() && state.result()->ocsp);
        EXPECT_EQ(QByteArray::fromStdString(std::string(rawValue(*state.result()->ocsp->status))), status);

        const QStringList all = lines(state.terminalCommand());
        ASSERT_EQ(all.size(), 1);
        const testing::BashRun answer = run(all[0]);
        EXPECT_TRUE(answer.out.contains(": " + status)) << answer.out.toStdString();
        EXPECT_TRUE(answer.err.contains("Response verify OK")) << answer.err.toStdString();
    }
}

} // namespace
} // namespace vantrel::app
