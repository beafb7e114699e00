#pragma once

// The pieces the renderers share and that tests look at one by one.

#include "reports/ReportDocument.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::reports {

// The document with every text made well-formed UTF-8 (see wellFormed); none when it already is.
// Every renderer starts from it, so the seven formats replace ill-formed bytes alike.
std::optional<ReportDocument> wellFormedCopy(const ReportDocument& document);

// Plain text
std::string renderTextTable(const ReportTable& table);
std::string renderTextTableLine(const std::vector<std::string>& texts, std::size_t count, const std::vector<std::size_t>& widths);

// Markdown
std::string markdownEscaped(std::string_view text);
// A code fence that the text cannot close: three backticks, or tildes when the text holds three
// backticks in a row, always longer than the longest run of its own character in the text.
std::string markdownFence(std::string_view text);
std::string_view markdownMarker(std::optional<Tone> tone);

// HTML
extern const std::string_view htmlStylesheet;
std::string htmlEscaped(std::string_view text);
std::string htmlToneClass(std::optional<Tone> tone);

// RTF
std::string rtfEscaped(std::string_view text);
std::string rtfToned(std::string_view text, std::optional<Tone> tone);
// The column widths in twips; empty for a table without columns.
std::vector<long> rtfColumnTwips(const ReportTable& table);
std::string renderRTFTable(const ReportTable& table);

// CSV and TSV
// Outside text that a spreadsheet would run as a formula gets a leading single quote.
std::string spreadsheetSafe(std::string_view field);
std::string delimitedLine(const std::vector<std::string>& fields, char separator);

} // namespace vantrel::reports
