/*
 * Lays out a whole server check as one report. Without a session, document() gives at most a short
 * report of a failed handshake; with one, it takes the blocks of the session report into a new
 * builder and appends the trust, revocation, DNS and no-SNI parts after them. These parts are left
 * out when the check lacks their data. Revocation data is matched to the chain by SHA-256
 * fingerprint, and the text numbers certificates from 1 in chain order.
 */
#include "reports/ServerReports.h"

#include "basics/Formatting.h"
#include "reports/ReportBuilder.h"
#include "reports/RevocationReports.h"

#include <string>

namespace vantrel::reports::TextReport {

namespace {

using certificates::CertificateInfo;

std::string gmtText(Date date)
{
    return Formatting::gmt(date);
}

// good when the answer is good, its signature verified and it is current, bad when revoked, else warning.
Tone answerTone(protocol::RevocationStatus status, bool signatureVerified, bool isCurrent)
{
    // Tested first, so a revoked answer is bad even when it is unverified or out of date. An
    // unknown status is a warning whatever the two flags say.
    if (status == protocol::RevocationStatus::revoked)
        return Tone::bad;
    if (status == protocol::RevocationStatus::good && signatureVerified && isCurrent)
        return Tone::good;
    return Tone::warning;
}

// "OCSP: <status> — signature verified — <url>" for one answer of a revocation result; a good answer
// that is not current says why after its status.
template <class Answer>
void answerFinding(ReportBuilder& builder, const std::string& label, const char* kind, const Answer& answer, Date now)
{
    std::string status;
    Tone tone = Tone::warning;
    // Without a status the problem takes its place in the line, and the tone stays at warning.
    if (!answer.status) {
        status = answer.problem.value_or("no answer");
    } else {
        status = statusText(*answer.status, answer.revokedAt, answer.reason, gmtText);
        // A good answer past its date reads "Good (not revoked) — past its next update, due D" and
        // has the warning tone; for other statuses the reason is computed but not shown.
        if (const auto stale = staleness(answer, now, gmtText); stale && *answer.status == protocol::RevocationStatus::good)
            status += " \u2014 " + *stale;
        tone = answerTone(*answer.status, answer.signatureVerified, answer.isCurrent);
    }
    builder.finding(label,
        std::string(kind) + ": " + status + " \u2014 "
            + (answer.signatureVerified ? "signature verified" : "signature NOT verified") + " \u2014 " + answer.url,
        tone);
}

void appendRevocation(ReportBuilder& builder, const ServerCheck& check, const std::vector<CertificateInfo>& chain, Date now)
{
    // The summary gates the whole section: without it, notes, problems and results are not listed
    // either.
    if (!check.revocationSummary)
        return;
    builder.section("Revocation");
    builder.finding("Summary", check.revocationSummary->text, check.revocationSummary->tone);

    // Walks the chain, not the map, whose order is that of the fingerprints, so the entries keep
    // their chain positions. A note whose fingerprint is not in the chain adds nothing here.
    std::vector<std::string> revoked;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (check.revocationNotes.contains(chain[i].fingerprintSHA256))
            revoked.push_back(std::to_string(i + 1) + ". " + chain[i].displayName());
    }
    // With the first and third certificates revoked, the label is plural and the text is "1. A, 3.
    // C", where A and C are their display names.
    if (!revoked.empty()) {
        std::string text;
        for (const std::string& entry : revoked)
            text += (text.empty() ? "" : ", ") + entry;
        builder.finding(revoked.size() == 1 ? "Revoked certificate" : "Revoked certificates", text, Tone::bad);
    }

    for (std::size_t i = 0; i < chain.size(); ++i) {
        const CertificateInfo& certificate = chain[i];
        const std::string label = std::to_string(i + 1) + ". " + certificate.displayName();
        // Only a self-signed certificate above the first position is passed over; one that is
        // itself the first goes through the lookups below.
        if (i > 0 && certificate.isSelfSigned) {
            builder.finding(label, "self-signed root, not checked", Tone::neutral);
            continue;
        }
        // A recorded problem takes precedence: if the same certificate also has a result, its
        // answers are not listed.
        const auto problem = check.revocationProblems.find(certificate.fingerprintSHA256);
        if (problem != check.revocationProblems.end()) {
            builder.finding(label, problem->second, Tone::warning);
            continue;
        }
        const auto result = check.revocations.find(certificate.fingerprintSHA256);
        // A certificate with neither a problem nor a result gets no line.
        if (result == check.revocations.end())
            continue;
        // OCSP and CRL can each add a line under the same label. An answer without an address is
        // skipped, as it is in the revocation summary.
        if (result->second.ocsp && !result->second.ocsp->url.empty())
            answerFinding(builder, label, "OCSP", *result->second.ocsp, now);
        if (result->second.crl && !result->second.crl->url.empty())
            answerFinding(builder, label, "CRL", *result->second.crl, now);
    }
}

void appendDNS(ReportBuilder& builder, const ServerCheck& check)
{
    // TLSA records alone do not open the section; they show only beside a DANE or CAA outcome.
    if (!check.dane && !check.caa)
        return;
    builder.section("DNS");
    if (check.dane)
        builder.finding("DANE", check.dane->text, check.dane->tone);
    for (const auto& record : check.tlsa) {
        // A record without a match is bad only when the check as a whole matched none. When
        // another record matched, it is neutral, since one match is enough. The index counts from
        // 0 and the text from 1, so index 0 reads "matches certificate 1".
        if (!check.tlsaMatched)
            builder.finding("TLSA", record.summary + " \u2014 no match", Tone::bad);
        else if (record.matchedIndex)
            builder.finding("TLSA", record.summary + " \u2014 matches certificate " + std::to_string(*record.matchedIndex + 1),
                Tone::good);
        else
            builder.finding("TLSA", record.summary + " \u2014 no match", Tone::neutral);
    }
    if (check.caa)
        builder.finding("CAA", check.caa->text, check.caa->tone);
}

void appendWithoutSNI(ReportBuilder& builder, const ServerCheck& check)
{
    // A report of the second probe takes precedence over a failure text; with neither, the section
    // is left out.
    if (const auto& second = check.withoutSNI) {
        builder.section("Without SNI");
        const std::string name = second->peerChain.empty() ? "none" : second->peerChain.front().displayName();
        // A comparison that was not made counts as different, so the row says "the same" only on a
        // definite yes.
        const bool same = check.withoutSNIMatches.value_or(false);
        builder.row("Certificate",
            name + " \u2014 " + (same ? "the same as with SNI" : "DIFFERENT from the one served with SNI"),
            same ? Tone::good : Tone::warning);
        builder.row("Protocol", second->protocolVersion);
    } else if (check.withoutSNIFailure) {
        builder.section("Without SNI");
        builder.row("Connection", "failed: " + *check.withoutSNIFailure, Tone::bad);
    }
}

std::optional<ReportDocument> clientAuthFailureDocument(const ServerCheck& check)
{
    const auto& failure = check.clientAuthFailure;
    // The failure has to be tested before its client authentication part is read. If either is
    // absent, the caller gets no report rather than an empty one.
    if (!failure || !failure->clientAuth)
        return std::nullopt;
    ReportBuilder builder("TLS Check: " + check.target);
    builder.line("The handshake failed: " + failure->message);
    if (failure->diagnosis)
        builder.line(*failure->diagnosis);
    builder.section("Client Authentication");
    builder.lines(describe(*failure->clientAuth));
    return builder.document();
}

} // namespace

std::optional<ReportDocument> document(const ServerCheck& check, Date now)
{
    // The code below dereferences the session, so the failed check has to leave here.
    if (!check.session)
        return clientAuthFailureDocument(check);
    const protocol::TLSSessionReport& report = *check.session;

    // Gives each note the bad tone under the same fingerprint key, so the session report can show
    // it with the certificate it belongs to.
    CertificateNotes notes;
    for (const auto& [fingerprint, note] : check.revocationNotes)
        notes[fingerprint] = { "Revocation", note, Tone::bad };
    // This overload returns a finished document; its title and blocks start a new builder so that
    // more sections can follow.
    const ReportDocument body = document(report, check.trustText, check.trusted, notes, now, check.anchors);
    ReportBuilder builder(body.title);
    builder.append(body.blocks);

    if (!check.rootRelations.empty()) {
        builder.section("System trust store");
        for (const std::string& line : check.rootRelations)
            builder.row("Root", line, Tone::good);
    }

    // Opens no section of its own, so it follows the system trust store rows when there are some,
    // else the end of the session report.
    if (check.anchor)
        builder.row("Trust anchor", check.anchor->displayName() + " (instead of the system roots)", Tone::neutral);

    // The server did not send this root, so its validity and fingerprint are given here.
    if (check.systemRoot) {
        const CertificateInfo& root = check.systemRoot->certificate;
        builder.section("Trust root");
        builder.row("Certificate",
            root.displayName() + " \u2014 from " + check.systemRoot->source + ", not sent by the server");
        // The 30 days affect how the validity is worded; the tone of the row rests on isValid()
        // alone.
        const auto validity = root.validity(now, 30);
        builder.row("Valid", Formatting::gmt(root.notBefore) + " \u2013 " + Formatting::gmt(root.notAfter) + " ("
                + validity.text() + ")",
            validity.isValid() ? Tone::good : Tone::bad);
        builder.row("SHA-256", Formatting::hex(root.fingerprintSHA256, ":"));
    }

    // The chain is passed from the session because the revocation data in the check is keyed by
    // fingerprint and has no chain order.
    appendRevocation(builder, check, report.peerChain, now);
    appendDNS(builder, check);
    appendWithoutSNI(builder, check);
    return builder.document();
}

} // namespace vantrel::reports::TextReport
