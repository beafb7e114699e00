// The server view in a real window, over a scripted engine: the sections each kind shows, the
// results of a probe, the form's paste rule, running and cancelling, the recent servers menu, the
// trust anchor and identity inputs, and pictures in both palettes at the smallest size.
#include "tools/server/ui/ServerView.h"

#include "../../../../platform/trust/TestPKI.h"
#include "app/core/AppEnvironment.h"
#include "app/core/FakeFilePanels.h"
#include "app/tools/server/ServerTesting.h"
#include "app/ui/Fixtures.h"
#include "app/ui/ViewTestSupport.h"
#include "core/IssuerFetch.h"
#include "core/RecentHosts.h"
#include "core/WindowModel.h"
#include "look/Appearance.h"
#include "tools/inspect/InspectState.h"
#include "tools/revocation/RevocationState.h"
#include "tools/server/ServerState.h"
#include "toolset/ToolList.h"
#include "views/Cards.h"
#include "views/CertificateCards.h"
#include "views/CertificateSections.h"
#include "views/DropZone.h"
#include "views/PassphraseSheet.h"
#include "windows/WindowRoot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QClipboard>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace vantrel::app {
namespace {

using protocol::EngineFailure;
using Asked = testing::FakeEngineService::Asked;
using ServerKind = ServerState::Kind;

certificates::CertificateInfo serverViewCertificate(const std::string& name, const std::string& issuer, std::uint8_t id)
{
    certificates::CertificateInfo c;
    c.subject.components.push_back({ "2.5.4.3", "CN", "commonName", name, 0 });
    c.subject.oneLine = "CN=" + name;
    c.issuer.components.push_back({ "2.5.4.3", "CN", "commonName", issuer, 0 });
    c.issuer.oneLine = "CN=" + issuer;
    c.isCA = id != 1;
    c.publicKey.algorithmName = "EC";
    c.publicKey.algorithm = certificates::PublicKeyInfo::Algorithm::ec;
    c.publicKey.bits = 256;
    c.notBefore = Date { 1.7e9 - 86400 };
    c.notAfter = Date { 1.7e9 + 400 * 86400.0 };
    c.fingerprintSHA256 = Bytes(32, id);
    c.der = Bytes { 0x30, id };
    c.pem = "-----BEGIN CERTIFICATE-----\n" + name + "\n-----END CERTIFICATE-----\n";
    return c;
}

protocol::TLSSessionReport serverViewReport(const protocol::TLSProbeRequest& request)
{
    protocol::TLSSessionReport report;
    report.engine = protocol::EngineVersion { protocol::EngineKind::openssl, "OpenSSL 3.0.99 test", "OpenSSL 3.0.99 test" };
    report.request = request;
    report.resolvedAddress = "127.0.0.1:" + std::to_string(request.port);
    report.protocolVersion = "TLSv1.3";
    report.cipherSuite = "TLS_AES_256_GCM_SHA384";
    report.cipherBits = 256;
    report.keyExchangeGroup = coding::Case<"named", std::string> { "X25519" };
    report.peerChain = { serverViewCertificate("leaf.test", "Test CA", 1), serverViewCertificate("Test CA", "Test Root", 2) };
    report.engineVerify = { 0, "ok" };
    report.hostnameMatches = true;
    report.connectMilliseconds = 4;
    report.handshakeMilliseconds = 12;
    return report;
}

class ServerViewWindow : public testing::WindowTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        settings = AppSettings(folder.filePath(QStringLiteral("settings.ini")));
        engine->answer = [this](const servertesting::Asked& asked) -> servertesting::Reply {
            if (const auto* probe = std::get_if<protocol::request::Probe>(&asked.request))
                return probeAnswer(probe->value);
            if (const auto* inspect = std::get_if<protocol::request::Inspect>(&asked.request))
                return inspectAnswer(inspect->value);
            return servertesting::failed(EngineFailure::Code::unsupported, "not scripted");
        };
    }

    // Opens a window on the server tool of that kind.
    void open(ServerKind kind, std::shared_ptr<const TrustEvaluator> trust = nullptr)
    {
        AppServices services = testing::fakeServices(settings);
        services.engine = engine;
        services.trust = std::move(trust);
        recents = std::make_shared<RecentHosts>(settings);
        services.recentHosts = recents;
        panels = std::make_shared<testing::FakeFilePanels>();
        services.panels = panels;
        openTool(standardToolTable(), toolKind(kind), services, view, state);
    }

    void settle()
    {
        QCoreApplication::processEvents();
        view->settle();
        // Rows that wrap ask for their height in a few rounds of layout.
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
    }

    void connectAndSettle(const QString& host = QStringLiteral("leaf.test"))
    {
        state->setHost(host);
        state->setPort(QStringLiteral("8443"));
        state->connect();
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }));
        settle();
    }

    template <class T = QWidget> T* part(const char* name) const
    {
        return view->findChild<T*>(QString::fromLatin1(name));
    }
    template <class T = QWidget> QList<T*> parts(const char* name) const
    {
        QList<T*> found;
        for (T* widget : view->findChildren<T*>(QString::fromLatin1(name))) {
            if (!widget->isHidden())
                found << widget;
        }
        return found;
    }

    // The object names of the view's top-level sections, in order, visible ones only.
    QStringList sections() const
    {
        QStringList names;
        QWidget* column = view->scrollArea()->widget();
        for (QObject* child : column->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (!widget || widget->isHidden() || widget == view->results())
                continue;
            names << widget->objectName();
        }
        if (view->results()->isVisible()) {
            for (QObject* child : view->results()->children()) {
                auto* widget = qobject_cast<QWidget*>(child);
                if (widget && !widget->isHidden())
                    names << widget->objectName();
            }
        }
        return names;
    }

    QStringList rowsOf(const char* card) const
    {
        auto* found = part<Card>(card);
        return found ? testing::cardRowTexts(*found) : QStringList { QStringLiteral("(no card)") };
    }

    std::function<servertesting::Reply(const protocol::TLSProbeRequest&)> probeAnswer
        = [](const protocol::TLSProbeRequest& request) { return servertesting::probed(serverViewReport(request)); };
    std::function<servertesting::Reply(const protocol::InspectRequest&)> inspectAnswer
        = [](const protocol::InspectRequest& request) {
              const std::string data(request.data.begin(), request.data.end());
              if (data.starts_with("anchor"))
                  return servertesting::inspected({ servertesting::object(serverViewCertificate(data, data, 7)) });
              return servertesting::failed(EngineFailure::Code::invalidInput, "No certificate found.");
          };

    QTemporaryDir folder;
    AppSettings settings;
    std::shared_ptr<testing::ScriptedEngine> engine = std::make_shared<testing::ScriptedEngine>();
    std::shared_ptr<RecentHosts> recents;
    std::shared_ptr<testing::FakeFilePanels> panels;
    ServerState* state = nullptr;
    ServerView* view = nullptr;
};

TEST_F(ServerViewWindow, EachKindShowsItsOwnFormSections)
{
    const struct
    {
        ServerKind kind;
        QStringList sections;
    } cases[] = {
        { ServerKind::standard, { QStringLiteral("serverCard") } },
        { ServerKind::advanced, { QStringLiteral("serverCard"), QStringLiteral("advancedCard") } },
        { ServerKind::clientAuth, { QStringLiteral("serverCard"), QStringLiteral("identityBlock"), QStringLiteral("optionsCard") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        open(c.kind);
        settle();
        EXPECT_EQ(sections(), c.sections);
        manager.reset();
    }
}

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

TEST_F(ServerViewWindow, AProbeShowsConnectionTrustChainAndTheSelectedCertificate)
{
    open(ServerKind::standard);
    connectAndSettle();
    EXPECT_EQ(sections(),
        QStringList({ "serverCard", "connectionSection", "trustAndChain", "certificateCards" }));
    EXPECT_EQ(rowsOf("connectionCard"),
        QStringList({ "Address=127.0.0.1:8443", "Protocol=TLSv1.3", "Cipher Suite=TLS_AES_256_GCM_SHA384 (256 bits)",
            "Key Exchange=X25519" }));
    EXPECT_EQ(rowsOf("connectionMoreCard"),
        QStringList({ "ALPN=None negotiated", "OCSP Stapling=No response stapled", "Timing=connect 4 ms, handshake 12 ms",
            "Engine=OpenSSL 3.0.99" }));
    // No sweep, no lookups, no purpose problem: three trust rows, the host name last.
    const QStringList trust = rowsOf("trustCard");
    EXPECT_EQ(trust.size(), 3);
    EXPECT_EQ(part<Card>("trustCard")->title(), QStringLiteral("Trust"));
    EXPECT_EQ(trust.value(0), QStringLiteral("System=Evaluating\u2026"));
    EXPECT_TRUE(part<Card>("trustCard")->rows().last()->isLast());
    EXPECT_EQ(part<Card>("chainCard")->title(), QStringLiteral("Certificate Chain (2)"));

    // The leaf has the padlock, the CA the columns; the leaf starts selected.
    const auto rows = parts<ObjectRow>("chainRow");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->symbolView()->symbol(), QStringLiteral("lock.shield"));
    EXPECT_EQ(rows[1]->symbolView()->symbol(), QStringLiteral("building.columns"));
    EXPECT_EQ(rows[0]->title(), QStringLiteral("1. leaf.test"));
    EXPECT_TRUE(rows[0]->isSelected());
    EXPECT_EQ(part<CertificateCards>("certificateCards")->fields().cert.displayName(), "leaf.test");
    EXPECT_EQ(testing::actionTitles(*rows[1]),
        QStringList({ "Copy PEM", "Save Certificate\u2026", "Open in Inspect", "Check Revocation" }));

    // A click selects the CA and shows its cards.
    QTest::mouseClick(rows[1], Qt::LeftButton);
    settle();
    EXPECT_EQ(state->selectedFingerprint(), Bytes(32, 2));
    EXPECT_EQ(part<CertificateCards>("certificateCards")->fields().cert.displayName(), "Test CA");
    EXPECT_TRUE(parts<ObjectRow>("chainRow").value(1)->isSelected());

    // Copy PEM puts the PEM alone on the clipboard; Open in Inspect reads it there and shows Inspect.
    auto* ca = parts<ObjectRow>("chainRow").value(1);
    EXPECT_EQ(testing::copiedBy(testing::actionTitled(*ca, QStringLiteral("Copy PEM"))),
        QStringLiteral("-----BEGIN CERTIFICATE-----\nTest CA\n-----END CERTIFICATE-----\n"));
    engine->asked.clear();
    testing::actionTitled(*ca, QStringLiteral("Open in Inspect"))->trigger();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !engine->asked.empty(); }));
    const auto* inspect = std::get_if<protocol::request::Inspect>(&engine->asked.front().request);
    ASSERT_TRUE(inspect);
    EXPECT_EQ(std::string(inspect->value.data.begin(), inspect->value.data.end()),
        "-----BEGIN CERTIFICATE-----\nTest CA\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(model->tool(), ToolKind::inspect);

    // Save Certificate… on a row saves that certificate, which becomes the selection.
    model->setTool(ToolKind::server);
    auto* leafRow = parts<ObjectRow>("chainRow").value(0);
    testing::actionTitled(*leafRow, QStringLiteral("Save Certificate\u2026"))->trigger();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !panels->calls.empty(); }));
    EXPECT_EQ(state->selectedFingerprint(), Bytes(32, 1));
    EXPECT_EQ(panels->calls.back().operation, "saveFile");
    ASSERT_EQ(panels->calls.back().files.size(), 1u);
    EXPECT_EQ(panels->calls.back().files.front().data,
        QByteArray("-----BEGIN CERTIFICATE-----\nleaf.test\n-----END CERTIFICATE-----\n"));
}

TEST_F(ServerViewWindow, ChainActionsHandOverToRevocationAndTheIssuerFetch)
{
    // The server sends the leaf alone; its issuer is named by an address but not sent.
    probeAnswer = [](const protocol::TLSProbeRequest& request) {
        auto report = serverViewReport(request);
        auto leaf = report.peerChain.front();
        servertesting::addAccess(leaf, false, "http://127.0.0.1:9/ca.der");
        report.peerChain = { leaf };
        report.engineVerify = { 20, "unable to get local issuer certificate" };
        return servertesting::probed(report);
    };
    open(ServerKind::standard);
    connectAndSettle();
    auto* missing = part("missingIssuerRow");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->findChild<SelectableText*>()->text(),
        QStringLiteral("The chain stops at \u201Cleaf.test\u201D; its issuer \u201CTest CA\u201D was not sent."));
    EXPECT_FALSE(part<Card>("chainCard")->rows().front()->isLast());
    part<QPushButton>("fetchIssuerButton")->click();
    const auto& prompt = model->issuerFetcher().prompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->destination, IssuerFetchPrompt::Destination::server);
    EXPECT_EQ(prompt->certificate.displayName(), "leaf.test");
    EXPECT_EQ(prompt->serverChain.size(), 1u);
    model->setIssuerFetch(std::nullopt);

    // Check Revocation loads the certificate and the issuer found in the chain into Revocation.
    probeAnswer = [](const protocol::TLSProbeRequest& request) { return servertesting::probed(serverViewReport(request)); };
    connectAndSettle();
    auto* leafRow = parts<ObjectRow>("chainRow").value(0);
    ASSERT_TRUE(leafRow);
    EXPECT_EQ(testing::actionTitles(*leafRow),
        QStringList({ "Copy PEM", "Save Certificate\u2026", "Open in Inspect", "Check Revocation" }));
    testing::actionTitled(*leafRow, QStringLiteral("Check Revocation"))->trigger();
    EXPECT_EQ(model->tool(), ToolKind::revocation);
    auto* revocation = model->stateAs<RevocationState>(ToolKind::revocation);
    ASSERT_TRUE(revocation);
    ASSERT_TRUE(revocation->certificate());
    EXPECT_EQ(revocation->certificate()->displayName(), "leaf.test");
    ASSERT_TRUE(revocation->issuer());
    EXPECT_EQ(revocation->issuer()->displayName(), "Test CA");
}

// The missing-issuer sentence wraps beside its button at the widths where it used to be cut.
TEST_F(ServerViewWindow, TheMissingIssuerRowWrapsAtEveryWidth)
{
    probeAnswer = [](const protocol::TLSProbeRequest& request) {
        auto report = serverViewReport(request);
        auto leaf = serverViewCertificate("a-rather-long-server-name.shop.example.test", "Example Intermediate Certification Authority 2024 G2", 1);
        servertesting::addAccess(leaf, false, "http://127.0.0.1:9/ca.der");
        report.peerChain = { leaf };
        report.engineVerify = { 20, "unable to get local issuer certificate" };
        return servertesting::probed(report);
    };
    open(ServerKind::standard);
    for (const int width : { 1040, 1420 }) {
        SCOPED_TRACE(width);
        window->resize(width, 900);
        connectAndSettle();
        auto* missing = part("missingIssuerRow");
        ASSERT_TRUE(missing);
        auto* text = missing->findChild<SelectableText*>();
        ASSERT_TRUE(text);
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
        EXPECT_FALSE(testing::clippedTexts(*view->scrollArea()->widget()).contains(text->text()));
    }
}

TEST_F(ServerViewWindow, AStarttlsTranscriptMovesTheFurtherRowsUnderTheConnection)
{
    probeAnswer = [](const protocol::TLSProbeRequest& request) {
        auto report = serverViewReport(request);
        report.preTLSTranscript = { "S: 220 mail.test ESMTP", "C: STARTTLS", "S: 220 go ahead" };
        report.alpn = "smtp";
        protocol::OCSPStapleInfo staple;
        staple.status = "REVOKED (keyCompromise)";
        report.ocspStapling = coding::Case<"stapled", protocol::OCSPStapleInfo> { staple };
        report.peerSignature = protocol::PeerSignature { "ECDSA", "" };
        return servertesting::probed(report);
    };
    open(ServerKind::standard);
    connectAndSettle();
    EXPECT_FALSE(part("connectionMoreCard"));
    EXPECT_EQ(rowsOf("connectionCard"),
        QStringList({ "Address=127.0.0.1:8443", "Protocol=TLSv1.3", "Cipher Suite=TLS_AES_256_GCM_SHA384 (256 bits)",
            "Key Exchange=X25519", "Server Signature=ECDSA", "ALPN=smtp",
            "OCSP Stapling=Stapled \u2014 REVOKED (keyCompromise)", "Timing=connect 4 ms, handshake 12 ms",
            "Engine=OpenSSL 3.0.99" }));
    const auto connectionRows = part<Card>("connectionCard")->rows();
    EXPECT_EQ(qobject_cast<VerdictRow*>(connectionRows[6]->content())->tone(), Tone::bad);
    EXPECT_TRUE(connectionRows.last()->isLast());
    auto* dialogue = part<Card>("starttlsDialogueCard");
    ASSERT_TRUE(dialogue);
    const auto lines = dialogue->findChildren<SelectableText*>();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1]->text(), QStringLiteral("C: STARTTLS"));
    EXPECT_EQ(lines[1]->textColor(), primaryColor(lines[1]->palette()));
    EXPECT_EQ(lines[0]->textColor(), secondaryColor(lines[0]->palette()));
}

TEST_F(ServerViewWindow, AFailedHandshakeShowsTheResultAndTheClientAuthenticationPair)
{
    probeAnswer = [](const protocol::TLSProbeRequest&) {
        protocol::ClientAuthReport auth;
        auth.requested = true;
        auth.alertAfterHandshake = "certificate required";
        EngineCallError error;
        error.failure = EngineFailure(EngineFailure::Code::tls, "The server closed the connection.", {}, auth);
        return servertesting::Reply(Failure { error });
    };
    open(ServerKind::clientAuth);
    connectAndSettle();
    EXPECT_EQ(sections(), QStringList({ "serverCard", "identityBlock", "optionsCard", "resultCard", "clientAuthPair" }));
    EXPECT_EQ(rowsOf("clientAuthCard"),
        QStringList({ "Requested=The server asked for a client certificate.", "Acceptable issuers=None listed (any CA)" }));
    EXPECT_EQ(rowsOf("clientAuthOutcomeCard"),
        QStringList({ "Identity=None offered: drop a client identity above to test it.",
            "Outcome=Right after the handshake the server sent: certificate required. It requires a client "
            "certificate." }));
    // The form stays editable.
    EXPECT_TRUE(view->hostField()->isEnabled());
    EXPECT_TRUE(view->connectButton()->isEnabled());
}

TEST_F(ServerViewWindow, TheHTTPResponseSplitsItsHeadersAndCopiesTheWholeBody)
{
    const std::string body = std::string(70000, 'x');
    probeAnswer = [&](const protocol::TLSProbeRequest& request) {
        auto report = serverViewReport(request);
        protocol::HTTPExchange exchange;
        exchange.requestLine = "GET /api/ HTTP/1.1";
        exchange.statusLine = "HTTP/1.1 401 Unauthorized";
        exchange.status = 401;
        exchange.headers = { { "Server", "test" }, { "Date", "today" }, { "Content-Type", "text/plain" },
            { "Content-Length", "70000" }, { "Connection", "close" } };
        exchange.body = body;
        exchange.bodyBytes = 70000;
        exchange.bodyTruncated = true;
        report.http = exchange;
        return servertesting::probed(report);
    };
    open(ServerKind::clientAuth);
    state->setPath(QStringLiteral("/api/"));
    connectAndSettle();
    EXPECT_EQ(rowsOf("httpResponseCard"),
        QStringList({ "Request=GET /api/ HTTP/1.1", "Status=HTTP/1.1 401 Unauthorized", "Server=test", "Date=today" }));
    EXPECT_EQ(qobject_cast<VerdictRow*>(part<Card>("httpResponseCard")->rows()[1]->content())->tone(),
        Tone::warning);
    EXPECT_EQ(rowsOf("httpHeadersCard"),
        QStringList({ "Content-Type=text/plain", "Content-Length=70000", "Connection=close" }));
    EXPECT_EQ(part<Card>("responseBodyCard")->title(), QStringLiteral("Response Body (70000 bytes, truncated)"));
    auto* shown = part<QPlainTextEdit>("responseBody");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->toPlainText(), QString(65536, QLatin1Char('x')) + QStringLiteral("\n\u2026"));
    EXPECT_LE(shown->height(), 400);
    EXPECT_EQ(testing::copiedBy(testing::actionTitled(*shown, QStringLiteral("Copy Body"))), QString::fromStdString(body));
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

TEST_F(ServerViewWindow, TheWithoutSNICardFollowsTheSecondProbe)
{
    engine->holdKinds<protocol::request::Probe>();
    open(ServerKind::advanced);
    state->setCompareWithoutSNI(true);
    settle();
    EXPECT_FALSE(part("withoutSNICard")) << "no result yet";
    state->setHost(QStringLiteral("leaf.test"));
    state->connect();
    ASSERT_TRUE(testing::processEventsUntil([&] { return engine->waiting() == 1; }));
    engine->release(0, servertesting::probed(serverViewReport(servertesting::probes(*engine)[0])));
    ASSERT_TRUE(testing::processEventsUntil([&] { return servertesting::probes(*engine).size() == 2; }));
    settle();
    EXPECT_EQ(rowsOf("withoutSNICard"), QStringList({ "=Connecting without SNI\u2026" }));

    auto other = serverViewReport(servertesting::probes(*engine)[1]);
    other.peerChain = { serverViewCertificate("default.test", "Test CA", 9) };
    engine->release(1, servertesting::probed(other));
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }));
    settle();
    EXPECT_EQ(rowsOf("withoutSNICard"),
        QStringList({ "Certificate=default.test \u2014 issued by Test CA",
            "=A different certificate from the one served with SNI: clients without SNI get this one.",
            "Protocol=TLSv1.3 \u00B7 TLS_AES_256_GCM_SHA384" }));

    // Switched off and on again without a new check: nothing to compare yet.
    state->setCompareWithoutSNI(false);
    settle();
    EXPECT_FALSE(part("withoutSNICard"));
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

TEST_F(ServerViewWindow, PicturesOfEachKindInBothPalettesAtTheSmallestSize)
{
    const struct
    {
        ServerKind kind;
        const char* name;
    } kinds[] = { { ServerKind::standard, "server" }, { ServerKind::advanced, "server-advanced" },
        { ServerKind::clientAuth, "client-auth" } };
    probeAnswer = [](const protocol::TLSProbeRequest& request) -> EngineResult<protocol::EngineResponse> {
        auto report = serverViewReport(request);
        if (request.checkClientAuth) {
            protocol::ClientAuthReport auth;
            auth.requested = true;
            auth.acceptableIssuers = { "CN=Test CA, O=Example" };
            report.clientAuth = auth;
            protocol::HTTPExchange exchange;
            exchange.requestLine = "GET /api/ HTTP/1.1";
            exchange.statusLine = "HTTP/1.1 403 Forbidden";
            exchange.status = 403;
            exchange.headers = { { "Server", "test" }, { "Content-Type", "text/plain" }, { "Content-Length", "9" } };
            exchange.body = "forbidden";
            exchange.bodyBytes = 9;
            report.http = exchange;
        }
        if (request.starttls)
            report.preTLSTranscript = { "S: 220 mail.test ESMTP", "C: EHLO vantrel", "S: 250 STARTTLS", "C: STARTTLS" };
        return protocol::EngineResponse(protocol::response::Probed { report });
    };
    for (const auto& k : kinds) {
        open(k.kind);
        window->resize(window->minimumSizeHint().expandedTo(window->minimumSize()));
        if (k.kind == ServerKind::advanced) {
            state->setCompareWithoutSNI(true);
            state->setStarttls(protocol::STARTTLSProtocol::smtp);
        }
        if (k.kind == ServerKind::clientAuth)
            state->setPath(QStringLiteral("/api/"));
        for (bool dark : { false, true }) {
            testing::ScopedPalette applied(dark ? darkPalette() : lightPalette());
            const QString name = QStringLiteral("%1-%2").arg(QLatin1String(k.name), dark ? "dark" : "light");
            settle();
            testing::saveArtefact(window->grab().toImage(), name + QStringLiteral("-empty.png"));
            connectAndSettle();
            EXPECT_GE(view->scrollArea()->viewport()->width(), 400) << "the column keeps room at the smallest size";
            EXPECT_EQ(testing::clippedTexts(*view->scrollArea()->widget()), QStringList());
            testing::saveArtefact(window->grab().toImage(), name + QStringLiteral(".png"));
            testing::saveArtefact(view->scrollArea()->widget()->grab().toImage(), name + QStringLiteral("-column.png"));
        }
        manager.reset();
    }
}

} // namespace
} // namespace vantrel::app
