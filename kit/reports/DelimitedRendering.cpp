// CSV and TSV: the tabular part of a report, for spreadsheets.

#include "reports/Rendering.h"

namespace vantrel::reports {

namespace {

// Gives findings the form of a table so that they export like any other. A missing detail or
// reference becomes an empty cell, which keeps every row at five cells.
ReportTable findingsTable(const std::vector<ReportFinding>& findings)
{
    ReportTable table{{"Status", "Check", "Finding", "Detail", "Reference"}, {}};
    for (const auto& f : findings) {
        table.rows.push_back({{std::string(mark(f.tone)), f.label, f.text, f.detail.value_or(""), f.reference.value_or("")},
                              f.tone});
    }
    return table;
}

} // namespace

// Walks the blocks in order and pairs each table or findings block with the nearest heading before
// it. The name is empty before the first heading, and tables under one heading share it.
std::vector<std::pair<std::string, ReportTable>> ReportDocument::exportedTables() const
{
    std::vector<std::pair<std::string, ReportTable>> out;
    std::string section;
    for (const auto& block : blocks) {
        if (const auto* heading = std::get_if<HeadingBlock>(&block.variant()))
            section = heading->text;
        else if (const auto* table = std::get_if<TableBlock>(&block.variant()))
            out.emplace_back(section, table->table);
        else if (const auto* findings = std::get_if<FindingsBlock>(&block.variant()))
            out.emplace_back(section, findingsTable(findings->findings));
    }
    return out;
}

std::string spreadsheetSafe(std::string_view field)
{
    // A spreadsheet runs a cell that starts with one of these as a formula (CSV injection);
    // report cells carry outside text such as certificate names and HTTP headers.
    if (field.empty() || field == "-")
        return std::string(field);
    // The leading apostrophe makes a spreadsheet take the cell as text: "=A1" becomes "'=A1".
    // Negative numbers such as "-5" get it too; only the lone dash is let through above.
    switch (field.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return "'" + std::string(field);
    default:
        return std::string(field);
    }
}

std::string delimitedLine(const std::vector<std::string>& fields, char separator)
{
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += separator;
        // Must come before the quoting test so that the apostrophe lands inside the quotes. With a
        // comma as separator, =A,"b" is written as "'=A,""b""".
        const std::string field = spreadsheetSafe(fields[i]);
        // RFC 4180 section 2: quote a field holding the separator, a quote or a line break.
        if (field.find_first_of(std::string{separator, '"', '\n', '\r'}) == std::string::npos) {
            out += field;
            continue;
        }
        out += '"';
        for (char c : field) {
            // A quote inside a quoted field is doubled, so that it does not end the field.
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    out += '\n';
    return out;
}

std::string ReportDocument::renderDelimited(char separator) const
{
    // Renders a repaired copy in place of this document when one is returned. The recursion relies
    // on wellFormedCopy giving nothing for a copy it has already repaired.
    if (auto clean = wellFormedCopy(*this))
        return clean->renderDelimited(separator);
    const auto tables = exportedTables();
    std::string out;
    if (!tables.empty()) {
        // With two or more tables, a leading "Section" column tells their rows apart; the header
        // and every record must both get it, or the columns would shift.
        const bool several = tables.size() >= 2;
        std::optional<std::vector<std::string>> lastHeader;
        for (const auto& [section, table] : tables) {
            std::vector<std::string> header = table.columns;
            if (several)
                header.insert(header.begin(), "Section");
            // Repeats the header only when it differs from the last one written: tables with
            // headers A, A and B give two header lines, and the second table runs on under the
            // first.
            if (!lastHeader || *lastHeader != header) {
                out += delimitedLine(header, separator);
                lastHeader = std::move(header);
            }
            for (const auto& row : table.rows) {
                std::vector<std::string> record = row.cells;
                if (several)
                    record.insert(record.begin(), section);
                out += delimitedLine(record, separator);
            }
        }
        return out;
    }
    // Reached only when the document has no tables or findings; its label and value rows are
    // exported instead. The header line is written even if no rows follow.
    out += delimitedLine({"Section", "Label", "Value"}, separator);
    std::string section;
    for (const auto& block : blocks) {
        if (const auto* heading = std::get_if<HeadingBlock>(&block.variant())) {
            section = heading->text;
        } else if (const auto* rows = std::get_if<RowsBlock>(&block.variant())) {
            for (const auto& row : rows->rows)
                out += delimitedLine({section, row.label, row.value}, separator);
        }
    }
    return out;
}

} // namespace vantrel::reports
