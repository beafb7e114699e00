/*
 * Lays out a finished zone check as a report document, one section per area, and renders that
 * document as text.
 */
#include "reports/ZoneReports.h"

#include "reports/ReportBuilder.h"

namespace vantrel::reports::TextReport {

ReportDocument document(const zonechecks::ZoneReport& zone)
{
    ReportBuilder b("DNS Zone: " + zone.name);
    // The builder keeps call order, so this row precedes the summary and the areas.
    if (zone.zone)
        b.row("Zone", *zone.zone);
    b.line(zone.summary);
    for (const auto& area : zone.areas) {
        b.section(area.title);
        for (const auto& f : area.findings)
            b.finding(f.label, f.text, f.tone, f.detail, f.reference);
    }
    return b.document();
}

std::string render(const zonechecks::ZoneReport& zone)
{
    return document(zone).renderText();
}

} // namespace vantrel::reports::TextReport
