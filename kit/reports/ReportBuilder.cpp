/*
 * Collects report content into one ReportDocument, in the order of the calls. Whether a row, line
 * or finding starts a block or joins one depends solely on the block that is last at that moment,
 * which lastBlockOf looks up. Headings, tables and verbatim text therefore also act as separators.
 */
#include "reports/ReportBuilder.h"

#include <utility>

namespace vantrel::reports {

ReportBuilder::ReportBuilder(std::string title)
{
    m_document.title = std::move(title);
}

// Returns null when the document has no blocks or ends in another kind. The pointer leads into the
// blocks vector, so use it before anything else is added, which may move the blocks.
template <class B>
B* ReportBuilder::lastBlockOf()
{
    if (m_document.blocks.empty())
        return nullptr;
    return std::get_if<B>(&m_document.blocks.back().variant());
}

void ReportBuilder::title(std::string text)
{
    m_document.title = std::move(text);
}

void ReportBuilder::part(std::string text)
{
    m_document.blocks.emplace_back(HeadingBlock{std::move(text), 1});
}

void ReportBuilder::section(std::string text)
{
    m_document.blocks.emplace_back(HeadingBlock{std::move(text), 2});
}

void ReportBuilder::row(std::string label, std::string value, std::optional<Tone> tone)
{
    ReportRow r{std::move(label), std::move(value), tone};
    // Two rows in a row share one block; row, line, row gives three blocks.
    if (auto* rows = lastBlockOf<RowsBlock>())
        rows->rows.push_back(std::move(r));
    else
        m_document.blocks.emplace_back(RowsBlock{{std::move(r)}});
}

void ReportBuilder::line(std::string text)
{
    if (auto* lines = lastBlockOf<LinesBlock>())
        lines->lines.push_back(std::move(text));
    else
        m_document.blocks.emplace_back(LinesBlock{{std::move(text)}});
}

void ReportBuilder::lines(const std::vector<std::string>& texts)
{
    for (const auto& text : texts)
        line(text);
}

void ReportBuilder::verbatim(std::string text)
{
    // Also guards back() below, which needs a non-empty text.
    if (text.empty())
        return;
    // Only a bare line feed is dropped; "\r\n" at the end stays as it is.
    if (text.back() == '\n' && !(text.size() >= 2 && text[text.size() - 2] == '\r'))
        text.pop_back();
    m_document.blocks.emplace_back(VerbatimBlock{std::move(text)});
}

void ReportBuilder::raw(std::string text)
{
    // Checked before the heading is added, so an empty text leaves no section without content.
    if (text.empty())
        return;
    section("Library Output");
    verbatim(std::move(text));
}

void ReportBuilder::table(std::vector<std::string> columns, std::vector<ReportTableRow> rows)
{
    m_document.blocks.emplace_back(TableBlock{{std::move(columns), std::move(rows)}});
}

void ReportBuilder::finding(std::string label, std::string text, Tone tone, std::optional<std::string> detail,
                            std::optional<std::string> reference)
{
    ReportFinding f{std::move(label), std::move(text), tone, std::move(detail), std::move(reference)};
    if (auto* findings = lastBlockOf<FindingsBlock>())
        findings->findings.push_back(std::move(f));
    else
        m_document.blocks.emplace_back(FindingsBlock{{std::move(f)}});
}

void ReportBuilder::append(const ReportDocument& other)
{
    part(other.title);
    append(other.blocks);
}

void ReportBuilder::append(const std::vector<ReportBlock>& blocks)
{
    // The copied blocks are not merged with what stands before them, but a later row, line or
    // finding can still extend the last one copied.
    m_document.blocks.insert(m_document.blocks.end(), blocks.begin(), blocks.end());
}

} // namespace vantrel::reports
