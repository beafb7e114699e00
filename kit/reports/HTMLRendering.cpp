// HTML: one self-contained page that follows the viewer's light or dark appearance.

#include "reports/Characters.h"
#include "reports/Rendering.h"

namespace vantrel::reports {

const std::string_view htmlStylesheet =
    ":root { color-scheme: light dark; --fg: #1d1d1f; --bg: #fff; --muted: #6e6e73; --rule: #d2d2d7; --good: #1a7f37; --warning: #b35c00; --bad: #c62828; --code: #f5f5f7; }\n"
    "@media (prefers-color-scheme: dark) { :root { --fg: #f5f5f7; --bg: #1c1c1e; --muted: #98989d; --rule: #3a3a3c; --good: #30d158; --warning: #ff9f0a; --bad: #ff453a; --code: #2c2c2e; } }\n"
    "body { font: 15px/1.5 -apple-system, BlinkMacSystemFont, \"Helvetica Neue\", Helvetica, Arial, sans-serif; color: var(--fg); background: var(--bg); max-width: 60rem; margin: 2rem auto; padding: 0 1rem; }\n"
    "h1 { font-size: 1.6rem; margin: 0 0 1rem; } h2 { font-size: 1.25rem; margin: 2rem 0 .5rem; padding-top: 1rem; border-top: 1px solid var(--rule); } h3 { font-size: 1.05rem; margin: 1.5rem 0 .4rem; }\n"
    "table { border-collapse: collapse; width: 100%; margin: .4rem 0; font-size: .95em; } th, td { text-align: left; vertical-align: top; padding: .25rem .6rem .25rem 0; border-bottom: 1px solid var(--rule); } th { color: var(--muted); font-weight: 600; white-space: nowrap; }\n"
    "table.rows th { width: 11rem; } td.mono, pre { font-family: ui-monospace, Menlo, monospace; font-size: .85em; }\n"
    "pre { background: var(--code); padding: .75rem 1rem; border-radius: 8px; overflow-x: auto; white-space: pre-wrap; word-break: break-all; }\n"
    "td.good, .mark.good, tr.good td:first-child { color: var(--good); } td.warning, .mark.warning, tr.warning td:first-child { color: var(--warning); } td.bad, .mark.bad, tr.bad td:first-child { color: var(--bad); } td.neutral, .mark.neutral, tr.neutral td:first-child { color: var(--muted); }\n"
    "tr.good td:first-child, tr.warning td:first-child, tr.bad td:first-child { font-weight: 600; }\n"
    "tr.warning { background: rgba(179, 92, 0, .07); } tr.bad { background: rgba(198, 40, 40, .07); } td.nw { white-space: nowrap; }\n"
    "ul.findings { list-style: none; padding: 0; } ul.findings li { padding: .3rem 0; border-bottom: 1px solid var(--rule); } .mark { display: inline-block; min-width: 5.5rem; font-weight: 600; font-size: .8em; letter-spacing: .03em; }\n"
    ".detail { color: var(--muted); margin-left: 5.5rem; font-size: .92em; } .detail a { color: inherit; }\n"
    "footer { margin-top: 3rem; color: var(--muted); font-size: .85em; }";

std::string htmlEscaped(std::string_view text)
{
    // Byte by byte: the four specials are ASCII, and a combining mark after a quote must not
    // shield it from escaping inside an attribute.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string htmlToneClass(std::optional<Tone> tone)
{
    if (!tone)
        return "";
    return " class=\"" + std::string(rawValue(*tone)) + "\"";
}

std::string ReportDocument::renderHTML() const
{
    if (auto clean = wellFormedCopy(*this))
        return clean->renderHTML();
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    out += htmlEscaped(title);
    out += "</title>\n<style>\n";
    out += htmlStylesheet;
    out += "\n</style>\n<body>\n<h1>" + htmlEscaped(title) + "</h1>\n";
    for (const auto& block : blocks) {
        std::visit(
            [&](const auto& b) {
                using B = std::decay_t<decltype(b)>;
                if constexpr (std::is_same_v<B, HeadingBlock>) {
                    const char* tag = b.level == 1 ? "h2" : "h3";
                    out += std::string("<") + tag + ">" + htmlEscaped(b.text) + "</" + tag + ">\n";
                } else if constexpr (std::is_same_v<B, RowsBlock>) {
                    out += "<table class=\"rows\">\n";
                    for (const auto& row : b.rows) {
                        out += "<tr><th>" + htmlEscaped(row.label) + "</th><td" + htmlToneClass(row.tone) + ">"
                            + htmlEscaped(row.value) + "</td></tr>\n";
                    }
                    out += "</table>\n";
                } else if constexpr (std::is_same_v<B, LinesBlock>) {
                    for (const auto& line : b.lines)
                        out += "<p>" + htmlEscaped(line) + "</p>\n";
                } else if constexpr (std::is_same_v<B, VerbatimBlock>) {
                    out += "<pre>" + htmlEscaped(b.text) + "</pre>\n";
                } else if constexpr (std::is_same_v<B, TableBlock>) {
                    out += "<table>\n<thead><tr>";
                    for (const auto& column : b.table.columns)
                        out += "<th>" + htmlEscaped(column) + "</th>";
                    out += "</tr></thead>\n<tbody>\n";
                    for (const auto& row : b.table.rows) {
                        out += "<tr" + htmlToneClass(row.tone) + ">";
                        for (const auto& cell : row.cells) {
                            out += "<td";
                            if (characterCount(cell) < 17)
                                out += " class=\"nw\"";
                            out += ">" + htmlEscaped(cell) + "</td>";
                        }
                        out += "</tr>\n";
                    }
                    out += "</tbody>\n</table>\n";
                } else {
                    out += "<ul class=\"findings\">\n";
                    for (const auto& f : b.findings) {
                        out += "<li><span class=\"mark " + std::string(rawValue(f.tone)) + "\">"
                            + htmlEscaped(mark(f.tone)) + "</span> <b>" + htmlEscaped(f.label) + ":</b> "
                            + htmlEscaped(f.text);
                        if (f.detail || f.reference) {
                            out += "<div class=\"detail\">";
                            if (f.detail)
                                out += htmlEscaped(*f.detail);
                            if (f.reference) {
                                if (f.detail)
                                    out += " ";
                                out += "<a href=\"" + htmlEscaped(*f.reference) + "\">Learn more</a>";
                            }
                            out += "</div>";
                        }
                        out += "</li>\n";
                    }
                    out += "</ul>\n";
                }
            },
            block.variant());
    }
    out += "<footer>Report from Vantrel.</footer>\n</body>\n</html>\n";
    return out;
}

} // namespace vantrel::reports
