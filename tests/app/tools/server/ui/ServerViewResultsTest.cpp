// The server view in a real window, over a scripted engine: the sections each kind shows, the
// results of a probe, the second probe without SNI, and pictures in both palettes at the smallest size.
#include "ServerViewTesting.h"

#include "../../../../platform/trust/TestPKI.h"
#include "core/IssuerFetch.h"
#include "core/WindowModel.h"
#include "look/Appearance.h"
#include "tools/inspect/InspectState.h"
#include "tools/revocation/RevocationState.h"
#include "views/CertificateCards.h"
#include "views/CertificateSections.h"
#include "windows/WindowRoot.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace vantrel::app {
namespace {

using protocol::EngineFailure;
using Asked = testing::FakeEngineService::Asked;
using ServerKind = ServerState::Kind;
using testing::serverViewCertificate;
using testing::serverViewReport;
using testing::ServerViewWindow;

// No probe runs here, so only the form sections may appear. The lists are compared whole: an extra
// section or a changed order fails as surely as a missing one.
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
        // Each kind starts from a fresh open(), so the manager of the previous round is dropped
        // first.
        manager.reset();
    }
}

// One probe feeds the whole test, and the later steps build on the earlier ones: the click moves
// the selection to the CA, Open in Inspect leaves the server tool, and the save has to return to
// it.
TEST_F(ServerViewWindow, AProbeShowsConnectionTrustChainAndTheSelectedCertificate)
{
    open(ServerKind::standard);
    connectAndSettle();
    EXPECT_EQ(sections(),
        QStringList({ "serverCard", "connectionSection", "trustAndChain", "certificateCards" }));
    EXPECT_EQ(rowsOf("connectionCard"),
        QStringList({ "Address=127.0.0.1:8443", "Protocol=TLSv1.3", "Cipher Suite=TLS_AES_256_GCM_SHA384 (256 bits)",
            "Key Exchange=X25519" }));
    // Without a STARTTLS transcript these rows have a card of their own. With one they join
    // connectionCard, as the transcript test below checks.
    EXPECT_EQ(rowsOf("connectionMoreCard"),
        QStringList({ "ALPN=None negotiated", "OCSP Stapling=No response stapled", "Timing=connect 4 ms, handshake 12 ms",
            "Engine=OpenSSL 3.0.99" }));
    // No sweep, no lookups, no purpose problem: three trust rows, the host name last.
    const QStringList trust = rowsOf("trustCard");
    EXPECT_EQ(trust.size(), 3);
    EXPECT_EQ(part<Card>("trustCard")->title(), QStringLiteral("Trust"));
    // The system verdict has not arrived at this point, so the row holds its waiting text. A
    // change that delivers a verdict sooner would have to change this line.
    EXPECT_EQ(trust.value(0), QStringLiteral("System=Evaluating\u2026"));
    EXPECT_TRUE(part<Card>("trustCard")->rows().last()->isLast());
    EXPECT_EQ(part<Card>("chainCard")->title(), QStringLiteral("Certificate Chain (2)"));

    // The leaf has the padlock, the CA the columns; the leaf starts selected.
    const auto rows = parts<ObjectRow>("chainRow");
    // The size is asserted fatally because the lines below index rows[0] and rows[1] directly.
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
    // The fixture certificates have easily told fingerprints: 32 bytes of 2 for the CA here, and
    // 32 bytes of 1 for the leaf in the save step below.
    EXPECT_EQ(state->selectedFingerprint(), Bytes(32, 2));
    EXPECT_EQ(part<CertificateCards>("certificateCards")->fields().cert.displayName(), "Test CA");
    // The rows are looked up again after settle() and not taken from the earlier list, so the
    // check holds even if the view has rebuilt them.
    EXPECT_TRUE(parts<ObjectRow>("chainRow").value(1)->isSelected());

    // Copy PEM puts the PEM alone on the clipboard; Open in Inspect reads it there and shows Inspect.
    auto* ca = parts<ObjectRow>("chainRow").value(1);
    EXPECT_EQ(testing::copiedBy(testing::actionTitled(*ca, QStringLiteral("Copy PEM"))),
        QStringLiteral("-----BEGIN CERTIFICATE-----\nTest CA\n-----END CERTIFICATE-----\n"));
    // The probe is already on the list of requests. Clearing it makes front() below the request
    // that Open in Inspect causes.
    engine->asked.clear();
    testing::actionTitled(*ca, QStringLiteral("Open in Inspect"))->trigger();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !engine->asked.empty(); }));
    // get_if gives null for another kind of request, so the assertion after it also proves that
    // the action asked for an inspection.
    const auto* inspect = std::get_if<protocol::request::Inspect>(&engine->asked.front().request);
    ASSERT_TRUE(inspect);
    EXPECT_EQ(std::string(inspect->value.data.begin(), inspect->value.data.end()),
        "-----BEGIN CERTIFICATE-----\nTest CA\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(model->tool(), ToolKind::inspect);

    // Save Certificate… on a row saves that certificate, which becomes the selection.
    model->setTool(ToolKind::server);
    // The selection is still the CA from the click above, so saving from the leaf's row shows that
    // the action moves the selection by itself.
    auto* leafRow = parts<ObjectRow>("chainRow").value(0);
    testing::actionTitled(*leafRow, QStringLiteral("Save Certificate\u2026"))->trigger();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !panels->calls.empty(); }));
    EXPECT_EQ(state->selectedFingerprint(), Bytes(32, 1));
    EXPECT_EQ(panels->calls.back().operation, "saveFile");
    ASSERT_EQ(panels->calls.back().files.size(), 1u);
    EXPECT_EQ(panels->calls.back().files.front().data,
        QByteArray("-----BEGIN CERTIFICATE-----\nleaf.test\n-----END CERTIFICATE-----\n"));
}

// Two probes run in one window. The first report has a gap in its chain and offers the fetch; the
// second has the issuer too, which is what Check Revocation needs to hand over a pair.
TEST_F(ServerViewWindow, ChainActionsHandOverToRevocationAndTheIssuerFetch)
{
    // The server sends the leaf alone; its issuer is named by an address but not sent.
    probeAnswer = [](const protocol::TLSProbeRequest& request) {
        auto report = serverViewReport(request);
        auto leaf = report.peerChain.front();
        servertesting::addAccess(leaf, false, "http://127.0.0.1:9/ca.der");
        report.peerChain = { leaf };
        // 20 is OpenSSL's own verify code for this message, so the report agrees with a chain that
        // ends at the leaf.
        report.engineVerify = { 20, "unable to get local issuer certificate" };
        return servertesting::probed(report);
    };
    open(ServerKind::standard);
    connectAndSettle();
    auto* missing = part("missingIssuerRow");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->findChild<SelectableText*>()->text(),
        QStringLiteral("The chain stops at \u201Cleaf.test\u201D; its issuer \u201CTest CA\u201D was not sent."));
    // The leaf's row is the only certificate row, yet it must not be marked last, because the
    // missing-issuer row follows it in the same card.
    EXPECT_FALSE(part<Card>("chainCard")->rows().front()->isLast());
    // The click leads to a prompt first. The prompt carries what the fetch will need: the
    // certificate that names the address, the chain as sent, and the server tool as the place for
    // the result.
    part<QPushButton>("fetchIssuerButton")->click();
    const auto& prompt = model->issuerFetcher().prompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->destination, IssuerFetchPrompt::Destination::server);
    EXPECT_EQ(prompt->certificate.displayName(), "leaf.test");
    EXPECT_EQ(prompt->serverChain.size(), 1u);
    // The prompt is withdrawn before the second probe, so that the fetch does not stay pending
    // over the new result. The reference to it is not used after this.
    model->setIssuerFetch(std::nullopt);

    // Check Revocation loads the certificate and the issuer found in the chain into Revocation.
    probeAnswer = [](const protocol::TLSProbeRequest& request) { return servertesting::probed(serverViewReport(request)); };
    // The answer is replaced before connecting again, and this report holds leaf and CA, so the
    // issuer can be found in the chain.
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
// The missing-issuer sentence wraps beside its button at the widths where it used to be cut.
TEST_F(ServerViewWindow, TheMissingIssuerRowWrapsAtEveryWidth)
{
    probeAnswer = [](const protocol::TLSProbeRequest& request) {
        auto report = serverViewReport(request);
        // Both names go into the sentence of the missing-issuer row. Their length is what forces
        // it to wrap; short names could fit on one line and prove nothing.
        auto leaf = serverViewCertificate("a-rather-long-server-name.shop.example.test", "Example Intermediate Certification Authority 2024 G2", 1);
        servertesting::addAccess(leaf, false, "http://127.0.0.1:9/ca.der");
        report.peerChain = { leaf };
        report.engineVerify = { 20, "unable to get local issuer certificate" };
        return servertesting::probed(report);
    };
    open(ServerKind::standard);
    for (const int width : { 1040, 1420 }) {
        SCOPED_TRACE(width);
        // The size is set before the probe, so the row is laid out for this width when the result
        // arrives. The second width reuses the same window and so also covers a repeated check.
        window->resize(width, 900);
        connectAndSettle();
        auto* missing = part("missingIssuerRow");
        ASSERT_TRUE(missing);
        auto* text = missing->findChild<SelectableText*>();
        ASSERT_TRUE(text);
        // heightForWidth gives the height the wrapped text needs at its present width. A smaller
        // actual height would mean that lines are cut off.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
        EXPECT_FALSE(testing::clippedTexts(*view->scrollArea()->widget()).contains(text->text()));
    }
}

TEST_F(ServerViewWindow, AStarttlsTranscriptMovesTheFurtherRowsUnderTheConnection)
{
    probeAnswer = [](const protocol::TLSProbeRequest& request) {
        auto report = serverViewReport(request);
        // The transcript is what brings up the dialogue card and moves the further rows. The other
        // fields set here only change what single rows say.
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
    // Counting from 0, the address is row 0, the server signature row 4, ALPN row 5 and the
    // stapling row 6. Adding a row above it shifts this index.
    EXPECT_EQ(qobject_cast<VerdictRow*>(connectionRows[6]->content())->tone(), Tone::bad);
    EXPECT_TRUE(connectionRows.last()->isLast());
    auto* dialogue = part<Card>("starttlsDialogueCard");
    ASSERT_TRUE(dialogue);
    const auto lines = dialogue->findChildren<SelectableText*>();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1]->text(), QStringLiteral("C: STARTTLS"));
    // What the client sent stands out in the primary colour and the server's lines stay secondary.
    // Each colour is worked out from the label's own palette, so the check does not depend on
    // light or dark.
    EXPECT_EQ(lines[1]->textColor(), primaryColor(lines[1]->palette()));
    EXPECT_EQ(lines[0]->textColor(), secondaryColor(lines[0]->palette()));
}

// A failure has no probe report, but the error can carry the client authentication part. The pair
// of cards is filled from there, while the connection, trust and chain sections stay away.
TEST_F(ServerViewWindow, AFailedHandshakeShowsTheResultAndTheClientAuthenticationPair)
{
    probeAnswer = [](const protocol::TLSProbeRequest&) {
        protocol::ClientAuthReport auth;
        auth.requested = true;
        // In TLS 1.3 a server can refuse a missing client certificate after the client has
        // finished its handshake, so the alert is reported separately and the outcome row puts it
        // into words.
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
    // The body is longer than the 65536 characters the view shows, so display and copy must
    // differ: the text box holds 65536 characters, a line break and an ellipsis, the clipboard all
    // 70000.
    const std::string body = std::string(70000, 'x');
    // The lambda refers to body and does not copy it. That works because body lives until the end
    // of the test, after the last probe.
    probeAnswer = [&](const protocol::TLSProbeRequest& request) {
        auto report = serverViewReport(request);
        protocol::HTTPExchange exchange;
        exchange.requestLine = "GET /api/ HTTP/1.1";
        exchange.statusLine = "HTTP/1.1 401 Unauthorized";
        exchange.status = 401;
        // The five headers are split two and three: the first two follow Request and Status in the
        // response card, and the other three go to the headers card in the order received.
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
    // Row 1 is the status line, after the request. A 401 is an answer to look at and not a broken
    // connection, so the tone is warning.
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

TEST_F(ServerViewWindow, TheWithoutSNICardFollowsTheSecondProbe)
{
    // Held probes wait until the test releases them, which makes the states between the two
    // answers visible. Without this the first probe could be answered before the waiting text is
    // checked.
    engine->holdKinds<protocol::request::Probe>();
    open(ServerKind::advanced);
    state->setCompareWithoutSNI(true);
    settle();
    EXPECT_FALSE(part("withoutSNICard")) << "no result yet";
    // SNI carries host names and not IP addresses, so the comparison needs a name here.
    state->setHost(QStringLiteral("leaf.test"));
    state->connect();
    ASSERT_TRUE(testing::processEventsUntil([&] { return engine->waiting() == 1; }));
    engine->release(0, servertesting::probed(serverViewReport(servertesting::probes(*engine)[0])));
    // The second probe is sent after the first has been answered. Waiting for two recorded
    // requests makes sure that probes()[1] exists before it is read below.
    ASSERT_TRUE(testing::processEventsUntil([&] { return servertesting::probes(*engine).size() == 2; }));
    settle();
    // A row without a title is written as an equals sign followed by its text.
    EXPECT_EQ(rowsOf("withoutSNICard"), QStringList({ "=Connecting without SNI\u2026" }));

    auto other = serverViewReport(servertesting::probes(*engine)[1]);
    // The name and the number given to the fixture differ from those of the leaf served with SNI,
    // so the card has to report a different certificate.
    other.peerChain = { serverViewCertificate("default.test", "Test CA", 9) };
    // The index counts the held requests from the start: the second probe is still 1 although
    // number 0 has been released.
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

TEST_F(ServerViewWindow, PicturesOfEachKindInBothPalettesAtTheSmallestSize)
{
    const struct
    {
        ServerKind kind;
        const char* name;
    } kinds[] = { { ServerKind::standard, "server" }, { ServerKind::advanced, "server-advanced" },
        { ServerKind::clientAuth, "client-auth" } };
    // One answer serves the three kinds by looking at the request: client authentication adds the
    // issuers and an HTTP exchange, STARTTLS adds a transcript, and a plain probe gets the bare
    // report. The return type is written out because the return statement alone would make it
    // EngineResponse.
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
            // These two options bring up the sections that a plain advanced check would leave out,
            // so the pictures and the clipping check cover them as well.
            state->setCompareWithoutSNI(true);
            state->setStarttls(protocol::STARTTLSProtocol::smtp);
        }
        if (k.kind == ServerKind::clientAuth)
            state->setPath(QStringLiteral("/api/"));
        for (bool dark : { false, true }) {
            // The palette is applied for one round only, and settle() has to follow it so that the
            // window is drawn in the new colours before it is grabbed.
            testing::ScopedPalette applied(dark ? darkPalette() : lightPalette());
            const QString name = QStringLiteral("%1-%2").arg(QLatin1String(k.name), dark ? "dark" : "light");
            settle();
            testing::saveArtefact(window->grab().toImage(), name + QStringLiteral("-empty.png"));
            connectAndSettle();
            EXPECT_GE(view->scrollArea()->viewport()->width(), 400) << "the column keeps room at the smallest size";
            // Comparing with an empty list, and not just testing for emptiness, makes a failure
            // print the texts that were cut.
            EXPECT_EQ(testing::clippedTexts(*view->scrollArea()->widget()), QStringList());
            testing::saveArtefact(window->grab().toImage(), name + QStringLiteral(".png"));
            // The window picture shows only what fits in the viewport. Grabbing the scrolled
            // widget itself gives the whole column, including what lies below the edge.
            testing::saveArtefact(view->scrollArea()->widget()->grab().toImage(), name + QStringLiteral("-column.png"));
        }
        manager.reset();
    }
}

} // namespace
} // namespace vantrel::app
