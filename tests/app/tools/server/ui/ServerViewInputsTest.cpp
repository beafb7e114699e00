// The server view's form in a real window, over a scripted engine: the form and the state, the paste
// rule, running and cancelling, the recent servers menu, drops, and the trust anchor and identity inputs.
#include "ServerViewTesting.h"

#include "../../../../platform/trust/TestPKI.h"
#include "core/WindowModel.h"
#include "views/CertificateCards.h"
#include "views/CertificateSections.h"
#include "views/DropZone.h"
#include "views/PassphraseSheet.h"
#include "windows/WindowRoot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace vantrel::app {
namespace {

using protocol::EngineFailure;
using Asked = testing::FakeEngineService::Asked;
using ServerKind = ServerState::Kind;
using testing::serverViewCertificate;
using testing::serverViewReport;
using testing::ServerViewWindow;

// Sends a drag and a drop of `data` to the widget, at its middle; whether the drop was taken.
bool serverViewDrop(QWidget& target, const QMimeData& data)
{
    const QPointF middle = QRectF(target.rect()).center();
    QDragEnterEvent enter(middle.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
    QCoreApplication::processEvents();
    return drop.isAccepted();
}

QStringList serverMenuTexts(const QMenu& menu)
{
    QStringList out;
    for (const QAction* action : menu.actions())
        out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

TEST_F(ServerViewWindow, TheFormAndTheStateFollowEachOther)
{
    open(ServerKind::standard);
    QStringList items;
    for (int i = 0; i < view->starttlsPicker()->count(); ++i)
        items << view->starttlsPicker()->itemText(i);
    EXPECT_EQ(items,
        QStringList({ "None (TLS from the start)", "SMTP (port 587)", "LMTP (port 24)", "IMAP (port 143)",
            "POP3 (port 110)", "FTP (port 21)", "NNTP (port 119)", "XMPP (port 5222)", "IRC (port 6667)",
            "Sieve (port 4190)" }));
    EXPECT_EQ(view->serverNameField()->placeholderText(), QStringLiteral("Same as host"));

    // Choosing a protocol moves the untouched port to its usual one.
    EXPECT_EQ(view->portField()->text(), QStringLiteral("443"));
    view->starttlsPicker()->setCurrentIndex(1);
    emit view->starttlsPicker()->activated(1);
    settle();
    EXPECT_EQ(state->starttls(), protocol::STARTTLSProtocol::smtp);
    EXPECT_EQ(view->portField()->text(), QStringLiteral("587"));

    // What the state is given shows in the form, and showing it sets nothing back.
    QSignalSpy sets(state, &ToolState::inputsSet);
    state->setHost(QStringLiteral("mail.test"));
    state->setCheckRevocation(true);
    state->setStarttls(std::nullopt);
    settle();
    EXPECT_EQ(sets.count(), 3);
    EXPECT_EQ(view->hostField()->text(), QStringLiteral("mail.test"));
    EXPECT_EQ(view->serverNameField()->placeholderText(), QStringLiteral("mail.test"));
    EXPECT_TRUE(view->revocationBox()->isChecked());
    EXPECT_EQ(view->starttlsPicker()->currentIndex(), 0);

    // And what the user does reaches the state.
    view->revocationBox()->click();
    EXPECT_FALSE(state->checkRevocation());
    view->serverNameField()->setFocus();
    QTest::keyClicks(view->serverNameField(), QStringLiteral("mx.test"));
    EXPECT_EQ(state->serverName(), QStringLiteral("mx.test"));
}

TEST_F(ServerViewWindow, RunningDisablesConnectShowsCancelAndEscapeCancels)
{
    engine->holdKinds<protocol::request::Probe>();
    open(ServerKind::standard);
    state->setHost(QStringLiteral("leaf.test"));
    settle();
    EXPECT_TRUE(view->connectButton()->isEnabled());
    EXPECT_FALSE(view->cancelButton()->isVisible());
    view->connectButton()->click();
    ASSERT_TRUE(testing::processEventsUntil([&] { return engine->waiting() == 1; }));
    settle();
    EXPECT_TRUE(state->isRunning());
    EXPECT_FALSE(view->connectButton()->isEnabled());
    EXPECT_FALSE(view->toolbarConnectButton()->isEnabled());
    EXPECT_TRUE(view->cancelButton()->isVisible());
    EXPECT_TRUE(view->progress()->isVisible());

    view->hostField()->setFocus();
    QTest::keyClick(view->hostField(), Qt::Key_Escape);
    EXPECT_FALSE(state->isRunning());
    settle();
    EXPECT_FALSE(view->cancelButton()->isVisible());
    EXPECT_TRUE(view->connectButton()->isEnabled());
    // The cancelled probe's late answer never lands.
    engine->release(0, servertesting::probed(serverViewReport(state->lastRequest().value())));
    settle();
    EXPECT_FALSE(state->sessionReport());
    EXPECT_FALSE(view->results()->isVisible());

    // Return in a field connects.
    engine->holdIf = nullptr;
    QTest::keyClick(view->hostField(), Qt::Key_Return);
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->sessionReport().has_value(); }));
}

TEST_F(ServerViewWindow, APastedAddressIsSplitAndCheckedButTypingIsNot)
{
    open(ServerKind::standard);
    view->hostField()->setFocus();
    QTest::keyClicks(view->hostField(), QStringLiteral("leaf.test:8443"));
    settle();
    EXPECT_EQ(state->host(), QStringLiteral("leaf.test:8443")) << "typed one character at a time";
    EXPECT_TRUE(servertesting::probes(*engine).empty());

    view->hostField()->selectAll();
    QTest::keyClick(view->hostField(), Qt::Key_Delete);
    QApplication::clipboard()->setText(QStringLiteral("leaf.test"));
    QTest::keySequence(view->hostField(), QKeySequence::Paste);
    settle();
    EXPECT_EQ(view->hostField()->text(), QStringLiteral("leaf.test")) << "a bare name stays as pasted";
    EXPECT_TRUE(servertesting::probes(*engine).empty());

    view->hostField()->selectAll();
    QTest::keyClick(view->hostField(), Qt::Key_Delete);
    QApplication::clipboard()->setText(QStringLiteral("leaf.test:8443"));
    QTest::keySequence(view->hostField(), QKeySequence::Paste);
    ASSERT_TRUE(testing::processEventsUntil([&] { return !servertesting::probes(*engine).empty(); }));
    settle();
    EXPECT_EQ(view->hostField()->text(), QStringLiteral("leaf.test"));
    EXPECT_EQ(view->portField()->text(), QStringLiteral("8443"));
    EXPECT_EQ(servertesting::probes(*engine).front().port, 8443);
}

TEST_F(ServerViewWindow, TheRecentMenuListsUpToTheStoredLimitAndForgetsBothKeys)
{
    open(ServerKind::standard);
    QMenu* menu = view->recentMenu()->menu();
    EXPECT_EQ(serverMenuTexts(*menu), QStringList({ "No recent servers" }));
    EXPECT_FALSE(menu->actions().front()->isEnabled());

    std::vector<RecentHosts::Entry> entries;
    for (int i = 0; i < 25; ++i)
        entries.push_back({ "host" + std::to_string(i) + ".test", "443", std::nullopt, "" });
    recents->setEntries(entries);
    const std::pair<int, int> limits[] = { { 0, 10 }, { 500, 10 }, { 5, 5 }, { 100, 25 } };
    for (const auto& [stored, shown] : limits) {
        SCOPED_TRACE(stored);
        settings.setValue(AppSettings::recentServersLimitKey, stored);
        view->recentMenu()->rebuild();
        const QStringList texts = serverMenuTexts(*menu);
        EXPECT_EQ(texts.size(), shown + 2);
        EXPECT_EQ(texts.value(0), QStringLiteral("host0.test"));
        EXPECT_EQ(texts.mid(texts.size() - 2), QStringList({ "-", "Clear Recent Hosts" }));
    }

    // Choosing one fills the form and connects.
    menu->actions().at(1)->trigger();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning() && state->sessionReport(); }));
    EXPECT_EQ(view->hostField()->text(), QStringLiteral("host1.test"));
    EXPECT_EQ(servertesting::probes(*engine).back().host, "host1.test");

    settings.setValue(AppSettings::recentHostsKey, QStringList { QStringLiteral("older.test") });
    menu->actions().last()->trigger();
    EXPECT_EQ(serverMenuTexts(*menu), QStringList({ "No recent servers" }));
    EXPECT_FALSE(settings.value(AppSettings::recentHostsKey).isValid());
    EXPECT_FALSE(settings.value(AppSettings::recentServersKey).isValid());
}

TEST_F(ServerViewWindow, OnlyTheAdvancedAndClientAuthToolsTakeDrops)
{
    QMimeData text;
    text.setText(QStringLiteral("anchor text"));
    for (const ServerKind kind : { ServerKind::standard, ServerKind::advanced, ServerKind::clientAuth }) {
        SCOPED_TRACE(int(kind));
        open(kind);
        engine->asked.clear();
        const bool taken = serverViewDrop(*view->scrollArea()->viewport(), text);
        EXPECT_EQ(taken, kind != ServerKind::standard);
        settle();
        if (kind == ServerKind::advanced) {
            // Loaded as the anchor, which the Trust card names from then on.
            ASSERT_TRUE(testing::processEventsUntil([&] { return state->anchorInfo().has_value(); }));
            EXPECT_EQ(state->anchor()->name, QStringLiteral("Pasted text"));
        }
        if (kind == ServerKind::clientAuth) {
            // An identity input: the engine reads it and finds no certificate.
            ASSERT_TRUE(testing::processEventsUntil([&] { return state->identityProblem().has_value(); }));
            EXPECT_FALSE(state->anchor());
        }
        manager.reset();
    }
}

TEST_F(ServerViewWindow, TheAnchorRowTakesTheFirstFileAndKeepsTheAnchorWhenAFileCannotBeRead)
{
    QTemporaryDir files;
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(files.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    };
    const QList<QUrl> three { write("first.pem", "anchor one"), write("second.pem", "anchor two"),
        write("third.pem", "anchor three") };
    open(ServerKind::advanced);
    EXPECT_EQ(view->anchorRow()->valueLabel()->text(), QStringLiteral("The system trust store"));
    EXPECT_EQ(view->anchorRow()->button()->text(), QStringLiteral("Choose\u2026"));
    QMimeData dropped;
    dropped.setUrls(three);
    ASSERT_TRUE(serverViewDrop(*view->anchorRow(), dropped));
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->anchorInfo().has_value(); }));
    EXPECT_EQ(state->anchor()->name, QStringLiteral("first.pem"));
    EXPECT_EQ(engine->count<protocol::request::Inspect>(), 1u);
    settle();
    EXPECT_EQ(view->anchorRow()->valueLabel()->text(), QStringLiteral("anchor one"));
    EXPECT_EQ(view->anchorRow()->button()->text(), QStringLiteral("Clear"));

    // A file that is gone: the anchor stays, the problem shows under it.
    panels->chosenFiles.push_back({ QUrl::fromLocalFile(files.filePath(QStringLiteral("gone.pem"))) });
    view->anchorRow()->button()->click(); // Clear
    EXPECT_FALSE(state->anchorInfo());
    view->anchorRow()->button()->click(); // Choose…
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->anchorProblem().has_value(); }));
    EXPECT_EQ(*state->anchorProblem(), QStringLiteral("\u201Cgone.pem\u201D could not be read."));
    settle();
    auto* problemRow = part<CardRow>("anchorProblemRow");
    ASSERT_TRUE(problemRow);
    EXPECT_FALSE(problemRow->isHidden());

    // With an anchor, a check names it in the Trust card's title.
    state->setAnchorProblem(std::nullopt);
    QMimeData again;
    again.setUrls(three);
    ASSERT_TRUE(serverViewDrop(*view->anchorRow(), again));
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->anchorInfo().has_value(); }));
    connectAndSettle();
    EXPECT_EQ(part<Card>("trustCard")->title(), QStringLiteral("Trust (against \u201Canchor one\u201D)"));
    EXPECT_EQ(rowsOf("trustCard").value(0).section(QLatin1Char('='), 0, 0), QStringLiteral("Anchor"));
}

TEST_F(ServerViewWindow, TheClientAuthOptionsCardEndsWithTheAnchorProblem)
{
    open(ServerKind::clientAuth);
    auto* options = part<Card>("optionsCard");
    ASSERT_TRUE(options);
    const auto shownRows = [&] {
        QList<CardRow*> rows;
        for (CardRow* row : options->rows()) {
            if (!row->isHidden())
                rows << row;
        }
        return rows;
    };
    EXPECT_EQ(shownRows().size(), 2);
    EXPECT_TRUE(shownRows().last()->isLast());
    state->setAnchorProblem(QStringLiteral("\u201Cx.pem\u201D could not be read."));
    settle();
    ASSERT_EQ(shownRows().size(), 3);
    EXPECT_FALSE(shownRows()[1]->isLast());
    EXPECT_TRUE(shownRows()[2]->isLast());
    EXPECT_EQ(shownRows()[2]->findChild<SelectableText*>("problemText")->text(), QStringLiteral("\u201Cx.pem\u201D could not be read."));

    // Return in the empty path field starts a check like Connect.
    state->setHost(QStringLiteral("leaf.test"));
    view->pathField()->setFocus();
    QTest::keyClick(view->pathField(), Qt::Key_Return);
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->sessionReport().has_value(); }));
    EXPECT_TRUE(servertesting::probes(*engine).front().checkClientAuth);
}

TEST_F(ServerViewWindow, ALoadedIdentityReplacesTheDropZoneUntilRemoved)
{
    const auto client = serverViewCertificate("client.test", "Client CA", 5);
    const auto chainCA = serverViewCertificate("Client CA", "Client Root", 6);
    auto key = servertesting::keyOf(client);
    key.publicKey.algorithmName = "RSA";
    key.publicKey.algorithm = certificates::PublicKeyInfo::Algorithm::rsa;
    key.publicKey.bits = 2048;
    inspectAnswer = [&](const protocol::InspectRequest&) {
        return servertesting::inspected(
            { servertesting::object(client), servertesting::object(chainCA), servertesting::object(key) });
    };
    open(ServerKind::clientAuth);
    ASSERT_TRUE(part("identityDropZone"));
    state->startLoadingIdentity({ SlotInput { QUuid::createUuid(), QStringLiteral("client.p12"), "bundle" } });
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->identity().has_value(); }));
    settle();
    EXPECT_TRUE(parts("identityDropZone").isEmpty());
    ASSERT_EQ(parts("identityCard").size(), 1);
    // The key's own summary, not the certificate's.
    EXPECT_EQ(part<SelectableText>("identityIssuedBy")->text(),
        QStringLiteral("Issued by Client CA \u00B7 ") + QString::fromStdString(key.publicKey.summary())
            + QStringLiteral(" \u00B7 1 chain certificate"));
    EXPECT_EQ(part<SelectableText>("identitySource")->text(), QStringLiteral("client.p12"));
    state->setAnchorProblem(QStringLiteral("\u201Cca.pem\u201D could not be read."));
    settle();
    testing::saveArtefact(view->scrollArea()->widget()->grab().toImage(), QStringLiteral("client-auth-identity.png"));
    part<QPushButton>("removeIdentityButton")->click();
    settle();
    EXPECT_FALSE(state->identity());
    EXPECT_EQ(parts("identityDropZone").size(), 1);
}

TEST_F(ServerViewWindow, ThePassphraseSheetFollowsTheIdentityQuestionAndCancelDropsTheInput)
{
    inspectAnswer = [](const protocol::InspectRequest& request) {
        if (request.passphrase)
            return servertesting::failed(EngineFailure::Code::wrongPassphrase, "The passphrase is wrong.");
        return servertesting::failed(EngineFailure::Code::passphraseRequired, "A passphrase is required.");
    };
    open(ServerKind::clientAuth);
    state->startLoadingIdentity({ SlotInput { QUuid::createUuid(), QStringLiteral("locked.p12"), "locked" } });
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->passphrasePrompt().has_value(); }));
    settle();
    QPointer<PassphraseSheet> sheet = view->passphraseSheet().sheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(state->pendingIdentitySecret());

    sheet->reject();
    settle();
    EXPECT_FALSE(state->passphrasePrompt());
    EXPECT_FALSE(state->pendingIdentitySecret());
    EXPECT_TRUE(!sheet || !sheet->isVisible());
}

TEST_F(ServerViewWindow, TheSystemRootRowFollowsTheSetting)
{
    if (!vantrel::testing::TestPKI::opensslAvailable())
        GTEST_SKIP() << "the openssl program is needed to make the test certificates";
    vantrel::testing::TestPKI pki;
    ASSERT_TRUE(pki.ok());
    auto leaf = serverViewCertificate("leaf.test", "Vantrel Test Intermediate", 1);
    leaf.der = pki.leaf;
    auto intermediate = serverViewCertificate("Vantrel Test Intermediate", "Vantrel Test Root", 2);
    intermediate.der = pki.intermediate;
    auto root = serverViewCertificate("Vantrel Test Root", "Vantrel Test Root", 3);
    root.der = pki.root;
    probeAnswer = [&](const protocol::TLSProbeRequest& request) {
        auto report = serverViewReport(request);
        report.peerChain = { leaf, intermediate };
        return servertesting::probed(report);
    };
    inspectAnswer = [&](const protocol::InspectRequest&) { return servertesting::inspected({ servertesting::object(root) }); };
    const auto trust = std::make_shared<TrustEvaluator>(std::make_shared<trust::TrustStore>(
        trust::TrustStore::Options { trust::StoreLocation { pki.bundle("roots.pem", { "root" }), "" }, std::nullopt }));

    for (const bool shown : { false, true }) {
        SCOPED_TRACE(shown);
        settings.setValue(AppSettings::showSystemRootKey, shown);
        open(ServerKind::standard, trust);
        connectAndSettle();
        ASSERT_TRUE(state->systemRoot());
        EXPECT_EQ(rowsOf("trustCard").value(0).section(QLatin1Char('='), 0, 0), QStringLiteral("System"));
        const auto rows = parts<ObjectRow>("chainRow");
        ASSERT_EQ(rows.size(), 2);
        auto* rootRow = part<ObjectRow>("systemRootRow");
        if (!shown) {
            EXPECT_FALSE(rootRow);
            EXPECT_TRUE(part<Card>("chainCard")->rows().last()->isLast());
            // Switched on in the settings window: the row is there once this window is active again.
            settings.setValue(AppSettings::showSystemRootKey, true);
            QEvent activation(QEvent::ActivationChange);
            QCoreApplication::sendEvent(view, &activation);
            settle();
            EXPECT_EQ(parts<ObjectRow>("systemRootRow").size(), 1);
            manager.reset();
            continue;
        }
        ASSERT_TRUE(rootRow);
        EXPECT_EQ(rootRow->title(), QStringLiteral("3. Vantrel Test Root"));
        EXPECT_EQ(rootRow->subtitle(), QStringLiteral("From the system trust store, not sent by the server"));
        EXPECT_EQ(rootRow->symbolView()->symbol(), QStringLiteral("checkmark.shield"));
        EXPECT_FALSE(part<Card>("chainCard")->rows()[1]->isLast());
        auto* dim = qobject_cast<QGraphicsOpacityEffect*>(rootRow->graphicsEffect());
        ASSERT_TRUE(dim);
        EXPECT_DOUBLE_EQ(dim->opacity(), 0.7);
        EXPECT_EQ(testing::actionTitles(*rootRow), QStringList({ "Copy PEM", "Save Certificate\u2026", "Open in Inspect" }));
        // Saving the root saves it without selecting it.
        testing::actionTitled(*rootRow, QStringLiteral("Save Certificate\u2026"))->trigger();
        ASSERT_TRUE(testing::processEventsUntil([&] { return !panels->calls.empty(); }));
        ASSERT_EQ(panels->calls.back().files.size(), 1u);
        EXPECT_EQ(panels->calls.back().files.front().data, QByteArray::fromStdString(root.pem));
        EXPECT_EQ(state->selectedFingerprint(), leaf.fingerprintSHA256);
        QTest::mouseClick(rootRow, Qt::LeftButton);
        settle();
        rootRow = part<ObjectRow>("systemRootRow");
        EXPECT_TRUE(rootRow->isSelected());
        EXPECT_FALSE(rootRow->graphicsEffect());
        const auto& fields = part<CertificateCards>("certificateCards")->fields();
        EXPECT_EQ(fields.headerSymbol, std::optional<std::string>("checkmark.shield"));
        EXPECT_EQ(fields.headerNote, QStringLiteral("From the system trust store, not sent by the server"));
        manager.reset();
    }
}

} // namespace
} // namespace vantrel::app
