/*
 * Pins the text and severity that RevocationSummary produces for one certificate's OCSP and CRL
 * answers and for a chain of certificates. Small builders make verified or unverified answers, the
 * tests pack them into tables of named cases, and a loop constructs a summary from each case and
 * compares it with the expected text and severity. Time never comes from the clock: a fixed
 * present moment and a GMT date formatter go into each constructor call, which keeps the expected
 * strings exact. Two static helpers, the choice of the revoking source and the lowercasing of a
 * sentence's start, are tested directly as well.
 */
#include "reports/RevocationSummary.h"

#include "basics/Formatting.h"

#include <gtest/gtest.h>

#include <ostream>
#include <type_traits>

namespace vantrel::reports {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of RevocationSummary and outside the unnamed one below. With it a failed comparison shows the
// text and severity instead of raw bytes.
void PrintTo(const RevocationSummary& summary, std::ostream* out)
{
    // The severity's numeric value is the index, so the order here has to follow the enum, and a
    // new enumerator needs a new entry or the lookup runs past the end.
    static const char* names[] = {"good", "warning", "bad"};
    *out << "{\"" << summary.text << "\", " << names[static_cast<int>(summary.severity)] << "}";
}

namespace {

using namespace protocol;
using Severity = RevocationSummary::Severity;
using Link = RevocationSummary::Link;

// The summary takes its date formatter from the caller. Passing GMT keeps the expected texts the
// same in whatever time zone the tests run.
const RevocationSummary::DateText gmt = [](Date date) { return Formatting::gmt(date); };
const Date now{1800000000}; // Jan 15 08:00:00 2027 GMT

// Builds an answer that is current and names a responder, leaving dates, reason and problem for
// the test to set. The default URL matters: an answer that is not a revocation counts only if its
// URL is not empty.
OCSPResult ocspAnswer(std::optional<RevocationStatus> status, bool verified, std::string url = "http://o.test")
{
    OCSPResult ocsp;
    ocsp.url = std::move(url);
    ocsp.status = status;
    ocsp.signatureVerified = verified;
    // Set by hand, because the summary goes by this flag; an answer left not current would bring
    // in the wording about stale answers.
    ocsp.isCurrent = true;
    return ocsp;
}

CRLResult crlAnswer(std::optional<RevocationStatus> status, bool verified, std::string url = "http://c.test/ca.crl")
{
    CRLResult crl;
    crl.url = std::move(url);
    crl.status = status;
    crl.signatureVerified = verified;
    crl.isCurrent = true;
    return crl;
}

// Either source may be absent. The issuer matches unless a test says otherwise, since a mismatch
// replaces the text of good answers.
RevocationResult result(std::optional<OCSPResult> ocsp, std::optional<CRLResult> crl, bool issuerMatches = true)
{
    RevocationResult r;
    r.issuerMatches = issuerMatches;
    r.ocsp = std::move(ocsp);
    r.crl = std::move(crl);
    return r;
}

// The cases fix an order of precedence: a revocation wins over everything, even an issuer
// mismatch, a missing URL or a missing signature; next comes the issuer mismatch; only then are
// the sources described one by one. The severity is good only when each source that counts is
// verified and says good.
TEST(RevocationSummary, OneCertificate)
{
    // The two revocations carry different dates and reasons, so the expected text shows which
    // source was picked. Beside the verified CRL the 2020 date and "superseded" appear; beside a
    // good CRL this unverified OCSP answer supplies the 2023 date and "keyCompromise".
    OCSPResult revokedOCSP = ocspAnswer(RevocationStatus::revoked, false);
    revokedOCSP.revokedAt = Date{1700000000};
    revokedOCSP.reason = "keyCompromise";
    CRLResult revokedCRL = crlAnswer(RevocationStatus::revoked, true);
    revokedCRL.revokedAt = Date{1600000000};
    revokedCRL.reason = "superseded";
    // Without a status, the problem text stands after the "OCSP: " prefix and keeps its capital
    // and final period. With neither status nor problem the text is "no answer".
    OCSPResult silent = ocspAnswer(std::nullopt, false);
    silent.problem = "The responder answered HTTP 500.";
    OCSPResult revokedWithoutURL = ocspAnswer(RevocationStatus::revoked, true, "");

    struct Case
    {
        const char* name;
        RevocationResult result;
        RevocationSummary expected;
    };
    const Case cases[] = {
        {"both verified good", result(ocspAnswer(RevocationStatus::good, true), crlAnswer(RevocationStatus::good, true)),
         {"Not revoked (OCSP and CRL)", Severity::good}},
        {"OCSP good, CRL unverified",
         result(ocspAnswer(RevocationStatus::good, true), crlAnswer(RevocationStatus::good, false)),
         {"Not revoked (OCSP); CRL: not revoked, but the answer could not be verified", Severity::warning}},
        {"unknown and no answer",
         result(ocspAnswer(RevocationStatus::unknown, true), crlAnswer(std::nullopt, false)),
         {"OCSP: unknown to the responder; CRL: no answer", Severity::warning}},
        {"problem text taken unchanged", result(silent, std::nullopt),
         {"OCSP: The responder answered HTTP 500.", Severity::warning}},
        {"revoked by a verified CRL over an unverified OCSP answer", result(revokedOCSP, revokedCRL),
         {"REVOKED on Sep 13 12:26:40 2020 GMT \u2014 superseded (CRL)", Severity::bad}},
        {"unverified revocation still counts", result(revokedOCSP, crlAnswer(RevocationStatus::good, true)),
         {"REVOKED on Nov 14 22:13:20 2023 GMT \u2014 keyCompromise (OCSP)", Severity::bad}},
        {"revoked without date or reason", result(ocspAnswer(RevocationStatus::revoked, true), std::nullopt),
         {"REVOKED (OCSP)", Severity::bad}},
        {"revoked whatever the issuer says", result(ocspAnswer(RevocationStatus::revoked, true), std::nullopt, false),
         {"REVOKED (OCSP)", Severity::bad}},
        {"revoked even without a URL", result(revokedWithoutURL, std::nullopt),
         {"REVOKED (OCSP)", Severity::bad}},
        {"issuer mismatch outweighs a verified good answer",
         result(ocspAnswer(RevocationStatus::good, true), std::nullopt, false),
         {"The issuer does not match the certificate: the answers could not be verified.", Severity::warning}},
        {"a source without URL does not count",
         result(ocspAnswer(RevocationStatus::good, true, ""), std::nullopt),
         {"The certificate names no OCSP responder and no CRL: revocation cannot be checked.", Severity::warning}},
        {"nothing asked", result(std::nullopt, std::nullopt),
         {"The certificate names no OCSP responder and no CRL: revocation cannot be checked.", Severity::warning}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RevocationSummary(c.result, gmt, now), c.expected);
    }
}

// An answer past its next update no longer vouches for the certificate, even with a verified
// signature; a revocation stays a revocation.
TEST(RevocationSummary, AnswersThatAreNotCurrent)
{
    // Takes the answer by value, so the caller's copy stays as it was. The two result types name
    // the start of validity differently, and if constexpr compiles only the branch that fits the
    // type at hand.
    const auto stale = [](auto answer, std::optional<Date> first, std::optional<Date> next) {
        // This flag makes the answer stale; the dates only explain why. With both dates missing
        // the summary falls back to "is stale or not yet valid".
        answer.isCurrent = false;
        if constexpr (std::is_same_v<decltype(answer), OCSPResult>)
            answer.thisUpdate = first;
        else
            answer.lastUpdate = first;
        answer.nextUpdate = next;
        return answer;
    };
    // One day is 86400 seconds, so these dates are Jan 14, Jan 16 and Jan 13 of 2027, each at
    // 08:00:00 GMT. A next update on Jan 14 reads as past due, a start on Jan 16 as not valid yet.
    const Date dayBefore{now.secondsSince1970 - 86400};
    const Date dayAfter{now.secondsSince1970 + 86400};
    const Date twoDaysBefore{now.secondsSince1970 - 2 * 86400};
    struct Case
    {
        const char* name;
        RevocationResult result;
        RevocationSummary expected;
    };
    const Case cases[] = {
        {"a CRL past its next update beside a good OCSP answer",
         result(ocspAnswer(RevocationStatus::good, true),
                stale(crlAnswer(RevocationStatus::good, true), twoDaysBefore, dayBefore)),
         {"Not revoked (OCSP); CRL: not revoked, but the answer is past its next update, due Jan 14 08:00:00 2027 GMT",
          Severity::warning}},
        {"an OCSP answer stale and unverified",
         result(stale(ocspAnswer(RevocationStatus::good, false), twoDaysBefore, dayBefore), std::nullopt),
         {"OCSP: not revoked, but the answer could not be verified and is past its next update, due Jan 14 "
          "08:00:00 2027 GMT",
          Severity::warning}},
        {"a list dated in the future",
         result(std::nullopt, stale(crlAnswer(RevocationStatus::good, true), dayAfter, std::nullopt)),
         {"CRL: not revoked, but the answer is not valid before Jan 16 08:00:00 2027 GMT", Severity::warning}},
        {"no dates to tell why",
         result(stale(ocspAnswer(RevocationStatus::good, true), std::nullopt, std::nullopt), std::nullopt),
         {"OCSP: not revoked, but the answer is stale or not yet valid", Severity::warning}},
        {"a stale revocation still revokes",
         result(stale(ocspAnswer(RevocationStatus::revoked, true), twoDaysBefore, dayBefore), std::nullopt),
         {"REVOKED (OCSP)", Severity::bad}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RevocationSummary(c.result, gmt, now), c.expected);
    }
}

// A verified revocation is preferred over an unverified one, and OCSP comes first when neither is
// verified. Date and reason are taken together from the chosen source and are not filled in from
// the other.
TEST(RevocationSummary, RevokedSource)
{
    OCSPResult ocsp = ocspAnswer(RevocationStatus::revoked, false);
    ocsp.reason = "affiliationChanged";
    CRLResult crl = crlAnswer(RevocationStatus::revoked, false);
    crl.revokedAt = Date{5};
    EXPECT_EQ(RevocationSummary::revokedSource(result(ocsp, crl)),
              (RevocationSummary::RevokedSource{std::nullopt, "affiliationChanged", "OCSP"}));
    // Verifying the CRL turns the choice around. The reason becomes empty although the OCSP answer
    // still has one, which shows that the fields are not mixed.
    crl.signatureVerified = true;
    EXPECT_EQ(RevocationSummary::revokedSource(result(ocsp, crl)),
              (RevocationSummary::RevokedSource{Date{5}, std::nullopt, "CRL"}));
    EXPECT_EQ(RevocationSummary::revokedSource(
                  result(ocspAnswer(RevocationStatus::good, true), crlAnswer(RevocationStatus::unknown, true))),
              std::nullopt);
}

// The first link is described without its name and later ones get "name: " in front, joined by ";
// ". Once a link is revoked, only revoked links are listed, so an unknown leaf disappears behind a
// revoked intermediate.
TEST(RevocationSummary, Chain)
{
    const RevocationResult goodOCSP = result(ocspAnswer(RevocationStatus::good, true), std::nullopt);
    const RevocationResult goodBoth =
        result(ocspAnswer(RevocationStatus::good, true), crlAnswer(RevocationStatus::good, true));
    const RevocationResult revoked = result(ocspAnswer(RevocationStatus::revoked, true), std::nullopt);
    const RevocationResult revokedByCRL = result(std::nullopt, crlAnswer(RevocationStatus::revoked, true));
    const RevocationResult mismatch = result(ocspAnswer(RevocationStatus::good, true), std::nullopt, false);
    const RevocationResult unknown = result(ocspAnswer(RevocationStatus::unknown, true), std::nullopt);
    OCSPResult failing = ocspAnswer(std::nullopt, false);
    failing.problem = "The responder could not be reached.";

    struct Case
    {
        const char* name;
        // A link holds a name, an optional result and an optional problem. The result wins if both
        // are present, and "not checked" stands in if both are missing.
        std::vector<Link> chain;
        RevocationSummary expected;
    };
    // The case with three links shows the joining at work: the leaf's problem loses its period
    // before "; ", "The AIA URL" becomes "the AIA URL" after the intermediate's name, and the root
    // adds "not checked". A chain of one link keeps its period.
    const Case cases[] = {
        {"empty", {}, {"Nothing to check.", Severity::warning}},
        {"single unchecked link", {{"leaf.test", std::nullopt, std::nullopt}}, {"not checked", Severity::warning}},
        {"single link keeps its final period",
         {{"leaf.test", std::nullopt, "No issuer was found."}},
         {"No issuer was found.", Severity::warning}},
        {"all good", {{"leaf.test", goodBoth, std::nullopt}, {"Intermediate CA", goodOCSP, std::nullopt}},
         {"Not revoked (OCSP and CRL); Intermediate CA: not revoked (OCSP)", Severity::good}},
        {"revoked leaf, fine intermediate",
         {{"leaf.test", revoked, std::nullopt}, {"Intermediate CA", goodOCSP, std::nullopt}},
         {"REVOKED (OCSP)", Severity::bad}},
        {"two revoked links",
         {{"leaf.test", revoked, std::nullopt}, {"Intermediate CA", revokedByCRL, std::nullopt}},
         {"REVOKED (OCSP); Intermediate CA: REVOKED (CRL)", Severity::bad}},
        {"revoked intermediate hides the warnings",
         {{"leaf.test", unknown, std::nullopt}, {"Intermediate CA", revokedByCRL, std::nullopt}},
         {"Intermediate CA: REVOKED (CRL)", Severity::bad}},
        {"issuer mismatch then a good intermediate",
         {{"leaf.test", mismatch, std::nullopt}, {"Intermediate CA", goodOCSP, std::nullopt}},
         {"The issuer does not match the certificate: the answers could not be verified; Intermediate CA: not "
          "revoked (OCSP)",
          Severity::warning}},
        {"a source name keeps its capitals after the prefix",
         {{"leaf.test", goodOCSP, std::nullopt}, {"Intermediate CA", unknown, std::nullopt}},
         {"Not revoked (OCSP); Intermediate CA: OCSP: unknown to the responder", Severity::warning}},
        {"problems lose their final period and their capital",
         {{"leaf.test", result(failing, std::nullopt), std::nullopt},
          {"Intermediate CA", std::nullopt, "The AIA URL did not return the issuer."},
          {"Root", std::nullopt, std::nullopt}},
         {"OCSP: The responder could not be reached; Intermediate CA: the AIA URL did not return the issuer; Root: "
          "not checked",
          Severity::warning}},
        {"a result wins over a problem",
         {{"leaf.test", goodOCSP, "ignored"}, {"CA", goodOCSP, "ignored too"}},
         {"Not revoked (OCSP); CA: not revoked (OCSP)", Severity::good}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RevocationSummary(c.chain, gmt, now), c.expected);
    }
}

// The first letter is lowered unless another capital follows it, which leaves "OCSP" and "REVOKED"
// alone while "The" becomes "the". This is what lets a sentence continue after a link's name.
TEST(RevocationSummary, LowercasedLead)
{
    // The accented and Greek inputs take several bytes in UTF-8, so the function has to work on
    // whole characters. A combining accent after "E" is not a capital: the letter is lowered and
    // the accent stays.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"A", "a"},
        {"AB", "AB"},
        {"Ab", "ab"},
        {"OCSP: unknown", "OCSP: unknown"},
        {"REVOKED (CRL)", "REVOKED (CRL)"},
        {"The AIA URL did not return the issuer.", "the AIA URL did not return the issuer."},
        {"not checked", "not checked"},
        {"1 day", "1 day"},
        {"A1", "a1"},
        {"\u00C9chec du serveur", "\u00E9chec du serveur"},
        {"E\u0301chec", "e\u0301chec"},
        {"\u00C9TAT", "\u00C9TAT"},
        {"\u0394elta", "\u03B4elta"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(RevocationSummary::lowercasedLead(input), expected);
    }
}

} // namespace
} // namespace vantrel::reports
