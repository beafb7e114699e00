/*
 * Turns DNS answers and user-typed expectations into sets of comparable texts. Both constructors
 * pass their values through normalised, so a typed value and a received record meet in the same
 * form for their type. The set removes duplicates and fixes the order, and displayText and
 * hashValue rely on that order.
 */
#include "dns-analysis/AnswerSet.h"

#include "dns/HashCombine.h"
#include "dns/RData.h"
#include "dns/UnicodeText.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <arpa/inet.h>

#include <array>
#include <functional>

namespace vantrel::dnsanalysis {

using dns::DNSRecordType;

namespace {

bool isLineBreak(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The space separator category also covers the no-break space, which pasted text often holds.
bool isBlank(char32_t c)
{
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// Values of these types hold spaces, so only line breaks separate them.
bool valuesHoldSpaces(DNSRecordType type)
{
    return type == DNSRecordType::soa || type == DNSRecordType::mx || type == DNSRecordType::txt
           || type == DNSRecordType::srv || type == DNSRecordType::caa;
}

bool holdsNames(DNSRecordType type)
{
    return type == DNSRecordType::ns || type == DNSRecordType::cname || type == DNSRecordType::soa
           || type == DNSRecordType::ptr || type == DNSRecordType::mx || type == DNSRecordType::srv;
}

// The root locale keeps the result independent of the user's language; Turkish rules, for example,
// would turn "I" into a dotless i.
std::string lowercased(const std::string& text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

void dropTrailingDot(std::string& text)
{
    if (!text.empty() && text.back() == '.')
        text.pop_back();
}

// Numbers and names are treated alike: "10 Mail.Example." becomes "10 mail.example", and runs of
// spaces shrink to one. The root name loses its dot too, so the MX value "0 ." becomes "0".
std::string normalisedNames(const std::string& trimmed)
{
    std::string text = lowercased(trimmed);
    dropTrailingDot(text);
    std::string out;
    bool first = true;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        std::string piece = text.substr(start, end - start);
        dropTrailingDot(piece);
        if (end > start) {
            if (!first)
                out += ' ';
            out += piece;
            first = false;
        }
        start = end + 1;
    }
    return out;
}

// The text to erase must not be empty: it would be found at the same place again and the loop
// would not end.
void eraseAll(std::string& text, std::string_view what)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

} // namespace

std::string AnswerSet::normalised(std::string_view text, DNSRecordType type)
{
    std::string trimmed = dns::unicode::trimmedWhitespaceAndNewlines(text);
    if (holdsNames(type))
        return normalisedNames(trimmed);
    if (type == DNSRecordType::txt) {
        // Long TXT values come as several quoted strings that form one value, so the joints go
        // first: "ab" "cd" becomes "abcd". Erasing single quotes first would leave the space
        // between the parts. Letter case is kept.
        eraseAll(trimmed, "\" \"");
        eraseAll(trimmed, "\"");
        return trimmed;
    }
    if (type == DNSRecordType::aaaa) {
        std::array<std::uint8_t, 16> bytes{};
        // Different spellings of one IPv6 address parse to the same 16 bytes and so get the same
        // text. Text that does not parse stays as typed and can still be compared.
        if (inet_pton(AF_INET6, trimmed.c_str(), bytes.data()) == 1)
            return dns::DNSRData::ipv6Text(bytes);
    }
    return trimmed;
}

AnswerSet::AnswerSet(const dns::DNSMessage& message, const dns::DNSQuestion& question)
{
    // Each record is normalised by its own type, not the question's, because an ANY answer mixes
    // types.
    for (const auto& record : message.answers)
        if (question.type == DNSRecordType::any || record.type == question.type)
            values.insert(normalised(record.rdata.presentation(), record.type));
    if (!values.empty())
        return;
    for (const auto& record : message.answers)
        if (record.type == DNSRecordType::cname)
            values.insert(normalised(record.rdata.presentation(), DNSRecordType::cname));
}

AnswerSet::AnswerSet(std::string_view expectedText, DNSRecordType type)
{
    const bool spacesSeparate = !valuesHoldSpaces(type);
    // A text value is one value: the ";" of a DMARC, DKIM or SPF text or a CAA parameter list stays
    // inside it, and a comma inside double quotes too.
    const bool textValue = type == DNSRecordType::txt || type == DNSRecordType::caa;
    const std::u32string scalars = dns::unicode::scalars(expectedText);
    std::u32string piece;
    bool quoted = false;
    // Empty pieces are dropped, so CR LF, doubled commas and a trailing separator add no value.
    // Resetting the quote state keeps an unclosed quote on one line from swallowing the commas of
    // the next.
    auto flush = [&] {
        std::string value = normalised(dns::unicode::utf8(piece), type);
        if (!value.empty())
            values.insert(std::move(value));
        piece.clear();
        quoted = false;
    };
    for (char32_t c : scalars) {
        // The quote is also kept in the piece, for normalised to handle. For TXT, "a, b", c gives
        // the two values a, b and c.
        if (textValue && c == U'"')
            quoted = !quoted;
        const bool separates = textValue ? isLineBreak(c) || (c == U',' && !quoted)
                                         : c == U',' || c == U';' || isLineBreak(c) || (spacesSeparate && isBlank(c));
        if (separates)
            flush();
        else
            piece.push_back(c);
    }
    // The last value has no separator after it.
    flush();
}

std::string AnswerSet::displayText() const
{
    // std::set orders by bytes, and UTF-8 byte order is code point order.
    std::string text;
    for (const auto& value : values) {
        // Set elements have distinct, stable addresses, so comparing addresses finds the first one
        // without a counter.
        if (&value != &*values.begin())
            text += ", ";
        text += value;
    }
    return text;
}

// Equal sets iterate in the same order, so folding the hashes in sequence gives equal sets equal
// hashes, as operator== requires.
std::size_t hashValue(const AnswerSet& set)
{
    std::size_t seed = set.values.size();
    for (const auto& value : set.values)
        dns::detail::hashCombine(seed, std::hash<std::string>{}(value));
    return seed;
}

} // namespace vantrel::dnsanalysis
