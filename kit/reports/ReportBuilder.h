#pragma once

#include "reports/ReportDocument.h"

#include <optional>
#include <string>
#include <vector>

namespace vantrel::reports {

// Grows one ReportDocument in reading order. row, line and finding extend the document's last
// block when it is of their own kind; every other call starts a new block.
class ReportBuilder final
{
public:
    explicit ReportBuilder(std::string title);

    const ReportDocument& document() const { return m_document; }

    void title(std::string text);
    void part(std::string text);
    void section(std::string text);
    void row(std::string label, std::string value, std::optional<Tone> tone = std::nullopt);
    void line(std::string text);
    void lines(const std::vector<std::string>& texts);
    // Drops one final line feed; an empty text adds nothing. Never merged with a neighbour.
    void verbatim(std::string text);
    // The cryptographic library's own text of an object, under a "Library Output" section.
    void raw(std::string text);
    void table(std::vector<std::string> columns, std::vector<ReportTableRow> rows);
    void finding(std::string label, std::string text, Tone tone, std::optional<std::string> detail = std::nullopt,
                 std::optional<std::string> reference = std::nullopt);
    // A level-1 heading with the other document's title, then its blocks unmerged.
    void append(const ReportDocument& other);
    void append(const std::vector<ReportBlock>& blocks);

private:
    template <class B>
    B* lastBlockOf();

    ReportDocument m_document;
};

} // namespace vantrel::reports
