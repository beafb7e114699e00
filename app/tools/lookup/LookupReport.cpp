#include "tools/lookup/DNSLookupState.h"

#include "basics/Formatting.h"
#include "core/QtText.h"
#include "reports/LookupReports.h"
#include "reports/ReportBuilder.h"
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
    using reports::Tone;
    if (!m_result) {
        if (!m_hostResolverOutcome || !m_lastQuery)
            return std::nullopt;
        const auto& asked = m_lastQuery->question;
        reports::ReportBuilder builder("DNS Lookup: " + asked.name.unicode() + " " + asked.type.name());
        builder.row("Resolver", "Host resolver (libc)");
        if (const auto* records = std::get_if<dns::HostResolverQuery::Outcome::Records>(&m_hostResolverOutcome->value)) {
            builder.section("Answer (" + std::to_string(records->records.size()) + ")");
            std::vector<reports::ReportTableRow> rows;
            for (const auto& record : records->records)
                rows.push_back(reports::TextReport::recordRow(record));
            builder.table(reports::TextReport::recordColumns(), std::move(rows));
        } else if (const auto* error
            = std::get_if<dns::HostResolverQuery::Outcome::Error>(&m_hostResolverOutcome->value)) {
            builder.row("Failure", error->message, Tone::bad);
        } else if (std::holds_alternative<dns::HostResolverQuery::Outcome::NoSuchName>(m_hostResolverOutcome->value)) {
            builder.row("Status", "NXDOMAIN \u2014 the name does not exist.", Tone::bad);
        } else {
            builder.row("Status", "no record of that type at that name.", Tone::warning);
        }
        return builder.document();
    }

    const std::optional<std::string> resolverName
        = m_resolverTitleUsed ? std::optional(m_resolverTitleUsed->toStdString()) : std::nullopt;
    reports::ReportDocument lookup = reports::TextReport::document(
        *m_result, resolverName, m_systemComparison, m_authoritativeAnswers, includeRaw);
    reports::ReportBuilder builder(lookup.title);
    builder.append(lookup.blocks);

    if (!m_signatureVerdicts.empty()) {
        builder.section("Signatures");
        for (const auto& verdict : m_signatureVerdicts)
            builder.finding("Signature", verdict.text, verdict.tone);
    }
    if (m_traceResult) {
        builder.section("Trace from the root");
        std::vector<reports::ReportTableRow> rows;
        for (const auto& hop : m_traceResult->hops) {
            std::string result = hop.isAnswer ? "answer" : "referral";
            if (hop.dnssec)
                result += ", signed";
            reports::ReportTableRow row;
            row.cells = { hop.zone.fqdn(), hop.server, hop.address,
                Formatting::milliseconds(hop.milliseconds), result, hop.rcode.name() };
            if (hop.rcode != dns::DNSRCode::noError)
                row.tone = Tone::warning;
            rows.push_back(std::move(row));
        }
        builder.table({ "Zone", "Server", "Address", "Time", "Result", "Status" }, std::move(rows));
        for (const auto& hop : m_traceResult->hops) {
            if (hop.records.empty())
                continue;
            builder.section(std::string(hop.isAnswer ? "Answer" : "Referral") + " from " + hop.server
                + " for " + hop.zone.fqdn());
            std::vector<reports::ReportTableRow> records;
            for (const auto& record : hop.records)
                records.push_back(reports::TextReport::recordRow(record));
            builder.table(reports::TextReport::recordColumns(), std::move(records));
        }
        if (m_traceResult->problem)
            builder.row("Stopped", *m_traceResult->problem, Tone::bad);
    }
    return builder.document();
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
