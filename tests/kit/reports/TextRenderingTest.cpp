/*
 * Pins down how a report document becomes plain text and Markdown, byte for byte. The first tests
 * cover the character counting and trimming that underlines and column widths build on. Later ones
 * put every kind of block through ReportBuilder and compare the complete output, then check
 * tables, escaping and code fences on their own. The two formats differ on purpose-made inputs
 * such as rows with too many cells, so a change to one renderer should be checked against both
 * sets.
 */
#include "reports/Characters.h"
#include "reports/ReportBuilder.h"
#include "reports/Rendering.h"

#include <gtest/gtest.h>

namespace vantrel::reports {
namespace {

TEST(Characters, CountsGraphemeClustersNotBytes)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::size_t expected;
    };
    // The count is of what a reader sees as one character. The family is five code points and 18
    // bytes but counts as 1. CRLF is one cluster, so "a\r\nb" gives 3. Each undecodable byte
    // counts as one replacement character, which makes "a\xFF\xFE" 3 as well.
    const Case cases[] = {
        {"empty", "", 0},
        {"ascii", "alpha-beta-gamma", 16},
        {"precomposed e acute", "caf\u00E9", 4},
        {"e with combining acute", "cafe\u0301", 4},
        {"two combining marks", "a\u0301\u0323b", 2},
        {"flag is two regional indicators", "\U0001F1EB\U0001F1F7", 1},
        {"family joined by ZWJ", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},
        {"thumbs up with skin tone", "\U0001F44D\U0001F3FD", 1},
        {"warning sign with emoji presentation", "\u26A0\uFE0F", 1},
        {"CRLF is one character", "a\r\nb", 3},
        {"lone CR", "a\rb", 3},
        {"Hangul jamo syllable", "\u1100\u1161\u11A8", 1},
        {"invalid bytes count as U+FFFD", "a\xFF\xFE", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(characterCount(c.text), c.expected);
    }
}

TEST(Characters, TrimsUnicodeWhitespaceAtTheEndOnly)
{
    EXPECT_EQ(trimmingTrailingWhitespace("a b  \t"), "a b");
    EXPECT_EQ(trimmingTrailingWhitespace("  a"), "  a");
    // No-break space, ideographic space and line separator go along with the ASCII ones, in
    // whatever mix they stand. Testing for ASCII space alone would leave this string untouched.
    EXPECT_EQ(trimmingTrailingWhitespace("a\u00A0\u3000\u2028\n\r\f"), "a");
    EXPECT_EQ(trimmingTrailingWhitespace("a\u200B"), "a\u200B"); // zero width space is not white space
    EXPECT_EQ(trimmingTrailingWhitespace("   "), "");
}

TEST(PlainText, EmptyDocumentIsTitleAndUnderline)
{
    EXPECT_EQ((ReportDocument{"Report", {}}).renderText(), "Report\n======\n");
    // An empty title still takes its two lines, a blank title and a blank underline.
    EXPECT_EQ((ReportDocument{"", {}}).renderText(), "\n\n");
    // The underline is as long as the title reads, not as long as its bytes.
    EXPECT_EQ((ReportDocument{"Cafe\u0301 \U0001F1EB\U0001F1F7", {}}).renderText(),
              "Cafe\u0301 \U0001F1EB\U0001F1F7\n======\n");
}

// Blank lines are the delicate part. A heading puts one above itself, and two verbatim blocks in a
// row are parted by one. The line feed at the end of "v2\n" is not doubled, so a single blank line
// stands before the next heading. line("") adds its own, which makes two before "Level 3".
TEST(PlainText, EveryBlockKind)
{
    ReportBuilder b("T");
    b.row("Label", "value", Tone::bad);
    b.part("Part");
    b.verbatim("v1");
    b.verbatim("v2\n");
    // The title has 7 characters in 8 bytes, and the underline has 7 dashes.
    b.section("Secti\u00F3n");
    // An empty value keeps the space after the colon, unlike table lines, where trailing white
    // space is cut.
    b.row("a", "");
    b.verbatim("after rows");
    b.line("line one");
    b.line("");
    b.append(std::vector<ReportBlock>{HeadingBlock{"Level 3", 3}});
    b.finding("Neutral", "text", Tone::neutral);
    // The advice and the link follow on lines of their own, indented by four spaces. The next
    // finding has a link but no advice, and the missing part leaves no gap.
    b.finding("Bad", "broken", Tone::bad, "Fix it.", "https://example.com/a");
    b.finding("Good", "fine", Tone::good, std::nullopt, "https://example.com/b");

    EXPECT_EQ(b.document().renderText(),
              "T\n"
              "=\n"
              "  Label: value\n"
              "\n"
              "Part\n"
              "====\n"
              "v1\n"
              "\n"
              "v2\n"
              "\n"
              "Secti\u00F3n\n"
              "-------\n"
              "  a: \n"
              "after rows\n"
              "line one\n"
              "\n"
              "\n"
              "Level 3\n"
              "-------\n"
              "[-] Neutral: text\n"
              "[PROBLEM] Bad: broken\n"
              "    Fix it.\n"
              "    See https://example.com/a\n"
              "[OK] Good: fine\n"
              "    See https://example.com/b\n");
}

TEST(PlainTextTable, WidthsInCharactersLastColumnUnpaddedNoTrailingSpace)
{
    struct Case
    {
        const char* name;
        ReportTable table;
        std::string expected;
    };
    // A column is as wide as its widest cell or heading, plus two spaces. "alpha-beta-gamma" has
    // 16 characters, so "Count" starts after 18. Only as many cells as there are headings are
    // used, and an extra one neither prints nor widens. With no headings, the heading line and the
    // two rows still give three empty lines.
    const Case cases[] = {
        {"widest cell sets the column",
         {{"Name", "Count"}, {{{"alpha-beta-gamma", "7"}, std::nullopt}}},
         "Name              Count\n"
         "alpha-beta-gamma  7\n"},
        {"combining marks and emoji count one each",
         {{"Name", "X"}, {{{"e\u0301e\u0301", "1"}, std::nullopt}, {{"\U0001F1EB\U0001F1F7\U0001F44D\U0001F3FD", "2"}, std::nullopt}}},
         "Name  X\n"
         "e\u0301e\u0301    1\n"
         "\U0001F1EB\U0001F1F7\U0001F44D\U0001F3FD    2\n"},
        {"wide CJK still counts one per character",
         {{"K", "V"}, {{{"\u6771\u4EAC", "x"}, std::nullopt}}},
         "K   V\n"
         "\u6771\u4EAC  x\n"},
        {"empty trailing cells leave no trailing spaces",
         {{"A", "B", "C"}, {{{"x", "", ""}, std::nullopt}, {{"y"}, Tone::bad}}},
         "A  B  C\n"
         "x\n"
         "y\n"},
        {"extra cells are dropped and do not widen",
         {{"A", "B"}, {{{"1", "2", "a-very-long-extra-cell"}, std::nullopt}}},
         "A  B\n"
         "1  2\n"},
        {"no columns: one empty line per row",
         {{}, {{{"x"}, std::nullopt}, {{}, std::nullopt}}},
         "\n\n\n"},
        {"last column is never padded, even when a cell is wide",
         {{"A", "B"}, {{{"1", "wide-cell"}, std::nullopt}, {{"2", "z"}, std::nullopt}}},
         "A  B\n"
         "1  wide-cell\n"
         "2  z\n"},
        {"trailing non-breaking space in a cell is trimmed too",
         {{"A"}, {{{"x\u00A0"}, std::nullopt}}},
         "A\n"
         "x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(renderTextTable(c.table), c.expected);
    }
}

TEST(Markdown, EscapesInlineSpecialsAndFoldsLineBreaks)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Each line break becomes one space, with CRLF taken as a single break: "a\r\nb" has one space
    // and "a\n\nb" two. Escaping must look at code points, not at whole characters, because "*"
    // with a combining mark is one character and would otherwise slip through.
    const Case cases[] = {
        {"all ten specials", "\\*_`[]<>|#", "\\\\\\*\\_\\`\\[\\]\\<\\>\\|\\#"},
        {"underscore in a label", "key_usage", "key\\_usage"},
        {"line feed", "a\nb", "a b"},
        {"carriage return line feed is one break", "a\r\nb", "a b"},
        {"lone carriage return", "a\rb", "a b"},
        {"two line feeds are two spaces", "a\n\nb", "a  b"},
        {"other punctuation unchanged", "a-b.c!(d)+e", "a-b.c!(d)+e"},
        {"special followed by combining mark is still escaped", "*\u0301", "\\*\u0301"},
        {"non-ASCII unchanged", "caf\u00E9 \U0001F44D", "caf\u00E9 \U0001F44D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markdownEscaped(c.input), c.expected);
    }
}

// Good, warning and bad put a symbol before the value, while neutral and no tone add nothing. Each
// line() becomes its own paragraph. The title takes the single "#", so a part starts at "##".
TEST(Markdown, EveryBlockKind)
{
    ReportBuilder b("Report_1");
    b.row("Good", "yes", Tone::good);
    b.row("Warn", "maybe", Tone::warning);
    b.row("Bad", "no", Tone::bad);
    b.row("Neutral", "n/a", Tone::neutral);
    b.row("Plain", "line\r\nbreak");
    b.part("Part");
    b.append(std::vector<ReportBlock>{HeadingBlock{"Level 3", 3}});
    b.line("first");
    b.line("second");
    // Verbatim text is not escaped, since the fence already keeps Markdown from reading it.
    b.verbatim("code <b>*</b>");
    // Rows keep the cells they have: the third one is written though there are two headings, and
    // the short row is not filled up. The plain text table drops the extra cell.
    b.table({"A", "B"}, {{{"1", "2", "3"}, Tone::bad}, {{"x"}, std::nullopt}});
    b.finding("Chain", "ok", Tone::good);
    // The advice is escaped but the link target is not, so "More_detail" gains a backslash while
    // "x_y" stays usable in the address.
    b.finding("Info", "n", Tone::neutral, "More_detail", "https://example.com/x_y");

    EXPECT_EQ(b.document().renderMarkdown(),
              "# Report\\_1\n"
              "\n"
              "- **Good:** \u2705 yes\n"
              "- **Warn:** \u26A0\uFE0F maybe\n"
              "- **Bad:** \u274C no\n"
              "- **Neutral:** n/a\n"
              "- **Plain:** line break\n"
              "\n"
              "## Part\n"
              "\n"
              "### Level 3\n"
              "\n"
              "first\n"
              "\n"
              "second\n"
              "\n"
              "```\n"
              "code <b>*</b>\n"
              "```\n"
              "\n"
              "| A | B |\n"
              "| --- | --- |\n"
              "| 1 | 2 | 3 |\n"
              "| x |\n"
              "\n"
              "- \u2705 **Chain:** ok\n"
              "- **Info:** n\n"
              "  More\\_detail\n"
              "  [Learn more](https://example.com/x_y)\n");

    EXPECT_EQ((ReportDocument{"Report", {}}).renderMarkdown(), "# Report\n");
    EXPECT_EQ((ReportDocument{"", {}}).renderMarkdown(), "# \n");
}

TEST(Markdown, FenceCannotBeClosedByTheTextItHolds)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string fence;
    };
    // Three backticks serve unless the text holds a run of three or more of them. Then tildes are
    // used, at least four, and always one more than the longest tilde run: 4 inside gives 5, and 7
    // gives 8. Tildes alone change nothing, as they cannot close a backtick fence.
    const Case cases[] = {
        {"plain text", "hello", "```"},
        {"two backticks", "a `` b", "```"},
        {"tildes alone do not close a backtick fence", "~~~~~~~~", "```"},
        {"three backticks", "x\n```\ny", "~~~~"},
        {"three backticks and a line of four tildes", "```\n~~~~\n", "~~~~~"},
        {"three backticks and seven tildes", "```~~~~~~~", "~~~~~~~~"},
        {"long backtick run", "``````", "~~~~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markdownFence(c.text), c.fence);
    }

    // Given an HTTP body that tries to end the block and inject Markdown of its own,
    const std::string body = "```\n~~~~\n# Injected heading\n~~~~~\nmore";
    ReportBuilder b("T");
    b.verbatim(body);
    // The body has three backticks, so tildes are chosen, and its longest tilde run is 5, which
    // makes the fence 6 long.
    const std::string md = b.document().renderMarkdown();
    // then the fence is longer than any tilde run inside, and the body stands unchanged between.
    EXPECT_EQ(md, "# T\n\n~~~~~~\n" + body + "\n~~~~~~\n");
}

} // namespace
} // namespace vantrel::reports
