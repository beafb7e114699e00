/*
 * Lays out one propagation check as a report document: the expected value with its source, the
 * summary line, then a table with one row per resolver. document feeds ReportBuilder in reading
 * order, and render is the plain-text form of what it returns.
 */
#include "reports/PropagationReports.h"

#include "basics/Formatting.h"
#include "reports/ReportBuilder.h"

namespace vantrel::reports::TextReport {

const std::vector<std::string>& propagationColumns()
{
    static const std::vector<std::string> columns { "Status", "Location", "Resolver", "Address", "Answer",
        "Time" };
    return columns;
}

ReportDocument document(const PropagationReport& report)
{
    ReportBuilder builder("DNS Propagation: " + report.name + " " + report.type);

    builder.section("Expected");
    builder.row("Value", report.expected.empty() ? "(none)" : report.expected);
    builder.row("Source", report.expectedSource);

    builder.section("Summary");
    builder.line(report.summary);

    builder.section("Resolvers (" + std::to_string(report.rows.size()) + ")");
    std::vector<ReportTableRow> rows;
    rows.reserve(report.rows.size());
    for (const auto& row : report.rows) {
        const std::string time
            = row.milliseconds ? Formatting::milliseconds(*row.milliseconds) : std::string();
        // Cells follow the order of propagationColumns, not the member order of Row: the verdict
        // comes first. Change both orders together, or values land under the wrong headings.
        rows.push_back(
            { { row.verdict, row.location, row.resolver, row.address, row.answer, time }, row.tone });
    }
    builder.table(propagationColumns(), std::move(rows));
    return builder.document();
}

std::string render(const PropagationReport& report)
{
    return document(report).text();
}

} // namespace vantrel::reports::TextReport
