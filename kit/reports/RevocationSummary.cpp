/*
 * Reduces the OCSP and CRL answers for one certificate, or for the links of a chain, to one line
 * of text and a severity. summaryOf looks for a revoked answer first, then for an issuer mismatch,
 * and only then lets read() sort the answers into confirmations and notes, from which it joins the
 * text. The chain constructor runs summaryOf on each link that has a result, keeps the worst
 * severity and joins the link texts, or just the bad ones when a certificate is revoked.
 */
#include "reports/RevocationSummary.h"

#include "reports/CharacterIterator.h"
#include "reports/RevocationReports.h"

#include "basics/TextRules.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace vantrel::reports {

namespace {

using namespace protocol;

// Confirmed holds bare source names such as "OCSP"; notes holds finished phrases. One answer adds
// to at most one of the two lists.
struct Reading
{
    std::vector<std::string> confirmed;
    std::vector<std::string> notes;
};

template <class Answer>
void read(Reading& reading, const std::optional<Answer>& answer, const std::string& source, Date now,
          const RevocationSummary::DateText& date)
{
    // An answer without an address counts as no answer and leaves no note. If that is so for both
    // sources, summaryOf ends at its last text.
    if (!answer || answer->url.empty())
        return;
    if (!answer->status) {
        reading.notes.push_back(source + ": " + (answer->problem ? *answer->problem : "no answer"));
        return;
    }
    switch (*answer->status) {
    case RevocationStatus::good: {
        // A list past its next update no longer says the certificate is good (RFC 5280 §6.3.3).
        const auto stale = TextReport::staleness(*answer, now, date);
        if (answer->signatureVerified && !stale) {
            reading.confirmed.push_back(source);
            break;
        }
        // Both flaws can apply: an unverified OCSP answer due at D reads "OCSP: not revoked, but
        // the answer could not be verified and is past its next update, due D".
        std::vector<std::string> flaws;
        if (!answer->signatureVerified)
            flaws.push_back("could not be verified");
        if (stale)
            flaws.push_back("is " + *stale);
        reading.notes.push_back(source + ": not revoked, but the answer " + text::joined(flaws, " and "));
        break;
    }
    case RevocationStatus::unknown:
        reading.notes.push_back(source + ": unknown to the responder");
        break;
    // Adds nothing: summaryOf returns on a revoked answer before it calls read().
    case RevocationStatus::revoked:
        break;
    }
}

RevocationSummary summaryOf(const RevocationResult& result, const RevocationSummary::DateText& date, Date now)
{
    using Severity = RevocationSummary::Severity;
    // Comes before the issuer test and does not require a verified signature, so a revoked answer
    // is reported as bad in those cases too.
    if (auto revoked = RevocationSummary::revokedSource(result)) {
        std::string text = "REVOKED";
        if (revoked->revokedAt)
            text += " on " + date(*revoked->revokedAt);
        if (revoked->reason)
            text += " \u2014 " + *revoked->reason;
        text += " (" + revoked->source + ")";
        return {std::move(text), Severity::bad};
    }
    // Answers signed by a certificate that did not issue this one prove nothing about it.
    if (!result.issuerMatches)
        return {"The issuer does not match the certificate: the answers could not be verified.", Severity::warning};

    Reading reading;
    read(reading, result.ocsp, "OCSP", now, date);
    read(reading, result.crl, "CRL", now, date);
    const std::string confirmed = "Not revoked (" + text::joined(reading.confirmed, " and ") + ")";
    // Good needs a confirmation and no notes. If OCSP confirms but the CRL has the problem "timed
    // out", the result is the warning "Not revoked (OCSP); CRL: timed out".
    if (!reading.confirmed.empty() && reading.notes.empty())
        return {confirmed, Severity::good};
    if (!reading.confirmed.empty())
        return {confirmed + "; " + text::joined(reading.notes, "; "), Severity::warning};
    if (!reading.notes.empty())
        return {text::joined(reading.notes, "; "), Severity::warning};
    return {"The certificate names no OCSP responder and no CRL: revocation cannot be checked.", Severity::warning};
}

std::string joinedTexts(std::vector<std::string> texts)
{
    // Full stops are dropped only when texts are joined, so none stands before a semicolon: "A."
    // and "B." become "A; B", while a single "A." keeps its stop.
    if (texts.size() >= 2) {
        for (auto& text : texts) {
            if (!text.empty() && text.back() == '.')
                text.pop_back();
        }
    }
    return text::joined(texts, "; ");
}

} // namespace

RevocationSummary::RevocationSummary(std::string text, Severity severity)
    : text(std::move(text))
    , severity(severity)
{
}

RevocationSummary::RevocationSummary(const RevocationResult& result, const DateText& date, Date now)
    : RevocationSummary(summaryOf(result, date, now))
{
}

RevocationSummary::RevocationSummary(const std::vector<Link>& chain, const DateText& date, Date now)
{
    // Without this return an empty chain would end as good with an empty text, since the worst
    // severity starts at good.
    if (chain.empty()) {
        text = "Nothing to check.";
        severity = Severity::warning;
        return;
    }
    std::vector<std::string> texts;
    std::vector<std::string> badTexts;
    Severity worst = Severity::good;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const Link& link = chain[i];
        RevocationSummary one = link.result ? summaryOf(*link.result, date, now)
                                            : RevocationSummary(link.problem ? *link.problem : "not checked",
                                                                Severity::warning);
        // The text now follows a name and a colon, so "Not revoked (OCSP)" becomes "not revoked
        // (OCSP)", while "REVOKED" keeps its capitals.
        if (i > 0)
            one.text = link.name + ": " + lowercasedLead(one.text);
        // Relies on the order of the enumerators: good, warning, bad. Reordering them would change
        // which one wins.
        worst = std::max(worst, one.severity);
        // Copied here because the next statement moves the text away.
        if (one.severity == Severity::bad)
            badTexts.push_back(one.text);
        texts.push_back(std::move(one.text));
    }
    severity = worst;
    // Once a link is bad, the texts of good and warning links are dropped, so the line names only
    // what is revoked.
    text = joinedTexts(worst == Severity::bad ? std::move(badTexts) : std::move(texts));
}

std::optional<RevocationSummary::RevokedSource> RevocationSummary::revokedSource(const RevocationResult& result)
{
    // Pairs the source with its signature flag, which the returned type does not carry.
    struct Candidate
    {
        bool verified;
        RevokedSource source;
    };
    std::vector<Candidate> candidates;
    // An empty status compares unequal to revoked, so it needs no test of its own.
    if (result.ocsp && result.ocsp->status == RevocationStatus::revoked)
        candidates.push_back({result.ocsp->signatureVerified, {result.ocsp->revokedAt, result.ocsp->reason, "OCSP"}});
    if (result.crl && result.crl->status == RevocationStatus::revoked)
        candidates.push_back({result.crl->signatureVerified, {result.crl->revokedAt, result.crl->reason, "CRL"}});
    // If OCSP says revoked without a verified signature and the CRL says so with one, the CRL is
    // returned.
    for (const auto& candidate : candidates) {
        if (candidate.verified)
            return candidate.source;
    }
    if (!candidates.empty())
        return candidates.front().source;
    return std::nullopt;
}

std::string RevocationSummary::lowercasedLead(const std::string& text)
{
    if (text.empty())
        return text;
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::BreakIterator* iterator = characterIterator();
    if (!iterator)
        return text;
    // The iterator refers to this string rather than owning a copy, so the string has to outlive
    // its use here, and a later user has to set its own text first.
    iterator->setText(unicode);
    iterator->first();
    const int32_t firstEnd = iterator->next();
    if (firstEnd == icu::BreakIterator::DONE || !u_isUUppercase(unicode.char32At(0)))
        return text;
    // Two leading capitals suggest an abbreviation, so the text stays as it is. The length test
    // guards a text of one character: "A" becomes "a".
    if (firstEnd < unicode.length() && u_isUUppercase(unicode.char32At(firstEnd)))
        return text;
    icu::UnicodeString lead(unicode, 0, firstEnd);
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // turn "I" into a dotless letter.
    lead.toLower(icu::Locale::getRoot());
    std::string out;
    lead.toUTF8String(out);
    // The rest is copied as bytes so that nothing after the first character changes.
    std::string firstBytes;
    // Measures the original first character, not the lowered one, whose UTF-8 length can differ;
    // the offset below counts bytes of the original text.
    icu::UnicodeString(unicode, 0, firstEnd).toUTF8String(firstBytes);
    out.append(text, firstBytes.size(), std::string::npos);
    return out;
}

} // namespace vantrel::reports
