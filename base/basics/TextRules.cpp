/*
 * Trims, lower-cases, compares and joins UTF-8 text. The Unicode functions walk it scalar by
 * scalar with decodeAt(), going backwards through lastScalarStart(). The ASCII ones work on single
 * bytes, which cannot split a character because each byte of a multi-byte sequence is 0x80 or
 * above. trimmingASCIIWhitespace() and trimmingBlanks() return views into their argument, whose
 * bytes must outlive them.
 */
#include "basics/TextRules.h"

#include "basics/Utf8.h"

#include <cstdint>
#include <locale.h>
#include <wctype.h>

namespace vantrel::text {

namespace {

using utf8::Scalar;
using utf8::decodeAt;

// Start of the scalar that ends at `end` (exclusive); a stray continuation byte stands alone.
std::size_t lastScalarStart(std::string_view text, std::size_t end)
{
    // Requires end > 0. A scalar has at most four bytes, so three steps back are enough to reach
    // its lead byte.
    std::size_t start = end - 1;
    for (std::size_t back = 0; back < 3 && start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80;
         ++back)
        --start;
    // The lead found must account for every byte up to end. In C3 A9 80 the scalar at C3 is two
    // bytes long, not three, so the stray 80 is returned by itself.
    const Scalar s = decodeAt(text, start);
    if (s.valid && start + s.length == end)
        return start;
    return end - 1;
}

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

template <class Predicate>
std::string trimming(std::string_view text, Predicate trims)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Scalar s = decodeAt(text, begin);
        // An invalid byte stops the trimming, so it and everything further in are kept.
        if (!s.valid || !trims(s.value))
            break;
        begin += s.length;
    }
    std::size_t end = text.size();
    // Stopping at begin means that text made only of trimmed characters gives an empty string.
    while (end > begin) {
        const std::size_t start = lastScalarStart(text, end);
        const Scalar s = decodeAt(text, start);
        if (!s.valid || !trims(s.value))
            break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

// The C.UTF-8 locale carries the Unicode simple case mappings and does not depend on the user's
// settings; without it only ASCII letters are mapped.
locale_t caseLocale()
{
    // Created once, on first use, and kept for the life of the process.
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

namespace {

std::string_view trimmingAny(std::string_view text, std::string_view space)
{
    const auto first = text.find_first_not_of(space);
    // Empty text, or text made only of these characters, gives an empty view.
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

} // namespace

std::string_view trimmingASCIIWhitespace(std::string_view text)
{
    return trimmingAny(text, " \t\n\r\v\f");
}

std::string_view trimmingBlanks(std::string_view text)
{
    return trimmingAny(text, " \t");
}

std::string trimmingWhitespaceAndNewlines(std::string_view text)
{
    return trimming(text, isWhitespaceOrNewline);
}

std::string lowercased(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Scalar s = decodeAt(text, pos);
        // For an invalid byte decodeAt() reports U+FFFD with length 1, so the original byte is
        // copied instead of the value.
        if (!s.valid)
            out += text[pos];
        else
            utf8::append(out, lower(s.value));
        pos += s.length;
    }
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The mapping turns one scalar into one scalar, so "ß" and "SS" are not equal here.
    return lowercased(a) == lowercased(b);
}

std::string asciiLowercased(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool asciiEqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // ASCII case never changes the length, so different sizes already mean different texts.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

} // namespace vantrel::text
