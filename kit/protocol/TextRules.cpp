/*
 * Trims and lowercases UTF-8 text one Unicode scalar at a time, so a multi-byte character is
 * handled whole. The public functions are thin: both trimming calls hand a predicate to one
 * template, and the comparison rests on the lowercasing. All of them read through one strict
 * decoder, which reports an ill-formed byte as a unit of length 1, so every loop moves forward on
 * any input. Such bytes stop a trim and pass through lowercasing as they are. The only shared
 * state is a locale handle made on first use.
 */
#include "protocol/TextRules.h"

#include <cstdint>
#include <locale.h>
#include <wctype.h>

namespace vantrel::protocol::text {

namespace {

// Lies above 0x10FFFF, the last code point, so no decoded scalar can equal it.
constexpr char32_t invalid = 0xFFFFFFFF;

struct Scalar
{
    char32_t value;
    std::size_t length;
};

// Decodes the scalar starting at `pos`; an ill-formed sequence yields `invalid` with length 1.
Scalar decodeAt(std::string_view text, std::size_t pos)
{
    // Goes through an unsigned type because char may be signed; a byte of 0x80 or more would then
    // fail the range and mask tests below.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        // Reached by a continuation byte in lead position and by 0xF8 to 0xFF, which start no
        // sequence.
        return {invalid, 1};
    }
    // Needs `pos` below the size, or the subtraction would wrap. It keeps the loop below from
    // reading past the end of a cut-off sequence.
    if (text.size() - pos < length)
        return {invalid, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byte(pos + i);
        if ((next & 0xC0) != 0x80)
            return {invalid, 1};
        // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 2 * 64 + 2 = 130,
        // then 130 * 64 + 44 = 8364, which is U+20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // Rejects overlong forms, values past the Unicode range and surrogates. C0 80 decodes to 0,
    // below the two-byte minimum of 0x80, so it is ill-formed.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {invalid, 1};
    return {value, length};
}

// Start of the scalar that ends at `end` (exclusive); a stray continuation byte stands alone.
std::size_t lastScalarStart(std::string_view text, std::size_t end)
{
    // Needs `end` above 0. Three steps back are enough because a scalar has at most four bytes.
    std::size_t start = end - 1;
    for (std::size_t back = 0; back < 3 && start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80;
         ++back)
        --start;
    // The walk may stop at a scalar that ends too early. For 'a' followed by a stray 0x80 and
    // `end` 2 it stops at 0, but 0 + 1 is not 2, so the stray byte at 1 is returned.
    const Scalar s = decodeAt(text, start);
    if (s.value != invalid && start + s.length == end)
        return start;
    return end - 1;
}

// Expects a valid scalar, as no check is made here. U+20AC takes the three-byte branch and gives
// E2 82 AC, the reverse of decodeAt.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code points of the Unicode category Zs, written out so that the result depends on no locale.
bool isSpaceSeparator(char32_t c)
{
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F
           || c == 0x3000;
}

bool isSpaceOrTab(char32_t c)
{
    return c == '\t' || isSpaceSeparator(c);
}

bool isWhitespaceOrNewline(char32_t c)
{
    return isSpaceOrTab(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Moves `begin` forward first, then `end` back, but never past `begin`; text made up only of
// trimmed characters therefore ends as an empty string. The predicate is never asked about
// `invalid`.
template <class Predicate>
std::string trimming(std::string_view text, Predicate trims)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Scalar s = decodeAt(text, begin);
        if (s.value == invalid || !trims(s.value))
            break;
        begin += s.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = lastScalarStart(text, end);
        const Scalar s = decodeAt(text, start);
        if (s.value == invalid || !trims(s.value))
            break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

// The C.UTF-8 locale carries the Unicode simple case mappings and does not depend on the user's
// settings; without it only ASCII letters are mapped.
locale_t caseLocale()
{
    // Made once, on the first call, and kept for the life of the process. A failure is kept too:
    // the null handle is not retried.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

char32_t lower(char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    if (locale_t locale = caseLocale())
        return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
    return c;
}

} // namespace

std::string trimmingSpacesAndTabs(std::string_view text)
{
    return trimming(text, isSpaceOrTab);
}

std::string trimmingWhitespaceAndNewlines(std::string_view text)
{
    return trimming(text, isWhitespaceOrNewline);
}

// A mapped letter can take more or fewer bytes than the original, so the reserved size is only a
// first estimate.
std::string lowercased(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Scalar s = decodeAt(text, pos);
        if (s.value == invalid)
            out += text[pos];
        else
            appendUtf8(out, lower(s.value));
        pos += s.length;
    }
    return out;
}

// Compares bytes after a one-to-one case mapping, without normalisation: a precomposed accented
// letter and the same letter with a combining accent stay different, and so do "ß" and "ss".
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return lowercased(a) == lowercased(b);
}

} // namespace vantrel::protocol::text
