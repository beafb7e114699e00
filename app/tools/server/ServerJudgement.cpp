/*
 * Derives what a server tool shows from the values that a run has stored, such as the status line,
 * the selected certificate and the summaries. Nothing is kept here: each value is worked out on
 * call, so it follows partial results while a run is still going. Where a report exists, its own
 * request and engine are used before the form and the settings, which may have changed since the
 * probe. The summaries gather the state's values and leave the wording to the functions of the
 * same name in the namespace.
 */
#include "tools/server/ServerState.h"

#include "basics/Formatting.h"
#include "basics/TextRules.h"
#include "core/QtText.h"
#include "protocol/PortNumber.h"
#include "tools/server/ServerCheckRequest.h"
#include "tools/server/ServerStateSupport.h"

namespace vantrel::app {

namespace {

using certificates::CertificateInfo;

} // namespace

// --- Derived values ---

QString ServerState::status() const
{
    // Running comes first because connect() raises that flag before it clears the earlier report
    // and failure.
    if (m_isRunning)
        return QStringLiteral("Connecting to %1\u2026").arg(host());
    if (m_report) {
        // The count picks the plural: 1 gives "1 certificate", 3 gives "3 certificates". The time
        // is the sum of both phases, so a 20 ms connect and a 35 ms handshake are shown as 55.
        const std::size_t count = m_report->peerChain.size();
        return qtText(m_report->protocolVersion) + QStringLiteral(" \u00B7 ") + qtText(m_report->cipherSuite)
            + QStringLiteral(" \u00B7 ") + QString::number(count) + QStringLiteral(" certificate")
            + (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" \u00B7 ")
            + qtText(Formatting::milliseconds(m_report->connectMilliseconds + m_report->handshakeMilliseconds));
    }
    if (m_failure)
        return QStringLiteral("Connection failed");
    return QStringLiteral("Enter a host and press Connect");
}

QString ServerState::anchorDescription() const
{
    if (m_kind == Kind::standard || !m_anchorInfo)
        return QStringLiteral("the system trust store");
    return QStringLiteral("the given anchor");
}

std::optional<QString> ServerState::effectivePath() const
{
    const auto path = serverEffectivePath(m_kind, m_inputs.path);
    if (!path)
        return std::nullopt;
    return qtText(*path);
}

std::vector<std::string> ServerState::offeredALPN() const
{
    return serverOfferedALPN(m_inputs.starttls.has_value(), effectivePath().has_value());
}

// A selection that is no longer found falls back to the first certificate sent. This happens, for
// example, when the selected system root is hidden by its setting.
std::optional<CertificateInfo> ServerState::selectedCertificate() const
{
    if (!m_report)
        return std::nullopt;
    const auto& chain = m_report->peerChain;
    if (m_selectedFingerprint) {
        for (const CertificateInfo& certificate : chain) {
            if (certificate.fingerprintSHA256 == *m_selectedFingerprint)
                return certificate;
        }
        if (m_services.settings.showSystemRoot() && m_systemRoot
            && m_systemRoot->fingerprintSHA256 == *m_selectedFingerprint)
            return m_systemRoot;
    }
    if (chain.empty())
        return std::nullopt;
    return chain.front();
}

// The last certificate sent, when its issuer is missing but might be fetched. It must not be
// self-signed or have a known relation to a root, the engine's verification must have ended with a
// code other than 0, and the certificate must name a place to get its issuer from.
std::optional<CertificateInfo> ServerState::missingIssuerTop() const
{
    if (!m_report || m_report->peerChain.empty())
        return std::nullopt;
    const CertificateInfo& top = m_report->peerChain.back();
    if (top.isSelfSigned || m_rootRelations.contains(top.fingerprintSHA256) || m_report->engineVerify.code == 0
        || !top.caIssuersURL())
        return std::nullopt;
    return top;
}

bool ServerState::systemCompletedChain() const
{
    return missingIssuerTop() && m_systemTrust && m_systemTrust->isTrusted;
}

// Compares the leaves alone, so a different intermediate under the same leaf still counts as a
// match. None, as opposed to false, means that one side has no certificate to compare.
std::optional<bool> ServerState::noSNIMatches() const
{
    if (!m_report || !m_noSNIReport || m_report->peerChain.empty() || m_noSNIReport->peerChain.empty())
        return std::nullopt;
    return m_report->peerChain.front().fingerprintSHA256 == m_noSNIReport->peerChain.front().fingerprintSHA256;
}

// canConnect() relies on this, so a port text that does not parse blocks the check.
std::optional<std::uint16_t> ServerState::portNumber() const
{
    return protocol::parsePortNumber(text::trimmingBlanks(m_inputs.port));
}

std::optional<QString> ServerState::revocationNote(const CertificateInfo& certificate) const
{
    const auto note = app::revocationNote(certificate, revocationOutcome());
    if (!note)
        return std::nullopt;
    return qtText(*note);
}

RevocationOutcome ServerState::revocationOutcome() const
{
    return { m_revocations, m_revocationProblems };
}

ServerDNSOutcome ServerState::dnsOutcome() const
{
    std::optional<std::string> problem;
    if (m_dnsProblem)
        problem = m_dnsProblem->toStdString();
    std::optional<std::string> caaProblem;
    if (m_caaProblem)
        caaProblem = m_caaProblem->toStdString();
    return { m_dane, m_caa, problem, caaProblem };
}

std::optional<TonedText> ServerState::revocationSummary() const
{
    const std::vector<CertificateInfo> none;
    return app::revocationSummary(m_revocationRequested, m_isCheckingRevocation,
        m_report ? m_report->peerChain : none, revocationOutcome(), serverCheckDate(m_services));
}

std::optional<TonedText> ServerState::daneSummary() const
{
    // The probed port; the form's when no check has run.
    const std::uint16_t port = m_report ? m_report->request.port : portNumber().value_or(443);
    // A system verdict that has not arrived counts as not trusted.
    return app::daneSummary(m_dnsRequested, m_isCheckingDNS, dnsOutcome(), port,
        m_systemTrust && m_systemTrust->isTrusted);
}

std::optional<TonedText> ServerState::caaText() const
{
    // Stays empty without a report: unlike the DANE line, this one does not fall back to the form.
    std::optional<protocol::TLSProbeRequest> probed;
    if (m_report)
        probed = m_report->request;
    return app::caaText(m_dnsRequested, dnsOutcome(), probed);
}

// The engine that made the report, even if another one has been preferred since.
protocol::EngineKind ServerState::engineKind() const
{
    if (m_report)
        return m_report->engine.kind;
    return m_services.settings.preferredEngine();
}

} // namespace vantrel::app
