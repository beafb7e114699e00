/*
 * Checks the report that TextReport::document builds from a ServerCheck, comparing it as plain
 * lines in which headings start with "# " and toned rows end with the tone in brackets. A check
 * with a session yields the session report first, followed by sections for revocation, trust, DNS
 * and the connection without SNI, depending on which fields are filled. The fixture supplies a
 * check with a leaf and a CA, and its helper builds the bare session report and cuts that many
 * lines off the front, so most tests state only the added rows. Without a session there is a
 * document only if the failure tells how the server handled client certificates.
 */
#include "reports/ServerReports.h"

#include "basics/Formatting.h"
#include "reports/RevocationReports.h"

#include "Records.h"

#include <gtest/gtest.h>

namespace vantrel::reports {
namespace {

using namespace protocol;
using TextReport::ServerCheck;
using test::lines;
using test::reportTime;

// Only the chain differs from the plain session of the test records, so rows such as the protocol
// stay the same whichever certificates a test passes.
TLSSessionReport session(std::vector<certificates::CertificateInfo> chain)
{
    TLSSessionReport report = test::plainSession();
    report.peerChain = std::move(chain);
    return report;
}

// The helper relies on the added sections following the session report: it drops leading lines by
// count and does not compare them. Tests that care about the session report itself compare it on
// their own.
class ServerReports : public ::testing::Test
{
protected:
    // The lines the check adds after its session report.
    std::vector<std::string> added(const ServerCheck& check) const
    {
        const auto document = TextReport::document(check, reportTime);
        // The ASSERT macros need a function returning void, so the helper records the failure and
        // returns an empty list instead of dereferencing an empty optional.
        EXPECT_TRUE(document);
        if (!document)
            return {};
        // Dereferences the session, so the check must have one. The notes argument is left empty
        // here; a check with revocationNotes would be measured against a different session report,
        // which is why the test with notes builds its own.
        const auto body = TextReport::document(*check.session, check.trustText, check.trusted, {}, reportTime,
                                               check.anchors);
        std::vector<std::string> all = lines(document->blocks);
        const std::size_t before = lines(body.blocks).size();
        EXPECT_GE(all.size(), before);
        // EXPECT_GE does not stop the function, so the minimum keeps the start iterator within the
        // list if the document turns out shorter than the session report. The result is then
        // empty.
        return {all.begin() + std::ptrdiff_t(std::min(before, all.size())), all.end()};
    }

    // The chain order gives the numbers in the report: the leaf is "1." and the CA, which the
    // report treats as a self-signed root, is "2.".
    ServerCheck checked() const
    {
        ServerCheck check;
        check.session = session({leaf, ca});
        return check;
    }

    const certificates::CertificateInfo leaf = test::certificateRecord("leaf");
    const certificates::CertificateInfo ca = test::certificateRecord("ca");
};

// Walks through the conditions for a document without a session: no failure gives none, a failure
// without a client authentication account gives none, and a failure with the account gives one.
TEST_F(ServerReports, AFailedCheckIsReportedOnlyWithTheServersHandlingOfClientCertificates)
{
    ClientAuthReport account;
    account.requested = true;
    account.acceptableIssuers = {"CN=Client CA"};
    // Carries the account and also a diagnosis, the last argument. The diagnosis is optional and
    // gets its own line right after the failure message.
    const EngineFailure refused(EngineFailure::Code::tls, "The server refused the handshake.", {}, account,
                                std::string("The server wants a client certificate."));
    const EngineFailure plain(EngineFailure::Code::network, "Refused.", {});

    ServerCheck check;
    check.target = "leaf.test:8443";
    EXPECT_FALSE(TextReport::document(check, reportTime)) << "no session, no failure";
    check.clientAuthFailure = plain;
    EXPECT_FALSE(TextReport::document(check, reportTime)) << "a failure without the account";

    check.clientAuthFailure = refused;
    const auto document = TextReport::document(check, reportTime);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->title, "TLS Check: leaf.test:8443");
    std::vector<std::string> expected{"The handshake failed: The server refused the handshake.",
                                      "The server wants a client certificate.", "# Client Authentication"};
    // The sentences come from the same function the report draws on, so this test fixes where they
    // stand and leaves their wording to that function.
    for (const std::string& sentence : TextReport::describe(account))
        expected.push_back(sentence);
    EXPECT_EQ(lines(document->blocks), expected);

    check.clientAuthFailure->diagnosis.reset();
    // Removes the diagnosis, the second expected line. The remaining lines must close up without a
    // gap or a placeholder.
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(lines(TextReport::document(check, reportTime)->blocks), expected) << "without a diagnosis";
}

// Compares whole documents, not just lines, with trust text, verdict and anchors all set to values
// that have to reach the session report. With no further fields filled, nothing may be added.
TEST_F(ServerReports, APlainCheckIsTheSessionReport)
{
    ServerCheck check = checked();
    check.trustText = "Trusted by the system.";
    check.trusted = true;
    check.anchors = TextReport::TrustAnchors::given;
    const auto document = TextReport::document(check, reportTime);
    ASSERT_TRUE(document);
    EXPECT_EQ(*document, TextReport::document(*check.session, check.trustText, true, {}, reportTime,
                                              TextReport::TrustAnchors::given));
}

// One sweep feeds two places: the note becomes a row inside the session report, and the answers
// become a section of their own after it. Notes and answers are both found by the certificate's
// SHA-256 fingerprint.
TEST_F(ServerReports, RevocationNotesJoinTheSessionReportAndTheSweepFollows)
{
    OCSPResult revoked;
    revoked.url = "http://127.0.0.1:9/ocsp";
    revoked.status = RevocationStatus::revoked;
    revoked.revokedAt = Date{1'790'000'000};
    revoked.reason = "keyCompromise";
    revoked.signatureVerified = true;
    RevocationResult result;
    result.ocsp = revoked;
    // Has a problem but no status, so the problem text takes the place of the status in its row.
    // The signature was never marked as verified, and the row says so.
    CRLResult unread;
    unread.url = "http://127.0.0.1:9/ca.crl";
    unread.problem = "The CRL could not be read.";
    result.crl = unread;

    ServerCheck check = checked();
    check.revocationSummary = TonedText{"Revoked: leaf.test", Tone::bad};
    check.revocationNotes[leaf.fingerprintSHA256] = "Revoked (OCSP)";
    // Only the leaf has an entry. The CA still gets a row, because the section goes through the
    // chain and not through this map.
    check.revocations[leaf.fingerprintSHA256] = result;

    const auto document = TextReport::document(check, reportTime);
    ASSERT_TRUE(document);
    // The check gives the note as bare text, yet it is expected with a bad tone, here where the
    // leaf's answer is a revocation. The anchors were not set in the check, so the system roots
    // are the expected default.
    const auto body = TextReport::document(*check.session, std::nullopt, std::nullopt,
                                           {{leaf.fingerprintSHA256, {"Revocation", "Revoked (OCSP)", Tone::bad}}},
                                           reportTime, TextReport::TrustAnchors::system);
    const std::vector<std::string> all = lines(document->blocks);
    const std::vector<std::string> bodyLines = lines(body.blocks);
    ASSERT_GE(all.size(), bodyLines.size());
    // The length was asserted just above, which keeps this iterator arithmetic in range. Here the
    // leading lines are compared in full, unlike in the fixture's helper.
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + std::ptrdiff_t(bodyLines.size())), bodyLines);

    const std::string status = TextReport::statusText(RevocationStatus::revoked, revoked.revokedAt, revoked.reason,
                                                      [](Date date) { return Formatting::gmt(date); });
    // A revoked certificate is named directly after the summary, ahead of the individual answers.
    // Within one certificate OCSP comes before CRL.
    EXPECT_EQ(std::vector<std::string>(all.begin() + std::ptrdiff_t(bodyLines.size()), all.end()),
              (std::vector<std::string>{
                  "# Revocation",
                  "Summary: Revoked: leaf.test [bad]",
                  "Revoked certificate: 1. " + leaf.displayName() + " [bad]",
                  "1. " + leaf.displayName() + ": OCSP: " + status
                      + " \u2014 signature verified \u2014 http://127.0.0.1:9/ocsp [bad]",
                  "1. " + leaf.displayName()
                      + ": CRL: The CRL could not be read. \u2014 signature NOT verified \u2014 "
                        "http://127.0.0.1:9/ca.crl [warning]",
                  "2. " + ca.displayName() + ": self-signed root, not checked [neutral]",
              }));
}

// A good status earns the good tone only if the signature is verified and the answer is current;
// missing either one lowers it to a warning, as does an unknown status.
TEST_F(ServerReports, EachAnswerOfTheSweepHasItsTone)
{
    struct Case
    {
        const char* name;
        RevocationStatus status;
        bool signatureVerified;
        bool isCurrent;
        std::string text;
        Tone tone;
    };
    // Lies one day before the report time and is set in each case, even the current ones. The rows
    // mention it only where isCurrent is false, so the flag decides and not a comparison of dates.
    const Date nextUpdate{reportTime.secondsSince1970 - 86400};
    const std::string verified = " \u2014 signature verified \u2014 http://127.0.0.1:9/ocsp";
    const Case cases[] = {
        {"good, verified and current", RevocationStatus::good, true, true, "Good (not revoked)" + verified, Tone::good},
        {"good but past its next update", RevocationStatus::good, true, false,
         "Good (not revoked) \u2014 past its next update, due " + Formatting::gmt(nextUpdate) + verified, Tone::warning},
        {"good without a verified signature", RevocationStatus::good, false, true,
         "Good (not revoked) \u2014 signature NOT verified \u2014 http://127.0.0.1:9/ocsp", Tone::warning},
        {"unknown", RevocationStatus::unknown, true, true, "Unknown to the responder" + verified, Tone::warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OCSPResult answer;
        answer.url = "http://127.0.0.1:9/ocsp";
        answer.status = c.status;
        answer.signatureVerified = c.signatureVerified;
        answer.isCurrent = c.isCurrent;
        answer.nextUpdate = nextUpdate;
        RevocationResult result;
        result.ocsp = answer;
        ServerCheck check = checked();
        check.revocationSummary = TonedText{"summary", Tone::warning};
        check.revocations[leaf.fingerprintSHA256] = result;
        check.revocationProblems[ca.fingerprintSHA256] = "not asked: it is the root";
        const auto rows = added(check);
        // The four rows are the heading, the summary, the leaf and the CA. The assertion stops the
        // test before the indexing below could leave the list.
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[2], "1. " + leaf.displayName() + ": OCSP: " + c.text + " [" + std::string(rawValue(c.tone)) + "]");
        EXPECT_EQ(rows[3], "2. " + ca.displayName() + ": self-signed root, not checked [neutral]")
            << "a self-signed root is never checked, whatever the sweep says of it";
    }
}

// A problem recorded for a certificate replaces the rows of its answers, even when a result with
// an address is present.
TEST_F(ServerReports, AProblemStandsForTheAnswersOfItsCertificate)
{
    ServerCheck check = checked();
    // With the leaf alone in the chain there is no row for a root, which leaves the heading, the
    // summary and the row under test.
    check.session->peerChain = {leaf};
    check.revocationSummary = TonedText{"OCSP: the responder did not answer", Tone::warning};
    check.revocationProblems[leaf.fingerprintSHA256] = "the OCSP responder did not answer.";
    RevocationResult result;
    result.ocsp = OCSPResult{};
    result.ocsp->url = "http://127.0.0.1:9/ocsp";
    check.revocations[leaf.fingerprintSHA256] = result;
    EXPECT_EQ(added(check), (std::vector<std::string>{
                                "# Revocation",
                                "Summary: OCSP: the responder did not answer [warning]",
                                "1. " + leaf.displayName() + ": the OCSP responder did not answer. [warning]",
                            }));

    // With the problem gone the answers would be listed again, but the only one loses its address
    // on the next line. The leaf then has no row, and just the heading and summary remain.
    check.revocationProblems.clear();
    check.revocations[leaf.fingerprintSHA256].ocsp->url.clear();
    EXPECT_EQ(added(check).size(), 2u) << "an answer without an address is left out";
}

// Root relations and the anchor share the system trust store section, while systemRoot opens a
// section of its own for a root the server did not send.
TEST_F(ServerReports, TheTrustSectionsFollowTheSessionReport)
{
    ServerCheck check = checked();
    check.rootRelations = {ca.displayName() + ": the same certificate is a system root"};
    check.anchor = ca;
    check.systemRoot = ServerCheck::SystemRoot{ca, "the given anchor"};
    // The validity text is computed from the record at the same report time, so the expected row
    // follows the record's dates instead of repeating them.
    const auto validity = ca.validity(reportTime, 30);
    EXPECT_EQ(added(check), (std::vector<std::string>{
                                "# System trust store",
                                "Root: " + ca.displayName() + ": the same certificate is a system root [good]",
                                "Trust anchor: " + ca.displayName() + " (instead of the system roots) [neutral]",
                                "# Trust root",
                                "Certificate: " + ca.displayName() + " \u2014 from the given anchor, not sent by the server",
                                "Valid: " + Formatting::gmt(ca.notBefore) + " \u2013 " + Formatting::gmt(ca.notAfter)
                                    + " (" + validity.text() + ") [good]",
                                "SHA-256: " + Formatting::hex(ca.fingerprintSHA256, ":"),
                            }));

    // One second before the report time is enough to count as expired. Row 5 is the validity row:
    // heading, root, anchor, second heading and certificate take 0 to 4. Only the copy inside the
    // check changes, and at() throws if the row is missing.
    check.systemRoot->certificate.notAfter = Date{reportTime.secondsSince1970 - 1};
    EXPECT_TRUE(added(check).at(5).ends_with("[bad]")) << "an expired root";
}

// The TLSA rows stand between the DANE verdict and the CAA row. A record without a match is
// neutral when another record matched, but bad when none did.
TEST_F(ServerReports, TheDNSSectionListsTheTLSARecordsOfADecidedCheck)
{
    struct Case
    {
        const char* name;
        bool matched;
        // A record pairs its text with the position of the matching certificate, counted from
        // zero: 0 is reported as "certificate 1", and an empty position as "no match".
        std::vector<ServerCheck::TLSARecord> records;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"matched",
         true,
         {{"3 1 1 \u2014 DANE-EE", 0}, {"2 0 1 \u2014 DANE-TA", std::nullopt}},
         {"TLSA: 3 1 1 \u2014 DANE-EE \u2014 matches certificate 1 [good]",
          "TLSA: 2 0 1 \u2014 DANE-TA \u2014 no match [neutral]"}},
        {"matched none", false, {{"3 1 1 \u2014 DANE-EE", std::nullopt}}, {"TLSA: 3 1 1 \u2014 DANE-EE \u2014 no match [bad]"}},
        {"undecided", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerCheck check = checked();
        // The verdict keeps its good tone even in the case where nothing matched, which shows that
        // the report passes text and tone through and does not derive them from the records.
        check.dane = TonedText{"DANE verdict", Tone::good};
        check.caa = TonedText{"CAA allows the issuer", Tone::neutral};
        check.tlsa = c.records;
        check.tlsaMatched = c.matched;
        std::vector<std::string> expected{"# DNS", "DANE: DANE verdict [good]"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.push_back("CAA: CAA allows the issuer [neutral]");
        EXPECT_EQ(added(check), expected);
    }

    // Either lookup is enough to open the section, and a missing one leaves no row behind.
    ServerCheck onlyCAA = checked();
    onlyCAA.caa = TonedText{"No CAA record", Tone::warning};
    EXPECT_EQ(added(onlyCAA), (std::vector<std::string>{"# DNS", "CAA: No CAA record [warning]"}));
    EXPECT_TRUE(added(checked()).empty()) << "no DNS section without lookups";
}

// The connection without SNI ends in a session, a failure or nothing at all. A session gives a
// certificate row and a protocol row, a failure gives a single row, and nothing leaves the section
// out.
TEST_F(ServerReports, TheResultWithoutSNIEndsTheReport)
{
    struct Case
    {
        const char* name;
        // An empty optional means there was no session, while an empty chain means a session in
        // which the server sent no certificate. The second still counts as different from the
        // certificate served with SNI, although no match result is given.
        std::optional<std::vector<certificates::CertificateInfo>> chain;
        std::optional<bool> matches;
        std::optional<std::string> failure;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"the same leaf",
         std::vector{leaf},
         true,
         std::nullopt,
         {"# Without SNI", "Certificate: " + leaf.displayName() + " \u2014 the same as with SNI [good]",
          "Protocol: TLSv1.3"}},
        {"another leaf",
         std::vector{ca},
         false,
         std::nullopt,
         {"# Without SNI",
          "Certificate: " + ca.displayName() + " \u2014 DIFFERENT from the one served with SNI [warning]",
          "Protocol: TLSv1.3"}},
        {"no certificate",
         std::vector<certificates::CertificateInfo>{},
         std::nullopt,
         std::nullopt,
         {"# Without SNI", "Certificate: none \u2014 DIFFERENT from the one served with SNI [warning]",
          "Protocol: TLSv1.3"}},
        {"failed", std::nullopt, std::nullopt, "Connection refused.",
         {"# Without SNI", "Connection: failed: Connection refused. [bad]"}},
        {"not asked", std::nullopt, std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerCheck check = checked();
        // The session is set only when the case has a chain, so the failed and unasked cases leave
        // it empty and differ just in the failure text.
        if (c.chain)
            check.withoutSNI = session(*c.chain);
        check.withoutSNIMatches = c.matches;
        check.withoutSNIFailure = c.failure;
        EXPECT_EQ(added(check), c.expected);
    }
}

} // namespace
} // namespace vantrel::reports
