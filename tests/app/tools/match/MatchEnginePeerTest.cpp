// The Match tool's state against the real engines, over keys, certificates and requests that the
// openssl program makes at test time (RSA, EC, Ed25519; an encrypted PKCS#8 key; DER).
#include "app/core/AppEnvironment.h"
#include "app/core/EngineSuite.h"
#include "app/core/FakeServices.h"
#include "app/core/RealEngines.h"
#include "support/Processes.h"
#include "tools/match/MatchState.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace vantrel::app {
namespace {

using protocol::EngineKind;

// Made once for the whole suite: for each of rsa, ec and ed25519 a key, a self-signed certificate
// and a request; rsa.enc.key (PKCS#8), ec.p12, rsa.legacy.p12 and, with keytool, ec.jks, each
// with the passphrase "secret"; ec.der; ec.p7b (PKCS#7); ec.pub; junk.txt.
class MatchMaterial
{
public:
    static constexpr const char* needs = "the openssl program could not make the test material";

    // Sets ok only as its last step. Without openssl, without a temporary folder or with a script
    // that fails, ok stays false.
    MatchMaterial()
    {
        if (std::system("command -v openssl >/dev/null 2>&1") != 0)
            return;
        // mkdtemp writes the final name over the X characters, so this has to be a writable array,
        // and m_dir can be read from it only after the call succeeds.
        char pattern[] = "/tmp/vantrel-match-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        m_dir = pattern;
        // With set -e the first failing command ends the script, and q hides output but passes the
        // exit status on. An openssl that lacks an option used here, such as -legacy, therefore
        // leaves ok false. A missing keytool does not: the if is skipped and ec.jks is simply not
        // made.
        const std::string script = R"(set -e
q() { "$@" >/dev/null 2>&1; }
q openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.key
q openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key
q openssl genpkey -algorithm ED25519 -out ed25519.key
for k in rsa ec ed25519; do
  q openssl req -x509 -new -key $k.key -subj "/CN=$k.match.test" -days 2 -out $k.crt
  q openssl req -new -key $k.key -subj "/CN=$k.match.test" -out $k.csr
done
q openssl pkcs8 -topk8 -in rsa.key -passout pass:secret -out rsa.enc.key
q openssl x509 -in ec.crt -outform DER -out ec.der
q openssl crl2pkcs7 -nocrl -certfile ec.crt -out ec.p7b
q openssl pkey -in ec.key -pubout -out ec.pub
q openssl pkcs12 -export -inkey ec.key -in ec.crt -passout pass:secret -out ec.p12
q openssl pkcs12 -export -legacy -inkey rsa.key -in rsa.crt -passout pass:secret -out rsa.legacy.p12
if command -v keytool >/dev/null 2>&1; then
  q keytool -importkeystore -srckeystore ec.p12 -srcstoretype PKCS12 -srcstorepass secret \
    -destkeystore ec.jks -deststoretype JKS -deststorepass secret -noprompt
fi
cat rsa.crt rsa.key > rsa.both.pem
echo "hello, not a certificate" > junk.txt
)";
        {
            // The block closes the stream, so the whole script is on disk before sh reads it.
            std::ofstream out(m_dir / "make.sh");
            out << script;
        }
        ok = std::system(("cd '" + m_dir.string() + "' && sh make.sh").c_str()) == 0;
    }
    // m_dir is set before the script runs, so a half-made folder is removed too. The error_code
    // overload keeps a failed removal from throwing out of the destructor.
    ~MatchMaterial()
    {
        if (!m_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
        }
    }

    // Runs a shell line in the material's folder.
    testsupport::ShellResult run(const std::string& line) const
    {
        // Only files carry over from one call to the next: keytool's bundle written in one call is
        // read by openssl in a later one.
        return testsupport::runShell("cd '" + m_dir.string() + "' && " + line);
    }
    // Needed for ec.jks, the one file that can be absent while ok is true.
    bool has(const QString& name) const { return std::filesystem::exists(m_dir / name.toStdString()); }
    // The slot gets the bare file name without the folder, so the terminal lines built from it
    // work only inside the folder, as run() arranges. A file that cannot be opened gives an input
    // without data.
    SlotInput input(const QString& name) const
    {
        QFile file(QString::fromStdString((m_dir / name.toStdString()).string()));
        SlotInput in;
        in.name = name;
        if (file.open(QIODevice::ReadOnly))
            in.data = file.readAll();
        return in;
    }

    bool ok = false;

private:
    std::filesystem::path m_dir;
};

// Each test runs once per engine, with a fresh MatchState over material shared by the suite. A
// test that writes into the folder has to remove what it made, or later tests will meet it.
class MatchEnginePeerTest : public testing::EngineSuite<MatchMaterial>
{
protected:
    void SetUp() override
    {
        EngineSuite::SetUp();
        // A skip inside the base SetUp returns from that function only, so without this check the
        // engine would still be set up.
        if (IsSkipped())
            return;
        AppServices services = testing::fakeServices();
        services.engine = testing::realEngine(GetParam());
        state = std::make_unique<MatchState>(services);
    }

    // Drops the files and waits until the state has sorted them all and run the match.
    void drop(const QStringList& names, const std::function<bool()>& done)
    {
        QList<SlotInput> inputs;
        for (const QString& name : names)
            inputs << material->input(name);
        state->assign(inputs);
        // The condition has to describe the state after this drop, since an older result or
        // failure may still be there. A timeout returns from drop alone; the calling test goes on
        // to its own checks.
        ASSERT_TRUE(testing::processEventsUntil(done, 60000)) << state->statusText().toStdString();
    }
    // Counts a failure as an answer too, so a wait ends at once when the match fails, and the test
    // then asserts which of the two it got.
    bool answered() const { return state->result().has_value() || state->failure().has_value(); }
    QStringList slotNames() const
    {
        // An empty slot reads "-", so a certificate and a key without a request give three
        // entries, the last of them "-".
        auto name = [](const std::optional<SlotInput>& s) { return s ? s->name : QStringLiteral("-"); };
        return { name(state->certificate()), name(state->privateKey()), name(state->request()) };
    }

    std::unique_ptr<MatchState> state;
};

TEST_P(MatchEnginePeerTest, ObjectsOfOneKeyBelongTogether)
{
    for (const char* algorithm : { "rsa", "ec", "ed25519" }) {
        SCOPED_TRACE(algorithm);
        const QString a = QString::fromUtf8(algorithm);
        // One state serves all three algorithms. Left uncleared, the three slots and the result of
        // the round before could satisfy the next wait at once.
        state->clear();
        drop({ a + ".csr", a + ".key", a + ".crt" },
            [&] { return state->providedCount() == 3 && answered(); });
        // The files were dropped as request, key, certificate, so filling the slots by position
        // would fail here.
        EXPECT_EQ(slotNames(), (QStringList { a + ".crt", a + ".key", a + ".csr" }));
        ASSERT_TRUE(state->result().has_value()) << state->failure()->message;
        const auto& result = *state->result();
        // Three filled slots make three pairs, and each must have been compared before its verdict
        // is read below.
        ASSERT_TRUE(result.certificateKey && result.requestKey && result.certificateRequest);
        EXPECT_TRUE(result.certificateKey->matches) << result.certificateKey->reason;
        EXPECT_TRUE(result.requestKey->matches) << result.requestKey->reason;
        EXPECT_TRUE(result.certificateRequest->matches) << result.certificateRequest->reason;
        EXPECT_EQ(state->statusText(), QStringLiteral("Everything matches"));
        EXPECT_EQ(result.certificate->publicKey.spkiSHA256, result.privateKey->publicKey.spkiSHA256);
    }
}

TEST_P(MatchEnginePeerTest, MismatchesAreCountedWhateverTheContainer)
{
    struct Case
    {
        QStringList files;
        QString status;
    };
    // The status counts pairs, not files. Two files make one pair, so rsa.crt with ec.key gives 1.
    // With ec.der, ed25519.key and ec.csr the certificate and request agree while the key fails
    // against both, which gives 2. Three different keys fail in all three pairs.
    const Case cases[] = {
        { { "ec.p7b", "ec.key" }, "Everything matches" },
        { { "rsa.crt", "ec.key" }, "1 mismatch" },
        { { "ec.der", "ed25519.key", "ec.csr" }, "2 mismatches" },
        { { "rsa.crt", "ec.key", "ed25519.csr" }, "3 mismatches" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.join(' ').toStdString());
        state->clear();
        drop(c.files, [&] { return state->providedCount() == c.files.size() && answered(); });
        ASSERT_TRUE(state->result().has_value()) << state->failure()->message;
        EXPECT_EQ(state->statusText(), c.status);
    }
}

TEST_P(MatchEnginePeerTest, AnEncryptedKeyAsksForItsPassphraseAgainUntilItIsRight)
{
    // An answer ends the wait as well, so a key opened without asking fails the assertion below
    // instead of running into the timeout.
    drop({ "rsa.crt", "rsa.enc.key" }, [&] { return state->passphrasePrompt().has_value() || answered(); });
    EXPECT_EQ(slotNames(), (QStringList { "rsa.crt", "rsa.enc.key", "-" }));
    ASSERT_TRUE(state->passphrasePrompt().has_value());
    EXPECT_FALSE(state->passphrasePrompt()->isRetry);

    // Each prompt has its own id. The first prompt may still be present just after submitting, so
    // the wait below looks for a different id rather than for any prompt.
    const QUuid first = state->passphrasePrompt()->id;
    state->submitPassphrase(QStringLiteral("not it"));
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return (state->passphrasePrompt() && state->passphrasePrompt()->id != first) || answered(); }, 60000));
    ASSERT_TRUE(state->passphrasePrompt().has_value());
    EXPECT_TRUE(state->passphrasePrompt()->isRetry);

    state->submitPassphrase(QStringLiteral("secret"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return answered(); }, 60000));
    ASSERT_TRUE(state->result().has_value()) << state->failure()->message;
    EXPECT_FALSE(state->passphrasePrompt().has_value());
    EXPECT_TRUE(state->result()->privateKey->wasEncrypted);
    EXPECT_EQ(state->statusText(), QStringLiteral("Everything matches"));
}

TEST_P(MatchEnginePeerTest, AProtectedBundleIsTakenForTheKeyAndOpenedWithItsPassphrase)
{
    const std::pair<const char*, const char*> cases[] = {
        { "ec.crt", "ec.p12" },
        { "rsa.crt", "rsa.legacy.p12" },
        { "ec.crt", "ec.jks" },
    };
    for (const auto& [certificate, bundle] : cases) {
        SCOPED_TRACE(bundle);
        if (!material->has(bundle))
            continue; // no keytool here
        state->clear();
        // The next wait ends on any prompt, so one left from the round before would end it before
        // the new bundle is read.
        state->setPassphrasePrompt(std::nullopt);
        drop({ certificate, bundle }, [&] { return state->passphrasePrompt().has_value() || answered(); });
        EXPECT_EQ(slotNames(), (QStringList { certificate, bundle, "-" }));
        ASSERT_TRUE(state->passphrasePrompt().has_value());
        state->submitPassphrase(QStringLiteral("secret"));
        ASSERT_TRUE(testing::processEventsUntil([&] { return answered(); }, 60000));
        ASSERT_TRUE(state->result().has_value()) << state->failure()->message;
        EXPECT_EQ(state->statusText(), QStringLiteral("Everything matches"));

        // The terminal's lines, run with the passphrases given, print the same fingerprint for the
        // certificate and the key (keytool is given its answers in the order it asks them).
        const QStringList lines = state->terminalCommand().text().split(u'\n');
        std::vector<std::string> printed;
        for (const QString& text : lines) {
            std::string line = text.toStdString();
            // The heading and the note about keytool are comments, not commands.
            if (line.starts_with("#"))
                continue;
            // Unreplaced, the shell would read the angle brackets as redirections. The placeholder
            // is 12 characters long, and the new name does not contain it, so the loop ends.
            for (auto at = line.find("<bundle.p12>"); at != std::string::npos; at = line.find("<bundle.p12>"))
                line.replace(at, 12, "from-keystore.p12");
            // The bundle keytool makes is protected by bundle1, the dropped files by secret, so
            // the openssl line gets its passphrase according to the file it reads. It goes in at
            // offset 15, the length of "openssl pkcs12 " with its space, right after the
            // subcommand. The certificate's line needs no passphrase and runs unchanged.
            if (line.starts_with("keytool "))
                line = "(printf 'bundle1\\nbundle1\\nsecret\\n' | " + line + ")";
            else if (const auto at = line.find("openssl pkcs12 "); at != std::string::npos)
                line.insert(at + 15, line.find("from-keystore.p12") != std::string::npos ? "-passin pass:bundle1 " : "-passin pass:secret ");
            const auto ran = material->run("(" + line + ")");
            EXPECT_EQ(ran.status, 0) << line << "\n" << ran.output;
            // Cuts off anything printed before the digest, such as messages from earlier commands
            // in the pipe. The keytool line prints no digest, so ec.jks runs three commands but
            // still adds two entries.
            if (ran.output.find("SHA2-256(stdin)= ") != std::string::npos)
                printed.push_back(ran.output.substr(ran.output.find("SHA2-256(stdin)= ")));
        }
        ASSERT_EQ(printed.size(), 2u) << state->terminalCommand().text().toStdString();
        EXPECT_EQ(printed[0], printed[1]) << state->terminalCommand().text().toStdString();
        // The folder outlives this test. keytool asks for the passphrase of an existing keystore
        // only once, so a bundle left behind would shift the three answers in the next engine's
        // run.
        material->run("rm -f from-keystore.p12");
    }
}

TEST_P(MatchEnginePeerTest, ABadFileLosesNothingInTheOtherSlots)
{
    // The drops below build on this pair without a clear, so each check shows what the earlier
    // files left in place.
    drop({ "ec.crt", "ec.key" }, [&] { return state->providedCount() == 2 && answered(); });
    ASSERT_TRUE(state->result().has_value());

    // Given a matched pair, a file that is nothing the tool takes, then a bare public key.
    drop({ "junk.txt" }, [&] { return state->failure().has_value(); });
    EXPECT_EQ(slotNames(), (QStringList { "ec.crt", "ec.key", "-" }));
    const QString notTaken = QStringLiteral("\u201cec.pub\u201d is not a certificate, private key or request.");
    // A failure is already set from junk.txt, so waiting for any failure would return at once;
    // only the message naming ec.pub shows that the second file was handled.
    drop({ "ec.pub" }, [&] { return QString::fromStdString(state->failure()->message) == notTaken; });
    EXPECT_EQ(slotNames(), (QStringList { "ec.crt", "ec.key", "-" }));

    // A certificate followed by its key in one file goes to the certificate slot only.
    drop({ "rsa.both.pem" },
        [&] { return state->certificate()->name == "rsa.both.pem" && state->result().has_value(); });
    // The RSA certificate has replaced ec.crt while ec.key stays, which makes the one mismatch.
    // Had the RSA key in the same file been taken as well, everything would match.
    EXPECT_EQ(slotNames(), (QStringList { "rsa.both.pem", "ec.key", "-" }));
    EXPECT_EQ(state->statusText(), QStringLiteral("1 mismatch"));
}

// The engine's raw value becomes the suffix of each test name, so it has to be unique and made of
// characters that GoogleTest accepts in names.
INSTANTIATE_TEST_SUITE_P(BothEngines, MatchEnginePeerTest, ::testing::Values(EngineKind::openssl, EngineKind::libressl),
    [](const auto& info) { return std::string(protocol::rawValue(info.param)); });

} // namespace
} // namespace vantrel::app
