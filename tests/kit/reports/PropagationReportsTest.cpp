// The report of one propagation check: its blocks in order, the table's cells and tones.
#include "reports/PropagationReports.h"

#include "Records.h"

#include <gtest/gtest.h>

namespace vantrel::reports {
namespace {

// Both tests start from this report; it is returned by value, so one can empty fields without
// touching the other's input.
PropagationReport propagationFixture()
{
    PropagationReport report;
    report.name = "bücher.example";
    report.type = "TXT";
    report.expected = "v=spf1 -all";
    report.expectedSource = "the authoritative answer of ns1.example";
    report.summary = "2 of 3 resolvers agree with the authoritative answer of ns1.example";
    // The times straddle the change of unit: 999 stays "999 ms", 1000 becomes "1.00 s" and 1234 is
    // cut to "1.23 s". The PENDING row leaves out time and tone, which must come out as an empty
    // cell and no tone.
    report.rows = {
        { "Anycast (US)", "Quick", "192.0.2.1", "OK", "v=spf1 -all", 999, Tone::good },
        { "Custom", "Office", "[2001:db8::53]:5353", "STALE", "v=spf1 ~all \u2014 Stale.", 1000,
            Tone::bad },
        { "Custom", "Slow", "192.0.2.9", "NO ANSWER", "No answer", std::nullopt, Tone::warning },
        { "Authoritative", "ns1.example", "192.0.2.53", "PENDING", "Waiting\u2026" },
        { "Authoritative", "ns2.example", "192.0.2.54", "", "v=spf1 -all", 1234, Tone::neutral },
    };
    return report;
}

// The summary speaks of 3 resolvers while five rows are given: the text is taken as it stands, and
// only the "Resolvers (5)" heading counts the rows.
TEST(PropagationReport, ExpectedSummaryAndOneTableRowPerResolverInTheGivenOrder)
{
    const ReportDocument document = TextReport::document(propagationFixture());
    EXPECT_EQ(document.title, "DNS Propagation: bücher.example TXT");

    // Status moves to the front of the table, although a fixture row starts with location and
    // name, so a mix-up of columns shows up here.
    const std::vector<ReportBlock> expected = {
        HeadingBlock { "Expected", 2 },
        RowsBlock { { { "Value", "v=spf1 -all", std::nullopt },
            { "Source", "the authoritative answer of ns1.example", std::nullopt } } },
        HeadingBlock { "Summary", 2 },
        LinesBlock { { "2 of 3 resolvers agree with the authoritative answer of ns1.example" } },
        HeadingBlock { "Resolvers (5)", 2 },
        TableBlock { { { "Status", "Location", "Resolver", "Address", "Answer", "Time" },
            {
                { { "OK", "Anycast (US)", "Quick", "192.0.2.1", "v=spf1 -all", "999 ms" }, Tone::good },
                { { "STALE", "Custom", "Office", "[2001:db8::53]:5353", "v=spf1 ~all \u2014 Stale.",
                      "1.00 s" },
                    Tone::bad },
                { { "NO ANSWER", "Custom", "Slow", "192.0.2.9", "No answer", "" }, Tone::warning },
                { { "PENDING", "Authoritative", "ns1.example", "192.0.2.53", "Waiting\u2026", "" },
                    std::nullopt },
                { { "", "Authoritative", "ns2.example", "192.0.2.54", "v=spf1 -all", "1.23 s" },
                    Tone::neutral },
            } } },
    };
    EXPECT_EQ(document.blocks, expected);
    // Rendering directly must give the same text as building the document first.
    EXPECT_EQ(TextReport::render(propagationFixture()), document.text());
}

TEST(PropagationReport, NoExpectedValueAndNoRowsStillGiveTheHeadingsAndAnEmptyTable)
{
    PropagationReport report = propagationFixture();
    // An empty expected value is replaced by "(none)", whereas the source is printed as given,
    // hence the bare "none" below.
    report.expected.clear();
    report.expectedSource = "none";
    report.rows.clear();
    const ReportDocument document = TextReport::document(report);

    EXPECT_EQ(
        test::headings(document), (std::vector<std::string> { "Expected", "Summary", "Resolvers (0)" }));
    // Index 1 is the block right after the "Expected" heading. Should another kind of block stand
    // there, std::get throws and the test fails.
    const auto& rows = std::get<RowsBlock>(document.blocks.at(1).variant()).rows;
    EXPECT_EQ(rows.at(0).value, "(none)");
    EXPECT_EQ(rows.at(1).value, "none");
    const auto& table = std::get<TableBlock>(document.blocks.back().variant()).table;
    // With no rows the table still carries its full set of columns.
    EXPECT_EQ(table.columns, TextReport::propagationColumns());
    EXPECT_TRUE(table.rows.empty());
    // Every format renders it.
    for (ReportFormat format : allReportFormats) {
        SCOPED_TRACE(std::string(rawValue(format)));
        // Only success is checked here, not the rendered content.
        EXPECT_TRUE(document.render(format).ok());
    }
}

} // namespace
} // namespace vantrel::reports
