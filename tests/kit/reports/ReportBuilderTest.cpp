/*
 * Drives a ReportBuilder through short call sequences and compares the document it has gathered
 * with literal block values. Merging is checked mainly through kinds(), which flattens a document
 * to one comma-separated string, so a single comparison covers both the number and the order of
 * the blocks. The remaining tests pin the strings tied to tones and formats in both directions,
 * and the bytes a document yields in each format. Every test builds its own objects, so nothing is
 * shared between them and their order does not matter.
 */
#include "reports/ReportBuilder.h"

#include <gtest/gtest.h>

namespace vantrel::reports {
namespace {

// A short picture of a document's block kinds, for readable failures.
std::string kinds(const ReportDocument& document)
{
    // Block contents are left out on purpose of brevity: "rows" stands for one block, whether it
    // holds one row or ten.
    std::string out;
    for (const auto& block : document.blocks) {
        if (!out.empty())
            out += ",";
        out += std::visit(
            [](const auto& b) -> std::string {
                using B = std::decay_t<decltype(b)>;
                // The last branch has no type test, so a block type added to the variant without a
                // branch here would be reported as "findings".
                if constexpr (std::is_same_v<B, HeadingBlock>)
                    return "heading";
                else if constexpr (std::is_same_v<B, RowsBlock>)
                    return "rows";
                else if constexpr (std::is_same_v<B, LinesBlock>)
                    return "lines";
                else if constexpr (std::is_same_v<B, VerbatimBlock>)
                    return "verbatim";
                else if constexpr (std::is_same_v<B, TableBlock>)
                    return "table";
                else
                    return "findings";
            },
            block);
    }
    return out;
}

TEST(ReportBuilder, RowsLinesAndFindingsExtendOnlyTheLastBlockOfTheirKind)
{
    struct Case
    {
        const char* name;
        // A plain function pointer: the lambdas below convert to it because they capture nothing.
        void (*build)(ReportBuilder&);
        const char* expectedKinds;
    };
    const Case cases[] = {
        {"row row line row",
         [](ReportBuilder& b) {
             // Four calls give three blocks: the second row joins the first, the line opens a
             // block of its own, and the third row cannot reach back past it.
             b.row("a", "1");
             b.row("b", "2");
             b.line("x");
             b.row("c", "3");
         },
         "rows,lines,rows"},
        {"row row section row",
         [](ReportBuilder& b) {
             b.row("a", "1");
             b.row("b", "2");
             b.section("S");
             b.row("c", "3");
         },
         "rows,heading,rows"},
        {"finding after heading, then finding",
         [](ReportBuilder& b) {
             b.part("P");
             b.finding("l", "t", Tone::good);
             b.finding("l2", "t2", Tone::bad);
         },
         "heading,findings"},
        {"table between findings",
         [](ReportBuilder& b) {
             b.finding("l", "t", Tone::good);
             // A table without rows is still a block, so it parts the two findings.
             b.table({"A"}, {});
             b.finding("l2", "t2", Tone::bad);
         },
         "findings,table,findings"},
        {"tables and verbatim never merge",
         [](ReportBuilder& b) {
             b.table({"A"}, {});
             b.table({"A"}, {});
             b.verbatim("x");
             b.verbatim("y");
         },
         "table,table,verbatim,verbatim"},
        {"lines joins a preceding line, empty list adds nothing",
         [](ReportBuilder& b) {
             b.line("a");
             // The list joins the block opened by line("a"), and the empty call after it must not
             // leave an empty block behind; either slip would show as a second "lines".
             b.lines({"b", "", "c"});
             b.lines({});
         },
         "lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh builder per case, since blocks pile up in the one they are added to.
        ReportBuilder b("T");
        c.build(b);
        EXPECT_EQ(kinds(b.document()), c.expectedKinds);
    }

    // The table above compares only kinds, so the contents of merged blocks are checked here.
    ReportBuilder b("T");
    b.row("a", "1");
    b.row("b", "2", Tone::neutral);
    b.line("x");
    b.line("");
    // std::get throws if the block is of another kind, which fails the test before any row is
    // read.
    const auto& rows = std::get<RowsBlock>(b.document().blocks[0]);
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(rows.rows[1], (ReportRow{"b", "2", Tone::neutral}));
    // A row added without a tone is not the same as one marked neutral: the optional stays unset.
    EXPECT_NE(rows.rows[0].tone, std::optional<Tone>(Tone::neutral));
    // An empty line is stored as a line of its own, unlike an empty list.
    EXPECT_EQ(std::get<LinesBlock>(b.document().blocks[1]).lines, (std::vector<std::string>{"x", ""}));
}

TEST(ReportBuilder, VerbatimDropsOnlyOneFinalLineFeed)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::optional<std::string> stored; // none: nothing appended
    };
    // Empty input adds no block, but a lone line feed adds a block with empty text, so emptiness
    // is judged before the line feed is dropped. A carriage return and line feed at the end count
    // as a pair and both stay: "abc\r\n" is kept whole, while "a\r\n\n" loses just its last byte.
    const Case cases[] = {
        {"empty", "", std::nullopt},
        {"plain", "abc", "abc"},
        {"one line feed", "abc\n", "abc"},
        {"two line feeds", "abc\n\n", "abc\n"},
        {"carriage return line feed", "abc\r\n", "abc\r\n"},
        {"lone line feed", "\n", ""},
        {"CRLF then LF", "a\r\n\n", "a\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportBuilder b("T");
        b.verbatim(c.input);
        // Tells "no block" from "a block with empty text"; there is no first block to read in this
        // case.
        if (!c.stored) {
            EXPECT_TRUE(b.document().blocks.empty());
            continue;
        }
        ASSERT_EQ(b.document().blocks.size(), 1u);
        EXPECT_EQ(std::get<VerbatimBlock>(b.document().blocks[0]).text, *c.stored);
    }
}

TEST(ReportBuilder, RawAddsLibraryOutputSectionUnlessEmpty)
{
    ReportBuilder b("T");
    b.raw("");
    EXPECT_TRUE(b.document().blocks.empty());
    // One call adds two blocks, and the text loses its final line feed just as with verbatim().
    b.raw("x\n");
    ASSERT_EQ(b.document().blocks.size(), 2u);
    EXPECT_EQ(b.document().blocks[0], ReportBlock(HeadingBlock{"Library Output", 2}));
    EXPECT_EQ(b.document().blocks[1], ReportBlock(VerbatimBlock{"x"}));
}

TEST(ReportBuilder, AppendedDocumentKeepsItsBlocksApart)
{
    ReportBuilder inner("Inner");
    inner.row("b", "2");
    inner.line("l");

    ReportBuilder b("Outer");
    b.row("a", "1");
    // Appending a whole document turns its title into a level 1 heading ahead of its blocks;
    // appending a bare list of blocks adds no heading.
    b.append(inner.document());
    b.append(std::vector<ReportBlock>{RowsBlock{{{"c", "3", std::nullopt}}}});
    b.row("d", "4"); // joins the last appended rows block

    const auto& blocks = b.document().blocks;
    // One own rows block, three from the inner document (heading, rows, lines) and one appended
    // rows block make five; the row "d" adds none.
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(blocks[0], ReportBlock(RowsBlock{{{"a", "1", std::nullopt}}}));
    EXPECT_EQ(blocks[1], ReportBlock(HeadingBlock{"Inner", 1}));
    EXPECT_EQ(blocks[2], ReportBlock(RowsBlock{{{"b", "2", std::nullopt}}}));
    EXPECT_EQ(blocks[3], ReportBlock(LinesBlock{{"l"}}));
    EXPECT_EQ(blocks[4], ReportBlock(RowsBlock{{{"c", "3", std::nullopt}, {"d", "4", std::nullopt}}}));
    EXPECT_EQ(b.document().title, "Outer");

    b.title("Renamed");
    EXPECT_EQ(b.document().title, "Renamed");
}

TEST(ReportBuilder, CopyingABuilderCopiesItsDocument)
{
    ReportBuilder a("T");
    a.row("x", "1");
    ReportBuilder b = a;
    // The copied rows block is still the last one, so this row joins it in b; with shared storage
    // a would show two rows as well.
    b.row("y", "2");
    EXPECT_EQ(std::get<RowsBlock>(a.document().blocks[0]).rows.size(), 1u);
    EXPECT_EQ(std::get<RowsBlock>(b.document().blocks[0]).rows.size(), 2u);
    EXPECT_NE(a.document(), b.document());
}

TEST(Tone, RawValuesAndMarks)
{
    struct Case
    {
        Tone tone;
        const char* raw;
        const char* mark;
    };
    const Case cases[] = {
        {Tone::good, "good", "OK"},
        {Tone::warning, "warning", "WARNING"},
        {Tone::bad, "bad", "PROBLEM"},
        {Tone::neutral, "neutral", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rawValue(c.tone), c.raw);
        EXPECT_EQ(mark(c.tone), c.mark);
        // The parser returns an optional, so an unrecognised text compares unequal here.
        EXPECT_EQ(reportToneFromRawValue(c.raw), c.tone);
    }
    // Matching is exact in case, and a mark such as "OK" is not accepted in place of the raw value
    // "good".
    for (const char* text : {"Good", "", "ok", "OK", "info"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(reportToneFromRawValue(text));
    }
}

TEST(ReportFormat, TableOfFormats)
{
    struct Case
    {
        ReportFormat format;
        const char* raw;
        const char* displayName;
        const char* extension;
        const char* type;
    };
    const Case cases[] = {
        {ReportFormat::text, "text", "Plain Text", "txt", "public.plain-text"},
        {ReportFormat::markdown, "markdown", "Markdown", "md", "net.daringfireball.markdown"},
        {ReportFormat::html, "html", "HTML", "html", "public.html"},
        {ReportFormat::json, "json", "JSON", "json", "public.json"},
        {ReportFormat::rtf, "rtf", "Rich Text (RTF)", "rtf", "public.rtf"},
        {ReportFormat::csv, "csv", "CSV", "csv", "public.comma-separated-values-text"},
        {ReportFormat::tsv, "tsv", "TSV", "tsv", "public.tab-separated-values-text"},
    };
    // Stops the test if a format is added to the list without a row here, and keeps the index
    // below in range for both arrays.
    ASSERT_EQ(std::size(cases), allReportFormats.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.raw);
        // Pins the order of the list as well as its contents.
        EXPECT_EQ(allReportFormats[i], c.format);
        EXPECT_EQ(rawValue(c.format), c.raw);
        EXPECT_EQ(id(c.format), c.raw);
        EXPECT_EQ(displayName(c.format), c.displayName);
        EXPECT_EQ(fileExtension(c.format), c.extension);
        EXPECT_EQ(typeIdentifier(c.format), c.type);
        EXPECT_EQ(reportFormatFromRawValue(c.raw), c.format);
    }
    // Neither a display name nor a file extension is taken for a raw value.
    EXPECT_FALSE(reportFormatFromRawValue("HTML"));
    EXPECT_FALSE(reportFormatFromRawValue("txt"));
    EXPECT_FALSE(reportFormatFromRawValue(""));
}

TEST(ReportDocument, OnlyCSVAndTSVDataStartWithByteOrderMark)
{
    const ReportDocument empty{"Report", {}};
    for (auto format : allReportFormats) {
        SCOPED_TRACE(std::string(rawValue(format)));
        auto data = empty.data(format);
        ASSERT_TRUE(data.ok());
        const bool bom = data->size() >= 3 && (*data)[0] == 0xEF && (*data)[1] == 0xBB && (*data)[2] == 0xBF;
        const bool delimited = format == ReportFormat::csv || format == ReportFormat::tsv;
        EXPECT_EQ(bom, delimited);
        auto text = empty.render(format);
        ASSERT_TRUE(text.ok());
        // Past the three mark bytes, data() and render() agree; the mark belongs to the byte form
        // and is not part of the rendered text.
        EXPECT_EQ(std::string(data->begin() + (delimited ? 3 : 0), data->end()), *text);
    }
    auto csv = empty.data(ReportFormat::csv);
    // Even a document without blocks gets the column header. The last hex escape ends before "S",
    // which is no hex digit.
    EXPECT_EQ(std::string(csv->begin(), csv->end()), "\xEF\xBB\xBFSection,Label,Value\n");
    EXPECT_EQ(empty.text(), *empty.render(ReportFormat::text));
}

} // namespace
} // namespace vantrel::reports
