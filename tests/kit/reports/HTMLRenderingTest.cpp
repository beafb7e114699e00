/*
 * Renders small documents to HTML and compares the markup exactly. One test checks the whole page,
 * including its head, stylesheet and footer; the block tests pass their document through body(),
 * which cuts out what lies between the title heading and the footer. Escaping and the stylesheet
 * are also checked directly through htmlEscaped and htmlStylesheet. Because expected strings
 * include newlines and class attributes, even a harmless change of layout in the renderer needs a
 * matching change here.
 */
#include "reports/ReportBuilder.h"
#include "reports/Rendering.h"

#include <gtest/gtest.h>

namespace vantrel::reports {
namespace {

// Stops right after the opening title tag, so a test can append its own escaped title.
const std::string head = "<!DOCTYPE html>\n<html lang=\"en\">\n<meta charset=\"utf-8\">\n"
                         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
const std::string footer = "<footer>Report from Vantrel.</footer>\n</body>\n</html>\n";

// The part of the page between the h1 element and the footer.
std::string body(const ReportDocument& document)
{
    const std::string page = document.renderHTML();
    const auto start = page.find("</h1>\n");
    const auto end = page.rfind(footer);
    // A page without the heading or footer yields a marker that matches no expected body, so the
    // comparison fails instead of calling substr with npos.
    if (start == std::string::npos || end == std::string::npos)
        return "<malformed page>";
    // The 6 is the length of "</h1>" plus its newline, so the result starts at the first block and
    // is empty for a document without blocks.
    return page.substr(start + 6, end - start - 6);
}

TEST(HTML, EscapesTheFourSpecialsAndNothingElse)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"ampersand and angle brackets", "a & <b> c", "a &amp; &lt;b&gt; c"},
        {"double quote", "say \"hi\"", "say &quot;hi&quot;"},
        {"apostrophe unchanged", "it's", "it's"},
        {"already escaped text is escaped again", "&amp;", "&amp;amp;"},
        {"quote followed by a combining mark is still escaped", "\"\u0301 onmouseover=", "&quot;\u0301 onmouseover="},
        {"non-ASCII unchanged", "caf\u00E9 \U0001F1EB\U0001F1F7", "caf\u00E9 \U0001F1EB\U0001F1F7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(htmlEscaped(c.input), c.expected);
    }
}

TEST(HTML, StylesheetIsTheFixedThirteenLines)
{
    EXPECT_EQ(htmlStylesheet.size(), 2189u);
    // Twelve newlines with none at the end make thirteen lines; the page adds the newline before
    // the closing style tag itself.
    EXPECT_EQ(std::count(htmlStylesheet.begin(), htmlStylesheet.end(), '\n'), 12);
    EXPECT_NE(htmlStylesheet.back(), '\n');
    EXPECT_EQ(htmlStylesheet.substr(0, 34), ":root { color-scheme: light dark; ");
    EXPECT_NE(htmlStylesheet.find("td.neutral, .mark.neutral, tr.neutral td:first-child { color: var(--muted); }"),
              std::string_view::npos);
}

TEST(HTML, EmptyDocumentIsTheWholePage)
{
    EXPECT_EQ(head.size(), 132u);
    const std::string page = (ReportDocument{"A & <B>", {}}).renderHTML();
    // The title is written twice, in the title element and in the h1, and must be escaped in both
    // places.
    EXPECT_EQ(page, head + "A &amp; &lt;B&gt;</title>\n<style>\n" + std::string(htmlStylesheet)
                        + "\n</style>\n<body>\n<h1>A &amp; &lt;B&gt;</h1>\n" + footer);
    EXPECT_EQ(body((ReportDocument{"", {}})), "");
    EXPECT_NE((ReportDocument{"", {}}).renderHTML().find("<h1></h1>\n"), std::string::npos);
}

TEST(HTML, RowsLinesVerbatimAndHeadings)
{
    ReportBuilder b("T");
    b.part("P1");
    // Appends a level 3 heading directly; it comes out as h3, the same element that section()
    // gives.
    b.append(std::vector<ReportBlock>{HeadingBlock{"P3", 3}});
    b.section("S<2>");
    // The three rows share one table. A row without a tone gets no class, while an explicit
    // neutral tone does get one, so the two must stay distinct.
    b.row("None", "v");
    b.row("Neutral", "n", Tone::neutral);
    b.row("Bad", "x\"y", Tone::bad);
    b.line("It's a <line>");
    b.verbatim("<pre> & stuff\nsecond");
    EXPECT_EQ(body(b.document()),
              "<h2>P1</h2>\n"
              "<h3>P3</h3>\n"
              "<h3>S&lt;2&gt;</h3>\n"
              "<table class=\"rows\">\n"
              "<tr><th>None</th><td>v</td></tr>\n"
              "<tr><th>Neutral</th><td class=\"neutral\">n</td></tr>\n"
              "<tr><th>Bad</th><td class=\"bad\">x&quot;y</td></tr>\n"
              "</table>\n"
              "<p>It's a &lt;line&gt;</p>\n"
              "<pre>&lt;pre&gt; &amp; stuff\nsecond</pre>\n");
}

TEST(HTML, TableCellsShorterThanSeventeenCharactersDoNotWrap)
{
    const std::string sixteen = "abcdefghijklmnop";
    const std::string seventeen = sixteen + "q";
    // Eight pairs of "e" and U+0301 plus eight letters make 16 graphemes, so this cell still gets
    // the nw class. Counting code points would give 24 and bytes 32, both past the limit of 16.
    const std::string sixteenGraphemes = "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301abcdefgh"; // 24 scalars
    ReportBuilder b("T");
    // The first row has four cells under two columns and the second has one: cells are neither
    // dropped nor padded. The empty cell also counts as short.
    b.table({"A", "B"}, {{{sixteen, seventeen, "", sixteenGraphemes}, Tone::warning}, {{"x"}, std::nullopt}});
    EXPECT_EQ(body(b.document()),
              "<table>\n<thead><tr><th>A</th><th>B</th></tr></thead>\n<tbody>\n"
              "<tr class=\"warning\"><td class=\"nw\">" + sixteen + "</td><td>" + seventeen
                  + "</td><td class=\"nw\"></td><td class=\"nw\">" + sixteenGraphemes + "</td></tr>\n"
              "<tr><td class=\"nw\">x</td></tr>\n"
              "</tbody>\n</table>\n");
}

TEST(HTML, FindingDetailAndLink)
{
    struct Case
    {
        const char* name;
        ReportFinding finding;
        std::string expected;
    };
    // The detail div appears when either a detail or a reference is present, and a single space
    // separates them when both are. The ampersand in a link address is escaped inside href as
    // well.
    const Case cases[] = {
        {"neither", {"L", "t", Tone::good, std::nullopt, std::nullopt},
         "<li><span class=\"mark good\">OK</span> <b>L:</b> t</li>\n"},
        {"detail only", {"L", "t", Tone::warning, "d & e", std::nullopt},
         "<li><span class=\"mark warning\">WARNING</span> <b>L:</b> t<div class=\"detail\">d &amp; e</div></li>\n"},
        {"reference only", {"L", "t", Tone::bad, std::nullopt, "https://example.com/?a=1&b=2"},
         "<li><span class=\"mark bad\">PROBLEM</span> <b>L:</b> t<div class=\"detail\">"
         "<a href=\"https://example.com/?a=1&amp;b=2\">Learn more</a></div></li>\n"},
        {"detail and reference", {"<L>", "t", Tone::neutral, "d", "https://example.com/"},
         "<li><span class=\"mark neutral\">-</span> <b>&lt;L&gt;:</b> t<div class=\"detail\">d "
         "<a href=\"https://example.com/\">Learn more</a></div></li>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportDocument document{"T", {FindingsBlock{{c.finding}}}};
        EXPECT_EQ(body(document), "<ul class=\"findings\">\n" + c.expected + "</ul>\n");
    }
}

} // namespace
} // namespace vantrel::reports
