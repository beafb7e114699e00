/*
 * Covers the comma- and tab-separated forms of a report, from a single line up to a whole
 * document. The first tests fix how one line is quoted and how cells that look like formulas are
 * marked. The next shows which parts of a document are exported as tables and under which heading,
 * and the last how those tables, or the plain rows if there are none, are laid out with header
 * lines. Documents are assembled with ReportBuilder, where the order of calls matters: a section
 * or part names what is added after it.
 */
#include "reports/ReportBuilder.h"
#include "reports/Rendering.h"

#include <gtest/gtest.h>

namespace vantrel::reports {
namespace {

TEST(Delimited, QuotesFieldsThatNeedIt)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> fields;
        char separator;
        std::string expected;
    };
    // Quotes go only around a field that would otherwise break the line: one with the separator in
    // use, a double quote or a line break. The same comma is therefore quoted in CSV and left
    // alone in TSV. Inner quotes are doubled, so say "hi" gains a pair around each word mark and
    // one around the field. Even a line without fields ends in a line feed.
    const Case cases[] = {
        {"plain fields", {"a", "b c", ""}, ',', "a,b c,\n"},
        {"comma in CSV is quoted", {"a,b", "c"}, ',', "\"a,b\",c\n"},
        {"comma in TSV is not", {"a,b", "c"}, '\t', "a,b\tc\n"},
        {"tab in TSV is quoted", {"x\ty"}, '\t', "\"x\ty\"\n"},
        {"tab inside CSV is not", {"x\ty"}, ',', "x\ty\n"},
        {"double quote doubled", {"say \"hi\""}, ',', "\"say \"\"hi\"\"\"\n"},
        {"line feed stays inside quotes", {"one\ntwo", "z"}, ',', "\"one\ntwo\",z\n"},
        {"carriage return line feed quoted", {"one\r\ntwo"}, '\t', "\"one\r\ntwo\"\n"},
        {"no fields", {}, ',', "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(delimitedLine(c.fields, c.separator), c.expected);
    }
}

TEST(Delimited, FormulaLikeCellsAreDefused)
{
    struct Case
    {
        const char* name;
        std::string field;
        std::string csv;
    };
    // Spreadsheets may run a cell that starts with one of these characters, so an apostrophe is
    // put in front. Only the first character counts, which is why a=b and a leading space pass
    // unchanged. A lone hyphen is exempt because it is the status mark for neutral. Quoting comes
    // after the apostrophe: a leading carriage return first gets the mark, then the quotes go
    // around both.
    const Case cases[] = {
        {"equals", "=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"\n"},
        {"plus", "+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0\n"},
        {"minus", "-2+3", "'-2+3\n"},
        {"at", "@SUM(A1:A2)", "'@SUM(A1:A2)\n"},
        {"leading tab", "\t=1", "'\t=1\n"},
        {"leading carriage return", "\r=1", "\"'\r=1\"\n"},
        {"lone neutral mark stays", "-", "-\n"},
        {"double hyphen is defused", "--", "'--\n"},
        {"equals inside is harmless", "a=b", "a=b\n"},
        {"leading space is harmless", " =1", " =1\n"},
        {"empty", "", "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(delimitedLine({c.field}, ','), c.csv);
    }
    // In TSV a leading tab also needs quotes, after the quote mark that defuses it.
    EXPECT_EQ(delimitedLine({"\t=1"}, '\t'), "\"'\t=1\"\n");

    // Given a server whose certificate names carry a formula, the CSV cell cannot run it,
    // while the finding's own neutral mark is written as it is.
    ReportBuilder b("T");
    b.finding("=cmd|'/C calc'!A0", "-", Tone::neutral, "@evil");
    // The status column turns the neutral tone into a hyphen, and the missing reference leaves an
    // empty last field, hence the trailing comma.
    EXPECT_EQ(b.document().renderDelimited(','),
              "Status,Check,Finding,Detail,Reference\n"
              "-,'=cmd|'/C calc'!A0,-,'@evil,\n");
}

TEST(Delimited, ExportedTables)
{
    // Mixes tables with parts that are not exported: the row, the line and the verbatim text must
    // not show up in the result.
    ReportBuilder b("T");
    b.row("ignored", "row");
    b.finding("top", "t", Tone::good);
    b.section("Mail");
    b.line("ignored");
    b.finding("SPF", "ok", Tone::warning, "d", "https://example.com/");
    b.part("Web");
    b.verbatim("ignored");
    b.table({"A"}, {{{"1"}, Tone::bad}});
    const auto tables = b.document().exportedTables();
    ASSERT_EQ(tables.size(), 3u);
    // The first finding comes before any heading, so its table has an empty name.
    EXPECT_EQ(tables[0].first, "");
    EXPECT_EQ(tables[1].first, "Mail");
    // A finding becomes a row of five fixed columns. Its tone is used twice, as the word WARNING
    // in the first cell and as the tone of the row.
    EXPECT_EQ(tables[1].second,
              (ReportTable{{"Status", "Check", "Finding", "Detail", "Reference"},
                           {{{"WARNING", "SPF", "ok", "d", "https://example.com/"}, Tone::warning}}}));
    // A part replaces the section before it, so the name is Web alone and not Mail with Web.
    EXPECT_EQ(tables[2].first, "Web");
    EXPECT_EQ(tables[2].second, (ReportTable{{"A"}, {{{"1"}, Tone::bad}}}));
}

TEST(Delimited, Documents)
{
    struct Case
    {
        const char* name;
        ReportDocument document;
        std::string csv;
    };
    // Takes a plain function pointer, so the lambdas below must not capture anything. It lets each
    // case build its document in place inside the table.
    auto build = [](void (*f)(ReportBuilder&)) {
        ReportBuilder b("T");
        f(b);
        return b.document();
    };
    // One table alone gets no Section column, even under a heading. With several, the column comes
    // first and a new header is written whenever the columns differ from those of the table just
    // before, so A, B, A gives three headers and A, A only one. Cells are written as given: a row
    // may be longer or shorter than its header. With no tables the label and value rows are used,
    // and an empty document still gets their header.
    const Case cases[] = {
        {"one table alone: no Section column",
         build([](ReportBuilder& b) {
             b.section("S");
             b.table({"A", "B"}, {{{"1", "2", "3"}, std::nullopt}, {{"x"}, std::nullopt}});
         }),
         "A,B\n1,2,3\nx\n"},
        {"findings under Mail and a table under Web",
         build([](ReportBuilder& b) {
             b.section("Mail");
             b.finding("SPF", "Valid", Tone::good);
             b.finding("DMARC", "Missing", Tone::bad, "Add one.");
             b.section("Web");
             b.table({"Host", "Port"}, {{{"a.example", "443"}, std::nullopt}});
         }),
         "Section,Status,Check,Finding,Detail,Reference\n"
         "Mail,OK,SPF,Valid,,\n"
         "Mail,PROBLEM,DMARC,Missing,Add one.,\n"
         "Section,Host,Port\n"
         "Web,a.example,443\n"},
        {"same columns twice: one header",
         build([](ReportBuilder& b) {
             b.section("One");
             b.table({"A"}, {{{"1"}, std::nullopt}});
             b.line("between");
             b.section("Two");
             b.table({"A"}, {{{"2"}, std::nullopt}});
         }),
         "Section,A\nOne,1\nTwo,2\n"},
        {"A then B then A: three headers",
         build([](ReportBuilder& b) {
             b.table({"A"}, {{{"1"}, std::nullopt}});
             b.table({"B"}, {{{"2"}, std::nullopt}});
             b.table({"A"}, {{{"3"}, std::nullopt}});
         }),
         "Section,A\n,1\nSection,B\n,2\nSection,A\n,3\n"},
        {"rows only, the first before any heading",
         build([](ReportBuilder& b) {
             b.row("Host", "a.example");
             b.part("Part, with comma");
             b.row("Port", "443", Tone::good);
             b.line("ignored");
             b.section("S");
             b.verbatim("ignored");
         }),
         "Section,Label,Value\n"
         ",Host,a.example\n"
         "\"Part, with comma\",Port,443\n"},
        {"nothing at all", ReportDocument{"T", {}}, "Section,Label,Value\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.document.renderDelimited(','), c.csv);
        // Asking for the format by name must give the same text as passing the comma directly.
        EXPECT_EQ(*c.document.render(ReportFormat::csv), c.csv);
    }

    // TSV is the same walk with a tab.
    ReportBuilder b("T");
    b.row("a,b", "c\td");
    // The comma now stays bare and the tab inside the value is quoted. The line starts with a tab
    // because the row has no section.
    EXPECT_EQ(*b.document().render(ReportFormat::tsv), "Section\tLabel\tValue\n\ta,b\t\"c\td\"\n");
}

} // namespace
} // namespace vantrel::reports
