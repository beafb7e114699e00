#include "engine/FileNames.h"

#include "basics/TextRules.h"
#include "basics/Utf8.h"

#include <cstdint>

namespace vantrel::engine {

namespace {

// Leaves room for the longest suffix ("-fullchain.pem") within the usual 255-byte name limit.
constexpr std::size_t longestBaseName = 200;

bool isSplitCharacter(char32_t c)
{
    switch (c) {
    case U'/': case U'\\': case U':': case U'?': case U'*': case U'"': case U'<': case U'>': case U'|':
        return true;
    default:
        break;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true; // C0, DEL and C1 controls
    // Bidirectional marks, embeddings, overrides and isolates (Unicode TR #9).
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The scalar at the start of well-formed UTF-8 and its length; a stray byte counts as itself.
std::pair<char32_t, std::size_t> decodeOne(std::string_view text)
{
    const utf8::Scalar scalar = utf8::decodeAt(text, 0);
    if (!scalar.valid)
        return {static_cast<std::uint8_t>(text[0]), 1};
    return {scalar.value, scalar.length};
}

std::string dropLeadingDotsAndSpace(std::string text)
{
    for (;;) {
        std::string trimmed = text::trimmingWhitespaceAndNewlines(text);
        const std::size_t dots = trimmed.find_first_not_of('.');
        trimmed.erase(0, dots == std::string::npos ? trimmed.size() : dots);
        if (trimmed == text)
            return text;
        text = std::move(trimmed);
    }
}

} // namespace

std::string conversionBaseName(std::string_view displayName)
{
    // Split at the forbidden characters and join the pieces with "-". Pieces of nothing but spaces
    // and dots name nothing ("..", " "), so they are dropped.
    std::string name;
    std::string piece;
    const auto endPiece = [&] {
        const std::string trimmed = text::trimmingWhitespaceAndNewlines(piece);
        if (trimmed.find_first_not_of('.') == std::string::npos) {
            piece.clear();
            return;
        }
        if (!name.empty())
            name += '-';
        name += piece;
        piece.clear();
    };
    while (!displayName.empty()) {
        const auto [c, length] = decodeOne(displayName);
        if (c == U'*')
            piece += "wildcard";
        else if (isSplitCharacter(c))
            endPiece();
        else
            piece.append(displayName.substr(0, length));
        displayName.remove_prefix(length);
    }
    endPiece();
    name = dropLeadingDotsAndSpace(std::move(name));
    if (name.size() > longestBaseName) {
        std::size_t cut = longestBaseName;
        while (cut > 0 && (static_cast<std::uint8_t>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
        name = text::trimmingWhitespaceAndNewlines(name);
    }
    return name.empty() ? "certificate" : name;
}

} // namespace vantrel::engine
