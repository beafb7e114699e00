// The server tools' report document: the TLS session report of the probe with the revocation notes,
// followed by what only the server tools find, after runs through a scripted engine.
#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "kit/reports/GoldenExports.h"
#include "kit/reports/Records.h"
#include "basics/Formatting.h"
#include "reports/LocalDates.h"
#include "reports/RevocationReports.h"
#include "reports/SessionReports.h"
#include "tools/server/ServerReport.h"
#include "tools/server/ServerState.h"

#include "ServerTesting.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

namespace sr = servertesting;
using certificates::CertificateInfo;
using protocol::EngineFailure;
using reports::Tone;

using reports::test::lines;

// Runs a ServerState against a scripted engine, builds a document from the finished state with
// serverReport(), and compares its rows, flattened to text by lines(), and its exports with what
// is expected. Each test sets engine->answer before connecting, because that function decides the
// chain served, the revocation answers and the failures. Where the session report is part of the
// result, the expected part is built by calling TextReport::document() directly, so the tests pin
// what the server tools add and not the wording of the shared report. The time is passed in as a
// constant, which keeps the documents repeatable.
class ServerReportTest : public ::testing::Test
{
protected:
    ServerReportTest()
    {
        services = testing::fakeServices(settings);
        services.engine = engine;
        // Leaf and intermediate get an OCSP address, while the root is self-signed and has none.
        // The revocation rows expected below depend on this chain.
        leaf = sr::certificate("leaf.test", "Issuing CA", 1);
        sr::addAccess(leaf, true, "http://127.0.0.1:9/ocsp");
        intermediate = sr::certificate("Issuing CA", "Root CA", 2);
        sr::addAccess(intermediate, true, "http://127.0.0.1:9/ocsp");
        root = sr::certificate("Root CA", "Root CA", 3);
        // Has the same issuer as the leaf but another subject; it is served when a probe carries
        // no server name.
        other = sr::certificate("default.test", "Issuing CA", 4);
    }

    std::unique_ptr<ServerState> run(ServerState::Kind kind, std::function<void(ServerState&)> type = {})
    {
        auto state = std::make_unique<ServerState>(kind, services);
        state->setHost(QStringLiteral("leaf.test"));
        state->setPort(QStringLiteral("8443"));
        // The callback runs after the default host and port are set and before connect(), so it
        // can override them or switch on options that the check must see.
        if (type)
            type(*state);
        state->connect();
        // A non-void function cannot use ASSERT, so a check that never ends is recorded as a
        // failure and the state is still returned.
        EXPECT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }, 10000));
        return state;
    }

    const Date now { 1'700'000'000 };
    QTemporaryDir dir;
    AppSettings settings { dir.filePath(QStringLiteral("settings.ini")) };
    std::shared_ptr<testing::ScriptedEngine> engine = std::make_shared<testing::ScriptedEngine>();
    AppServices services;
    // These are not const, unlike a plain test certificate, because the constructor adds the OCSP
    // addresses after creating them.
    CertificateInfo leaf, intermediate, root, other;
};

TEST_F(ServerReportTest, AFailedCheckHasAReportOnlyForClientAuthWithItsAccount)
{
    protocol::ClientAuthReport account;
    account.requested = true;
    account.acceptableIssuers = { "CN=Client CA" };
    // The same failure, account included, answers all three kinds, so the differing results below
    // come from the kind alone. The function refers to a local variable, so it may be called only
    // while this test runs.
    engine->answer = [&](const sr::Asked&) {
        return sr::Reply(Failure { EngineCallError { EngineCallError::Kind::failure,
            EngineFailure(EngineFailure::Code::tls, "The server refused the handshake.", {}, account,
                std::string("The server wants a client certificate.")) } });
    };
    // These kinds give no report even though their failure carries the account too.
    EXPECT_FALSE(serverReport(*run(ServerState::Kind::standard), now));
    EXPECT_FALSE(serverReport(*run(ServerState::Kind::advanced), now));

    const auto clientAuth = run(ServerState::Kind::clientAuth);
    // The title names the server that was probed, not what the form shows since.
    clientAuth->setHost(QStringLiteral("edited.test"));
    clientAuth->setPort(QStringLiteral(" 9443"));
    const auto document = serverReport(*clientAuth, now);
    ASSERT_TRUE(document);
    // Port 8443 is the one run() typed before connecting; the later edit to 9443 must not reach
    // the title.
    EXPECT_EQ(document->title, "TLS Check: leaf.test:8443");
    std::vector<std::string> expected { "The handshake failed: The server refused the handshake.",
        "The server wants a client certificate.", "# Client Authentication" };
    // The account's sentences come from the same describe() the report module offers, so this
    // checks their place after the heading and not their wording.
    for (const std::string& sentence : reports::TextReport::describe(account))
        expected.push_back(sentence);
    EXPECT_EQ(lines(document->blocks), expected);
    reports::golden::expectExports(*document, "server-client-auth");

    // Without the account, nothing to report.
    engine->answer = [](const sr::Asked&) { return sr::failed(EngineFailure::Code::network, "Refused."); };
    // The kind is client auth again, which shows that the kind is not enough: the failure must
    // carry an account.
    EXPECT_FALSE(serverReport(*run(ServerState::Kind::clientAuth), now));
}

TEST_F(ServerReportTest, APlainCheckIsTheSessionReport)
{
    engine->answer = [&](const sr::Asked& asked) {
        return sr::probed(sr::session(std::get<protocol::request::Probe>(asked.request).value, { leaf, intermediate }));
    };
    const auto state = run(ServerState::Kind::standard);
    const auto document = serverReport(*state, now);
    ASSERT_TRUE(document);
    // Comparing whole documents shows that nothing is appended when no anchor, revocation check or
    // comparison was asked for. The notes are therefore empty and the anchors are the system's.
    EXPECT_EQ(*document,
        reports::TextReport::document(*state->sessionReport(), std::nullopt, std::nullopt, {}, now,
            reports::TextReport::TrustAnchors::system));
    EXPECT_EQ(state->reportBaseName(), QStringLiteral("leaf.test TLS report"));
    reports::golden::expectExports(*document, "server-plain");
}

TEST_F(ServerReportTest, TheServerToolsAppendAnchorRevocationAndTheResultWithoutSNI)
{
    settings.setValue(AppSettings::showSystemRootKey, true);
    protocol::OCSPResult revoked;
    revoked.url = "http://127.0.0.1:9/ocsp";
    revoked.status = protocol::RevocationStatus::revoked;
    revoked.revokedAt = Date { 1'690'000'000 };
    revoked.reason = "keyCompromise";
    revoked.signatureVerified = true;
    engine->answer = [&](const sr::Asked& asked) -> sr::Reply {
        if (const auto* probe = std::get_if<protocol::request::Probe>(&asked.request)) {
            // Comparing without SNI sends a second probe, told apart by this flag: the named one
            // gets the three-certificate chain and the unnamed one gets default.test, which makes
            // the comparison differ.
            const bool withName = probe->value.sendServerName;
            return sr::probed(sr::session(probe->value, withName ? std::vector { leaf, intermediate, root }
                                                                 : std::vector { other }));
        }
        if (const auto* check = std::get_if<protocol::request::CheckRevocation>(&asked.request)) {
            // The leaf is recognised by its DER bytes and is revoked. Another certificate gets a
            // failure, so one sweep yields both a bad and a warning row.
            if (check->value.certificate == leaf.der) {
                protocol::RevocationResult result;
                result.certificate = leaf;
                result.issuer = intermediate;
                result.issuerMatches = true;
                result.ocsp = revoked;
                return sr::Reply(protocol::response::Revocation { result });
            }
            return sr::failed(EngineFailure::Code::network, "The OCSP responder did not answer.");
        }
        if (const auto* inspect = std::get_if<protocol::request::Inspect>(&asked.request)) {
            // Bytes other than these fall through to the failure at the end, and the anchor would
            // then not load.
            if (inspect->value.data == Bytes { 'a', 'n', 'c', 'h', 'o', 'r' })
                return sr::inspected({ sr::object(root) });
        }
        return sr::failed(EngineFailure::Code::invalidInput, "Unexpected.");
    };

    auto state = std::make_unique<ServerState>(ServerState::Kind::advanced, services);
    bool loaded = false;
    // The coroutine uses its captures through the lambda object, so the lambda is kept in a named
    // local that outlives the suspended call. A temporary one would be gone before loadAnchor()
    // finishes.
    auto load = [&]() -> QCoro::Task<> {
        loaded = co_await state->loadAnchor(QByteArray("anchor"), QStringLiteral("root.pem"));
    };
    load();
    // A rejected anchor leaves loaded false and fails here, before connect() could run without the
    // anchor.
    ASSERT_TRUE(testing::processEventsUntil([&] { return loaded; }));
    state->setHost(QStringLiteral("leaf.test"));
    state->setCompareWithoutSNI(true);
    state->setCheckRevocation(true);
    state->connect();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }, 10000));

    const auto document = serverReport(*state, now);
    ASSERT_TRUE(document);
    // Just the two ends of the note are fixed here, leaving the date between them to the
    // formatter. The full text is then reused for the expected session report.
    const std::string note = state->revocationNote(leaf).value_or(QString()).toStdString();
    EXPECT_TRUE(note.starts_with("Revoked on ")) << note;
    EXPECT_TRUE(note.ends_with(" \u2014 keyCompromise (OCSP)")) << note;
    // The revocation note is attached through the leaf's fingerprint, and the anchors are marked
    // as given because one was loaded.
    const reports::ReportDocument body = reports::TextReport::document(*state->sessionReport(), std::nullopt,
        std::nullopt, { { leaf.fingerprintSHA256, { "Revocation", note, Tone::bad } } }, now,
        reports::TextReport::TrustAnchors::given);
    ASSERT_GE(document->blocks.size(), body.blocks.size());
    const std::vector<std::string> all = lines(document->blocks);
    const std::vector<std::string> bodyLines = lines(body.blocks);
    // The next line steps bodyLines.size() entries into all, which would run past its end if the
    // document were shorter.
    ASSERT_GE(all.size(), bodyLines.size());
    // Lines are compared instead of blocks because the anchor row is added to the session report's
    // closing rows, so the last block is not equal.
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + std::ptrdiff_t(bodyLines.size())), bodyLines);

    const auto summary = state->revocationSummary();
    ASSERT_TRUE(summary);
    const std::string ocsp = "OCSP: "
        + reports::TextReport::statusText(protocol::RevocationStatus::revoked, revoked.revokedAt, revoked.reason,
            [](Date date) { return Formatting::gmt(date); })
        + " \u2014 signature verified \u2014 http://127.0.0.1:9/ocsp";
    // The numbers follow the order of the chain. The summary takes the worst tone, bad, although
    // the intermediate's failed check is just a warning; the engine's message appears there with a
    // lower-case first letter.
    const std::vector<std::string> added {
        // The anchor row joins the rows that end the session report.
        "Trust anchor: Root CA (instead of the system roots) [neutral]",
        "# Revocation",
        "Summary: " + summary->text + " [bad]",
        "Revoked certificate: 1. leaf.test [bad]",
        "1. leaf.test: " + ocsp + " [bad]",
        "2. Issuing CA: the OCSP responder did not answer. [warning]",
        "3. Root CA: self-signed root, not checked [neutral]",
        "# Without SNI",
        "Certificate: default.test \u2014 DIFFERENT from the one served with SNI [warning]",
        "Protocol: TLSv1.3",
    };
    // With the length fixed as well as the beginning and the end, no unexpected line can hide
    // between the session report and the added rows.
    ASSERT_EQ(all.size(), bodyLines.size() + added.size());
    EXPECT_EQ(std::vector<std::string>(all.end() - std::ptrdiff_t(added.size()), all.end()), added);
    reports::golden::expectExports(*document, "server-anchor-revocation-sni");
}

// A good, verified answer past its next update makes the sweep's verdict and the certificate's finding
// warnings that name the date.
TEST_F(ServerReportTest, AGoodAnswerPastItsNextUpdateIsAWarning)
{
    protocol::OCSPResult stale;
    stale.url = "http://127.0.0.1:9/ocsp";
    stale.status = protocol::RevocationStatus::good;
    stale.signatureVerified = true;
    // The answer was issued eight days before now and was due for renewal one day before:
    // 1,700,000,000 - 86,400 = 1,699,913,600.
    stale.thisUpdate = Date { now.secondsSince1970 - 8 * 86400 };
    stale.nextUpdate = Date { now.secondsSince1970 - 86400 };
    stale.isCurrent = false;
    engine->answer = [&](const sr::Asked& asked) -> sr::Reply {
        if (const auto* probe = std::get_if<protocol::request::Probe>(&asked.request))
            return sr::probed(sr::session(probe->value, { leaf, intermediate, root }));
        if (const auto* check = std::get_if<protocol::request::CheckRevocation>(&asked.request)) {
            protocol::RevocationResult result;
            result.issuerMatches = true;
            result.ocsp = stale;
            // The leaf's answer is marked as not current and the others' as current, with the same
            // dates. The intermediate is nevertheless reported as good, so the report goes by this
            // flag and does not compare the dates itself.
            result.ocsp->isCurrent = check->value.certificate != leaf.der;
            return sr::Reply(protocol::response::Revocation { result });
        }
        return sr::failed(EngineFailure::Code::invalidInput, "Unexpected.");
    };
    const auto state = run(ServerState::Kind::standard, [](ServerState& s) { s.setCheckRevocation(true); });
    const auto document = serverReport(*state, now);
    ASSERT_TRUE(document);
    const std::vector<std::string> all = lines(document->blocks);
    const auto section = std::find(all.begin(), all.end(), "# Revocation");
    // The range below starts at section + 1, which would lie beyond the end if the heading were
    // absent.
    ASSERT_NE(section, all.end());
    // Revocation is the last section here because no comparison without SNI was asked for, so the
    // rows run to the end. One stale answer makes the summary a warning although the
    // intermediate's row stays good. The due date is formatted by utc() in the summary and by
    // gmt() in the leaf's row.
    EXPECT_EQ(std::vector<std::string>(section + 1, all.end()),
        (std::vector<std::string> {
            "Summary: OCSP: not revoked, but the answer is past its next update, due "
                + Formatting::utc(*stale.nextUpdate) + "; 2. Issuing CA: not revoked (OCSP) [warning]",
            "1. leaf.test: OCSP: Good (not revoked) \u2014 past its next update, due "
                + Formatting::gmt(*stale.nextUpdate)
                + " \u2014 signature verified \u2014 http://127.0.0.1:9/ocsp [warning]",
            "2. Issuing CA: OCSP: Good (not revoked) \u2014 signature verified \u2014 http://127.0.0.1:9/ocsp [good]",
            "3. Root CA: self-signed root, not checked [neutral]",
        }));
    reports::golden::expectExports(*document, "server-stale-answer");
}

} // namespace
} // namespace vantrel::app
