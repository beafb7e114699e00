/*
 * Feeds hand-filled revocation and match results to TextReport and compares the outcome with
 * literal rows, headings and whole texts. Most revocation tests start from checkedLeaf(), change
 * the fields in question, build the document at the shared reportTime and read one section back
 * with rowsAfter(). The expected day counts depend on that time. The case tables show which fields
 * decide whether a row appears, where it stands and which tone it gets, while test::expectText
 * compares complete reports with named text files.
 */
#include "reports/RevocationReports.h"

#include "basics/Formatting.h"

#include "Records.h"

#include <gtest/gtest.h>

// Rows without a tone are written as {label, value}.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vantrel::reports {
namespace {

using namespace protocol;
using test::reportTime;

std::vector<ReportRow> rowsAfter(const ReportDocument& document, const std::string& heading)
{
    // Written as i + 1 < size so that an empty document ends the loop at once; size - 1 would wrap
    // around. The bound also guarantees the block read after the heading.
    for (std::size_t i = 0; i + 1 < document.blocks.size(); ++i) {
        const auto* h = std::get_if<HeadingBlock>(&document.blocks[i].variant());
        if (h && h->text == heading) {
            // A matching heading that is not followed by rows does not end the search; a later
            // heading with the same text may still supply them.
            if (const auto* rows = std::get_if<RowsBlock>(&document.blocks[i + 1].variant()))
                return rows->rows;
        }
    }
    // The failure is recorded here, so a missing section is reported by its name and not just as
    // an unequal list of rows.
    ADD_FAILURE() << "no rows under " << heading;
    return {};
}

using test::headings;

RevocationResult checkedLeaf()
{
    // Neither an OCSP nor a CRL answer is set; tests add the one they need. The issuer counts as
    // matching until a test says otherwise.
    RevocationResult result;
    result.certificate = test::certificateRecord("leaf");
    result.issuer = test::certificateRecord("ca");
    result.issuerMatches = true;
    return result;
}

TEST(RevocationStatusText, EveryStatus)
{
    // Passed to statusText() as its date formatter, so the expected texts show where the date goes
    // without depending on a real date format.
    const auto date = [](Date d) { return "day " + std::to_string(static_cast<long long>(d.secondsSince1970)); };
    struct Case
    {
        const char* name;
        RevocationStatus status;
        std::optional<Date> revokedAt;
        std::optional<std::string> reason;
        std::string expected;
    };
    // Date and reason count only for a revoked status, and each can be missing on its own: "on"
    // comes with the date and the dash with the reason.
    const Case cases[] = {
        {"good ignores date and reason", RevocationStatus::good, Date{1}, "keyCompromise", "Good (not revoked)"},
        {"unknown", RevocationStatus::unknown, std::nullopt, std::nullopt, "Unknown to the responder"},
        {"revoked bare", RevocationStatus::revoked, std::nullopt, std::nullopt, "REVOKED"},
        {"revoked with reason only", RevocationStatus::revoked, std::nullopt, "superseded",
         "REVOKED \u2014 superseded"},
        {"revoked with date only", RevocationStatus::revoked, Date{42}, std::nullopt, "REVOKED on day 42"},
        {"revoked with both", RevocationStatus::revoked, Date{42}, "keyCompromise",
         "REVOKED on day 42 \u2014 keyCompromise"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextReport::statusText(c.status, c.revokedAt, c.reason, date), c.expected);
    }
}

TEST(RevocationReport, BothAnswersMatchTheirText)
{
    RevocationResult result = checkedLeaf();
    // Fields are filled by position. This answer is revoked, verified and current, but its nonce
    // does not match.
    result.ocsp = OCSPResult{"http://127.0.0.1:8080/ocsp", RevocationStatus::revoked, Date{1811000000},
                             "keyCompromise", Date{1811800000}, Date{1811790000}, Date{1812400000}, true,
                             std::nullopt, false, true, std::nullopt, Bytes{0x30}};
    // The CRL disagrees with the OCSP answer: it lists the certificate as good, yet is neither
    // verified nor current, and its note gives the cause.
    result.crl = CRLResult{"http://127.0.0.1:8080/ca.crl", RevocationStatus::good, std::nullopt, std::nullopt,
                           Date{1811700000}, Date{1812300000}, 12, 734, "C=FR, O=Quillon Test, CN=Quillon Test CA",
                           false, "the CRL is signed by another key", false, std::nullopt};
    test::expectText(TextReport::render(result, reportTime), "revocation-both.txt");
}

TEST(RevocationReport, NeitherAnswerLeavesOnlyTheCertificate)
{
    const auto document = TextReport::document(checkedLeaf(), reportTime);
    EXPECT_EQ(document.title, "Revocation: leaf.test");
    // No heading may appear for an answer that was not obtained.
    EXPECT_EQ(headings(document), std::vector<std::string>{"Certificate"});
    EXPECT_EQ(rowsAfter(document, "Certificate"),
              (std::vector<ReportRow>{{"Subject", "O=Quillon Test, CN=leaf.test"},
                                      {"Issuer", "C=FR, O=Quillon Test, CN=Quillon Test CA"},
                                      {"Serial Number", "0a:1b:2c:3d:4e"},
                                      {"Validity", "Valid, expires in 658 days", Tone::good}}));
}

TEST(RevocationReport, WrongIssuerAndExpiredCertificate)
{
    RevocationResult result = checkedLeaf();
    result.issuerMatches = false;
    result.issuer = test::certificateRecord("client");
    // Three days of 86400 seconds before the report time, which must read as "3 days ago".
    result.certificate.notAfter = Date{reportTime.secondsSince1970 - 3 * 86400.0};
    const auto rows = rowsAfter(TextReport::document(result, reportTime), "Certificate");
    // Rows come in the order Subject, Issuer, Serial Number, Validity, hence the indexes 1 and 3.
    // The mismatch is spelled out in the value, so it shows in formats without colour too.
    EXPECT_EQ(rows[1], (ReportRow{"Issuer", "CN=client.test (does NOT match the certificate's issuer)",
                                  Tone::bad}));
    EXPECT_EQ(rows[3], (ReportRow{"Validity", "Expired 3 days ago", Tone::bad}));
}

TEST(RevocationReport, OCSPRowsByAnswer)
{
    struct Case
    {
        const char* name;
        OCSPResult ocsp;
        std::vector<ReportRow> expected;
    };
    // The responder row stands first even when its address is empty, and a problem follows it
    // directly. Signature, nonce and currency need a status: the first case carries a signature
    // note that must not show, while its date still does. 1811808000 is 20970 whole days after
    // 1970, hence midnight on Jun 1. An unset nonce result is neutral, a false one is a mismatch
    // and bad. Revoked stays bad even when the signature is not verified.
    const Case cases[] = {
        {"no answer: responder, problem and dates only",
         {"http://127.0.0.1:9/ocsp", std::nullopt, std::nullopt, std::nullopt, std::nullopt, Date{1811808000},
          std::nullopt, false, "ignored without status", false, false, "The responder did not answer in time.", {}},
         {{"Responder", "http://127.0.0.1:9/ocsp"},
          {"Problem", "The responder did not answer in time.", Tone::warning},
          {"This Update", "Jun 1 00:00:00 2027 GMT"}}},
        {"good, verified, nonce matched, current",
         {"http://o.test", RevocationStatus::good, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
          std::nullopt, true, std::nullopt, true, true, std::nullopt, {}},
         {{"Responder", "http://o.test"},
          {"Status", "Good (not revoked)", Tone::good},
          {"Signature", "Verified against the issuer", Tone::good},
          {"Nonce", "Matched", Tone::good},
          {"Current", "Yes", Tone::good}}},
        {"unknown, unverified with a note, nonce mismatch, stale",
         {"http://o.test", RevocationStatus::unknown, std::nullopt, std::nullopt, Date{0}, std::nullopt,
          Date{86400}, false, "signer not authorised", false, false, std::nullopt, {}},
         {{"Responder", "http://o.test"},
          {"Status", "Unknown to the responder", Tone::warning},
          {"Produced At", "Jan 1 00:00:00 1970 GMT"},
          {"Next Update", "Jan 2 00:00:00 1970 GMT"},
          {"Signature", "NOT verified: signer not authorised", Tone::bad},
          {"Nonce", "MISMATCH", Tone::bad},
          {"Current", "No (past its next update, due Jan 2 00:00:00 1970 GMT)", Tone::warning}}},
        {"revoked with a problem, no nonce",
         {"", RevocationStatus::revoked, Date{86400}, "cessationOfOperation", std::nullopt, std::nullopt,
          std::nullopt, false, std::nullopt, std::nullopt, true, "odd", {}},
         {{"Responder", ""},
          {"Problem", "odd", Tone::warning},
          {"Status", "REVOKED on Jan 2 00:00:00 1970 GMT \u2014 cessationOfOperation", Tone::bad},
          {"Signature", "NOT verified", Tone::bad},
          {"Nonce", "Not echoed by the responder", Tone::neutral},
          {"Current", "Yes", Tone::good}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh result per case, so an earlier answer cannot carry over.
        RevocationResult result = checkedLeaf();
        result.ocsp = c.ocsp;
        const auto document = TextReport::document(result, reportTime);
        EXPECT_EQ(headings(document), (std::vector<std::string>{"Certificate", "OCSP"}));
        EXPECT_EQ(rowsAfter(document, "OCSP"), c.expected);
    }
}

TEST(RevocationReport, CRLRowsByAnswer)
{
    struct Case
    {
        const char* name;
        CRLResult crl;
        std::vector<ReportRow> expected;
    };
    // Without a status only the address and the problem are shown; the zero counts and the empty
    // issuer are left out. A good status drops to a warning once the CRL is not current, even if
    // its signature is verified. The last case has no next update and starts at 1812000000, which
    // is 192000 seconds, or 2 days 5:20 hours, after Jun 1 00:00. Its reason therefore names the
    // start and not an expiry.
    const Case cases[] = {
        {"not read",
         {"http://127.0.0.1:9/ca.crl", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 0,
          "", false, std::nullopt, false, "The CRL could not be downloaded: connection refused."},
         {{"Distribution Point", "http://127.0.0.1:9/ca.crl"},
          {"Problem", "The CRL could not be downloaded: connection refused.", Tone::warning}}},
        {"revoked entry in a current, verified CRL",
         {"http://c.test/ca.crl", RevocationStatus::revoked, Date{0}, std::nullopt, Date{0}, Date{86400}, 1, 420,
          "CN=CA", true, std::nullopt, true, std::nullopt},
         {{"Distribution Point", "http://c.test/ca.crl"},
          {"Status", "REVOKED on Jan 1 00:00:00 1970 GMT", Tone::bad},
          {"CRL Issuer", "CN=CA"},
          {"Last Update", "Jan 1 00:00:00 1970 GMT"},
          {"Next Update", "Jan 2 00:00:00 1970 GMT"},
          {"Entries", "1 (420 bytes)"},
          {"Signature", "Verified against the issuer", Tone::good},
          {"Current", "Yes", Tone::good}}},
        {"good in a verified CRL past its next update",
         {"http://c.test/ca.crl", RevocationStatus::good, std::nullopt, std::nullopt, Date{0}, Date{86400}, 0, 300,
          "CN=CA", true, std::nullopt, false, std::nullopt},
         {{"Distribution Point", "http://c.test/ca.crl"},
          {"Status", "Good (not revoked)", Tone::warning},
          {"CRL Issuer", "CN=CA"},
          {"Last Update", "Jan 1 00:00:00 1970 GMT"},
          {"Next Update", "Jan 2 00:00:00 1970 GMT"},
          {"Entries", "0 (300 bytes)"},
          {"Signature", "Verified against the issuer", Tone::good},
          {"Current", "No (past its next update, due Jan 2 00:00:00 1970 GMT)", Tone::warning}}},
        {"good in a CRL dated in the future",
         {"http://c.test/ca.crl", RevocationStatus::good, std::nullopt, std::nullopt, Date{1812000000}, std::nullopt,
          0, 300, "CN=CA", true, std::nullopt, false, std::nullopt},
         {{"Distribution Point", "http://c.test/ca.crl"},
          {"Status", "Good (not revoked)", Tone::warning},
          {"CRL Issuer", "CN=CA"},
          {"Last Update", "Jun 3 05:20:00 2027 GMT"},
          {"Entries", "0 (300 bytes)"},
          {"Signature", "Verified against the issuer", Tone::good},
          {"Current", "No (not valid before Jun 3 05:20:00 2027 GMT)", Tone::warning}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RevocationResult result = checkedLeaf();
        result.crl = c.crl;
        const auto document = TextReport::document(result, reportTime);
        // The exact list also shows that no OCSP section appears when only a CRL was read.
        EXPECT_EQ(headings(document), (std::vector<std::string>{"Certificate", "CRL"}));
        EXPECT_EQ(rowsAfter(document, "CRL"), c.expected);
    }
}

TEST(MatchReport, EmptyResultIsOnlyTheTitle)
{
    const auto document = TextReport::document(MatchResult{});
    EXPECT_EQ(document, (ReportDocument{"Match Check", {}}));
    // The plain text underlines the title with as many signs as it has characters, here 11, and
    // adds nothing after that.
    EXPECT_EQ(TextReport::render(MatchResult{}), "Match Check\n===========\n");
}

TEST(MatchReport, VerdictsStandBeforeTheObjects)
{
    MatchResult result;
    // The request verdict is set first but shown second: the report puts the private key verdict
    // ahead of it.
    result.certificateRequest = MatchVerdict{false, "The request holds another public key."};
    result.certificateKey = MatchVerdict{true, "The certificate holds the key's public key."};
    result.certificate = test::certificateRecord("leaf");
    result.privateKey = test::keyRecord("leaf-key");
    result.request = test::requestRecord("leaf-csr");
    test::expectText(TextReport::render(result), "match.txt");
    const auto document = TextReport::document(result);
    // The verdicts open the document without a heading, so rowsAfter() cannot find them and the
    // first block is read directly.
    const auto* verdicts = std::get_if<RowsBlock>(&document.blocks.front().variant());
    ASSERT_NE(verdicts, nullptr);
    // The verdict's flag picks both the word and the tone, and its message follows the dash
    // unchanged.
    EXPECT_EQ(verdicts->rows,
              (std::vector<ReportRow>{
                  {"Certificate \u2194 Private Key", "MATCH \u2014 The certificate holds the key's public key.",
                   Tone::good},
                  {"Certificate \u2194 Request", "NO MATCH \u2014 The request holds another public key.",
                   Tone::bad}}));
    EXPECT_EQ(headings(document), (std::vector<std::string>{"Certificate", "Private Key", "Certificate Request"}));
    // The search is case-sensitive, so the heading "Private Key" does not trip it; the capitals of
    // a PEM armour line would.
    EXPECT_EQ(document.renderText().find("PRIVATE KEY"), std::string::npos);
}

} // namespace
} // namespace vantrel::reports
