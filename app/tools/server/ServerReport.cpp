/*
 * Gathers the values of a server tool's last check into the structure from which the text report
 * is built. Without a session, it passes on the target and, for client authentication, the
 * failure; with one, it adds trust, revocation, DNS and the comparison without a server name. It
 * reads the state and changes nothing, so a report made during a run holds what has arrived so
 * far.
 */
#include "tools/server/ServerReport.h"

#include "reports/ServerReports.h"
#include "tools/server/ServerState.h"

#include <string>

namespace vantrel::app {

std::optional<reports::ReportDocument> serverReport(const ServerState& state, Date now)
{
    using reports::TextReport::ServerCheck;
    ServerCheck check;
    check.session = state.sessionReport();
    if (!check.session) {
        if (state.kind() == ServerState::Kind::clientAuth)
            check.clientAuthFailure = state.failure();
        // The server that was probed, which the form may no longer show.
        check.target = state.host().toStdString() + ":" + state.port().toStdString();
        if (const auto& probed = state.lastRequest())
            check.target = probed->host + ":" + std::to_string(probed->port);
        // Whether a target without a session is worth a report is decided there; a none is handed
        // on unchanged.
        return reports::TextReport::document(check, now);
    }

    const auto& chain = check.session->peerChain;
    // Keyed by fingerprint, so a certificate that was sent twice has one note.
    for (const certificates::CertificateInfo& certificate : chain) {
        if (const auto note = state.revocationNote(certificate))
            check.revocationNotes[certificate.fingerprintSHA256] = note->toStdString();
    }
    if (const auto& trust = state.systemTrust()) {
        check.trustText = trust->message;
        check.trusted = trust->isTrusted;
    }
    check.anchors = state.checkedWithAnchor() ? reports::TextReport::TrustAnchors::given
                                              : reports::TextReport::TrustAnchors::system;
    check.rootRelations = TrustEvaluator::relationLines(chain, state.rootRelations());
    // The standard tool does not use an anchor, so one is not named in its report.
    if (state.kind() != ServerState::Kind::standard)
        check.anchor = state.anchorInfo();
    if (state.services().settings.showSystemRoot() && state.systemRoot())
        check.systemRoot = ServerCheck::SystemRoot { *state.systemRoot(), state.anchorDescription().toStdString() };

    check.revocationSummary = state.revocationSummary();
    check.revocations = state.revocations();
    check.revocationProblems = state.revocationProblems();

    check.dane = state.daneSummary();
    if (const auto& verdict = state.dane()) {
        using Kind = zonechecks::DANECheck::Verdict::Kind;
        // For the other verdict kinds tlsaMatched stays as it was and no TLSA rows are added, so
        // the report has the summary line alone.
        if (verdict->kind == Kind::matched || verdict->kind == Kind::unmatched) {
            check.tlsaMatched = verdict->kind == Kind::matched;
            for (const auto& match : verdict->matches)
                check.tlsa.push_back({ match.summary(), match.matchedIndex });
        }
    }
    check.caa = state.caaText();

    check.withoutSNI = state.noSNIReport();
    if (const auto& failure = state.noSNIFailure())
        check.withoutSNIFailure = failure->message;
    check.withoutSNIMatches = state.noSNIMatches();
    return reports::TextReport::document(check, now);
}

} // namespace vantrel::app
