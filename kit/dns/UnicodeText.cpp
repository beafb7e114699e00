#include "dns/UnicodeText.h"

#include "core/Utf8.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vantrel::dns::unicode {

std::u32string scalars(std::string_view utf8Text)
{
    return vantrel::utf8::scalars(utf8Text);
}

std::string utf8(std::u32string_view text)
{
    return vantrel::utf8::encoded(text);
}

std::string validUTF8(std::string_view bytes)
{
    return utf8(scalars(bytes));
}

namespace {

bool isWhitespaceOrNewline(char32_t c)
{
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isBlank(char32_t c)
{
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

template <class Predicate>
std::string trimmed(std::string_view text, Predicate isTrimmed)
{
    std::u32string s = scalars(text);
    std::size_t first = 0;
    while (first < s.size() && isTrimmed(s[first]))
        ++first;
    std::size_t last = s.size();
    while (last > first && isTrimmed(s[last - 1]))
        --last;
    return utf8(std::u32string_view(s).substr(first, last - first));
}

icu::UnicodeString toICU(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string fromICU(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string trimmedWhitespaceAndNewlines(std::string_view text)
{
    return trimmed(text, isWhitespaceOrNewline);
}

std::string trimmedBlanks(std::string_view text)
{
    return trimmed(text, isBlank);
}

std::string lowercasedNFC(std::string_view text)
{
    icu::UnicodeString s = toICU(text);
    s.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return fromICU(s);
    icu::UnicodeString normalised = nfc->normalize(s, status);
    return U_FAILURE(status) ? fromICU(s) : fromICU(normalised);
}

std::string uppercased(std::string_view text)
{
    icu::UnicodeString s = toICU(text);
    s.toUpper(icu::Locale::getRoot());
    return fromICU(s);
}

} // namespace vantrel::dns::unicode
