/*
 * Turns a revocation result or a match result into a sectioned ReportDocument, and puts a
 * revocation status, or the reason an answer is not current, into words. Both document() overloads
 * fill one ReportBuilder in display order, handing it by reference to the append helpers, and
 * render() is the same document as plain text. OCSP and CRL answers share a template for their
 * opening rows, then add their own. statusText and staleness take the date format as a parameter,
 * so other reports can use them with their own.
 */
#include "reports/RevocationReports.h"

#include "basics/Formatting.h"
#include "reports/CertificateReports.h"
#include "reports/ReportBuilder.h"

namespace vantrel::reports::TextReport {

namespace {

using namespace protocol;

// Leaves the row out when there is no date, so callers can pass optional dates without testing
// them.
void appendDate(ReportBuilder& b, std::string label, const std::optional<Date>& date)
{
    if (date)
        b.row(std::move(label), Formatting::gmt(*date));
}

// Shared by both staleness overloads. isCurrent alone decides whether there is a reason; the dates
// only choose its wording. With now at 1000 s, a next update at 900 gives "past its next update",
// while a first date of 1100 and a next update at 2000 give "not valid before".
std::optional<std::string> stalenessOf(bool isCurrent, const std::optional<Date>& first,
                                       const std::optional<Date>& nextUpdate, Date now, const DateText& date)
{
    if (isCurrent)
        return std::nullopt;
    // Tested before the start date, so it wins if both hold. The comparison is strict: a next
    // update equal to now is not yet past.
    if (nextUpdate && nextUpdate->secondsSince1970 < now.secondsSince1970)
        return "past its next update, due " + date(*nextUpdate);
    if (first && first->secondsSince1970 > now.secondsSince1970)
        return "not valid before " + date(*first);
    // Reached when the answer is marked not current but its dates do not show why, for instance
    // when both are absent.
    return "stale or not yet valid";
}

// A good answer that is not current is a warning.
void appendStatus(ReportBuilder& b, RevocationStatus status, const std::optional<Date>& revokedAt,
                  const std::optional<std::string>& reason, bool isCurrent)
{
    // The good and unknown texts are spelled out again in statusText, so a change of wording has
    // to be made in both places.
    switch (status) {
    case RevocationStatus::good:
        b.row("Status", "Good (not revoked)", isCurrent ? Tone::good : Tone::warning);
        break;
    case RevocationStatus::unknown:
        b.row("Status", "Unknown to the responder", Tone::warning);
        break;
    case RevocationStatus::revoked:
        b.row("Status", statusText(status, revokedAt, reason, Formatting::gmt), Tone::bad);
        break;
    }
}

// The note is used only for a failed verification; one that accompanies a verified signature is
// not shown.
void appendSignature(ReportBuilder& b, bool verified, const std::optional<std::string>& note)
{
    if (verified)
        b.row("Signature", "Verified against the issuer", Tone::good);
    else
        b.row("Signature", "NOT verified" + (note ? ": " + *note : std::string()), Tone::bad);
}

void appendCurrent(ReportBuilder& b, const std::optional<std::string>& staleness)
{
    if (!staleness)
        b.row("Current", "Yes", Tone::good);
    else
        b.row("Current", "No (" + *staleness + ")", Tone::warning);
}

// The section of one answer, OCSP or CRL: where it came from, why it has no verdict, its status.
template <class Answer>
void appendAnswerOpening(ReportBuilder& b, std::string section, std::string addressLabel, const Answer& answer)
{
    b.section(std::move(section));
    b.row(std::move(addressLabel), answer.url);
    // Problem and status are independent: an answer that has both gets both rows.
    if (answer.problem)
        b.row("Problem", *answer.problem, Tone::warning);
    if (answer.status)
        appendStatus(b, *answer.status, answer.revokedAt, answer.reason, answer.isCurrent);
}

void appendOCSP(ReportBuilder& b, const OCSPResult& ocsp, Date now)
{
    appendAnswerOpening(b, "OCSP", "Responder", ocsp);
    appendDate(b, "Produced At", ocsp.producedAt);
    appendDate(b, "This Update", ocsp.thisUpdate);
    appendDate(b, "Next Update", ocsp.nextUpdate);
    // Without a status there is nothing to vouch for, so the signature, nonce and currency rows
    // are left out. The dates come before this return and still show.
    if (!ocsp.status)
        return;
    appendSignature(b, ocsp.signatureVerified, ocsp.signatureNote);
    // Three states: no value is neutral, true is good, false is bad. The empty case has to be
    // tested first, because the next branch dereferences the optional.
    if (!ocsp.nonceMatched)
        b.row("Nonce", "Not echoed by the responder", Tone::neutral);
    else if (*ocsp.nonceMatched)
        b.row("Nonce", "Matched", Tone::good);
    else
        b.row("Nonce", "MISMATCH", Tone::bad);
    appendCurrent(b, staleness(ocsp, now, Formatting::gmt));
}

void appendCRL(ReportBuilder& b, const CRLResult& crl, Date now)
{
    appendAnswerOpening(b, "CRL", "Distribution Point", crl);
    if (!crl.issuerName.empty())
        b.row("CRL Issuer", crl.issuerName);
    appendDate(b, "Last Update", crl.lastUpdate);
    appendDate(b, "Next Update", crl.nextUpdate);
    // The counts below come after this return so that a CRL without a status does not show entry
    // and byte numbers.
    if (!crl.status)
        return;
    b.row("Entries", std::to_string(crl.entryCount) + " (" + std::to_string(crl.byteCount) + " bytes)");
    appendSignature(b, crl.signatureVerified, crl.signatureNote);
    appendCurrent(b, staleness(crl, now, Formatting::gmt));
}

void appendVerdict(ReportBuilder& b, std::string label, const std::optional<MatchVerdict>& verdict)
{
    // A pair without a verdict gets no row, rather than a row that could be read as a mismatch.
    if (!verdict)
        return;
    if (verdict->matches)
        b.row(std::move(label), "MATCH \u2014 " + verdict->reason, Tone::good);
    else
        b.row(std::move(label), "NO MATCH \u2014 " + verdict->reason, Tone::bad);
}

// The hash has the same form in each section, so equal values in two sections mean the same public
// key.
void appendKeyHolder(ReportBuilder& b, std::string section, const certificates::DistinguishedName& subject,
                     const certificates::PublicKeyInfo& key)
{
    b.section(std::move(section));
    b.row("Subject", subject.oneLine);
    b.row("Public Key", key.summary());
    b.row("SPKI SHA-256", Formatting::hex(key.spkiSHA256, ":"));
}

} // namespace

std::string statusText(RevocationStatus status, const std::optional<Date>& revokedAt,
                       const std::optional<std::string>& reason, const DateText& date)
{
    // Good and unknown return at once and ignore the date and reason; only revoked leaves the
    // switch to build its text.
    switch (status) {
    case RevocationStatus::good:
        return "Good (not revoked)";
    case RevocationStatus::unknown:
        return "Unknown to the responder";
    case RevocationStatus::revoked:
        break;
    }
    // The date and the reason are added independently: a date D without a reason gives "REVOKED on
    // D", and neither gives plain "REVOKED".
    std::string text = "REVOKED";
    if (revokedAt)
        text += " on " + date(*revokedAt);
    if (reason)
        text += " \u2014 " + *reason;
    return text;
}

std::optional<std::string> staleness(const OCSPResult& answer, Date now, const DateText& date)
{
    return stalenessOf(answer.isCurrent, answer.thisUpdate, answer.nextUpdate, now, date);
}

// A CRL's last update plays the part that this update plays for an OCSP answer: the start of its
// validity.
std::optional<std::string> staleness(const CRLResult& answer, Date now, const DateText& date)
{
    return stalenessOf(answer.isCurrent, answer.lastUpdate, answer.nextUpdate, now, date);
}

ReportDocument document(const RevocationResult& result, Date now)
{
    const auto& certificate = result.certificate;
    ReportBuilder b("Revocation: " + certificate.displayName());

    b.section("Certificate");
    b.row("Subject", certificate.subject.oneLine);
    // A mismatch changes only this row; the answer sections below are still added as they stand.
    if (result.issuerMatches)
        b.row("Issuer", result.issuer.subject.oneLine);
    else
        b.row("Issuer", result.issuer.subject.oneLine + " (does NOT match the certificate's issuer)", Tone::bad);
    b.row("Serial Number", Formatting::serial(certificate.serialHex));
    // Judged at the same `now` as the answers below, so one report describes a single moment.
    const auto status = certificate.validity(now, certificates::expiringSoonDays);
    b.row("Validity", status.text(), validityTone(status));

    if (result.ocsp)
        appendOCSP(b, *result.ocsp, now);
    if (result.crl)
        appendCRL(b, *result.crl, now);
    return b.document();
}

std::string render(const RevocationResult& result, Date now)
{
    return document(result, now).renderText();
}

ReportDocument document(const MatchResult& result)
{
    ReportBuilder b("Match Check");
    // The verdicts are added before a section is opened, so they lead the report and the key
    // details follow.
    appendVerdict(b, "Certificate \u2194 Private Key", result.certificateKey);
    appendVerdict(b, "Request \u2194 Private Key", result.requestKey);
    appendVerdict(b, "Certificate \u2194 Request", result.certificateRequest);
    if (result.certificate)
        appendKeyHolder(b, "Certificate", result.certificate->subject, result.certificate->publicKey);
    // Written out here because appendKeyHolder also needs a subject, and a private key is shown
    // with its key rows only.
    if (result.privateKey) {
        b.section("Private Key");
        b.row("Key", result.privateKey->publicKey.summary());
        b.row("SPKI SHA-256", Formatting::hex(result.privateKey->publicKey.spkiSHA256, ":"));
    }
    if (result.request)
        appendKeyHolder(b, "Certificate Request", result.request->subject, result.request->publicKey);
    return b.document();
}

std::string render(const MatchResult& result)
{
    return document(result).renderText();
}

} // namespace vantrel::reports::TextReport
