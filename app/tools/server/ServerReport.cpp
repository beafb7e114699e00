#include "tools/server/ServerReport.h"

#include "basics/Formatting.h"
#include "reports/ReportBuilder.h"
#include "reports/RevocationReports.h"
#include "reports/SessionReports.h"
#include "tools/server/ServerState.h"

#include <string>

namespace vantrel::app {

namespace {

using certificates::CertificateInfo;
using reports::ReportBuilder;
using reports::Tone;

std::string serverGmtText(Date date)
{
    return Formatting::gmt(date);
}

// good when the answer is good, its signature verified and it is current, bad when revoked, else warning.
Tone serverAnswerTone(protocol::RevocationStatus status, bool signatureVerified, bool isCurrent)
{
    if (status == protocol::RevocationStatus::revoked)
        return Tone::bad;
    if (status == protocol::RevocationStatus::good && signatureVerified && isCurrent)
        return Tone::good;
    return Tone::warning;
}

// "OCSP: <status> — signature verified — <url>" for one answer of a revocation result; a good answer
// that is not current says why after its status.
template <class Answer> void serverAnswerFinding(ReportBuilder& builder, const std::string& label, const char* kind,
    const Answer& answer, Date now)
{
    std::string status;
    Tone tone = Tone::warning;
    if (!answer.status) {
        status = answer.problem.value_or("no answer");
    } else {
        status = reports::TextReport::statusText(*answer.status, answer.revokedAt, answer.reason, serverGmtText);
        if (const auto stale = reports::TextReport::staleness(answer, now, serverGmtText);
            stale && *answer.status == protocol::RevocationStatus::good)
            status += " \u2014 " + *stale;
        tone = serverAnswerTone(*answer.status, answer.signatureVerified, answer.isCurrent);
    }
    builder.finding(label,
        std::string(kind) + ": " + status + " \u2014 "
            + (answer.signatureVerified ? "signature verified" : "signature NOT verified") + " \u2014 " + answer.url,
        tone);
}

void appendServerRevocation(
    ReportBuilder& builder, const ServerState& state, const protocol::TLSSessionReport& report, Date now)
{
    const auto summary = state.revocationSummary();
    if (!summary)
        return;
    builder.section("Revocation");
    builder.finding("Summary", summary->text, summary->tone);

    const auto& chain = report.peerChain;
    std::vector<std::string> revoked;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (state.revocationNote(chain[i]))
            revoked.push_back(std::to_string(i + 1) + ". " + chain[i].displayName());
    }
    if (!revoked.empty()) {
        std::string text;
        for (const std::string& entry : revoked)
            text += (text.empty() ? "" : ", ") + entry;
        builder.finding(revoked.size() == 1 ? "Revoked certificate" : "Revoked certificates", text, Tone::bad);
    }

    for (std::size_t i = 0; i < chain.size(); ++i) {
        const CertificateInfo& certificate = chain[i];
        const std::string label = std::to_string(i + 1) + ". " + certificate.displayName();
        if (i > 0 && certificate.isSelfSigned) {
            builder.finding(label, "self-signed root, not checked", Tone::neutral);
            continue;
        }
        const auto problem = state.revocationProblems().find(certificate.fingerprintSHA256);
        if (problem != state.revocationProblems().end()) {
            builder.finding(label, problem->second, Tone::warning);
            continue;
        }
        const auto result = state.revocations().find(certificate.fingerprintSHA256);
        if (result == state.revocations().end())
            continue;
        if (result->second.ocsp && !result->second.ocsp->url.empty())
            serverAnswerFinding(builder, label, "OCSP", *result->second.ocsp, now);
        if (result->second.crl && !result->second.crl->url.empty())
            serverAnswerFinding(builder, label, "CRL", *result->second.crl, now);
    }
}

void appendServerDNS(ReportBuilder& builder, const ServerState& state)
{
    const auto dane = state.daneSummary();
    const auto caa = state.caaText();
    if (!dane && !caa)
        return;
    builder.section("DNS");
    if (dane)
        builder.finding("DANE", dane->text, dane->tone);
    if (const auto& verdict = state.dane()) {
        using Kind = zonechecks::DANECheck::Verdict::Kind;
        for (const auto& match : verdict->matches) {
            if (verdict->kind == Kind::matched) {
                if (match.matchedIndex)
                    builder.finding("TLSA", match.summary() + " \u2014 matches certificate " + std::to_string(*match.matchedIndex + 1),
                        Tone::good);
                else
                    builder.finding("TLSA", match.summary() + " \u2014 no match", Tone::neutral);
            } else if (verdict->kind == Kind::unmatched) {
                builder.finding("TLSA", match.summary() + " \u2014 no match", Tone::bad);
            }
        }
    }
    if (caa)
        builder.finding("CAA", caa->text, caa->tone);
}

void appendServerWithoutSNI(ReportBuilder& builder, const ServerState& state)
{
    if (const auto& second = state.noSNIReport()) {
        builder.section("Without SNI");
        const std::string name = second->peerChain.empty() ? "none" : second->peerChain.front().displayName();
        const auto same = state.noSNIMatches();
        builder.row("Certificate",
            name + " \u2014 " + (same.value_or(false) ? "the same as with SNI" : "DIFFERENT from the one served with SNI"),
            same.value_or(false) ? Tone::good : Tone::warning);
        builder.row("Protocol", second->protocolVersion);
    } else if (const auto& failure = state.noSNIFailure()) {
        builder.section("Without SNI");
        builder.row("Connection", "failed: " + failure->message, Tone::bad);
    }
}

} // namespace

std::optional<reports::ReportDocument> serverReport(const ServerState& state, Date now)
{
    const auto& report = state.sessionReport();
    const auto& failure = state.failure();
    if (!report) {
        if (state.kind() != ServerState::Kind::clientAuth || !failure || !failure->clientAuth)
            return std::nullopt;
        // The server that was probed, which the form may no longer show.
        std::string target = state.host().toStdString() + ":" + state.port().toStdString();
        if (const auto& probed = state.lastRequest())
            target = probed->host + ":" + std::to_string(probed->port);
        ReportBuilder builder("TLS Check: " + target);
        builder.line("The handshake failed: " + failure->message);
        if (failure->diagnosis)
            builder.line(*failure->diagnosis);
        builder.section("Client Authentication");
        builder.lines(reports::TextReport::describe(*failure->clientAuth));
        return builder.document();
    }

    reports::TextReport::CertificateNotes notes;
    for (const CertificateInfo& certificate : report->peerChain) {
        if (const auto note = state.revocationNote(certificate))
            notes[certificate.fingerprintSHA256] = { "Revocation", note->toStdString(), Tone::bad };
    }
    const auto& trust = state.systemTrust();
    std::optional<std::string> trustText;
    std::optional<bool> trusted;
    if (trust) {
        trustText = trust->message;
        trusted = trust->isTrusted;
    }
    const auto anchors = state.checkedWithAnchor() ? reports::TextReport::TrustAnchors::given
                                                   : reports::TextReport::TrustAnchors::system;
    const reports::ReportDocument body = reports::TextReport::document(*report, trustText, trusted, notes, now, anchors);
    ReportBuilder builder(body.title);
    builder.append(body.blocks);

    const auto relationLines = TrustEvaluator::relationLines(report->peerChain, state.rootRelations());
    if (!relationLines.empty()) {
        builder.section("System trust store");
        for (const std::string& line : relationLines)
            builder.row("Root", line, Tone::good);
    }

    if (state.kind() != ServerState::Kind::standard && state.anchorInfo()) {
        builder.row("Trust anchor", state.anchorInfo()->displayName() + " (instead of the system roots)",
            Tone::neutral);
    }

    if (state.services().settings.showSystemRoot() && state.systemRoot()) {
        const CertificateInfo& root = *state.systemRoot();
        builder.section("Trust root");
        builder.row("Certificate",
            root.displayName() + " \u2014 from " + state.anchorDescription().toStdString() + ", not sent by the server");
        const auto validity = root.validity(now, 30);
        builder.row("Valid", Formatting::gmt(root.notBefore) + " \u2013 " + Formatting::gmt(root.notAfter) + " ("
                + validity.text() + ")",
            validity.isValid() ? Tone::good : Tone::bad);
        builder.row("SHA-256", Formatting::hex(root.fingerprintSHA256, ":"));
    }

    appendServerRevocation(builder, state, *report, now);
    appendServerDNS(builder, state);
    appendServerWithoutSNI(builder, state);
    return builder.document();
}

} // namespace vantrel::app
