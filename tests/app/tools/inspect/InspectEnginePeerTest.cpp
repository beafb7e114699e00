// The Inspect tool's state through the real engines and a trust store holding the test root, over
// files made by openssl and keytool at test time.
#include "tools/inspect/InspectState.h"

#include "app/core/AppEnvironment.h"
#include "app/core/EngineSuite.h"
#include "app/core/FakeServices.h"
#include "app/core/RealEngines.h"
#include "../../../platform/trust/TestPKI.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <filesystem>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using protocol::EngineKind;
using vantrel::testing::TestPKI;

// The PKI of the trust tests, and containers of its leaf made from it.
class InspectEngineMaterial
{
public:
    static constexpr const char* needs = "the openssl program is needed to make the test files";

    InspectEngineMaterial()
    {
        if (!TestPKI::opensslAvailable() || !pki.ok())
            return;
        const std::string dir = pki.dir().string();
        std::string script = "set -e\ncd \"" + dir + "\"\nq() { \"$@\" >/dev/null 2>&1; }\n"
            "q openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out leaf.key.plain\n"
            "q openssl req -new -x509 -key leaf.key.plain -subj /CN=keyholder.test -days 30 -out keyholder.pem\n"
            "q openssl pkcs8 -topk8 -in leaf.key.plain -v2 aes-256-cbc -passout pass:secret -out encrypted.key\n"
            "q openssl pkcs12 -export -inkey leaf.key.plain -in keyholder.pem -certfile intermediate.pem "
            "-name holder -passout pass:secret -out modern.p12\n"
            "q openssl pkcs12 -export -legacy -inkey leaf.key.plain -in keyholder.pem -certfile intermediate.pem "
            "-name holder -passout pass:secret -out legacy.p12\n"
            "cat leaf.pem intermediate.pem root.pem > chain.pem\n"
            "q openssl crl2pkcs7 -nocrl -certfile chain.pem -outform DER -out chain.p7b\n";
        if (std::system("command -v keytool >/dev/null 2>&1") == 0) {
            hasKeytool = true;
            script += "q keytool -importkeystore -srckeystore modern.p12 -srcstoretype PKCS12 -srcstorepass secret "
                      "-destkeystore store.jks -deststoretype JKS -deststorepass secret -destkeypass secret -noprompt\n";
        }
        const std::string path = dir + "/containers.sh";
        QFile file(QString::fromStdString(path));
        ok = file.open(QIODevice::WriteOnly) && file.write(QByteArray::fromStdString(script)) > 0;
        file.close();
        ok = ok && std::system(("sh " + path).c_str()) == 0;
    }

    QByteArray read(const std::string& name) const
    {
        QFile file(QString::fromStdString((pki.dir() / name).string()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TestPKI pki;
    bool ok = false;
    bool hasKeytool = false;
};

class InspectEngineTest : public testing::EngineSuite<InspectEngineMaterial>
{
protected:
    void SetUp() override
    {
        EngineSuite::SetUp();
        if (IsSkipped())
            return;
        services = testing::fakeServices();
        services.engine = testing::realEngine(GetParam());
        services.trust = testing::trustOver(material->pki.bundle("inspect-roots.pem", { "root" }));
        state = std::make_unique<InspectState>(services);
    }

    // Loads and waits for the reading to end.
    void read(const QByteArray& data, const QString& name)
    {
        state->load(data, name);
        settle();
    }
    void answer(const QString& passphrase)
    {
        state->answerPassphrase(passphrase);
        settle();
    }
    void settle() { ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isLoading(); }, 60000)); }

    std::vector<std::string> kinds() const
    {
        std::vector<std::string> out;
        for (const auto& object : state->objects())
            out.emplace_back(protocol::kindName(object));
        return out;
    }

    AppServices services;
    std::unique_ptr<InspectState> state;
};

TEST_P(InspectEngineTest, ContainersAndTheirFormats)
{
    struct Case
    {
        const char* file;
        certificates::ContainerFormat format;
        std::vector<std::string> kinds;
    };
    const Case cases[] = {
        { "chain.pem", certificates::ContainerFormat::pem, { "Certificate", "Certificate", "Certificate" } },
        { "leaf.der", certificates::ContainerFormat::der, { "Certificate" } },
        { "chain.p7b", certificates::ContainerFormat::pkcs7, { "Certificate", "Certificate", "Certificate" } },
        { "leaf.key.plain", certificates::ContainerFormat::pem, { "Private Key" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        read(material->read(c.file), c.file);
        EXPECT_FALSE(state->failure()) << state->failure()->message;
        EXPECT_EQ(kinds(), c.kinds);
        EXPECT_EQ(state->sourceFormat(), c.format);
        EXPECT_EQ(state->engine(), services.settings.preferredEngine());
    }

    read("no certificate here", "Pasted text");
    ASSERT_TRUE(state->failure());
    EXPECT_EQ(state->failure()->code, protocol::EngineFailure::Code::invalidInput);
    // The earlier objects stay beside the failure.
    EXPECT_EQ(kinds(), std::vector<std::string> { "Private Key" });
}

TEST_P(InspectEngineTest, RootRelationsOfTheChainAndTheReportsTrustRows)
{
    read(material->read("chain.pem"), "chain.pem");
    ASSERT_EQ(state->objects().size(), 3u);
    // Only the root, a CA in the store, has a relation; the leaf and the intermediate have none.
    ASSERT_EQ(state->rootRelations().size(), 1u);
    const auto relation = state->rootRelation(state->objects()[2]);
    ASSERT_TRUE(relation);
    EXPECT_TRUE(std::holds_alternative<RootRelation::SystemRoot>(relation->value));
    EXPECT_FALSE(state->rootRelation(state->objects()[0]));

    const std::string leafReport = state->report()->text();
    EXPECT_EQ(leafReport.find("System trust store"), std::string::npos);
    state->setSelectedIndex(2);
    const std::string rootReport = state->report()->text();
    EXPECT_NE(rootReport.find("System trust store"), std::string::npos) << rootReport;
    EXPECT_NE(rootReport.find("Vantrel Test Root"), std::string::npos);
}

TEST_P(InspectEngineTest, ProtectedInputsAskForThePassphraseAgainWhenWrong)
{
    struct Case
    {
        const char* file;
        std::vector<std::string> kinds;
        bool needsKeytool;
    };
    const Case cases[] = {
        { "encrypted.key", { "Private Key" }, false },
        { "modern.p12", { "Certificate", "Certificate", "Private Key" }, false },
        { "legacy.p12", { "Certificate", "Certificate", "Private Key" }, false },
        // keytool keeps the key entry and its own chain, which is the self-signed holder alone.
        { "store.jks", { "Certificate", "Private Key" }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.needsKeytool && !material->hasKeytool)
            continue;
        state->clear();
        read(material->read(c.file), c.file);
        ASSERT_TRUE(state->passphrasePrompt()) << (state->failure() ? state->failure()->message : "");
        EXPECT_FALSE(state->passphrasePrompt()->isRetry);
        EXPECT_FALSE(state->failure());
        EXPECT_TRUE(state->objects().empty());

        answer("not the one");
        ASSERT_TRUE(state->passphrasePrompt()) << (state->failure() ? state->failure()->message : "");
        EXPECT_TRUE(state->passphrasePrompt()->isRetry);

        answer("secret");
        EXPECT_FALSE(state->passphrasePrompt());
        ASSERT_FALSE(state->failure()) << state->failure()->message;
        auto found = kinds();
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.kinds);
        EXPECT_EQ(state->sourceName(), c.file);

        // The decrypted key saves as a key, never as a certificate.
        for (std::int64_t i = 0; i < std::int64_t(state->objects().size()); ++i) {
            state->setSelectedIndex(i);
            const auto file = std::get<FileToSave>(*state->saveSet());
            if (protocol::kindName(*state->selectedObject()) == "Private Key") {
                EXPECT_EQ(file.contentType, "fr.quillon.Vantrel.private-key");
                EXPECT_TRUE(file.data.contains("PRIVATE KEY"));
                EXPECT_FALSE(file.data.contains("ENCRYPTED"));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, InspectEngineTest, ::testing::Values(EngineKind::openssl, EngineKind::libressl),
    [](const auto& info) { return std::string(protocol::rawValue(info.param)); });

} // namespace
} // namespace vantrel::app
