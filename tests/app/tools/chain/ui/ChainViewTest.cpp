// The Chain tool's view in a window over an engine that knows made-up certificates: the cards as
// the chain grows, the root and key blocks, the bundle export sheet, the issuer fetch sheet, and
// how it looks.
#include "../../../ui/Fixtures.h"
#include "../../../ui/ViewTestSupport.h"
#include "app/core/FakeFilePanels.h"
#include "app/tools/chain/ChainTesting.h"
#include "look/Appearance.h"
#include "tools/chain/ChainState.h"
#include "tools/chain/ui/BundleExportSheet.h"
#include "tools/chain/ui/ChainView.h"
#include "tools/revocation/RevocationState.h"
#include "toolset/ToolList.h"
#include "views/DropZone.h"
#include "views/IssuerFetchSheet.h"
#include "windows/WindowRoot.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using certificates::CertificateInfo;
using testing::chainTestCertificate;
using testing::chainTestKey;

class ChainViewTest : public testing::WindowTest
{
protected:
    void SetUp() override
    {
        pki.teach(*script);
        script->know("key", { testing::object(chainTestKey(leaf, true)) });
        openTool(standardToolTable(), ToolKind::chain, testing::services(engine, panels), view, state);
    }

    void drop(std::initializer_list<const char*> inputs)
    {
        state->add(testing::chainDrops(inputs));
        settle();
    }
    void settle()
    {
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isWorking() && engine->waiting() == 0; }));
        QCoreApplication::processEvents();
        view->refresh();
        // Wrapped text settles its height in the layout passes that follow.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    template <class T> QList<T*> shown(const QString& name = {}) const
    {
        QList<T*> out;
        for (T* widget : view->findChildren<T*>(name)) {
            if (widget->isVisibleTo(view))
                out << widget;
        }
        return out;
    }
    QStringList cardTitles() const
    {
        QStringList titles;
        for (Card* card : shown<Card>())
            titles << card->title().value_or(QStringLiteral("(untitled)"));
        return titles;
    }
    QStringList texts(const QString& name) const
    {
        QStringList out;
        for (QLabel* label : shown<QLabel>(name))
            out << label->text();
        return out;
    }

    std::shared_ptr<testing::ChainScript> script = std::make_shared<testing::ChainScript>();
    std::shared_ptr<testing::ScriptedEngine> engine = testing::chainEngine(script);
    std::shared_ptr<testing::FakeFilePanels> panels = std::make_shared<testing::FakeFilePanels>();
    testing::ChainTestPKI pki;
    const CertificateInfo& root = pki.root;
    const CertificateInfo& leaf = pki.leaf;
    ChainView* view = nullptr;
    ChainState* state = nullptr;
};

TEST_F(ChainViewTest, AnEmptyToolAsksForTheServerCertificate)
{
    EXPECT_EQ(cardTitles(), QStringList { QStringLiteral("Chain file") });
    EXPECT_EQ(shown<DropZone>().size(), 1);
    EXPECT_FALSE(view->saveButton()->isEnabled());
    EXPECT_FALSE(view->startOverButton()->isEnabled());
    EXPECT_TRUE(view->openButton()->toolTip().endsWith(QStringLiteral("(Ctrl+O)"))) << view->openButton()->toolTip().toStdString();

    // A key before any certificate: the key card, not the key's drop zone, and no export.
    drop({ "key" });
    EXPECT_EQ(cardTitles(), (QStringList { QStringLiteral("Chain file"), QStringLiteral("Private key") }));
    auto rows = shown<VerdictRow>(QStringLiteral("keyMatchRow"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front()->text(), QStringLiteral("Kept; drop the server certificate to check the key against it."));
    EXPECT_EQ(rows.front()->tone(), Tone::neutral);
    EXPECT_TRUE(shown<QPushButton>(QStringLiteral("savePKCS12Button")).isEmpty());
}

TEST_F(ChainViewTest, ACompleteChainWithItsRootAndKey)
{
    drop({ "root", "key", "leaf", "intermediate", "stranger" });
    EXPECT_EQ(cardTitles(),
        (QStringList { QStringLiteral("1. Server certificate"), QStringLiteral("2. Intermediate certificate"),
            QStringLiteral("Root certificate"), QStringLiteral("Chain file"), QStringLiteral("Private key") }));
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("removeTopButton")).size(), 1) << "only the top can be removed";
    EXPECT_EQ(texts(QStringLiteral("chainRole")),
        (QStringList { QStringLiteral("server"), QStringLiteral("intermediate"), QStringLiteral("root, given, not included") }));
    EXPECT_EQ(texts(QStringLiteral("completionLabel")), QStringList { QStringLiteral("Complete") });
    EXPECT_TRUE(shown<QWidget>(QStringLiteral("setAsideLine")).isEmpty()) << "a complete chain sets nothing aside";

    auto switches = shown<QCheckBox>(QStringLiteral("includeRootSwitch"));
    ASSERT_EQ(switches.size(), 1);
    switches.front()->click();
    settle();
    EXPECT_TRUE(state->includeRoot());
    EXPECT_EQ(texts(QStringLiteral("chainRole")).last(), QStringLiteral("root (included)"));

    // The root row's menu acts on the dropped root; a certificate's menu hands it to other tools.
    auto rootRows = shown<QWidget>(QStringLiteral("rootRow"));
    ASSERT_EQ(rootRows.size(), 1);
    EXPECT_EQ(testing::actionTitles(*rootRows.front()),
        (QStringList { QStringLiteral("Copy PEM"), QStringLiteral("Save Certificate\u2026"), QStringLiteral("Open in Inspect") }));
    EXPECT_EQ(testing::copiedBy(testing::actionTitled(*rootRows.front(), QStringLiteral("Copy PEM"))),
        QString::fromStdString(root.pem));
    auto certificateRows = shown<QWidget>(QStringLiteral("certificateRow"));
    ASSERT_EQ(certificateRows.size(), 2);
    // The intermediate's issuer is the dropped root; the system's root is never handed over.
    testing::actionTitled(*certificateRows.back(), QStringLiteral("Check Revocation"))->trigger();
    EXPECT_EQ(model->tool(), ToolKind::revocation);
    auto* revocation = model->stateAs<RevocationState>(ToolKind::revocation);
    ASSERT_NE(revocation, nullptr);
    ASSERT_TRUE(revocation->certificate());
    EXPECT_EQ(revocation->certificate()->displayName(), "Intermediate");
    ASSERT_TRUE(revocation->issuer());
    EXPECT_EQ(revocation->issuer()->displayName(), "Root");
    model->setTool(ToolKind::chain);
    testing::actionTitled(*certificateRows.back(), QStringLiteral("Open in Inspect"))->trigger();
    EXPECT_EQ(model->tool(), ToolKind::inspect);
    model->setTool(ToolKind::chain);

    auto keyRows = shown<VerdictRow>(QStringLiteral("keyMatchRow"));
    ASSERT_EQ(keyRows.size(), 1);
    EXPECT_EQ(keyRows.front()->text(), QStringLiteral("Matches the server certificate."));
}

TEST_F(ChainViewTest, BundleExportThroughTheSheet)
{
    drop({ "leaf", "intermediate", "key" });
    auto buttons = shown<QPushButton>(QStringLiteral("savePKCS12Button"));
    ASSERT_EQ(buttons.size(), 1);
    buttons.front()->click();
    QCoreApplication::processEvents();
    BundleExportSheet* sheet = view->bundleSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Save \u201Cleaf.test\u201D as PKCS#12"));
    EXPECT_EQ(sheet->problem(), QStringLiteral("A passphrase is required for PKCS#12."));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    sheet->passphraseField()->setText(QStringLiteral("p"));
    sheet->confirmField()->setText(QStringLiteral("p"));
    sheet->saveButton()->click();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !panels->calls.empty(); }));
    EXPECT_FALSE(state->bundleSheet());
    ASSERT_EQ(panels->calls.back().operation, "saveFile");
    EXPECT_EQ(panels->calls.back().files.front().suggestedName, QStringLiteral("leaf.test.p12"));
    EXPECT_EQ(panels->calls.back().files.front().contentType, QStringLiteral("com.rsa.pkcs-12"));
    EXPECT_EQ(state->exportNote(), QStringLiteral("First warning. Second warning."));
    view->refresh();
    auto notes = shown<QWidget>(QStringLiteral("exportNoteRow"));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(writtenTone(*notes.front()), Tone::warning);
}

TEST_F(ChainViewTest, BundleSheetChecksItsInput)
{
    struct Case
    {
        const char* name;
        BundleKind kind;
        QString passphrase;
        QString confirm;
        std::optional<QString> problem;
    };
    const Case cases[] = {
        { "fresh keystore", BundleKind::jks, {}, {}, QStringLiteral("A passphrase is required for JKS.") },
        { "five characters for keytool", BundleKind::jks, QStringLiteral("abcd\u00E9"), QStringLiteral("abcd\u00E9"),
            QStringLiteral("keytool wants at least six characters.") },
        { "six characters for keytool", BundleKind::jks, QStringLiteral("abcde\U0001F511"),
            QStringLiteral("abcde\U0001F511"), std::nullopt },
        { "one character for PKCS#12", BundleKind::pkcs12, QStringLiteral("x"), QStringLiteral("x"), std::nullopt },
        { "an empty confirmation", BundleKind::pkcs12, QStringLiteral("secret"), {},
            QStringLiteral("The passphrases do not match.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BundleExportSheet sheet(c.kind, QStringLiteral("n"), false, {}, {}, view);
        sheet.passphraseField()->setText(c.passphrase);
        sheet.confirmField()->setText(c.confirm);
        EXPECT_EQ(sheet.problem(), c.problem);
        EXPECT_EQ(sheet.saveButton()->isEnabled(), !c.problem);
        EXPECT_EQ(sheet.problemLabel()->text(), c.problem.value_or(QString()));
    }

    std::vector<std::tuple<QString, bool, std::optional<QString>>> exported;
    const auto record = [&](QString passphrase, bool legacy, std::optional<QString> alias) {
        exported.emplace_back(passphrase, legacy, alias);
    };
    BundleExportSheet keystore(BundleKind::jks, QStringLiteral("n"), true, record, {}, view);
    keystore.passphraseField()->setText(QStringLiteral(" six  "));
    keystore.confirmField()->setText(QStringLiteral(" six  "));
    keystore.submit();
    keystore.aliasField()->setText(QStringLiteral("  "));
    keystore.submit();
    ASSERT_EQ(exported.size(), 2u);
    EXPECT_EQ(exported[0], std::make_tuple(QStringLiteral(" six  "), true, std::optional<QString>()));
    EXPECT_EQ(std::get<2>(exported[1]), QStringLiteral("  "));

    BundleExportSheet legacyOn(BundleKind::pkcs12, QStringLiteral("n"), true, {}, {}, view);
    EXPECT_TRUE(legacyOn.legacySwitch()->isChecked());
    BundleExportSheet legacyOff(BundleKind::pkcs12, QStringLiteral("n"), false, {}, {}, view);
    EXPECT_FALSE(legacyOff.legacySwitch()->isChecked());
}

TEST_F(ChainViewTest, SelfSignedAndRefusedFiles)
{
    drop({ "self" });
    EXPECT_EQ(cardTitles().first(), QStringLiteral("1. Server certificate"));
    EXPECT_TRUE(cardTitles().contains(QStringLiteral("(untitled)")));
    EXPECT_EQ(texts(QStringLiteral("chainRole")), QStringList { QStringLiteral("root") });
    EXPECT_TRUE(shown<QWidget>(QStringLiteral("rootRow")).isEmpty());

    state->clear();
    drop({ "leaf" });
    drop({ "stranger" });
    // A rejection hides the set-aside line.
    EXPECT_EQ(shown<QWidget>(QStringLiteral("rejectionLine")).size(), 1);
    EXPECT_TRUE(shown<QWidget>(QStringLiteral("setAsideLine")).isEmpty());
    EXPECT_EQ(texts(QStringLiteral("completionLabel")), QStringList { QStringLiteral("Incomplete") });

    // Certificates kept aside in a pass that grew the chain are listed without a rejection.
    state->clear();
    drop({ "leaf" });
    drop({ "stranger", "intermediate" });
    EXPECT_TRUE(shown<QWidget>(QStringLiteral("rejectionLine")).isEmpty());
    auto kept = shown<QWidget>(QStringLiteral("setAsideLine"));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.front()->findChild<SelectableText*>(QStringLiteral("statusText"))->text(),
        QStringLiteral("Set aside: \u201CStranger\u201D \u2014 not connected to the chain yet."));
    state->removeTop();
    settle();

    // The top names where its issuer can be downloaded: the hint opens the fetch sheet.
    auto fetch = shown<QPushButton>(QStringLiteral("fetchIssuerButton"));
    ASSERT_EQ(fetch.size(), 1);
    fetch.front()->click();
    ASSERT_TRUE(model->issuerFetch());
    EXPECT_EQ(model->issuerFetch()->destination, IssuerFetchPrompt::Destination::chain);
    model->setIssuerFetch(std::nullopt);
}

TEST_F(ChainViewTest, IssuerFetchSheetFollowsTheModel)
{
    for (const auto destination : { IssuerFetchPrompt::Destination::server, IssuerFetchPrompt::Destination::chain }) {
        model->requestIssuerFetch(leaf, destination, { leaf });
        QCoreApplication::processEvents();
        auto* sheet = window->findChild<IssuerFetchSheet*>();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->fetchButton()->text(), destination == IssuerFetchPrompt::Destination::server
                ? QStringLiteral("Fetch and Build the Chain")
                : QStringLiteral("Fetch and Complete the Chain"));
        EXPECT_FALSE(sheet->statusLabel()->isVisibleTo(sheet));
        sheet->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(model->issuerFetch());
    }
    // An issuer without a common name is named by its one-line form.
    CertificateInfo unnamed = leaf;
    unnamed.issuer.components.clear();
    unnamed.issuer.oneLine = "O=Example";
    EXPECT_EQ(IssuerFetchSheet::explanation(unnamed),
        QStringLiteral("\u201Cleaf.test\u201D was issued by \u201CO=Example\u201D, which is not in the chain. The "
                       "certificate names where that issuer can be downloaded:"));

    // A failed fetch shows its problem and lets the user try again.
    model->requestIssuerFetch(leaf, IssuerFetchPrompt::Destination::chain);
    QCoreApplication::processEvents();
    auto* sheet = window->findChild<IssuerFetchSheet*>();
    ASSERT_NE(sheet, nullptr);
    sheet->fetch();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !model->issuerFetchBusy(); }));
    EXPECT_TRUE(sheet->statusLabel()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->statusLabel()->text(), QStringLiteral("No HTTP response from the test host."));
    EXPECT_TRUE(sheet->fetchButton()->isEnabled());

    const QString folder = QStringLiteral(VANTREL_ARTEFACT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(sheet->grab().save(folder + QStringLiteral("/issuer-fetch-sheet.png")));
    sheet->reject();
}

TEST_F(ChainViewTest, ScreenshotsAtTheSmallestWindowSize)
{
    const QString folder = QStringLiteral(VANTREL_ARTEFACT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    window->resize(window->minimumSize());
    settle();
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/chain-empty.png")));
    drop({ "leaf" });
    drop({ "stranger" });
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/chain-incomplete.png")));
    drop({ "intermediate", "root", "key" });
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/chain-light.png")));
    QApplication::setPalette(darkPalette());
    settle();
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/chain-dark.png")));
    QApplication::setPalette(lightPalette());
    window->resize(1100, 800);
    settle();
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/chain-wide.png")));
    state->setBundleSheet(BundleKind::jks);
    QCoreApplication::processEvents();
    ASSERT_NE(view->bundleSheet(), nullptr);
    EXPECT_TRUE(view->bundleSheet()->grab().save(folder + QStringLiteral("/chain-bundle-sheet.png")));
    state->setBundleSheet(std::nullopt);
    EXPECT_LE(view->scrollArea()->widget()->width(), view->scrollArea()->viewport()->width());
}

} // namespace
} // namespace vantrel::app
