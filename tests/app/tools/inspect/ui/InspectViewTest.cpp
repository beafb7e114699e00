// The Inspect view in a real window over a scripted engine.
#include "tools/inspect/ui/InspectView.h"

#include "../../../../platform/trust/TestPKI.h"
#include "app/core/AppEnvironment.h"
#include "app/core/FakeFilePanels.h"
#include "app/ui/Fixtures.h"
#include "app/ui/ViewTestSupport.h"
#include "core/InputDelivery.h"
#include "core/WindowModel.h"
#include "look/Appearance.h"
#include "panels/StandardFilePanels.h"
#include "tools/inspect/InspectState.h"
#include "tools/inspect/ui/InspectObjectList.h"
#include "toolset/ToolList.h"
#include "views/Cards.h"
#include "views/CertificateCards.h"
#include "views/CertificateSections.h"
#include "views/DropZone.h"
#include "views/ObjectCards.h"
#include "views/PassphraseSheet.h"
#include "windows/WindowRoot.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <sys/stat.h>

namespace vantrel::app {
namespace {

using protocol::EngineFailure;
using protocol::InspectedObject;

InspectedObject inspectViewCertificate(const std::string& name, std::uint8_t id, bool isCA, Bytes der = {})
{
    certificates::CertificateInfo c;
    c.subject.components.push_back({ "2.5.4.3", "CN", "commonName", name, 0 });
    c.subject.oneLine = "CN=" + name;
    c.issuer = c.subject;
    c.isCA = isCA;
    c.publicKey.algorithmName = "EC";
    c.publicKey.algorithm = certificates::PublicKeyInfo::Algorithm::ec;
    c.notBefore = Date { 1.7e9 - 86400 };
    c.notAfter = Date { 1.7e9 + 400 * 86400.0 };
    c.fingerprintSHA256 = Bytes(32, id);
    c.der = der.empty() ? Bytes { 0x30, id } : std::move(der);
    c.pem = "-----BEGIN CERTIFICATE-----\n" + name + "\n-----END CERTIFICATE-----\n";
    return coding::Case<"certificate", certificates::CertificateInfo> { c };
}

InspectedObject inspectViewKey()
{
    certificates::KeyInfo k;
    k.publicKey.algorithmName = "EC";
    k.publicKey.algorithm = certificates::PublicKeyInfo::Algorithm::ec;
    k.pem = "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49\n-----END PRIVATE KEY-----\n";
    k.text = "Private-Key: (256 bit)\npriv:\n    de:ad:be:ef\n";
    return coding::Case<"privateKey", certificates::KeyInfo> { k };
}

// Saves through the real panels' writing rules into a folder of the test; writes down the notice.
class InspectSavePanels final : public StandardFilePanels
{
public:
    using StandardFilePanels::StandardFilePanels;
    QString path;
    std::vector<SavePanel> shown;

    QCoro::Task<QList<QUrl>> chooseFiles(bool, QString, QWidget*) override { co_return {}; }

protected:
    QCoro::Task<std::optional<QString>> runSavePanel(SavePanel panel, QWidget*) override
    {
        shown.push_back(panel);
        co_return path + QLatin1Char('/') + panel.suggestedName;
    }
    QCoro::Task<std::optional<QString>> runFolderPanel(FolderPanel, QWidget*) override { co_return std::nullopt; }
    QCoro::Task<std::optional<ReportChoice>> runReportPanel(ReportPanel, QWidget*) override
    {
        co_return std::nullopt;
    }
    void showWriteAlert(WriteAlert alert, QWidget*) override { ADD_FAILURE() << alert.message.toStdString(); }
};

// A bundle of `count` certificates named cert-0.test, cert-1.test, …
std::vector<InspectedObject> inspectViewBundle(int count)
{
    std::vector<InspectedObject> objects;
    objects.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        objects.push_back(inspectViewCertificate("cert-" + std::to_string(i) + ".test", std::uint8_t(i), i % 2 == 0));
    return objects;
}

QString inspectViewName(std::size_t index)
{
    return QStringLiteral("cert-%1.test").arg(index);
}

class InspectViewTest : public testing::WindowTest
{
protected:
    // Opens the window on the Inspect tool; the engine answers each input's bytes from `replies`.
    void open(AppServices appServices = testing::fakeServices())
    {
        auto engine = std::make_shared<testing::FakeEngineService>();
        engine->answer = [this](const testing::FakeEngineService::Asked& asked) {
            const auto& request = std::get<protocol::request::Inspect>(asked.request).value;
            passphrases.push_back(request.passphrase);
            const std::string data(request.data.begin(), request.data.end());
            const auto reply = replies(data, request.passphrase);
            if (const auto* failure = std::get_if<EngineFailure>(&reply)) {
                EngineCallError error;
                error.failure = *failure;
                return EngineResult<protocol::EngineResponse>(Failure { error });
            }
            return EngineResult<protocol::EngineResponse>(
                protocol::response::Inspected { std::get<std::vector<InspectedObject>>(reply) });
        };
        appServices.engine = engine;
        openTool(standardToolTable(), ToolKind::inspect, appServices, view, state);
    }

    void loadAndSettle(const QByteArray& data, const QString& name)
    {
        state->load(data, name);
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isLoading(); }));
    }

    // The indexes of the rows that have a widget now.
    std::vector<std::size_t> madeRows() const
    {
        std::vector<std::size_t> made;
        for (std::size_t i = 0; i < view->objectRows().size(); ++i) {
            if (view->objectRows()[i])
                made.push_back(i);
        }
        return made;
    }

    // Shows the list's last rows: the cards of the selected object come after it.
    void scrollToListEnd()
    {
        QScrollBar* bar = view->scrollArea()->verticalScrollBar();
        bar->setValue(view->objectList()->geometry().bottom() - view->scrollArea()->viewport()->height());
        QApplication::processEvents();
    }

    // Each made row is where the list puts it, at the height a card's column would give it, with
    // its own object's texts, selected when it is the state's selection.
    void expectMadeRowsInPlace()
    {
        const InspectObjectList* list = view->objectListRows();
        for (const std::size_t i : madeRows()) {
            SCOPED_TRACE(i);
            const ObjectRow* row = view->objectRows()[i];
            const auto* cardRow = qobject_cast<const CardRow*>(row->parentWidget());
            ASSERT_TRUE(cardRow);
            EXPECT_EQ(row->title(), inspectViewName(i));
            EXPECT_EQ(cardRow->geometry(), list->rowRect(i));
            EXPECT_EQ(cardRow->height(), cardRow->heightForWidth(cardRow->width()));
            EXPECT_EQ(cardRow->isLast(), i + 1 == view->objectRows().size());
            EXPECT_EQ(row->isSelected(), std::int64_t(i) == state->selectedIndex());
        }
    }

    std::function<std::variant<std::vector<InspectedObject>, EngineFailure>(
        const std::string&, const std::optional<std::string>&)>
        replies = [](const std::string& data, const std::optional<std::string>&)
        -> std::variant<std::vector<InspectedObject>, EngineFailure> {
        if (data == "two")
            return std::vector { inspectViewCertificate("ca.test", 1, true), inspectViewKey() };
        if (data == "one")
            return std::vector { inspectViewCertificate("leaf.test", 2, false) };
        if (data == "many")
            return inspectViewBundle(3000);
        return EngineFailure(EngineFailure::Code::invalidInput, "No certificate, key or request found.", {});
    };
    std::vector<std::optional<std::string>> passphrases;
    InspectState* state = nullptr;
    InspectView* view = nullptr;
};

TEST_F(InspectViewTest, EmptyToolOffersItsDropZoneAndLinuxKeys)
{
    AppServices appServices = testing::fakeServices();
    auto panels = std::make_shared<testing::FakeFilePanels>();
    appServices.panels = panels;
    open(appServices);
    ASSERT_TRUE(view->dropZone());
    EXPECT_FALSE(view->objectList());
    EXPECT_FALSE(view->objectCards());
    EXPECT_FALSE(view->problemCard());
    EXPECT_FALSE(view->clearButton()->isEnabled());
    EXPECT_EQ(view->openButton()->text(), "Open\u2026");
    EXPECT_EQ(view->openButton()->toolTip(), "Open a certificate, key, request, PKCS#12 or JKS file (Ctrl+O)");
    EXPECT_EQ(view->clearButton()->toolTip(), "Forget the loaded objects");
    QStringList texts;
    for (const QLabel* label : view->dropZone()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Drop a certificate, key, request, PKCS#12 or JKS file")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("PEM or DER, any extension. You can also paste PEM text (Ctrl+V) or use File \u25B8 "
                               "Open\u2026 (Ctrl+O)."))
        << texts.join('|').toStdString();

    window->resize(window->minimumSizeHint());
    QApplication::processEvents();
    testing::saveArtefact(window->grab().toImage(), QStringLiteral("inspect-empty.png"));

    // A failure alone does not enable Clear.
    loadAndSettle("garbage", "bad.bin");
    ASSERT_TRUE(view->problemCard());
    EXPECT_EQ(view->problemCard()->title(), "Problem");
    EXPECT_TRUE(view->dropZone());
    EXPECT_FALSE(view->clearButton()->isEnabled());

    // Open… asks for one file and reads it.
    QTemporaryDir dir;
    QFile file(dir.filePath("opened.pem"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("one");
    file.close();
    panels->chosenFiles.push_back({ QUrl::fromLocalFile(file.fileName()) });
    QTest::mouseClick(view->openButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->sourceName() == "opened.pem"; }));
    ASSERT_EQ(panels->calls.size(), 1u);
    EXPECT_FALSE(panels->calls[0].allowsMultiple);
    EXPECT_FALSE(view->problemCard());
    EXPECT_TRUE(view->clearButton()->isEnabled());
}

TEST_F(InspectViewTest, ListOfSeveralObjectsSelectsAndCopies)
{
    open();
    loadAndSettle("two", "both.pem");
    ASSERT_TRUE(view->objectList());
    EXPECT_FALSE(view->dropZone());
    EXPECT_EQ(view->objectList()->title(), "2 objects in both.pem");
    EXPECT_EQ(view->objectList()->horizontalInset(), 0);
    ASSERT_EQ(view->objectRows().size(), 2u);
    EXPECT_TRUE(view->objectRows()[0]->isSelected());
    EXPECT_FALSE(view->objectRows()[1]->isSelected());
    EXPECT_EQ(view->objectRows()[0]->symbolView()->symbol(), "building.columns");
    EXPECT_EQ(view->objectRows()[1]->symbolView()->symbol(), "key.fill");
    EXPECT_EQ(view->objectRows()[1]->title(), "EC private key");
    EXPECT_TRUE(view->objectList()->rows().last()->isLast());
    EXPECT_TRUE(view->clearButton()->isEnabled());
    ASSERT_TRUE(view->objectCards());
    EXPECT_TRUE(qobject_cast<CertificateCards*>(view->objectCards()->content()));

    // Copy PEM on the key row puts the key's PEM on the clipboard.
    EXPECT_EQ(testing::copiedBy(testing::actionTitled(*view->objectRows()[1], "Copy PEM")),
        "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49\n-----END PRIVATE KEY-----\n");

    // A click on the second row selects it and shows its cards; one on the selected row changes nothing.
    QSignalSpy selection(state, &InspectState::selectedIndexChanged);
    emit view->objectRows()[1]->clicked();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(state->selectedIndex(), 1);
    ASSERT_EQ(view->objectRows().size(), 2u);
    EXPECT_TRUE(view->objectRows()[1]->isSelected());
    EXPECT_TRUE(qobject_cast<KeyCards*>(view->objectCards()->content()));
    emit view->objectRows()[1]->clicked();
    EXPECT_EQ(selection.count(), 1);

    // One object: no list, only its cards.
    loadAndSettle("one", "leaf.pem");
    EXPECT_FALSE(view->objectList());
    EXPECT_FALSE(view->dropZone());
    ASSERT_TRUE(view->objectCards());
    EXPECT_EQ(model->statusText(), "1 object from leaf.pem");

    QTest::mouseClick(view->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(state->objects().empty());
    EXPECT_TRUE(view->dropZone());
}

TEST_F(InspectViewTest, DroppedFilesReadTheFirstOnlyAndUnreadableOnesShowAProblem)
{
    open();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const QString& name, const QByteArray& data) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return QUrl::fromLocalFile(file.fileName());
    };
    const QList<QUrl> three { write("first.pem", "two"), write("second.pem", "one"), write("third.pem", "one") };
    auto [onFiles, onText] = DropZone::deliveringTo(*state, true);
    onFiles(three);
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state->objects().empty() && !state->isLoading(); }));
    EXPECT_EQ(passphrases.size(), 1u);
    EXPECT_EQ(view->objectList()->title(), "2 objects in first.pem");

    onFiles({ QUrl::fromLocalFile(dir.filePath("missing.pem")) });
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->failure().has_value(); }));
    const std::string message = state->failure()->message;
    EXPECT_EQ(message.rfind("\u201Cmissing.pem\u201D could not be read: ", 0), 0u) << message;
    ASSERT_TRUE(view->problemCard());
    // The objects already listed stay.
    EXPECT_TRUE(view->objectList());
    EXPECT_EQ(passphrases.size(), 1u);

    // Text dropped anywhere on the view is read as "Pasted text".
    QMimeData text;
    text.setText("two");
    QWidget* surface = view->scrollArea()->viewport();
    const QPoint middle = surface->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(middle, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->sourceName() == "Pasted text"; }));
    EXPECT_EQ(view->objectList()->title(), "2 objects in Pasted text");

    // Files pasted on the Server tool are read here.
    model->setTool(ToolKind::server);
    QMimeData files;
    files.setUrls({ three[1] });
    model->paste(&files);
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->sourceName() == "second.pem"; }));
    EXPECT_EQ(model->tool(), ToolKind::inspect);
    EXPECT_EQ(model->statusText(), "1 object from second.pem");
}

TEST_F(InspectViewTest, PassphraseSheetAsksRetriesAndCancels)
{
    replies = [](const std::string&, const std::optional<std::string>& passphrase)
        -> std::variant<std::vector<InspectedObject>, EngineFailure> {
        if (!passphrase)
            return EngineFailure(EngineFailure::Code::passphraseRequired, "The key is encrypted.", {});
        if (*passphrase != "secret")
            return EngineFailure(EngineFailure::Code::wrongPassphrase, "The passphrase is wrong.", {});
        return std::vector { inspectViewKey() };
    };
    open();
    loadAndSettle("encrypted", "key.pem");
    PassphraseSheet* sheet = view->passphraseSheet().sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), "Passphrase Required");
    EXPECT_EQ(sheet->prompt().message, "The key is encrypted.");

    auto type = [&](const QString& text) {
        PassphraseSheet* shown = view->passphraseSheet().sheet();
        auto* field = shown->findChild<QLineEdit*>(QStringLiteral("passphraseField"));
        field->setText(text);
        shown->submit();
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isLoading(); }));
    };
    type("nope");
    ASSERT_TRUE(view->passphraseSheet().sheet());
    EXPECT_EQ(view->passphraseSheet().sheet()->windowTitle(), "Wrong Passphrase");
    type("secret");
    EXPECT_FALSE(state->passphrasePrompt());
    EXPECT_TRUE(testing::processEventsUntil([&] { return !view->passphraseSheet().sheet(); }));
    EXPECT_TRUE(qobject_cast<KeyCards*>(view->objectCards()->content()));
    EXPECT_EQ(passphrases, (std::vector<std::optional<std::string>> { std::nullopt, "nope", "secret" }));

    // Cancel closes the question and forgets the input.
    loadAndSettle("encrypted", "key.pem");
    ASSERT_TRUE(view->passphraseSheet().sheet());
    view->passphraseSheet().sheet()->reject();
    EXPECT_FALSE(state->passphrasePrompt());
    EXPECT_FALSE(state->pending());
    // The objects of the last reading stay.
    EXPECT_EQ(state->objects().size(), 1u);
}

TEST_F(InspectViewTest, ReportCarriesKeyTextOnlyWithThisWindowsRawOutput)
{
    open();
    loadAndSettle("two", "both.pem");
    state->setSelectedIndex(1);
    const auto keyText = [&] {
        const auto report = model->currentReport();
        EXPECT_TRUE(report);
        return report && report->text().find("de:ad:be:ef") != std::string::npos;
    };
    EXPECT_FALSE(keyText());
    model->setShowRaw(true);
    EXPECT_TRUE(keyText());
    EXPECT_TRUE(view->objectCards()->findChild<LibraryOutputCard*>());
    model->setShowRaw(false);
    EXPECT_FALSE(keyText());
    EXPECT_EQ(model->currentReport()->text().find("MIGHAgEAMBMGByqGSM49"), std::string::npos);
}

TEST_F(InspectViewTest, SavingADecryptedKeyWritesItForItsOwnerAndSaysSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AppServices appServices = testing::fakeServices();
    auto panels = std::make_shared<InspectSavePanels>(appServices.settings);
    panels->path = dir.path();
    appServices.panels = panels;
    open(appServices);
    loadAndSettle("two", "both.pem");

    struct Case
    {
        std::int64_t index;
        QString file;
        bool ownerOnly;
    };
    for (const Case& c : { Case { 1, "EC private key.pem", true }, Case { 0, "ca.test.pem", false } }) {
        SCOPED_TRACE(c.file.toStdString());
        state->setSelectedIndex(c.index);
        panels->shown.clear();
        bool saved = false;
        auto save = [](WindowModel& m, bool& done) -> QCoro::Task<> {
            co_await m.save();
            done = true;
        };
        save(*model, saved);
        ASSERT_TRUE(testing::processEventsUntil([&] { return saved; }));
        ASSERT_EQ(panels->shown.size(), 1u);
        EXPECT_EQ(panels->shown[0].suggestedName, c.file);
        EXPECT_EQ(panels->shown[0].notice,
            c.ownerOnly ? StandardFilePanels::unencryptedKeyNotice() : QString());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(c.file)).constData(), &info), 0);
        if (c.ownerOnly)
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        else
            EXPECT_NE(info.st_mode & 0044, 0u);
    }
}

TEST_F(InspectViewTest, RowsNameSystemRootsAndCrossSignedCopies)
{
    if (!vantrel::testing::TestPKI::opensslAvailable())
        GTEST_SKIP() << "the openssl program is needed to make the test certificates";
    vantrel::testing::TestPKI pki;
    ASSERT_TRUE(pki.ok());
    AppServices appServices = testing::fakeServices();
    appServices.trust = std::make_shared<TrustEvaluator>(std::make_shared<trust::TrustStore>(
        trust::TrustStore::Options { trust::StoreLocation { pki.bundle("roots.pem", { "root" }), "" }, std::nullopt }));
    replies = [&](const std::string&, const std::optional<std::string>&)
        -> std::variant<std::vector<InspectedObject>, EngineFailure> {
        auto cross = inspectViewCertificate("Vantrel Test Root", 4, true, pki.crossRoot);
        auto& crossInfo = std::get<0>(cross).value;
        crossInfo.issuer.components = { { "2.5.4.3", "CN", "commonName", "Vantrel Old Root", 0 } };
        crossInfo.issuer.oneLine = "CN=Vantrel Old Root";
        return std::vector { inspectViewCertificate("Vantrel Test Root", 3, true, pki.root), cross,
            inspectViewCertificate("leaf.test", 5, false, pki.leaf) };
    };
    open(appServices);
    loadAndSettle("chain", "chain.pem");
    ASSERT_EQ(view->objectRows().size(), 3u);
    EXPECT_TRUE(view->objectRows()[0]->subtitle().endsWith(" \u00B7 system trusted root"))
        << view->objectRows()[0]->subtitle().toStdString();
    EXPECT_TRUE(view->objectRows()[1]->subtitle().endsWith(" \u00B7 cross-signed root"))
        << view->objectRows()[1]->subtitle().toStdString();
    EXPECT_FALSE(view->objectRows()[2]->subtitle().contains("root"));
    EXPECT_EQ(view->objectRows()[2]->symbolView()->symbol(), "lock.shield");

    // Pictures at the smallest window size, light and dark.
    window->resize(window->minimumSizeHint());
    for (const auto& [palette, name] : { std::pair { lightPalette(), "light" }, std::pair { darkPalette(), "dark" } }) {
        testing::ScopedPalette scoped(palette);
        QApplication::processEvents();
        testing::saveArtefact(window->grab().toImage(), QStringLiteral("inspect-list-%1.png").arg(name));
    }
}

// A key after a list of two, in windows of several widths: every value of its cards is shown whole,
// the key's SPKI digest on as many lines as it needs.
TEST_F(InspectViewTest, CardsOfANewInputShowEveryValueWhole)
{
    replies = [](const std::string& data, const std::optional<std::string>&)
        -> std::variant<std::vector<InspectedObject>, EngineFailure> {
        if (data == "two")
            return std::vector { inspectViewCertificate("ca.test", 1, true), inspectViewKey() };
        certificates::KeyInfo k;
        k.publicKey.algorithmName = "rsaEncryption";
        k.publicKey.algorithm = certificates::PublicKeyInfo::Algorithm::rsa;
        k.publicKey.bits = 2048;
        k.publicKey.rsaExponent = "65537 (0x10001)";
        k.publicKey.spkiSHA256 = Bytes(32, 0xe2);
        k.encoding = certificates::KeyInfo::Encoding::pkcs8Encrypted;
        k.wasEncrypted = true;
        return std::vector<InspectedObject> { coding::Case<"privateKey", certificates::KeyInfo> { k } };
    };
    open();
    for (const int width : { 900, 1040, 1280 }) {
        SCOPED_TRACE(width);
        window->resize(width, 700);
        loadAndSettle("two", "two.pem");
        loadAndSettle("key", "key.pem");
        ASSERT_TRUE(view->objectCards());
        QApplication::processEvents();
        EXPECT_EQ(testing::clippedTexts(*view->objectCards()), QStringList());
    }
}


// A bundle of thousands gets row widgets only around what the scroll area shows; scrolled to its end,
// the last certificates are listed in their places.
TEST_F(InspectViewTest, LongListMakesOnlyTheRowsNearTheViewInTheirPlaces)
{
    open();
    window->resize(1040, 700);
    loadAndSettle("many", "many.pem");
    ASSERT_TRUE(view->objectList());
    EXPECT_EQ(view->objectList()->title(), "3000 objects in many.pem");
    ASSERT_EQ(view->objectRows().size(), 3000u);
    ASSERT_TRUE(testing::processEventsUntil([&] { return view->objectListRows()->isVisible(); }));
    QApplication::processEvents();

    std::vector<std::size_t> made = madeRows();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.front(), 0u);
    EXPECT_LT(made.size(), 100u);
    expectMadeRowsInPlace();
    // The list is as tall as all its rows.
    const InspectObjectList* list = view->objectListRows();
    EXPECT_EQ(list->height(), list->rowRect(2999).bottom() + 1);

    scrollToListEnd();
    made = madeRows();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.back(), 2999u);
    EXPECT_GT(made.front(), 0u);
    EXPECT_LT(made.size(), 150u);
    expectMadeRowsInPlace();
    const ObjectRow* last = view->objectRows()[2999];
    EXPECT_TRUE(last->isVisible());
    const QRect shown = view->scrollArea()->viewport()->rect();
    EXPECT_TRUE(shown.contains(QRect(last->mapTo(view->scrollArea()->viewport(), QPoint(0, 0)), last->size())));
}

// A click changes the two rows whose selection changed and keeps every other row's widget; the cards
// show the certificate clicked.
TEST_F(InspectViewTest, ClickingARowKeepsTheOtherRowsAndShowsItsCertificate)
{
    open();
    window->resize(1040, 700);
    loadAndSettle("many", "many.pem");
    ASSERT_TRUE(testing::processEventsUntil([&] { return view->objectListRows()->isVisible(); }));
    QApplication::processEvents();
    std::vector<QPointer<ObjectRow>> before;
    for (ObjectRow* row : view->objectRows())
        before.emplace_back(row);
    ASSERT_TRUE(before[3]);

    QTest::mouseClick(before[3], Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(state->selectedIndex(), 3);
    for (const std::size_t i : madeRows()) {
        SCOPED_TRACE(i);
        if (i == 0 || i == 3)
            EXPECT_NE(view->objectRows()[i], before[i].data());
        else
            EXPECT_EQ(view->objectRows()[i], before[i].data());
    }
    EXPECT_FALSE(before[0]);
    EXPECT_TRUE(view->objectRows()[3]->isSelected());
    EXPECT_FALSE(view->objectRows()[0]->isSelected());
    expectMadeRowsInPlace();
    const auto* cards = qobject_cast<CertificateCards*>(view->objectCards()->content());
    ASSERT_TRUE(cards);
    EXPECT_EQ(cards->fields().cert.subject.oneLine, "CN=cert-3.test");
}

// A title or subtitle too long for its row ends in "…" and carries the whole text in its tool tip; one
// that fits is shown whole, without a tool tip. The subtitle takes at most two lines.
TEST_F(InspectViewTest, CutRowTextsEndInAnEllipsisWithTheWholeTextInTheirToolTips)
{
    std::string longName = "a-certificate-name-long-enough-to-be-cut-in-any-window";
    std::string longCurve = "with a name long enough to need more than two lines in any window";
    for (int i = 0; i < 3; ++i) {
        longName += longName;
        longCurve += longCurve;
    }
    replies = [&](const std::string&, const std::optional<std::string>&)
        -> std::variant<std::vector<InspectedObject>, EngineFailure> {
        auto wordy = inspectViewCertificate(longName, 1, false);
        std::get<0>(wordy).value.publicKey.curve = longCurve;
        return std::vector { inspectViewCertificate("short.test", 2, false), wordy };
    };
    open();
    loadAndSettle("two", "two.pem");
    ASSERT_EQ(view->objectRows().size(), 2u);
    const QString fullSubtitle = view->rowSubtitle(state->objects()[1]);

    struct Case
    {
        const char* name;
        std::size_t row;
        const char* label;
        QString text;
        bool cut;
    };
    const Case cases[] = {
        { "short title", 0, "objectTitle", "short.test", false },
        { "short subtitle", 0, "objectSubtitle", view->rowSubtitle(state->objects()[0]), false },
        { "long title", 1, "objectTitle", QString::fromStdString(longName), true },
        { "long subtitle", 1, "objectSubtitle", fullSubtitle, true },
    };
    for (const QSize size : { window->minimumSizeHint(), QSize(1040, 700) }) {
        window->resize(size);
        QApplication::processEvents();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size.width()));
            const ObjectRow* row = view->objectRows()[c.row];
            ASSERT_TRUE(row);
            const auto* label = row->findChild<QLabel*>(QString::fromLatin1(c.label));
            ASSERT_TRUE(label);
            EXPECT_LE(label->geometry().right(), row->width());
            if (c.cut) {
                EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
                EXPECT_LT(label->text().size(), c.text.size());
                EXPECT_EQ(label->toolTip(), c.text);
            } else {
                EXPECT_EQ(label->text(), c.text);
                EXPECT_TRUE(label->toolTip().isEmpty());
            }
            const QFontMetrics metrics(label->font());
            const QRect lines = metrics.boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, label->text());
            EXPECT_LT(lines.height(), 3 * metrics.lineSpacing());
        }
    }
}

} // namespace
} // namespace vantrel::app
