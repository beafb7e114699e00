#include "tools/lookup/DNSLookupState.h"

#include "basics/Formatting.h"
#include "core/QtText.h"
#include "reports/LookupReports.h"
#include "basics/TextRules.h"

namespace vantrel::app {

QString DNSLookupState::statusLine() const
{
    if (m_isRunning)
        return QStringLiteral("Looking up ") + qtText(text::trimmingSpacesAndTabs(m_name.toStdString())) + QStringLiteral(" (")
            + qtText(m_type.name()) + QStringLiteral(")\u2026");
    if (m_failure)
        return qtText(m_failure->message);
    if (m_result) {
        const auto count = m_result->answersOfQueriedType().size();
        QStringList parts;
        parts << QString::number(count) + QStringLiteral(" answer")
                + (count == 1 ? QString() : QStringLiteral("s"));
        parts << qtText(m_result->rcode().name());
        parts << qtText(m_result->server.text());
        parts << qtText(Formatting::milliseconds(m_result->elapsedMilliseconds));
        if (m_result->message.header.flags.contains(dns::DNSHeaderFlags::ad))
            parts << QStringLiteral("AD");
        return parts.join(QStringLiteral(" \u00b7 "));
    }
    if (!m_hostResolverOutcome)
        return QStringLiteral("Enter a name and press Look Up");
    struct Visitor
    {
        QString operator()(const dns::HostResolverQuery::Outcome::Records& r) const
        {
            const auto count = r.records.size();
            return QString::number(count) + QStringLiteral(" record")
                + (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" from the host resolver");
        }
        QString operator()(const dns::HostResolverQuery::Outcome::Error& e) const { return qtText(e.message); }
        QString operator()(const dns::HostResolverQuery::Outcome::NoSuchName&) const
        {
            return QStringLiteral("NXDOMAIN from the host resolver");
        }
        QString operator()(const dns::HostResolverQuery::Outcome::NoSuchRecord&) const
        {
            return QStringLiteral("No record of that type (host resolver)");
        }
    };
    return std::visit(Visitor {}, m_hostResolverOutcome->value);
}

QString DNSLookupState::statusText() const
{
    if (!m_pasteProblem.isEmpty())
        return m_pasteProblem;
    return statusLine();
}

std::optional<reports::ReportDocument> DNSLookupState::report(bool includeRaw) const
{
    if (!m_result) {
        if (!m_hostResolverOutcome || !m_lastQuery)
            return std::nullopt;
        return reports::TextReport::document(m_lastQuery->question, *m_hostResolverOutcome);
    }
    const std::optional<std::string> resolverName
        = m_resolverTitleUsed ? std::optional(m_resolverTitleUsed->toStdString()) : std::nullopt;
    return reports::TextReport::document(*m_result, resolverName, m_systemComparison, m_authoritativeAnswers,
        m_signatureVerdicts, m_traceResult, includeRaw);
}

std::optional<reports::ReportDocument> DNSLookupState::report() const
{
    return report(m_includesRaw);
}

bool DNSLookupState::hasReport() const
{
    return m_result || (m_hostResolverOutcome && m_lastQuery);
}

QString DNSLookupState::reportBaseName() const
{
    const QString base = m_name.trimmed().isEmpty() ? QStringLiteral("dns") : m_name.trimmed();
    return base + u' ' + qtText(m_type.name()) + QStringLiteral(" lookup");
}

} // namespace vantrel::app
