#pragma once

// A report as one neutral document: a title and an ordered list of blocks. Tools build it with
// ReportBuilder; the renderers turn it into one of the seven output formats.

#include "coding/Coding.h"
#include "basics/Result.h"
#include "reports/Tone.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel::reports {

std::string_view rawValue(Tone tone);
std::optional<Tone> fromRawValue(std::string_view text, coding::Tag<Tone>);
std::optional<Tone> reportToneFromRawValue(std::string_view text);
// The short status word printed in front of a finding: "OK", "WARNING", "PROBLEM", "-".
std::string_view mark(Tone tone);

struct ReportRow
{
    std::string label;
    std::string value;
    std::optional<Tone> tone; // absent and neutral are different values

    friend bool operator==(const ReportRow&, const ReportRow&) = default;
};

struct ReportTableRow
{
    std::vector<std::string> cells; // may hold fewer or more cells than the table has columns
    std::optional<Tone> tone;

    friend bool operator==(const ReportTableRow&, const ReportTableRow&) = default;
};

struct ReportTable
{
    std::vector<std::string> columns;
    std::vector<ReportTableRow> rows;

    friend bool operator==(const ReportTable&, const ReportTable&) = default;
};

struct ReportFinding
{
    std::string label;
    std::string text;
    Tone tone = Tone::neutral;
    std::optional<std::string> detail;
    std::optional<std::string> reference; // an absolute URL, as its string form

    friend bool operator==(const ReportFinding&, const ReportFinding&) = default;
};

// The six kinds of block, in this order.
struct HeadingBlock
{
    std::string text;
    int level = 1; // 1 is a part; every other level renders as a section

    friend bool operator==(const HeadingBlock&, const HeadingBlock&) = default;
};

struct RowsBlock
{
    std::vector<ReportRow> rows;

    friend bool operator==(const RowsBlock&, const RowsBlock&) = default;
};

struct LinesBlock
{
    std::vector<std::string> lines;

    friend bool operator==(const LinesBlock&, const LinesBlock&) = default;
};

struct VerbatimBlock
{
    std::string text;

    friend bool operator==(const VerbatimBlock&, const VerbatimBlock&) = default;
};

struct TableBlock
{
    ReportTable table;

    friend bool operator==(const TableBlock&, const TableBlock&) = default;
};

struct FindingsBlock
{
    std::vector<ReportFinding> findings;

    friend bool operator==(const FindingsBlock&, const FindingsBlock&) = default;
};

using ReportBlockVariant = std::variant<HeadingBlock, RowsBlock, LinesBlock, VerbatimBlock, TableBlock, FindingsBlock>;

// One block of a document. A std::variant of the six kinds (std::visit, std::get_if and
// std::holds_alternative work on it); its coding is the report's own JSON form, a "type" key
// beside the kind's fields, not the tagged-union form of the engine messages.
struct ReportBlock : ReportBlockVariant
{
    using ReportBlockVariant::ReportBlockVariant;

    const ReportBlockVariant& variant() const { return *this; }
    ReportBlockVariant& variant() { return *this; }

    friend bool operator==(const ReportBlock& a, const ReportBlock& b) { return a.variant() == b.variant(); }
};

// The seven output formats, in the order of the format choice.
enum class ReportFormat { text, markdown, html, json, rtf, csv, tsv };

inline constexpr std::array<ReportFormat, 7> allReportFormats = {
    ReportFormat::text, ReportFormat::markdown, ReportFormat::html, ReportFormat::json,
    ReportFormat::rtf,  ReportFormat::csv,      ReportFormat::tsv,
};

std::string_view rawValue(ReportFormat format);
std::optional<ReportFormat> fromRawValue(std::string_view text, coding::Tag<ReportFormat>);
std::optional<ReportFormat> reportFormatFromRawValue(std::string_view text);
inline std::string_view id(ReportFormat format) { return rawValue(format); }
std::string_view displayName(ReportFormat format);
std::string_view fileExtension(ReportFormat format);
std::string_view typeIdentifier(ReportFormat format);

// Why a report could not be written. Only the JSON form can fail, and only when its encoder does.
struct ReportFailure
{
    std::string message;

    friend bool operator==(const ReportFailure&, const ReportFailure&) = default;
};

struct ReportDocument
{
    std::string title;
    std::vector<ReportBlock> blocks;

    friend bool operator==(const ReportDocument&, const ReportDocument&) = default;

    // The document in one format. Every format but JSON always succeeds.
    [[nodiscard]] Result<std::string, ReportFailure> render(ReportFormat format) const;
    // The bytes a save writes: UTF-8 of render(format), with the byte-order mark first for CSV and TSV.
    [[nodiscard]] Result<Bytes, ReportFailure> data(ReportFormat format) const;
    // The plain-text rendering.
    std::string text() const { return renderText(); }

    std::string renderText() const;
    std::string renderMarkdown() const;
    std::string renderHTML() const;
    [[nodiscard]] Result<std::string, ReportFailure> renderJSON() const;
    std::string renderRTF() const;
    std::string renderDelimited(char separator) const;

    // The tables and findings of the document, each with the heading text it stood under.
    std::vector<std::pair<std::string, ReportTable>> exportedTables() const;
};

// Coding in the report's JSON form (see renderJSON). Reading needs every required key and ignores
// keys it does not know.
constexpr auto codingFields(coding::Tag<ReportRow>)
{
    return coding::fields(coding::field("label", &ReportRow::label),
                          coding::field("value", &ReportRow::value),
                          coding::field("tone", &ReportRow::tone));
}

constexpr auto codingFields(coding::Tag<ReportTableRow>)
{
    return coding::fields(coding::field("cells", &ReportTableRow::cells),
                          coding::field("tone", &ReportTableRow::tone));
}

constexpr auto codingFields(coding::Tag<ReportTable>)
{
    return coding::fields(coding::field("columns", &ReportTable::columns),
                          coding::field("rows", &ReportTable::rows));
}

constexpr auto codingFields(coding::Tag<ReportFinding>)
{
    return coding::fields(coding::field("label", &ReportFinding::label),
                          coding::field("text", &ReportFinding::text),
                          coding::field("tone", &ReportFinding::tone),
                          coding::field("detail", &ReportFinding::detail),
                          coding::field("reference", &ReportFinding::reference));
}

void encodeFields(coding::Writer& w, const ReportBlock& v);
ReportBlock decodeFields(const coding::Reader& r, coding::Tag<ReportBlock>);
void encodeFields(coding::Writer& w, const ReportDocument& v);
ReportDocument decodeFields(const coding::Reader& r, coding::Tag<ReportDocument>);

// Reads a document from its JSON form.
[[nodiscard]] Result<ReportDocument, coding::DecodingError> decodeReportJSON(std::string_view text);

} // namespace vantrel::reports
