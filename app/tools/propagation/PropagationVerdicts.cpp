/*
 * Turns the rows a run has filled into what the user reads: texts for each row, verdicts, a
 * summary, a sort order and the exported report. The judgement itself lies in the reports
 * functions; the code here hands them each row's status and location check with the expected set
 * and the running flag. Nothing is cached, so every call reflects the rows as they are, in the
 * middle of a run too. The summary and the report build on the same verdicts and so agree with
 * each other.
 */
#include "tools/propagation/DNSPropagationState.h"

#include "core/QtText.h"
#include "reports/PropagationJudgement.h"
#include "reports/PropagationReports.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vantrel::app {

namespace {

using PropagationRow = DNSPropagationState::Row;

} // namespace

// --- Rows ---

bool DNSPropagationState::Row::isAuthoritative() const
{
    return std::holds_alternative<dnsanalysis::ZoneDelegation::Nameserver>(source);
}

QString DNSPropagationState::Row::addressText() const
{
    if (const auto* entry = std::get_if<ResolverCatalogue::Entry>(&source))
        return qtText(entry->ipv4);
    // Rows made by a run have an address; the text covers a nameserver that has none.
    if (const auto* server = std::get_if<dnsanalysis::ZoneDelegation::Nameserver>(&source))
        return server->preferredAddress() ? qtText(*server->preferredAddress())
                                          : QStringLiteral("no address");
    // The two alternatives above are ruled out, so this get cannot throw.
    const auto& custom = std::get<CustomResolver>(source);
    // What the row asks, written so that reading it back asks the same server: a URL as it is, an
    // IPv6 host in brackets before its port.
    if (const auto* udp = resolver.as<dns::Resolver::UDP>()) {
        if (udp->port == 53)
            return qtText(udp->host);
        return qtText(dns::serverText(udp->host, udp->port));
    }
    // Other transports show the address as it was entered, without surrounding blanks.
    return qtText(custom.address).trimmed();
}

QString DNSPropagationState::Row::locationText() const
{
    if (const auto* entry = std::get_if<ResolverCatalogue::Entry>(&source))
        return qtText(entry->location());
    if (std::holds_alternative<CustomResolver>(source))
        return QStringLiteral("Custom");
    return QStringLiteral("Authoritative");
}

QString DNSPropagationState::Row::resolverName() const
{
    if (const auto* entry = std::get_if<ResolverCatalogue::Entry>(&source))
        return qtText(entry->name);
    if (const auto* custom = std::get_if<CustomResolver>(&source))
        return qtText(custom->name);
    return qtText(std::get<dnsanalysis::ZoneDelegation::Nameserver>(source).host.unicode());
}

QString DNSPropagationState::Verdict::line() const
{
    return note ? text + QStringLiteral(" \u2014 ") + *note : text;
}

// --- Verdicts and summary ---

DNSPropagationState::Verdict DNSPropagationState::verdict(const PropagationRow& row) const
{
    // The expected set is passed as a pointer into the member, or null when there is none. The
    // running flag goes along because a missing expectation may still arrive during a run.
    const reports::PropagationVerdict v = reports::propagationVerdict(row.status, row.isAuthoritative(),
        row.locationCheck, { m_expectedSet ? &*m_expectedSet : nullptr, m_isRunning });
    return { qtText(v.text), v.note ? std::optional(qtText(*v.note)) : std::nullopt, v.tone };
}

// Nameserver rows are left out: they are the source being compared with, and counting them would
// raise the share of resolvers that agree.
DNSPropagationState::Tallies DNSPropagationState::tallies() const
{
    Tallies t;
    for (const PropagationRow& row : m_rows)
        if (!row.isAuthoritative())
            t.count(row.status, row.locationCheck, verdict(row).tone);
    return t;
}

QString DNSPropagationState::summary() const
{
    if (m_isRunning) {
        // Progress counts the nameserver rows too, so the total grows during a run: 5 of 20
        // becomes 5 of 24 when four nameservers are added.
        const auto done = std::count_if(
            m_rows.begin(), m_rows.end(), [](const PropagationRow& r) { return !r.isPending(); });
        return qtText(reports::propagationProgress(std::size_t(done), m_rows.size()));
    }
    if (m_rows.empty())
        return {};
    // Pointers into m_rows, good only for the call below. Unlike the tallies they cover the
    // nameserver rows as well.
    std::vector<const PropagationRow::Status*> statuses;
    for (const PropagationRow& row : m_rows)
        statuses.push_back(&row.status);
    // Needs a name of its own: the string_view handed over below points into it.
    const std::string source = m_expectedSource.toStdString();
    return qtText(reports::propagationSummary(tallies(),
        m_expectedSet ? std::optional<std::string_view>(source) : std::nullopt, reports::distinctAnswers(statuses)));
}

reports::Tone DNSPropagationState::summaryTone() const
{
    // Half-finished tallies would make the colour flicker between judgements, so it stays neutral
    // until the run ends.
    if (m_isRunning)
        return reports::Tone::neutral;
    return reports::propagationSummaryTone(tallies(), m_expectedSet.has_value());
}

// The first that applies wins: progress of a run, a problem with the input, the opening hint, then
// the summary of the last run. An input problem thus hides older results.
QString DNSPropagationState::statusLine() const
{
    if (m_isRunning)
        return summary();
    if (const auto& problem = inputProblem())
        return *problem;
    if (m_rows.empty())
        return QStringLiteral("Enter a name and press Check");
    return summary();
}

std::vector<PropagationRow> DNSPropagationState::sortedRows() const
{
    // Sorts a copy. The order of m_rows must stay, because a run in progress addresses its rows by
    // index.
    std::vector<PropagationRow> rows = m_rows;
    switch (m_sort) {
    case Sort::catalogue:
        break;
    case Sort::fastest: {
        // Rows without an answer, pending or failed, get the largest time and sink to the end.
        const auto time = [](const PropagationRow& row) {
            const auto* answer = row.answer();
            return answer ? answer->elapsedMilliseconds : std::numeric_limits<std::int64_t>::max();
        };
        std::stable_sort(rows.begin(), rows.end(), [&](const PropagationRow& a, const PropagationRow& b) {
            const auto ta = time(a);
            const auto tb = time(b);
            // Equal times go by id, so two rows at 12 ms keep their places from one refresh to the
            // next.
            return ta != tb ? ta < tb : a.id < b.id;
        });
        break;
    }
    case Sort::problemsFirst: {
        // Each verdict is worked out once, before any row is moved, and paired with the row's
        // index.
        std::vector<std::pair<int, std::size_t>> ranks;
        for (std::size_t i = 0; i < rows.size(); ++i)
            ranks.emplace_back(reports::problemRank(verdict(rows[i]).tone), i);
        // Equal ranks keep catalogue order: ranks 1, 0, 1 give rows 1, 0, 2.
        std::stable_sort(
            ranks.begin(), ranks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<PropagationRow> ordered;
        ordered.reserve(rows.size());
        for (const auto& [rank, i] : ranks)
            ordered.push_back(std::move(rows[i]));
        rows = std::move(ordered);
        break;
    }
    }
    return rows;
}

// --- Report ---

QString DNSPropagationState::statusText() const
{
    // A paste problem outranks everything else until the next run clears it.
    if (!m_pasteProblem.isEmpty())
        return m_pasteProblem;
    return statusLine();
}

// Gives nothing before the first run. During a run it describes the rows so far, in the order
// shown on screen.
std::optional<reports::ReportDocument> DNSPropagationState::report() const
{
    if (!m_lastQuery || m_rows.empty())
        return std::nullopt;
    reports::PropagationReport report;
    // Taken from the query that was run, not from the fields, which may have been edited since.
    report.name = m_lastQuery->question.name.unicode();
    report.type = m_lastQuery->question.type.name();
    report.expected = m_expectedSet ? m_expectedSet->displayText() : std::string();
    report.expectedSource = m_expectedSource.isEmpty() ? std::string("none") : m_expectedSource.toStdString();
    report.summary = summary().toStdString();
    for (const PropagationRow& row : sortedRows()) {
        const Verdict v = verdict(row);
        reports::PropagationReport::Row line;
        line.location = row.locationText().toStdString();
        line.resolver = row.resolverName().toStdString();
        line.address = row.addressText().toStdString();
        line.answer = v.line().toStdString();
        line.verdict = reports::propagationStatusWord(row.status, row.locationCheck, v.tone);
        if (const auto* answer = row.answer())
            line.milliseconds = answer->elapsedMilliseconds;
        // A pending row has no judgement yet, so its tone is left unset.
        if (!row.isPending())
            line.tone = v.tone;
        report.rows.push_back(std::move(line));
    }
    return reports::TextReport::document(report);
}

// Must stay the same test as the one that opens report(), which it answers without building the
// document.
bool DNSPropagationState::hasReport() const
{
    return m_lastQuery && !m_rows.empty();
}

QString DNSPropagationState::reportBaseName() const
{
    const QString name = m_name.trimmed();
    // A blank name with type A gives "dns A propagation".
    return (name.isEmpty() ? QStringLiteral("dns") : name) + u' ' + qtText(m_type.name())
        + QStringLiteral(" propagation");
}

} // namespace vantrel::app
