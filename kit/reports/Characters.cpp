/*
 * Measures, repairs and trims UTF-8 text for the reports. Counting takes a shortcut for plain
 * ASCII and otherwise walks the text with an ICU break iterator that each thread makes once and
 * then reuses. Decoding and well-formedness are left to the shared UTF-8 helpers, while trimming
 * reads backwards with ICU's own macro.
 */
#include "reports/Characters.h"
#include "reports/CharacterIterator.h"

#include "basics/Utf8.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vantrel::reports {

namespace {

// Tells whether bytes and clusters are the same in number. "a\r\n" has three bytes but two
// clusters, so it must take the slower path.
bool isPlainASCII(std::string_view text)
{
    for (unsigned char c : text) {
        // A carriage return joins a following line feed into one cluster.
        if (c >= 0x80 || c == '\r')
            return false;
    }
    return true;
}

bool isTrailingWhitespace(char32_t c)
{
    if (c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r')
        return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

} // namespace

icu::BreakIterator* characterIterator()
{
    // A break iterator holds its text and position, so threads must not share one. The lambda runs
    // once per thread, and a failure leaves that thread with null from then on.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            it.reset();
        return it;
    }();
    return iterator.get();
}

std::size_t characterCount(std::string_view utf8)
{
    if (isPlainASCII(utf8))
        return utf8.size();
    icu::UnicodeString text
        = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    icu::BreakIterator* it = characterIterator();
    // Without an iterator, code points are counted instead: "e" with a combining accent then
    // counts as 2, not 1.
    if (it == nullptr)
        return static_cast<std::size_t>(text.countChar32());
    // The iterator still holds the text of its last use, so it must be given the new one before
    // any step.
    it->setText(text);
    std::size_t count = 0;
    // Each step ends one cluster. For "e", a combining accent and "x" the boundaries are 2 and 3,
    // so the count is 2.
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next())
        ++count;
    return count;
}

std::vector<char32_t> unicodeScalars(std::string_view utf8)
{
    const std::u32string scalars = vantrel::utf8::scalars(utf8);
    return { scalars.begin(), scalars.end() };
}

bool isWellFormed(std::string_view utf8)
{
    return vantrel::utf8::isWellFormed(utf8);
}

std::string wellFormed(std::string_view utf8)
{
    // Skips the round trip through scalars when there is nothing to replace.
    if (isWellFormed(utf8))
        return std::string(utf8);
    return vantrel::utf8::encoded(vantrel::utf8::scalars(utf8));
}

std::string trimmingTrailingWhitespace(std::string_view utf8)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    int32_t end = static_cast<int32_t>(utf8.size());
    while (end > 0) {
        int32_t start = end;
        UChar32 c = 0;
        // Moves `start` back over one code point and makes `c` negative for an ill-formed
        // sequence, which therefore ends the trimming and stays in the text.
        U8_PREV(bytes, 0, start, c);
        if (c < 0 || !isTrailingWhitespace(static_cast<char32_t>(c)))
            break;
        end = start;
    }
    return std::string(utf8.substr(0, static_cast<std::size_t>(end)));
}

} // namespace vantrel::reports
