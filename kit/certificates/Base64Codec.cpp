/*
 * Writes bytes as Base64 and reads pasted Base64 leniently, with the whitespace helpers this
 * needs. decode first brings the text to one strict form, without data URL head, whitespace or
 * URL-safe letters and with fresh padding, and then hands it to the strict decoder.
 * looksLikeBase64 tries the same path after ruling out short text and PEM. The helpers walk the
 * text with scalarAt, which takes at least one byte even from invalid input, so their loops end.
 */
#include "certificates/Base64Codec.h"

#include "coding/Coding.h"

#include "certificates/PEMScanner.h"
#include "coding/Coding.h"

#include <span>

namespace vantrel::certificates {

namespace {

struct Scalar
{
    char32_t value;
    std::size_t length; // bytes taken from the text
};

// One UTF-8 sequence at `at`; an invalid or cut sequence is one byte of U+FFFD.
Scalar scalarAt(std::string_view text, std::size_t at)
{
    // Length 1 lets a walk pick up again at the very next byte after a bad one.
    constexpr Scalar invalid{0xFFFD, 1};
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // C0 and C1 could only start overlong forms and F5 upwards only values beyond U+10FFFF, so
    // they fall through to invalid, as do stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return invalid;
    }
    if (text.size() - at < length)
        return invalid;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return invalid;
        // Each continuation byte adds six bits: C2 A0 gives 2 * 64 + 32 = 0xA0, the no-break
        // space.
        value = (value << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800. Surrogates
    // are not valid in UTF-8 either.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return invalid;
    return {value, length};
}

bool startsWithDataScheme(std::string_view text)
{
    constexpr std::string_view scheme = "data:";
    if (text.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i])
            return false;
    }
    return true;
}

constexpr std::string_view base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A last group of two or three characters carries 4 or 2 bits beyond its bytes; pasted text often
// has them set, so they are cleared before the strict decoder sees them.
void clearBitsUnderPadding(std::string& body)
{
    const std::size_t spare = body.size() % 4 == 2 ? 4 : body.size() % 4 == 3 ? 2 : 0;
    if (spare == 0)
        return;
    // Relies on decode having checked the alphabet, or find could return npos. For "QR" four bits
    // are spare: R is 17, clearing the low four bits gives 16, and the body becomes "QQ".
    const std::size_t value = base64Alphabet.find(body.back());
    body.back() = base64Alphabet[value & ~((std::size_t {1} << spare) - 1)];
}

// Counts characters, not bytes; an invalid byte counts as one.
std::size_t scalarCount(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += scalarAt(text, at).length)
        ++count;
    return count;
}

} // namespace

// A fixed Unicode list, so the result does not depend on the locale. The zero-width space U+200B
// lies just past the range and does not count.
bool isWhitespaceOrNewline(char32_t scalar)
{
    switch (scalar) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x202F: case 0x205F: case 0x3000: case 0x2028: case 0x2029:
        return true;
    default:
        return scalar >= 0x2000 && scalar <= 0x200A;
    }
}

std::string removingWhitespaceAndNewlines(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Scalar s = scalarAt(text, at);
        // Copies the original bytes and not the decoded value, so invalid bytes pass through
        // unchanged.
        if (!isWhitespaceOrNewline(s.value))
            out.append(text.substr(at, s.length));
        at += s.length;
    }
    return out;
}

// The result is a view into the caller's text and lives no longer than that. Text of whitespace
// alone gives an empty view.
std::string_view trimmingWhitespaceAndNewlines(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Scalar s = scalarAt(text, begin);
        if (!isWhitespaceOrNewline(s.value))
            break;
        begin += s.length;
    }
    // Forward scan for the end of the last non-space scalar; UTF-8 cannot be walked backwards
    // safely when it may be invalid.
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        const Scalar s = scalarAt(text, at);
        at += s.length;
        if (!isWhitespaceOrNewline(s.value))
            end = at;
    }
    return text.substr(begin, end - begin);
}

namespace Base64Codec {

// The number is also the line width that encode uses, with 0 for no wrapping.
std::int64_t rawValue(Wrap wrap)
{
    switch (wrap) {
    case Wrap::none:
        return 0;
    case Wrap::pem:
        return 64;
    case Wrap::mime:
        return 76;
    }
    return 0;
}

// Searches by rawValue, so the two directions cannot drift apart; a width such as 70 gives none. A
// new Wrap must also be in allWraps to be found.
std::optional<Wrap> fromRawValue(std::int64_t value, coding::Tag<Wrap>)
{
    for (Wrap wrap : allWraps)
        if (rawValue(wrap) == value)
            return wrap;
    return std::nullopt;
}

std::string encode(const Bytes& bytes, Wrap wrap, bool urlSafe)
{
    std::string flat = coding::base64Encode(bytes);
    if (urlSafe) {
        for (char& c : flat) {
            if (c == '+')
                c = '-';
            else if (c == '/')
                c = '_';
        }
        while (!flat.empty() && flat.back() == '=')
            flat.pop_back();
    }
    const auto width = static_cast<std::size_t>(rawValue(wrap));
    // Width 0 must leave here: the code below divides by it and steps by it.
    if (width == 0 || flat.size() <= width)
        return flat;
    std::string out;
    out.reserve(flat.size() + flat.size() / width);
    // Newlines go between lines and not after the last: 100 characters at width 64 become 64, a
    // newline and 36.
    for (std::size_t at = 0; at < flat.size(); at += width) {
        if (at > 0)
            out += '\n';
        out.append(flat, at, width);
    }
    return out;
}

std::optional<Bytes> decode(std::string_view text)
{
    constexpr std::string_view marker = ";base64,";
    // The head is cut only from text that starts as a data URL. Elsewhere the marker stays, and
    // its ";" makes the text fail.
    if (const auto found = text.find(marker); found != std::string_view::npos && startsWithDataScheme(text))
        text.remove_prefix(found + marker.size());

    // Whitespace goes first, or a newline after "QQ==" would hide the padding from the loop that
    // strips it.
    std::string body = removingWhitespaceAndNewlines(text);
    for (char& c : body) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    while (!body.empty() && body.back() == '=')
        body.pop_back();
    // One character left over carries six bits, too few for a byte. An "=" in the middle is
    // refused here too, as only trailing ones were stripped.
    if (body.empty() || containsNonBase64Character(body) || body.size() % 4 == 1)
        return std::nullopt;
    clearBitsUnderPadding(body);
    // Padding is rebuilt from the length, so missing or surplus "=" in the input does not matter.
    // Two characters over give (4 - 2) % 4 = 2, and the outer remainder turns 4 into 0 for full
    // groups.
    body.append((4 - body.size() % 4) % 4, '=');
    return coding::base64Decode(body);
}

bool looksLikeBase64(std::string_view text)
{
    const std::string_view trimmed = trimmingWhitespaceAndNewlines(text);
    // Short words such as "test" are valid Base64 as well, so fewer than eight characters are not
    // taken as a sign.
    if (scalarCount(trimmed) < 8)
        return false;
    const auto* data = reinterpret_cast<const std::uint8_t*>(trimmed.data());
    if (PEMScanner::looksLikePEM(std::span<const std::uint8_t>(data, trimmed.size())))
        return false;
    return decode(trimmed).has_value();
}

// "=" counts as foreign, so padding must be stripped before the call.
bool containsNonBase64Character(std::string_view text)
{
    for (char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '+' || c == '/';
        if (!allowed)
            return true;
    }
    return false;
}

} // namespace Base64Codec

} // namespace vantrel::certificates
