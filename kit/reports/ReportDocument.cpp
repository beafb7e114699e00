/*
 * Holds what the report formats share: the names of tones and formats, the dispatch from a
 * ReportFormat to its renderer, the repair of ill-formed UTF-8 and the JSON coding of documents.
 * data builds on render and turns its string into the bytes to save. wellFormedCopy walks the
 * texts of a document through forEachText, first to check and then, if needed, to repair a copy.
 * The encodeFields and decodeFields pairs mirror each other, so a key changed in one has to change
 * in the other.
 */
#include "reports/ReportDocument.h"

#include "reports/Characters.h"
#include "reports/Rendering.h"

namespace vantrel::reports {

std::string_view rawValue(Tone tone)
{
    switch (tone) {
    case Tone::good:
        return "good";
    case Tone::warning:
        return "warning";
    case Tone::bad:
        return "bad";
    case Tone::neutral:
        return "neutral";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new tone lacks a case.
    return "neutral";
}

std::optional<Tone> reportToneFromRawValue(std::string_view text)
{
    // The candidates are listed by hand, so a new tone has to be added here before its stored name
    // can be read back.
    return coding::caseWithRawValue(text,
                                    {Tone::good, Tone::warning, Tone::bad, Tone::neutral});
}

// The unnamed Tag argument carries no data; it lets overloads that differ only in their result
// type be told apart.
std::optional<Tone> fromRawValue(std::string_view text, coding::Tag<Tone>)
{
    return reportToneFromRawValue(text);
}

std::string_view mark(Tone tone)
{
    switch (tone) {
    case Tone::good:
        return "OK";
    case Tone::warning:
        return "WARNING";
    case Tone::bad:
        return "PROBLEM";
    case Tone::neutral:
        return "-";
    }
    return "-";
}

namespace {

// What each format is called where: stored id, menu name, file extension, type identifier.
struct FormatFacts
{
    std::string_view rawValue;
    std::string_view displayName;
    std::string_view fileExtension;
    std::string_view typeIdentifier;
};

const FormatFacts& facts(ReportFormat format)
{
    // Indexed by the enumerator's number, so the rows must keep the order of ReportFormat: csv is
    // 5 and finds the sixth row.
    static constexpr FormatFacts table[] = {
        {"text", "Plain Text", "txt", "public.plain-text"},
        {"markdown", "Markdown", "md", "net.daringfireball.markdown"},
        {"html", "HTML", "html", "public.html"},
        {"json", "JSON", "json", "public.json"},
        {"rtf", "Rich Text (RTF)", "rtf", "public.rtf"},
        {"csv", "CSV", "csv", "public.comma-separated-values-text"},
        {"tsv", "TSV", "tsv", "public.tab-separated-values-text"},
    };
    const auto index = static_cast<std::size_t>(format);
    // A value past the end of the table is described as plain text, matching the fallback in
    // render.
    return index < std::size(table) ? table[index] : table[0];
}

} // namespace

std::string_view rawValue(ReportFormat format)
{
    return facts(format).rawValue;
}

std::optional<ReportFormat> reportFormatFromRawValue(std::string_view text)
{
    return coding::caseWithRawValue(text, allReportFormats);
}

std::optional<ReportFormat> fromRawValue(std::string_view text, coding::Tag<ReportFormat>)
{
    return reportFormatFromRawValue(text);
}

std::string_view displayName(ReportFormat format)
{
    return facts(format).displayName;
}

std::string_view fileExtension(ReportFormat format)
{
    return facts(format).fileExtension;
}

std::string_view typeIdentifier(ReportFormat format)
{
    return facts(format).typeIdentifier;
}

namespace {

// Calls `f` on every text of the document, const or not, in document order.
template <class Document, class F>
void forEachText(Document& document, F&& f)
{
    // Document is deduced as const or not, and the texts reach f the same way, so one walk serves
    // both the check and the repair in wellFormedCopy. A text field added to any block must be
    // visited here, or it escapes both.
    f(document.title);
    for (auto& block : document.blocks) {
        std::visit(
            [&f](auto& b) {
                using B = std::decay_t<decltype(b)>;
                if constexpr (std::is_same_v<B, HeadingBlock> || std::is_same_v<B, VerbatimBlock>) {
                    f(b.text);
                } else if constexpr (std::is_same_v<B, RowsBlock>) {
                    for (auto& row : b.rows) {
                        f(row.label);
                        f(row.value);
                    }
                } else if constexpr (std::is_same_v<B, LinesBlock>) {
                    for (auto& line : b.lines)
                        f(line);
                } else if constexpr (std::is_same_v<B, TableBlock>) {
                    for (auto& column : b.table.columns)
                        f(column);
                    for (auto& row : b.table.rows)
                        for (auto& cell : row.cells)
                            f(cell);
                } else {
                    // The last branch takes whatever kind is left, at present FindingsBlock. A
                    // seventh kind without a branch of its own would land here and fail to compile
                    // unless it had findings too.
                    for (auto& finding : b.findings) {
                        f(finding.label);
                        f(finding.text);
                        // Absent optionals are skipped, so the repair never turns a missing detail
                        // or reference into an empty one.
                        if (finding.detail)
                            f(*finding.detail);
                        if (finding.reference)
                            f(*finding.reference);
                    }
                }
            },
            block.variant());
    }
}

} // namespace

std::optional<ReportDocument> wellFormedCopy(const ReportDocument& document)
{
    // The walk cannot be stopped early; once one ill-formed text is found, the flag merely spares
    // the remaining checks.
    bool wellFormedAlready = true;
    forEachText(document, [&](const std::string& text) {
        if (wellFormedAlready && !isWellFormed(text))
            wellFormedAlready = false;
    });
    if (wellFormedAlready)
        return std::nullopt;
    // The document is copied only after a text has failed the check, so the usual well-formed
    // report costs no copy.
    ReportDocument copy = document;
    forEachText(copy, [](std::string& text) { text = wellFormed(text); });
    return copy;
}

Result<std::string, ReportFailure> ReportDocument::render(ReportFormat format) const
{
    switch (format) {
    case ReportFormat::text:
        return renderText();
    case ReportFormat::markdown:
        return renderMarkdown();
    case ReportFormat::html:
        return renderHTML();
    case ReportFormat::json:
        return renderJSON();
    case ReportFormat::rtf:
        return renderRTF();
    case ReportFormat::csv:
        return renderDelimited(',');
    case ReportFormat::tsv:
        return renderDelimited('\t');
    }
    // For a value outside the enumerators; plain text is the fallback here as in facts.
    return renderText();
}

Result<Bytes, ReportFailure> ReportDocument::data(ReportFormat format) const
{
    auto rendered = render(format);
    // A failed rendering is passed on before any byte is written, so a caller gets either the
    // complete content or the failure.
    if (!rendered.ok())
        return Failure{rendered.error()};
    Bytes bytes;
    const std::string& text = rendered.value();
    if (format == ReportFormat::csv || format == ReportFormat::tsv) {
        // The byte-order mark tells spreadsheet programs the file is UTF-8.
        bytes.reserve(text.size() + 3);
        // These three bytes are U+FEFF in UTF-8 and have to come before the text; the reserve
        // above counts them.
        bytes.insert(bytes.end(), {0xEF, 0xBB, 0xBF});
    }
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// The JSON form: a block is one object with its kind under "type" and the kind's own keys.

void encodeFields(coding::Writer& w, const ReportBlock& v)
{
    // The name under "type" is what decodeFields uses to choose the kind, so both functions must
    // spell it alike.
    std::visit(
        [&w](const auto& block) {
            using B = std::decay_t<decltype(block)>;
            if constexpr (std::is_same_v<B, HeadingBlock>) {
                w("type", std::string("heading"));
                w("text", block.text);
                w("level", block.level);
            } else if constexpr (std::is_same_v<B, RowsBlock>) {
                w("type", std::string("rows"));
                w("rows", block.rows);
            } else if constexpr (std::is_same_v<B, LinesBlock>) {
                w("type", std::string("lines"));
                w("lines", block.lines);
            } else if constexpr (std::is_same_v<B, VerbatimBlock>) {
                w("type", std::string("verbatim"));
                w("text", block.text);
            } else if constexpr (std::is_same_v<B, TableBlock>) {
                w("type", std::string("table"));
                // The table's two members stand directly beside "type" rather than in a nested
                // object, which is why decodeFields reads them one by one and rebuilds the
                // ReportTable.
                w("columns", block.table.columns);
                w("rows", block.table.rows);
            } else {
                w("type", std::string("findings"));
                w("findings", block.findings);
            }
        },
        v.variant());
}

ReportBlock decodeFields(const coding::Reader& r, coding::Tag<ReportBlock>)
{
    // Read first, because it decides which other keys are required: a heading needs "text" and
    // "level", a table "columns" and "rows".
    const auto type = r.get<std::string>("type");
    if (type == "heading")
        return HeadingBlock{r.get<std::string>("text"), r.get<int>("level")};
    if (type == "rows")
        return RowsBlock{r.get<std::vector<ReportRow>>("rows")};
    if (type == "lines")
        return LinesBlock{r.get<std::vector<std::string>>("lines")};
    if (type == "verbatim")
        return VerbatimBlock{r.get<std::string>("text")};
    if (type == "table")
        return TableBlock{{r.get<std::vector<std::string>>("columns"), r.get<std::vector<ReportTableRow>>("rows")}};
    if (type == "findings")
        return FindingsBlock{r.get<std::vector<ReportFinding>>("findings")};
    // An unknown kind fails the decoding instead of being skipped, and the error points at the
    // "type" key. A block with type "image" gives the message Unknown block type "image". No
    // return follows, so this call must not come back.
    coding::failDataCorrupted(r.childPath("type"), "Unknown block type \"" + type + "\".");
}

void encodeFields(coding::Writer& w, const ReportDocument& v)
{
    w("title", v.title);
    w("blocks", v.blocks);
    // Written for readers of the JSON only: ReportDocument has no such member and decodeFields
    // does not ask for it.
    w("generator", std::string("Vantrel"));
}

ReportDocument decodeFields(const coding::Reader& r, coding::Tag<ReportDocument>)
{
    // The values fill the members in declaration order, title then blocks. Braces also evaluate
    // from left to right, so the title is read before the blocks.
    return {r.get<std::string>("title"), r.get<std::vector<ReportBlock>>("blocks")};
}

Result<ReportDocument, coding::DecodingError> decodeReportJSON(std::string_view text)
{
    return coding::decodeJson<ReportDocument>(text);
}

} // namespace vantrel::reports
