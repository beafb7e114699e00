/*
 * Pins the RTF output down to the exact characters, from the escaping of single texts through
 * column widths and tables to whole documents. The expected header and footer are kept as
 * constants, and rtfBody cuts them and the title away so that block tests compare only what the
 * blocks produce. A small reader, controlWords, then takes finished RTF apart again, to show that
 * report text cannot turn into formatting.
 */
#include "reports/ReportBuilder.h"
#include "reports/Rendering.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

namespace vantrel::reports {
namespace {

// The colour table opens with an empty entry, index 0, so the listed colours are \cf1 to \cf5: 1
// is body text, 2 good, 3 warning, 4 bad, 5 neutral and secondary text. Font 1 is the monospaced
// one used for verbatim text. Sizes are in half-points, so \fs22 is 11 pt.
const std::string header = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033\n"
                           "{\\fonttbl{\\f0\\fswiss\\fcharset0 Helvetica;}{\\f1\\fmodern\\fcharset0 Menlo;}}\n"
                           "{\\colortbl;\\red29\\green29\\blue31;\\red26\\green127\\blue55;\\red179\\green92\\blue0;"
                           "\\red198\\green40\\blue40;\\red110\\green110\\blue115;}\n"
                           "\\f0\\fs22\\cf1\n";
// The last brace closes the group that the header opens with {\rtf1.
const std::string rtfFooter = "{\\pard\\sb360\\cf5\\fs18 Report from Vantrel.\\par}\n}\n";

// The blocks' part of the document, between the title paragraph and the rtfFooter.
std::string rtfBody(const ReportDocument& document)
{
    const std::string rtf = document.renderRTF();
    // The first paragraph end after the header is the title's; the 6 added below is the length of
    // that marker, newline included.
    const auto start = rtf.find("\\par}\n", header.size());
    // Searches from the end, so that a block with the same text could not cut the body short.
    const auto end = rtf.rfind(rtfFooter);
    // The placeholder equals no expected body, so the caller's comparison fails and prints it.
    if (start == std::string::npos || end == std::string::npos)
        return "<malformed document>";
    return rtf.substr(start + 6, end - start - 6);
}

TEST(RTF, EscapesEveryScalarOutsideASCIIAndTheGroupCharacters)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"printable ASCII unchanged", "Hello, world! (x) [y] \"q\" 'a'", "Hello, world! (x) [y] \"q\" 'a'"},
        {"braces and backslash", "{a}\\b", "\\{a\\}\\\\b"},
        {"an RTF control word in the text stays text", "\\par}{\\rtf1", "\\\\par\\}\\{\\\\rtf1"},
        {"tab", "a\tb", "a\\tab b"},
        {"line feed", "a\nb", "a\\line b"},
        {"carriage return disappears", "a\r\nb\r", "a\\line b"},
        {"e acute", "caf\u00E9", "caf\\u233?"},
        {"combining acute is its own scalar", "e\u0301", "e\\u769?"},
        {"variation selector is negative", "\u26A0\uFE0F", "\\u9888?\\u-497?"},
        {"U+8000 is the first negative value", "\u8000", "\\u-32768?"},
        {"U+7FFF stays positive", "\u7FFF", "\\u32767?"},
        {"emoji as a surrogate pair", "\U0001F600", "\\u-10179?\\u-8704?"},
        {"flag as two surrogate pairs", "\U0001F1EB\U0001F1F7", "\\u-10180?\\u-8725?\\u-10180?\\u-8713?"},
        {"invalid UTF-8 becomes U+FFFD", "a\xFF", "a\\u-3?"},
        {"DEL is ASCII", "\x7F", "\x7F"},
        {"U+0080 escaped", "\u0080", "\\u128?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rtfEscaped(c.input), c.expected);
    }
}

TEST(RTF, EmptyDocumentIsHeaderTitleAndFooter)
{
    // Guards the constant itself, since an accidental edit of the literal would otherwise only
    // show as a mismatch in the output.
    EXPECT_EQ(header.size(), 257u);
    EXPECT_EQ((ReportDocument{"Caf\u00E9 {x}", {}}).renderRTF(),
              header + "{\\pard\\sa200\\b\\fs32 Caf\\u233? \\{x\\}\\par}\n" + rtfFooter);
}

TEST(RTF, OutputIsASCIIOnly)
{
    ReportBuilder b("\U0001F44D");
    b.row("\u00E9", "\u6771\u4EAC", Tone::good);
    b.table({"\u00FC"}, {{{"\U0001F1EB\U0001F1F7"}, std::nullopt}});
    // Read as unsigned char, because a signed char holds bytes from 0x80 up as negative numbers,
    // which would pass the comparison. ASSERT stops at the first such byte.
    for (unsigned char c : b.document().renderRTF())
        ASSERT_LT(c, 0x80);
}

TEST(RTF, BlocksInOrder)
{
    ReportBuilder b("T");
    b.part("Part");
    b.section("Sect");
    b.row("Plain {label}", "value\twith tab\r\nand CRLF");
    b.row("Warn", "careful", Tone::warning);
    b.row("Neutral", "grey", Tone::neutral);
    b.line("a line");
    // The final newline must not leave a \line at the end of the paragraph.
    b.verbatim("one\ntwo\n");
    // Detail and link each get a paragraph of their own; the next finding has neither and gives
    // just one. The backslash in the address is doubled like any other text.
    b.finding("Chain", "broken", Tone::bad, "Fix it.", "https://example.com/a?b=\\c");
    b.finding("Info", "fine", Tone::neutral);
    EXPECT_EQ(rtfBody(b.document()),
              "{\\pard\\sb360\\sa120\\b\\fs28 Part\\par}\n"
              "{\\pard\\sb280\\sa80\\b\\fs24 Sect\\par}\n"
              "{\\pard\\sa40\\fi-2400\\li2400\\tx2400{\\b Plain \\{label\\}:}\\tab value\\tab with tab\\line and CRLF\\par}\n"
              "{\\pard\\sa40\\fi-2400\\li2400\\tx2400{\\b Warn:}\\tab {\\cf3 careful}\\par}\n"
              "{\\pard\\sa40\\fi-2400\\li2400\\tx2400{\\b Neutral:}\\tab {\\cf5 grey}\\par}\n"
              "{\\pard\\sa40 a line\\par}\n"
              "{\\pard\\sb80\\sa120\\f1\\fs18 one\\line two\\par}\n"
              "{\\pard\\sb60\\sa20\\fi-1200\\li1200\\tx1200{\\cf4\\b\\fs18 PROBLEM}\\tab {\\b Chain:} broken\\par}\n"
              "{\\pard\\li1200\\sa20\\cf5\\fs20 Fix it.\\par}\n"
              "{\\pard\\li1200\\sa60\\fs20{\\field{\\*\\fldinst{HYPERLINK \"https://example.com/a?b=\\\\c\"}}"
              "{\\fldrslt{\\cf5\\ul Learn more}}}\\par}\n"
              "{\\pard\\sb60\\sa20\\fi-1200\\li1200\\tx1200{\\cf5\\b\\fs18 -}\\tab {\\b Info:} fine\\par}\n");
}

std::vector<std::string> repeatedColumns(std::size_t count, const std::string& title)
{
    return std::vector<std::string>(count, title);
}

// The 9360 twips of the page width (6.5 inches) are shared in proportion to each column's longest
// text, with a floor of 900. When the floor makes the sum too large, the widest column gives way:
// lengths 60 and 1 give 9206 and 153, the latter raised to 900, and the excess of 746 leaves 8460.
TEST(RTFTable, ColumnWidthsInTwips)
{
    struct Case
    {
        const char* name;
        ReportTable table;
        std::vector<long> twips;
    };
    const std::string long200(200, 'x');
    // Exactly at the cap for cells, so equal widths beside the 200-character cell show that the
    // longer one counts as 60.
    const std::string long60(60, 'y');
    // Twenty columns at the floor add up to 18000 and stay too wide, as none can give way. An
    // empty title counts as 0: the other two get 4680 each, and the first of them pays for the
    // 900.
    const Case cases[] = {
        {"two one-letter columns, no rows", {{"A", "B"}, {}}, {4680, 4680}},
        {"ten one-letter columns", {repeatedColumns(10, "C"), {}}, std::vector<long>(10, 936)},
        {"twenty equal columns stay at the floor", {repeatedColumns(20, "C"), {}}, std::vector<long>(20, 900)},
        {"a 200-character cell counts as 60",
         {{"A", "B"}, {{{long200, long60}, std::nullopt}}},
         {4680, 4680}},
        {"a 200-character title is not capped",
         {{long200, "B"}, {{{"a", long60}, std::nullopt}}},
         {7200, 2160}},
        {"one wide column, the other at the floor: the wide one gives way",
         {{"A", "B"}, {{{long60, "b"}, std::nullopt}}},
         {8460, 900}}, // 9206 and 900 are 746 too wide
        {"empty titles give the floor, first widest narrowed",
         {{"", "abcde", "fghij"}, {}},
         {900, 3780, 4680}},
        {"cells beyond the columns never count",
         {{"A", "B"}, {{{"a", "b", long200}, std::nullopt}}},
         {4680, 4680}},
        {"grapheme clusters, not bytes",
         {{"e\u0301e\u0301", "ab"}, {}},
         {4680, 4680}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rtfColumnTwips(c.table), c.twips);
    }
    EXPECT_TRUE(rtfColumnTwips(ReportTable{{}, {{{"x"}, std::nullopt}}}).empty());
}

TEST(RTFTable, HeaderRowsAndCellPadding)
{
    // \cellx gives a cell's right edge, not its width. The longest texts are "{x}" and one
    // character, so the first edge is 9360 * 3 / 4 = 7020; lengths are taken before escaping, and
    // the surplus "dropped" cell has no say.
    const std::string definition = "\\trowd\\trgaph80\\trpaddl80\\trpaddr80\\trpaddfl3\\trpaddfr3"
                                   "\\clbrdrb\\brdrs\\brdrw10\\brdrcf5\\cellx7020" // widths 3 and 1
                                   "\\clbrdrb\\brdrs\\brdrw10\\brdrcf5\\cellx9360";
    // One row is a cell too long and the other a cell too short: the extra cell is left out and
    // the missing one written empty, so each row ends up with as many \cell as \cellx.
    ReportTable table{{"A", "B"}, {{{"1", "2", "dropped"}, Tone::good}, {{"{x}"}, std::nullopt}}};
    EXPECT_EQ(renderRTFTable(table),
              "{\\pard\\sb80\n" + definition + "\\pard\\intbl\\fs18{\\b\\cf5 A}\\cell{\\b\\cf5 B}\\cell\\row\n"
                  + definition + "\\pard\\intbl\\fs18{\\cf2 1}\\cell{\\cf2 2}\\cell\\row\n"
                  + definition + "\\pard\\intbl\\fs18 \\{x\\}\\cell \\cell\\row\n"
                  + "\\pard\\sa120\\par}\n");
    EXPECT_EQ(renderRTFTable(ReportTable{{}, {{{"x"}, std::nullopt}}}), "");
    EXPECT_EQ(rtfBody(ReportDocument{"T", {TableBlock{{{}, {{{"x"}, std::nullopt}}}}}}), "");
}

struct ControlWord
{
    std::string word;
    // Empty when no number follows, which keeps \b apart from \b0.
    std::optional<long> parameter;
};

// The control words of an RTF text (RTF 1.9.1, "Conventions of an RTF Reader"): a backslash, ASCII
// letters, an optional signed number, and a space delimiter that belongs to the word.
std::vector<ControlWord> controlWords(const std::string& rtf)
{
    std::vector<ControlWord> out;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        if (rtf[i] != '\\')
            continue;
        std::size_t j = i + 1;
        while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j])))
            ++j;
        if (j == i + 1) { // a control symbol such as \{ or \\ or \*
            // Steps over the symbol too; otherwise the second backslash of an escaped pair would
            // be read as the start of a word.
            ++i;
            continue;
        }
        ControlWord word{rtf.substr(i + 1, j - i - 1), std::nullopt};
        std::size_t k = j;
        if (k < rtf.size() && rtf[k] == '-')
            ++k;
        std::size_t digits = k;
        while (digits < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[digits])))
            ++digits;
        if (digits > k)
            word.parameter = std::stol(rtf.substr(j, digits - j));
        out.push_back(word);
        // Stops on the last character consumed, as the loop adds one: after \fs18 at index 0, i
        // becomes 4 and reading goes on at 5. A delimiting space needs no handling, since it is
        // not a backslash.
        i = (digits > k ? digits : j) - 1;
    }
    return out;
}

// Every control word the renderer means to write, with the font sizes it uses.
void expectOnlyKnownControlWords(const std::string& rtf)
{
    // Names are listed without their numbers, as the reader splits \fcharset0 into "fcharset" and
    // 0.
    static const std::set<std::string> known = {
        "rtf", "ansi", "ansicpg", "deff", "deflang", "fonttbl", "f", "fswiss", "fmodern", "fcharset", "colortbl",
        "red", "green", "blue", "fs", "cf", "pard", "sa", "sb", "b", "par", "fi", "li", "tx", "tab", "line", "u",
        "trowd", "trgaph", "trpaddl", "trpaddr", "trpaddfl", "trpaddfr", "clbrdrb", "brdrs", "brdrw", "brdrcf",
        "cellx", "intbl", "cell", "row", "field", "fldinst", "fldrslt", "ul"};
    for (const auto& w : controlWords(rtf)) {
        EXPECT_TRUE(known.count(w.word)) << "unexpected control word \\" << w.word;
        // Catches a digit of the text sticking to the size: "3" right after \fs18 would read as
        // size 183.
        if (w.word == "fs") {
            EXPECT_TRUE(w.parameter && std::set<long>({18, 20, 22, 24, 28, 32}).count(*w.parameter))
                << "font size " << w.parameter.value_or(-1);
        }
        // Stays within the five listed colours of the header's table.
        if (w.word == "cf") {
            EXPECT_TRUE(w.parameter && *w.parameter >= 1 && *w.parameter <= 5);
        }
    }
}

TEST(RTFTable, CellTextWithoutToneCannotRunIntoAControlWord)
{
    // Given untoned cells that start with a digit, a letter and a hyphen,
    ReportTable table{{"#", "Subject", "Note"}, {{{"3", "CN=x", "-"}, std::nullopt}, {{"4", "CN=y"}, Tone::bad}}};
    const std::string rtf = renderRTFTable(table);
    // then each is set off from the control word before it,
    EXPECT_NE(rtf.find("\\pard\\intbl\\fs18 3\\cell CN=x\\cell -\\cell\\row\n"), std::string::npos);
    // The padding cell of a toned row keeps its colour group, even though it holds no text.
    EXPECT_NE(rtf.find("\\pard\\intbl\\fs18{\\cf4 4}\\cell{\\cf4 CN=y}\\cell{\\cf4 }\\cell\\row\n"), std::string::npos);
    // and a reader finds no control word the renderer did not mean to write.
    expectOnlyKnownControlWords(rtf);
}

// Most of the texts begin with a digit, which a preceding control word without a delimiter would
// take as its number.
TEST(RTF, WholeDocumentHoldsOnlyIntendedControlWords)
{
    ReportBuilder b("Title 1");
    b.part("2 parts");
    b.row("Label", "1 value");
    b.row("Toned", "2", Tone::good);
    // Left unescaped, this \fs99 would be read as a font size outside the known ones.
    b.line("3 lines \\fs99 {x}");
    b.verbatim("4 verbatim\nnext");
    b.table({"A", "B"}, {{{"5", "six"}, std::nullopt}, {{"Seven"}, Tone::neutral}});
    b.finding("8", "nine", Tone::warning, "10 detail", "https://example.com/11");
    const std::string rtf = b.document().renderRTF();
    expectOnlyKnownControlWords(rtf);
    // Groups balance once escaped braces are skipped.
    int depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\')
            ++i;
        else if (rtf[i] == '{')
            ++depth;
        else if (rtf[i] == '}')
            --depth;
        // Checked at each step, because a closing brace ahead of its opening one could still bring
        // the final depth to 0.
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
}

} // namespace
} // namespace vantrel::reports
