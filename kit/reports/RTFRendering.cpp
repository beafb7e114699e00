// RTF: plain ASCII Rich Text with the report's fonts, colours, label rows and real tables.

#include "reports/Characters.h"
#include "reports/Rendering.h"

#include <algorithm>
#include <cmath>

namespace vantrel::reports {

namespace {

constexpr long pageTwips = 9360; // 6.5 inches
constexpr long minimumColumnTwips = 900;
// Longer cells count as 60 characters when widths are shared out, so one long answer cannot starve
// its neighbours. Headings are counted in full.
constexpr std::size_t cellWidthCap = 60;

void appendUnicodeEscape(std::string& out, std::uint32_t codeUnit)
{
    // \uN takes a signed 16-bit number; "?" is the one fallback character a reader skips.
    const long value = codeUnit >= 0x8000 ? static_cast<long>(codeUnit) - 0x10000 : static_cast<long>(codeUnit);
    out += "\\u" + std::to_string(value) + "?";
}

int toneColour(Tone tone)
{
    // Entry 1 of the colour table in renderRTF is the body text colour and the tone colours start
    // at entry 2, so the order of the Tone enumerators and of the table must stay in step.
    return static_cast<int>(tone) + 2;
}

// \cellx takes the right edge of a cell measured from the table's left, not its width, hence the
// running sum: widths 3000 and 6360 give \cellx3000 and \cellx9360.
std::string rowDefinition(const std::vector<long>& twips)
{
    std::string out = "\\trowd\\trgaph80\\trpaddl80\\trpaddr80\\trpaddfl3\\trpaddfr3";
    long edge = 0;
    for (long width : twips) {
        edge += width;
        out += "\\clbrdrb\\brdrs\\brdrw10\\brdrcf5\\cellx" + std::to_string(edge);
    }
    return out;
}

} // namespace

std::string rtfEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : unicodeScalars(text)) {
        if (c == U'\t') {
            // The space ends the control word and is swallowed by the reader; without it a
            // following letter would become part of the word.
            out += "\\tab ";
        } else if (c == U'\n') {
            out += "\\line ";
        } else if (c == U'\r') {
            // Dropping the carriage return makes "\r\n" a single \line.
            continue;
        } else if (c == U'\\') {
            out += "\\\\";
        } else if (c == U'{') {
            out += "\\{";
        } else if (c == U'}') {
            out += "\\}";
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c <= 0xFFFF) {
            appendUnicodeEscape(out, static_cast<std::uint32_t>(c));
        } else {
            // Beyond the 16-bit range a character needs a surrogate pair, one escape for each
            // half. U+1F600 leaves v = 0xF600, whose upper bits 0x3D give 0xD83D and whose lower
            // ten bits 0x200 give 0xDE00.
            const std::uint32_t v = static_cast<std::uint32_t>(c) - 0x10000;
            appendUnicodeEscape(out, 0xD800 + (v >> 10));
            appendUnicodeEscape(out, 0xDC00 + (v & 0x3FF));
        }
    }
    return out;
}

std::string rtfToned(std::string_view text, std::optional<Tone> tone)
{
    if (!tone)
        return rtfEscaped(text);
    // The braces confine the colour to this text, so nothing has to switch it back afterwards.
    return "{\\cf" + std::to_string(toneColour(*tone)) + " " + rtfEscaped(text) + "}";
}

// Shares the page width in proportion to the longest heading or capped cell of each column, then
// applies the floor. Widths 2 and 60 first give 301 and 9058 twips; the floor lifts 301 to 900,
// the sum of 9958 is 598 too wide, and the second column shrinks to 8460.
std::vector<long> rtfColumnTwips(const ReportTable& table)
{
    const std::size_t n = table.columns.size();
    if (n == 0)
        return {};
    std::vector<double> widths(n);
    for (std::size_t i = 0; i < n; ++i)
        widths[i] = static_cast<double>(characterCount(table.columns[i]));
    for (const auto& row : table.rows) {
        for (std::size_t i = 0; i < std::min(n, row.cells.size()); ++i)
            widths[i] = std::max(widths[i], static_cast<double>(std::min(characterCount(row.cells[i]), cellWidthCap)));
    }
    double total = 0;
    for (double w : widths)
        total += w;
    // Keeps the division valid when every heading and cell is empty; each column then gets the
    // minimum width.
    const double scale = std::max(1.0, total);
    std::vector<long> twips(n);
    for (std::size_t i = 0; i < n; ++i)
        twips[i] = std::max(minimumColumnTwips, static_cast<long>(std::trunc(widths[i] * pageTwips / scale)));
    long sum = 0;
    for (long t : twips)
        sum += t;
    const long excess = sum - pageTwips;
    if (excess > 0) {
        // Only the widest column gives way; the floor may leave the table wider than the page.
        auto widest = std::max_element(twips.begin(), twips.end());
        *widest = std::max(minimumColumnTwips, *widest - excess);
    }
    return twips;
}

std::string renderRTFTable(const ReportTable& table)
{
    const std::size_t n = table.columns.size();
    if (n == 0)
        return "";
    // RTF has no table object: each row carries its own cell definitions, so the same string is
    // repeated for the heading row and every data row.
    const std::string definition = rowDefinition(rtfColumnTwips(table));
    std::string out = "{\\pard\\sb80\n" + definition + "\\pard\\intbl\\fs18";
    for (const auto& column : table.columns)
        out += "{\\b\\cf5 " + rtfEscaped(column) + "}\\cell";
    out += "\\row\n";
    for (const auto& row : table.rows) {
        out += definition + "\\pard\\intbl\\fs18";
        // Runs over the columns, not the cells, so each row writes as many \cell marks as the
        // definition has \cellx edges. Short rows are padded with empty cells and surplus cells
        // are left out.
        for (std::size_t i = 0; i < n; ++i) {
            // Text without a tone group follows \fs18 or \cell directly: a space ends that control
            // word, or a cell "3" would read as \fs183 and "CN=x" as the word \cellCN.
            if (!row.tone)
                out += ' ';
            out += rtfToned(i < row.cells.size() ? row.cells[i] : std::string(), row.tone) + "\\cell";
        }
        out += "\\row\n";
    }
    // \pard clears \intbl, so the closing paragraph stands outside the table.
    out += "\\pard\\sa120\\par}\n";
    return out;
}

std::string ReportDocument::renderRTF() const
{
    // The repaired copy renders itself through this same function. The recursion stops after one
    // step because wellFormedCopy returns none for a document that is already well-formed.
    if (auto clean = wellFormedCopy(*this))
        return clean->renderRTF();
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033\n"
                      "{\\fonttbl{\\f0\\fswiss\\fcharset0 Helvetica;}{\\f1\\fmodern\\fcharset0 Menlo;}}\n"
                      "{\\colortbl;\\red29\\green29\\blue31;\\red26\\green127\\blue55;\\red179\\green92\\blue0;"
                      "\\red198\\green40\\blue40;\\red110\\green110\\blue115;}\n"
                      "\\f0\\fs22\\cf1\n";
    out += "{\\pard\\sa200\\b\\fs32 " + rtfEscaped(title) + "\\par}\n";
    for (const auto& block : blocks) {
        std::visit(
            [&](const auto& b) {
                using B = std::decay_t<decltype(b)>;
                if constexpr (std::is_same_v<B, HeadingBlock>) {
                    out += (b.level == 1 ? "{\\pard\\sb360\\sa120\\b\\fs28 " : "{\\pard\\sb280\\sa80\\b\\fs24 ")
                        + rtfEscaped(b.text) + "\\par}\n";
                } else if constexpr (std::is_same_v<B, RowsBlock>) {
                    for (const auto& row : b.rows) {
                        // A hanging indent: -2400 on the first line cancels the left indent of
                        // 2400, so the label starts at the margin, the tab moves the value to 2400
                        // and wrapped lines align beneath it.
                        out += "{\\pard\\sa40\\fi-2400\\li2400\\tx2400{\\b " + rtfEscaped(row.label) + ":}\\tab "
                            + rtfToned(row.value, row.tone) + "\\par}\n";
                    }
                } else if constexpr (std::is_same_v<B, LinesBlock>) {
                    for (const auto& line : b.lines)
                        out += "{\\pard\\sa40 " + rtfEscaped(line) + "\\par}\n";
                } else if constexpr (std::is_same_v<B, VerbatimBlock>) {
                    out += "{\\pard\\sb80\\sa120\\f1\\fs18 " + rtfEscaped(b.text) + "\\par}\n";
                } else if constexpr (std::is_same_v<B, TableBlock>) {
                    out += renderRTFTable(b.table);
                } else {
                    for (const auto& f : b.findings) {
                        out += "{\\pard\\sb60\\sa20\\fi-1200\\li1200\\tx1200{\\cf" + std::to_string(toneColour(f.tone))
                            + "\\b\\fs18 " + std::string(mark(f.tone)) + "}\\tab {\\b " + rtfEscaped(f.label) + ":} "
                            + rtfEscaped(f.text) + "\\par}\n";
                        if (f.detail)
                            out += "{\\pard\\li1200\\sa20\\cf5\\fs20 " + rtfEscaped(*f.detail) + "\\par}\n";
                        if (f.reference) {
                            out += "{\\pard\\li1200\\sa60\\fs20{\\field{\\*\\fldinst{HYPERLINK \"" + rtfEscaped(*f.reference)
                                + "\"}}{\\fldrslt{\\cf5\\ul Learn more}}}\\par}\n";
                        }
                    }
                }
            },
            block.variant());
    }
    // The last brace closes the group opened by {\rtf1, so all content has to be added before this
    // line.
    out += "{\\pard\\sb360\\cf5\\fs18 Report from Vantrel.\\par}\n}\n";
    return out;
}

} // namespace vantrel::reports
