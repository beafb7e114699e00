/*
 * Turns small hand-built zone reports into documents and checks which parts of a finding survive,
 * in which order the blocks appear and what the rendered text holds. Documents are compared as
 * typed blocks, so a changed block order fails just as changed wording does. The rendered text is
 * searched for a few substrings, which leaves its layout free to change.
 */
#include "reports/ZoneReports.h"

#include <gtest/gtest.h>

namespace vantrel::zonechecks {
namespace {

using Tone = ZoneFinding::Tone;
using reports::FindingsBlock;
using reports::HeadingBlock;
using reports::LinesBlock;
using reports::ReportBlock;
using reports::ReportFinding;
using reports::Tone;
using reports::RowsBlock;

// Has both a host and a reference filled in, so one finding shows that the link reaches the
// document while the host is dropped.
const ZoneFinding advice("Redundancy", "A single nameserver", Tone::neutral, "Add a secondary.",
    "relay.example.net", "https://www.rfc-editor.org/rfc/rfc1912");

TEST(ZoneReports, FindingsKeepTheirTone)
{
    for (const Tone tone : { Tone::good, Tone::warning, Tone::bad, Tone::neutral }) {
        SCOPED_TRACE(findingRawValue(tone));
        const ZoneReport report { "example.com", std::nullopt, "", { { "Zone", { ZoneFinding("L", "T", tone) } } } };
        const auto document = reports::TextReport::document(report);
        // The area's heading comes first and its findings follow, so the findings block is the
        // last one. get_if gives null for another block type, and the assertion stops the test
        // before that pointer is used.
        const auto* findings = std::get_if<FindingsBlock>(&document.blocks.back());
        ASSERT_TRUE(findings);
        ASSERT_EQ(findings->findings.size(), 1u);
        EXPECT_EQ(findings->findings[0].tone, tone);
    }
}

TEST(ZoneReports, AreasBecomeHeadingsWithOneFindingsBlockEach)
{
    const ZoneReport report { "www.example.com", "example.com", "1 good, 1 bad",
        {
            { "Zone and SOA", { advice, ZoneFinding("Serial", "2024021503", Tone::good) } },
            { "DNSSEC", {} },
            { "Mail",
                { ZoneFinding("MX", "mx.example.com has no address", Tone::bad, {}, "mx.example.com") } },
        } };
    const auto document = reports::TextReport::document(report);
    EXPECT_EQ(document.title, "DNS Zone: www.example.com");
    const std::vector<ReportBlock> expected = {
        RowsBlock { { { "Zone", "example.com", std::nullopt } } },
        LinesBlock { { "1 good, 1 bad" } },
        HeadingBlock { "Zone and SOA", 2 },
        // The advice and the link carry over; the mail host does not.
        FindingsBlock { { ReportFinding { "Redundancy", "A single nameserver", Tone::neutral,
                              "Add a secondary.", "https://www.rfc-editor.org/rfc/rfc1912" },
            ReportFinding { "Serial", "2024021503", Tone::good, std::nullopt, std::nullopt } } },
        // An area without findings is a heading alone.
        HeadingBlock { "DNSSEC", 2 },
        HeadingBlock { "Mail", 2 },
        FindingsBlock { { ReportFinding {
            "MX", "mx.example.com has no address", Tone::bad, std::nullopt, std::nullopt } } },
    };
    EXPECT_EQ(document.blocks, expected);

    const auto text = reports::TextReport::render(report);
    EXPECT_NE(text.find("DNS Zone: www.example.com"), std::string::npos);
    EXPECT_NE(text.find("Add a secondary."), std::string::npos);
    // The host appears in the advice finding and nowhere else in the report, so its absence here
    // shows that rendering drops it too.
    EXPECT_EQ(text.find("relay.example.net"), std::string::npos);
}

TEST(ZoneReports, ZoneRowOnlyWhenTheZoneIsKnown)
{
    // With no zone and no areas, the summary line is the single block left.
    ZoneReport report { "example.test", std::nullopt, "No zone found", {} };
    EXPECT_EQ(reports::TextReport::document(report).blocks,
        std::vector<ReportBlock> { LinesBlock { { "No zone found" } } });
    // An empty zone text still counts as known.
    report.zone = "";
    EXPECT_EQ(reports::TextReport::document(report).blocks.front(),
        ReportBlock(RowsBlock { { { "Zone", "", std::nullopt } } }));
}

} // namespace
} // namespace vantrel::zonechecks
