#include "reports/ZoneReports.h"

#include "reports/ReportBuilder.h"

namespace vantrel::zonechecks {

reports::ReportTone reportTone(ZoneFinding::Tone tone)
{
    switch (tone) {
    case ZoneFinding::Tone::good:
        return reports::ReportTone::good;
    case ZoneFinding::Tone::warning:
        return reports::ReportTone::warning;
    case ZoneFinding::Tone::bad:
        return reports::ReportTone::bad;
    case ZoneFinding::Tone::info:
        break;
    }
    return reports::ReportTone::neutral;
}

} // namespace vantrel::zonechecks

namespace vantrel::reports::TextReport {

ReportDocument document(const zonechecks::ZoneReport& zone)
{
    ReportBuilder b("DNS Zone: " + zone.name);
    if (zone.zone)
        b.row("Zone", *zone.zone);
    b.line(zone.summary);
    for (const auto& area : zone.areas) {
        b.section(area.title);
        for (const auto& f : area.findings)
            b.finding(f.label, f.text, zonechecks::reportTone(f.tone), f.detail, f.reference);
    }
    return b.document();
}

std::string render(const zonechecks::ZoneReport& zone)
{
    return document(zone).renderText();
}

} // namespace vantrel::reports::TextReport
