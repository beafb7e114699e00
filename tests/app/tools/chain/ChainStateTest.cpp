// The Chain tool's state over an engine that knows made-up certificates: placing certificates
// dropped in any order, what is set aside or refused and why, passphrases, removals, and work of an
// older generation that must not land.
#include "tools/chain/ChainState.h"

#include "ChainTesting.h"

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using certificates::CertificateInfo;
using testing::chainTestCertificate;
using testing::chainTestKey;
using StageKind = ChainStage::Kind;

class ChainStateTest : public ::testing::Test
{
protected:
    ChainStateTest()
    {
        services = testing::fakeServices();
        services.engine = engine;
        pki.teach(*script);
        script->know("bundle", { testing::object(intermediate), testing::object(leaf) });
        script->know("wrong key", { testing::object(chainTestKey(stranger)) });
        script->know("request", {});
        script->know("self and stranger", { testing::object(self), testing::object(stranger) });
        state = std::make_unique<ChainState>(services);
    }

    void drop(std::initializer_list<const char*> inputs)
    {
        state->add(testing::chainDrops(inputs));
        settle();
    }
    void settle()
    {
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isWorking() && engine->waiting() == 0; }));
    }
    // Lets held replies through one by one until the state stops working.
    void releaseAll()
    {
        engine->hold = false;
        engine->releaseAll();
        settle();
    }
    static std::vector<std::string> names(const std::vector<CertificateInfo>& list) { return testing::chainNames(list); }

    std::shared_ptr<testing::ChainScript> script = std::make_shared<testing::ChainScript>();
    std::shared_ptr<testing::ScriptedEngine> engine = testing::chainEngine(script);
    AppServices services;
    testing::ChainTestPKI pki;
    const CertificateInfo& root = pki.root;
    const CertificateInfo& intermediate = pki.intermediate;
    const CertificateInfo& leaf = pki.leaf;
    const CertificateInfo& stranger = pki.stranger;
    const CertificateInfo& self = pki.self;
    std::unique_ptr<ChainState> state;
};

TEST_F(ChainStateTest, PlacesABatchInAnyOrder)
{
    drop({ "intermediate", "root", "leaf" });
    EXPECT_EQ(names(state->steps()), (std::vector<std::string> { "leaf.test", "Intermediate" }));
    ASSERT_TRUE(state->droppedRoot());
    EXPECT_EQ(state->droppedRoot()->displayName(), "Root");
    EXPECT_EQ(state->stage(), (ChainStage { StageKind::completeWithDroppedRoot, QStringLiteral("Root"), false }));
    EXPECT_FALSE(state->rejection());
    EXPECT_TRUE(state->setAside().empty());
    EXPECT_EQ(state->statusText(),
        QStringLiteral("Complete: 2 certificates + root \u201CRoot\u201D (not in the system trust store)"));
    EXPECT_EQ(state->pemBundle(), QString::fromStdString(leaf.pem + intermediate.pem));
    state->setIncludeRoot(true);
    EXPECT_TRUE(state->pemBundle().endsWith(QStringLiteral("-----END CERTIFICATE-----\n")));
    EXPECT_EQ(state->pemBundle().count(QStringLiteral("BEGIN CERTIFICATE")), 3);
}

TEST_F(ChainStateTest, StagesAndStatusLines)
{
    EXPECT_EQ(state->statusText(), QStringLiteral("Drop the server certificate to start"));
    drop({ "leaf" });
    EXPECT_EQ(state->stage(), (ChainStage { StageKind::needIssuer, QStringLiteral("Intermediate"), false }));
    EXPECT_EQ(state->statusText(), QStringLiteral("1 certificate \u00B7 missing \u201CIntermediate\u201D"));
    ASSERT_TRUE(state->issuerHint());
    EXPECT_EQ(state->issuerHint()->displayName(), "leaf.test");
    drop({ "intermediate" });
    EXPECT_EQ(state->statusText(), QStringLiteral("2 certificates \u00B7 missing \u201CRoot\u201D"));
    EXPECT_EQ(state->issuerHint()->displayName(), "Intermediate");
    state->clear();
    const std::size_t checks = engine->count<protocol::request::CheckIssued>();
    drop({ "self and stranger" });
    EXPECT_EQ(state->stage().kind, StageKind::completeWithRoot);
    EXPECT_EQ(state->statusText(), QStringLiteral("Complete: a self-signed certificate"));
    EXPECT_EQ(state->rejection(),
        QStringLiteral("\u201CStranger\u201D does not belong to this chain, which is already complete."));
    EXPECT_TRUE(state->setAside().empty());
    EXPECT_EQ(engine->count<protocol::request::CheckIssued>(), checks) << "a self-signed server certificate needs no issuer";
}

TEST_F(ChainStateTest, RejectionTexts)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<const char*>> batches;
        std::optional<QString> rejection;
        std::vector<std::string> setAside;
    };
    const Case cases[] = {
        { "a key alone", { { "key" } }, QStringLiteral("The key is kept; drop the server certificate too."), {} },
        { "one request", { { "request" } }, QStringLiteral("\u201Crequest\u201D holds no certificate."), {} },
        { "two requests", { { "request", "key" }, { "request", "request" } },
            QStringLiteral("\u201Crequest\u201D, \u201Crequest\u201D hold no certificate."), {} },
        { "a request beside a certificate", { { "request", "leaf" } }, std::nullopt, {} },
        { "one stranger", { { "leaf" }, { "stranger" } },
            QStringLiteral("\u201CStranger\u201D did not issue \u201Cleaf.test\u201D. The names do not match. "
                           "Kept aside in case a later drop connects it."),
            { "Stranger" } },
        { "two strangers", { { "leaf" }, { "stranger", "other" } },
            QStringLiteral("None of \u201CStranger\u201D, \u201COther\u201D issued \u201Cleaf.test\u201D. Kept aside in "
                           "case a later drop connects them."),
            { "Stranger", "Other" } },
        { "a certificate already placed", { { "leaf" }, { "leaf" } }, std::nullopt, {} },
        { "onto a complete chain", { { "leaf", "intermediate", "root" }, { "stranger" } },
            QStringLiteral("\u201CStranger\u201D does not belong to this chain, which is already complete."), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->clear();
        for (const auto& batch : c.batches) {
            std::vector<ChainDrop> drops;
            for (const char* input : batch)
                drops.push_back(testing::chainDrops({ input }).front());
            state->add(std::move(drops));
            settle();
        }
        EXPECT_EQ(state->rejection(), c.rejection);
        EXPECT_EQ(names(state->setAside()), c.setAside);
    }
}

TEST_F(ChainStateTest, KeptCertificatesConnectOnALaterDrop)
{
    drop({ "leaf" });
    drop({ "root" });
    EXPECT_EQ(names(state->setAside()), (std::vector<std::string> { "Root" }));
    drop({ "intermediate" });
    EXPECT_EQ(names(state->steps()), (std::vector<std::string> { "leaf.test", "Intermediate" }));
    ASSERT_TRUE(state->droppedRoot());
    EXPECT_TRUE(state->setAside().empty());
    EXPECT_FALSE(state->rejection());
}

// A file that cannot be read is named with its reason and the rest of the batch is still read; an
// issuer check that fails ends the pass with the engine's failure. Either way the certificates kept
// before and those read in the batch stay kept.
TEST_F(ChainStateTest, AFailureKeepsWhatWasAlreadyKept)
{
    drop({ "leaf" });
    drop({ "stranger" });
    drop({ "other", "garbage", "root" });
    ASSERT_TRUE(state->failure());
    EXPECT_EQ(state->failure()->message,
        "\u201Cgarbage\u201D could not be read: The input is not a certificate, key or request.");
    EXPECT_EQ(names(state->setAside()), (std::vector<std::string> { "Stranger", "Other", "Root" }));
    EXPECT_EQ(names(state->steps()), (std::vector<std::string> { "leaf.test" }));

    script->failingChecks["der:Other"] = "The engine stopped.";
    drop({ "intermediate" });
    ASSERT_TRUE(state->failure());
    EXPECT_EQ(state->failure()->message, "The engine stopped.");
    EXPECT_EQ(names(state->steps()), (std::vector<std::string> { "leaf.test" }));
    EXPECT_EQ(names(state->setAside()), (std::vector<std::string> { "Stranger", "Other", "Root", "Intermediate" }));
}

// The chain is built from what could be read; each file that could not is named with its reason,
// and Start Over stays available.
TEST_F(ChainStateTest, BuildsFromWhatWasReadAndNamesEachUnreadableFile)
{
    struct Case
    {
        const char* name;
        std::vector<ChainDrop> batch;
        std::vector<std::string> steps;
        std::string failure;
    };
    const std::string reason = "The input is not a certificate, key or request.";
    const Case cases[] = {
        { "one unreadable file last", testing::chainDrops({ "leaf", "intermediate", "note.txt" }),
            { "leaf.test", "Intermediate" }, "\u201Cnote.txt\u201D could not be read: " + reason },
        { "two unreadable files among the good ones", testing::chainDrops({ "notes.txt", "leaf", "todo.txt", "intermediate" }),
            { "leaf.test", "Intermediate" },
            "\u201Cnotes.txt\u201D could not be read: " + reason + "\n\u201Ctodo.txt\u201D could not be read: " + reason },
        { "nothing readable", testing::chainDrops({ "note.txt" }), {},
            "\u201Cnote.txt\u201D could not be read: " + reason },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->clear();
        EXPECT_FALSE(state->canStartOver());
        state->add(c.batch);
        settle();
        EXPECT_EQ(names(state->steps()), c.steps);
        ASSERT_TRUE(state->failure());
        EXPECT_EQ(state->failure()->message, c.failure);
        EXPECT_TRUE(state->setAside().empty());
        EXPECT_TRUE(state->canStartOver());
    }
}

// A protected bundle and its root in one batch: the root alone is readable at first, but the server
// certificate is chosen only once the bundle is open too.
TEST_F(ChainStateTest, ChoosesTheServerCertificateOnceEveryFileIsRead)
{
    script->know("protected.p12", { testing::object(chainTestKey(leaf)), testing::object(leaf),
                                      testing::object(intermediate) });
    script->passphrases["protected.p12"] = "pw";
    drop({ "protected.p12", "root" });
    EXPECT_TRUE(state->steps().empty());
    EXPECT_EQ(names(state->setAside()), (std::vector<std::string> { "Root" }));
    ASSERT_TRUE(state->passphrasePrompt());

    state->submitPassphrase(QStringLiteral("pw"));
    settle();
    EXPECT_EQ(names(state->steps()), (std::vector<std::string> { "leaf.test", "Intermediate" }));
    ASSERT_TRUE(state->droppedRoot());
    EXPECT_EQ(state->droppedRoot()->displayName(), "Root");
    EXPECT_EQ(state->stage().kind, StageKind::completeWithDroppedRoot);
    EXPECT_FALSE(state->rejection());
    EXPECT_TRUE(state->setAside().empty());
    EXPECT_EQ(state->keyMatchesLeaf(), true);

    // A passphrase refused for another reason closes the question, names the file, and what was
    // read is placed.
    state->clear();
    drop({ "protected.p12", "root" });
    state->submitPassphrase(QStringLiteral("s\u00E9cret"));
    settle();
    EXPECT_FALSE(state->passphrasePrompt());
    EXPECT_TRUE(state->pendingSecrets().empty());
    ASSERT_TRUE(state->failure());
    EXPECT_EQ(state->failure()->message,
        "\u201Cprotected.p12\u201D could not be read: Non-ASCII passphrases are not supported.");
    EXPECT_EQ(names(state->steps()), (std::vector<std::string> { "Root" }));

    // Without the passphrase, what was read is placed as it stands.
    state->clear();
    drop({ "protected.p12", "root" });
    state->cancelPassphrase();
    settle();
    EXPECT_EQ(names(state->steps()), (std::vector<std::string> { "Root" }));
    EXPECT_EQ(state->stage().kind, StageKind::completeWithRoot);
}

TEST_F(ChainStateTest, PicksTheServerCertificate)
{
    struct Case
    {
        const char* name;
        std::vector<CertificateInfo> list;
        std::optional<std::string> picked;
    };
    const Case cases[] = {
        { "empty", {}, std::nullopt },
        { "the first that is no CA", { root, intermediate, leaf, self }, "leaf.test" },
        { "the CA that issued none of the others", { root, intermediate }, "Intermediate" },
        { "every CA issued another", { root }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto others = c.name == std::string("every CA issued another")
            ? std::vector<CertificateInfo> { root, intermediate }
            : c.list;
        const auto picked = ChainState::pickLeaf(c.list, others);
        EXPECT_EQ(picked ? std::optional(picked->displayName()) : std::nullopt, c.picked);
    }
    drop({ "bundle" });
    EXPECT_EQ(names(state->steps()), (std::vector<std::string> { "leaf.test", "Intermediate" }));
}

TEST_F(ChainStateTest, KeyAndBundleRequest)
{
    drop({ "key" });
    EXPECT_EQ(state->keyMatchesLeaf(), std::nullopt);
    EXPECT_FALSE(state->bundleRequest(BundleKind::pkcs12, QStringLiteral("pw"), false, std::nullopt));
    EXPECT_FALSE(state->report());
    drop({ "leaf", "intermediate", "root" });
    EXPECT_EQ(state->keyMatchesLeaf(), true);

    const auto p12 = state->bundleRequest(BundleKind::pkcs12, QStringLiteral("pw"), true, QStringLiteral("ignored"));
    ASSERT_TRUE(p12);
    ASSERT_EQ(p12->inputs.size(), 3u);
    EXPECT_EQ(std::string(p12->inputs[0].begin(), p12->inputs[0].end()), leaf.pem);
    EXPECT_EQ(std::string(p12->inputs[2].begin(), p12->inputs[2].end()), chainTestKey(leaf).pem);
    EXPECT_FALSE(p12->inputPassphrase);
    const auto* options = std::get_if<coding::Case<"pkcs12", protocol::ConversionPKCS12Options>>(&p12->output);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->value.passphrase, "pw");
    EXPECT_EQ(options->value.friendlyName, "leaf.test");
    EXPECT_TRUE(options->value.legacy);
    EXPECT_TRUE(options->value.includeChain);

    state->setIncludeRoot(true);
    const auto jks = state->bundleRequest(BundleKind::jks, QStringLiteral("secret"), true, std::nullopt);
    ASSERT_TRUE(jks);
    ASSERT_EQ(jks->inputs.size(), 4u);
    EXPECT_EQ(jks->inputs[2], root.der);
    const auto* store = std::get_if<coding::Case<"jks", protocol::ConversionJKSOptions>>(&jks->output);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->value.passphrase, "secret");
    EXPECT_FALSE(store->value.alias);

    drop({ "wrong key" });
    EXPECT_EQ(state->keyMatchesLeaf(), false);
    EXPECT_FALSE(state->bundleRequest(BundleKind::jks, QStringLiteral("secret"), false, std::nullopt));
    const auto report = state->report();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->title, "Certificate chain");
}

TEST_F(ChainStateTest, PassphraseQueueAndRetries)
{
    script->know("locked", { testing::object(chainTestKey(leaf, true)) });
    script->passphrases["locked"] = "right";
    script->know("locked too", { testing::object(intermediate) });
    script->passphrases["locked too"] = "other";
    drop({ "locked", "leaf", "locked too" });

    // Both wait; the first is asked, the leaf waits with them.
    EXPECT_EQ(state->pendingSecrets().size(), 2u);
    ASSERT_TRUE(state->passphrasePrompt());
    EXPECT_EQ(state->passphrasePrompt()->message, QStringLiteral("\u201Clocked\u201D: The file is encrypted."));
    EXPECT_FALSE(state->passphrasePrompt()->isRetry);
    EXPECT_TRUE(state->steps().empty());
    EXPECT_EQ(names(state->setAside()), (std::vector<std::string> { "leaf.test" }));
    EXPECT_FALSE(state->rejection());

    state->submitPassphrase(QStringLiteral("wrong"));
    settle();
    ASSERT_TRUE(state->passphrasePrompt());
    EXPECT_TRUE(state->passphrasePrompt()->isRetry);
    EXPECT_EQ(state->pendingSecrets().size(), 2u);

    state->submitPassphrase(QStringLiteral("right"));
    settle();
    ASSERT_TRUE(state->keyInfo());
    EXPECT_EQ(state->privateKeyPassphrase(), QStringLiteral("right"));
    EXPECT_TRUE(state->steps().empty());
    ASSERT_EQ(state->pendingSecrets().size(), 1u);
    ASSERT_TRUE(state->passphrasePrompt());
    EXPECT_EQ(state->passphrasePrompt()->message, QStringLiteral("\u201Clocked too\u201D: The file is encrypted."));

    // Nothing waits any more: what was read is placed.
    state->cancelPassphrase();
    EXPECT_FALSE(state->passphrasePrompt());
    EXPECT_TRUE(state->pendingSecrets().empty());
    settle();
    EXPECT_EQ(names(state->steps()), (std::vector<std::string> { "leaf.test" }));
    EXPECT_TRUE(state->setAside().empty());
    EXPECT_EQ(state->keyMatchesLeaf(), true);
    state->submitPassphrase(QStringLiteral("nothing waits"));
    EXPECT_FALSE(state->isWorking());
}

TEST_F(ChainStateTest, OlderWorkNeverLands)
{
    // Start Over while an issuer check is out: nothing of the pass lands or comes back.
    drop({ "leaf" });
    drop({ "stranger" });
    engine->hold = true;
    state->add({ { QByteArray("intermediate"), QStringLiteral("intermediate"), std::nullopt } });
    ASSERT_EQ(engine->waiting(), 1u);
    engine->releaseNext(); // the read; the issuer check is then held
    ASSERT_TRUE(testing::processEventsUntil([&] { return engine->waiting() == 1; }));
    state->clear();
    releaseAll();
    EXPECT_TRUE(state->steps().empty());
    EXPECT_TRUE(state->setAside().empty());
    EXPECT_EQ(state->stage().kind, StageKind::needLeaf);

    // Remove the top while a check is out: the pass stops and its candidates are kept, once each.
    drop({ "leaf", "intermediate" });
    drop({ "stranger" });
    engine->hold = true;
    state->add({ { QByteArray("other"), QStringLiteral("other"), std::nullopt } });
    engine->releaseNext();
    ASSERT_TRUE(testing::processEventsUntil([&] { return engine->waiting() == 1; }));
    state->removeTop();
    releaseAll();
    EXPECT_EQ(names(state->steps()), (std::vector<std::string> { "leaf.test" }));
    EXPECT_EQ(names(state->setAside()), (std::vector<std::string> { "Stranger", "Other" }));
    EXPECT_FALSE(state->isWorking());
}

TEST_F(ChainStateTest, RemovalsAndStartOver)
{
    drop({ "leaf", "intermediate", "root", "key" });
    state->setIncludeRoot(true);
    state->removeTop();
    settle();
    // The dropped root went aside, and the retry pass found it did not issue the new top.
    EXPECT_EQ(names(state->steps()), (std::vector<std::string> { "leaf.test" }));
    EXPECT_FALSE(state->droppedRoot());
    EXPECT_EQ(names(state->setAside()), (std::vector<std::string> { "Root" }));
    drop({ "intermediate" });
    ASSERT_TRUE(state->droppedRoot());
    state->removeDroppedRoot();
    settle();
    EXPECT_EQ(state->stage(), (ChainStage { StageKind::needIssuer, QStringLiteral("Root"), false }));
    state->removeKey();
    EXPECT_FALSE(state->keyInfo());
    EXPECT_FALSE(state->privateKey());
    state->clear();
    EXPECT_TRUE(state->steps().empty());
    EXPECT_TRUE(state->includeRoot());
    EXPECT_EQ(state->statusText(), QStringLiteral("Drop the server certificate to start"));
    EXPECT_FALSE(state->saveSet());
}

TEST_F(ChainStateTest, ReportFollowsTheStage)
{
    const auto rowsOf = [](const reports::ReportDocument& document) {
        std::vector<std::string> rows;
        for (const auto& block : document.blocks) {
            if (const auto* group = std::get_if<reports::RowsBlock>(&block)) {
                for (const auto& row : group->rows)
                    rows.push_back(row.label + "=" + row.value);
            }
        }
        return rows;
    };
    drop({ "leaf" });
    auto report = state->report();
    ASSERT_TRUE(report);
    const auto* table = std::get_if<reports::TableBlock>(&report->blocks.front());
    ASSERT_TRUE(table);
    EXPECT_EQ(table->table.columns, (std::vector<std::string> { "#", "Certificate", "Issued by", "Validity", "Trust store" }));
    ASSERT_EQ(table->table.rows.size(), 1u);
    EXPECT_EQ(table->table.rows[0].cells[2], "Intermediate");
    EXPECT_EQ(rowsOf(*report),
        (std::vector<std::string> { "Chain=Incomplete: the certificate of \u201CIntermediate\u201D is missing." }));
    EXPECT_TRUE(std::holds_alternative<reports::VerbatimBlock>(report->blocks.back()));

    drop({ "intermediate", "root", "wrong key" });
    state->setIncludeRoot(true);
    report = state->report();
    ASSERT_TRUE(report);
    EXPECT_EQ(rowsOf(*report),
        (std::vector<std::string> {
            "Chain=Root \u201CRoot\u201D was given; it is NOT in the system trust store (included below).",
            "Private key=EC prime256v1 \u2014 does NOT match the server certificate" }));
    const auto* pem = std::get_if<reports::VerbatimBlock>(&report->blocks.back());
    ASSERT_TRUE(pem);
    EXPECT_EQ(pem->text + "\n", state->pemBundle().toStdString());
}

TEST_F(ChainStateTest, SavesTheChainAsOnePEMFile)
{
    drop({ "leaf", "intermediate" });
    const auto set = state->saveSet();
    ASSERT_TRUE(set);
    const auto* file = std::get_if<FileToSave>(&*set);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->suggestedName, QStringLiteral("leaf.test-fullchain.pem"));
    EXPECT_EQ(file->data, state->pemBundle().toUtf8());
    EXPECT_EQ(state->reportBaseName(), QStringLiteral("leaf.test chain report"));

    struct Case
    {
        const char* name;
        BundleKind kind;
        const char* expected;
    };
    const Case names[] = {
        { "*.example.com", BundleKind::pkcs12, "wildcard.example.com.p12" },
        { " / : | ", BundleKind::jks, "certificate.jks" },
        { "a/b", BundleKind::jks, "a-b.jks" },
    };
    for (const Case& c : names)
        EXPECT_EQ(bundleFileName(QString::fromUtf8(c.name), c.kind), QString::fromUtf8(c.expected)) << c.name;
}

} // namespace
} // namespace vantrel::app
