// Plain text and Markdown.

#include "basics/TextRules.h"
#include "reports/Characters.h"
#include "reports/Rendering.h"

#include <algorithm>

namespace vantrel::reports {

namespace {

std::string repeated(char c, std::size_t count)
{
    return std::string(count, c);
}

// Any other character resets the run, so the longest unbroken stretch counts, not the total: for
// '`' in "a``b`" the result is 2.
std::size_t longestRun(std::string_view text, char c)
{
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char x : text) {
        run = (x == c) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Each text is transformed before joining, so the separator itself stays untouched: " | " must not
// be escaped along with the cells.
std::string joined(const std::vector<std::string>& texts, std::string_view separator, std::string (*transform)(std::string_view))
{
    std::vector<std::string> transformed;
    transformed.reserve(texts.size());
    for (const auto& t : texts)
        transformed.push_back(transform(t));
    return text::joined(transformed, separator);
}

} // namespace

std::string renderTextTableLine(const std::vector<std::string>& texts, std::size_t count, const std::vector<std::size_t>& widths)
{
    std::string line;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            line += "  ";
        // A row shorter than the header gets empty cells. The conditional yields a temporary
        // string, which the const reference keeps alive until the end of this pass.
        const std::string& text = i < texts.size() ? texts[i] : std::string();
        line += text;
        // The last column needs no padding, as nothing follows it.
        if (i + 1 < count) {
            const std::size_t length = characterCount(text);
            // Both sizes are unsigned, so without this test a text wider than its column would
            // make the subtraction wrap round to a huge count.
            if (length < widths[i])
                line += repeated(' ', widths[i] - length);
        }
    }
    return trimmingTrailingWhitespace(line);
}

// Works in two passes, since the first line can be padded only once the widest cell of each column
// is known. A heading "#" above the cells "9" and "10" gives a width of 2. Cells beyond the last
// heading are neither measured nor printed.
std::string renderTextTable(const ReportTable& table)
{
    const std::size_t n = table.columns.size();
    std::vector<std::size_t> widths(n);
    for (std::size_t i = 0; i < n; ++i)
        widths[i] = characterCount(table.columns[i]);
    for (const auto& row : table.rows) {
        for (std::size_t i = 0; i < std::min(n, row.cells.size()); ++i)
            widths[i] = std::max(widths[i], characterCount(row.cells[i]));
    }
    std::string out = renderTextTableLine(table.columns, n, widths) + "\n";
    for (const auto& row : table.rows)
        out += renderTextTableLine(row.cells, n, widths) + "\n";
    return out;
}

std::string ReportDocument::renderText() const
{
    // If a cleaned copy is returned, that copy is rendered in place of this document. The
    // recursion ends only because wellFormedCopy must return nothing for a copy it has already
    // cleaned.
    if (auto clean = wellFormedCopy(*this))
        return clean->renderText();
    std::string out = title + "\n" + repeated('=', characterCount(title)) + "\n";
    // Points into blocks, which does not change during the loop; it is null for the first block.
    const ReportBlock* previous = nullptr;
    for (const auto& block : blocks) {
        std::visit(
            [&](const auto& b) {
                using B = std::decay_t<decltype(b)>;
                if constexpr (std::is_same_v<B, HeadingBlock>) {
                    out += "\n" + b.text + "\n" + repeated(b.level == 1 ? '=' : '-', characterCount(b.text)) + "\n";
                } else if constexpr (std::is_same_v<B, RowsBlock>) {
                    for (const auto& row : b.rows)
                        out += "  " + row.label + ": " + row.value + "\n";
                } else if constexpr (std::is_same_v<B, LinesBlock>) {
                    for (const auto& line : b.lines)
                        out += line + "\n";
                } else if constexpr (std::is_same_v<B, VerbatimBlock>) {
                    // Two verbatim blocks in a row would otherwise run together, as they have no
                    // heading or marks of their own.
                    if (previous != nullptr && std::holds_alternative<VerbatimBlock>(previous->variant()))
                        out += "\n";
                    out += b.text + "\n";
                } else if constexpr (std::is_same_v<B, TableBlock>) {
                    out += renderTextTable(b.table);
                } else {
                    // The last branch takes whatever alternative is left and expects findings in
                    // it, so a new block type needs a branch of its own above.
                    for (const auto& f : b.findings) {
                        out += "[" + std::string(mark(f.tone)) + "] " + f.label + ": " + f.text + "\n";
                        if (f.detail)
                            out += "    " + *f.detail + "\n";
                        if (f.reference)
                            out += "    See " + *f.reference + "\n";
                    }
                }
            },
            block.variant());
        previous = &block;
    }
    return out;
}

// Makes text fit on one line and keeps Markdown from reading its characters as markup. Line breaks
// become spaces because a newline would end a table row or a heading.
std::string markdownEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\r':
            // Skips the second half of a CRLF pair, so "a\r\nb" becomes "a b" with one space, not
            // two.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += ' ';
            break;
        case '\n':
            out += ' ';
            break;
        case '\\':
        case '*':
        case '_':
        case '`':
        case '[':
        case ']':
        case '<':
        case '>':
        case '|':
        case '#':
            out += '\\';
            out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string markdownFence(std::string_view text)
{
    // A fence closes on a line of at least as many of its own character (CommonMark 4.5), and
    // verbatim text (an HTTP body, say) is outside text: outnumber its longest run.
    if (longestRun(text, '`') < 3)
        return "```";
    // Tildes are used once the text holds three backticks in a row. With no tildes in the text the
    // fence has 4; with a run of 5 it has 6.
    return repeated('~', std::max<std::size_t>(4, longestRun(text, '~') + 1));
}

// The marker carries its own trailing space, so callers put it straight before the text; neutral
// and no tone both add nothing.
std::string_view markdownMarker(std::optional<Tone> tone)
{
    if (!tone)
        return "";
    switch (*tone) {
    case Tone::good:
        return "\u2705 ";
    case Tone::warning:
        return "\u26A0\uFE0F ";
    case Tone::bad:
        return "\u274C ";
    case Tone::neutral:
        return "";
    }
    return "";
}

std::string ReportDocument::renderMarkdown() const
{
    if (auto clean = wellFormedCopy(*this))
        return clean->renderMarkdown();
    std::string out = "# " + markdownEscaped(title) + "\n";
    for (const auto& block : blocks) {
        std::visit(
            [&](const auto& b) {
                using B = std::decay_t<decltype(b)>;
                if constexpr (std::is_same_v<B, HeadingBlock>) {
                    out += std::string("\n") + (b.level == 1 ? "## " : "### ") + markdownEscaped(b.text) + "\n";
                } else if constexpr (std::is_same_v<B, RowsBlock>) {
                    out += "\n";
                    for (const auto& row : b.rows) {
                        out += "- **" + markdownEscaped(row.label) + ":** " + std::string(markdownMarker(row.tone))
                            + markdownEscaped(row.value) + "\n";
                    }
                } else if constexpr (std::is_same_v<B, LinesBlock>) {
                    // The newline in front makes each line a paragraph; without the gap, Markdown
                    // would merge neighbouring lines into one.
                    for (const auto& line : b.lines)
                        out += "\n" + markdownEscaped(line) + "\n";
                } else if constexpr (std::is_same_v<B, VerbatimBlock>) {
                    // The text goes out unescaped, since backslashes would show inside a fenced
                    // block; the fence is therefore chosen from the text itself.
                    const std::string fence = markdownFence(b.text);
                    out += "\n" + fence + "\n" + b.text + "\n" + fence + "\n";
                } else if constexpr (std::is_same_v<B, TableBlock>) {
                    // The trailing "|" opens the delimiter row, which the loop completes with one
                    // " --- |" per column; without that row the lines are not read as a table.
                    out += "\n| " + joined(b.table.columns, " | ", markdownEscaped) + " |\n|";
                    for (std::size_t i = 0; i < b.table.columns.size(); ++i)
                        out += " --- |";
                    out += "\n";
                    for (const auto& row : b.table.rows)
                        out += "| " + joined(row.cells, " | ", markdownEscaped) + " |\n";
                } else {
                    out += "\n";
                    for (const auto& f : b.findings) {
                        out += "- " + std::string(markdownMarker(f.tone)) + "**" + markdownEscaped(f.label) + ":** "
                            + markdownEscaped(f.text) + "\n";
                        // The two leading spaces keep the detail inside the list item of its
                        // finding.
                        if (f.detail)
                            out += "  " + markdownEscaped(*f.detail) + "\n";
                        if (f.reference)
                            out += "  [Learn more](" + *f.reference + ")\n";
                    }
                }
            },
            block.variant());
    }
    return out;
}

} // namespace vantrel::reports
