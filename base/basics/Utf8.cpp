/*
 * Decodes, encodes and checks UTF-8. decodeAt() and append() convert a single scalar each way,
 * while scalars() and encoded() convert whole texts and put U+FFFD in place of bad input.
 * wellFormedLength() and scalars() share the second-byte ranges from continuationAfter(), and
 * isWellFormed() applies the former along a text. The functions that take a position read that
 * byte at once, so it must be less than the text's size.
 */
#include "basics/Utf8.h"

#include <cstdint>
#include <cstring>

namespace vantrel::utf8 {

Scalar decodeAt(std::string_view text, std::size_t pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    // The length of 1 lets a caller step over one bad byte and go on.
    const Scalar bad { 0xFFFD, 1, false };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80)
        return { lead, 1, true };
    std::size_t length = 0;
    char32_t value = 0;
    // The smallest value that needs this many bytes; anything less is an overlong form. C0 80
    // decodes to 0, which is below 0x80, and is refused.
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
        return bad;
    }
    if (text.size() - pos < length)
        return bad;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byte(pos + i);
        if ((next & 0xC0) != 0x80)
            return bad;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return bad;
    return { value, length, true };
}

// Writes c without checking it; encoded() replaces surrogates and values above 0x10FFFF before it
// calls this.
void append(std::string& out, char32_t c)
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

namespace {

// The bytes a well-formed sequence may hold after `lead`: the second byte's range (the later ones
// are always 80..BF) and how many follow; none for a byte that cannot start a sequence.
struct Continuation
{
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    std::size_t count = 0;
};

// The narrower ranges refuse bad values at the second byte: overlong forms after E0 and F0,
// surrogates after ED, and values above 0x10FFFF after F4. ED must be tested before the range
// E1...EF, which contains it.
Continuation continuationAfter(std::uint8_t lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return { 0x80, 0xBF, 1 };
    if (lead == 0xE0)
        return { 0xA0, 0xBF, 2 };
    if (lead == 0xED)
        return { 0x80, 0x9F, 2 };
    if (lead >= 0xE1 && lead <= 0xEF)
        return { 0x80, 0xBF, 2 };
    if (lead == 0xF0)
        return { 0x90, 0xBF, 3 };
    if (lead == 0xF4)
        return { 0x80, 0x8F, 3 };
    if (lead >= 0xF1 && lead <= 0xF3)
        return { 0x80, 0xBF, 3 };
    return { 0, 0, 0 };
}

} // namespace

std::size_t wellFormedLength(std::string_view text, std::size_t pos)
{
    const auto lead = static_cast<std::uint8_t>(text[pos]);
    if (lead < 0x80)
        return 1;
    const Continuation next = continuationAfter(lead);
    // Checked before any byte after the lead is read, so a sequence cut off by the end of the text
    // gives 0.
    if (next.count == 0 || text.size() - pos - 1 < next.count)
        return 0;
    const auto second = static_cast<std::uint8_t>(text[pos + 1]);
    if (second < next.low || second > next.high)
        return 0;
    for (std::size_t k = 2; k <= next.count; ++k) {
        const auto byte = static_cast<std::uint8_t>(text[pos + k]);
        if (byte < 0x80 || byte > 0xBF)
            return 0;
    }
    return next.count + 1;
}

bool isWellFormed(std::string_view text)
{
    std::size_t pos = 0;
    const std::size_t n = text.size();
    while (pos < n) {
        std::uint64_t word = 0;
        // Eight bytes without a high bit are all ASCII and are skipped together. memcpy allows any
        // alignment, and byte order does not matter because the mask is the same in each byte.
        if (n - pos >= 8 && (std::memcpy(&word, text.data() + pos, 8), (word & 0x8080808080808080ull) == 0)) {
            pos += 8;
            continue;
        }
        const std::size_t length = wellFormedLength(text, pos);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

std::u32string scalars(std::string_view text)
{
    std::u32string out;
    // Each scalar uses up at least one byte, so this is always enough.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[pos]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++pos;
            continue;
        }
        const Continuation next = continuationAfter(lead);
        // Counts the lead and the continuation bytes that fit it. A broken sequence becomes one
        // U+FFFD for the part that fitted: E2 82 41 gives U+FFFD and then "A". A byte that cannot
        // start a sequence is replaced by itself.
        std::size_t taken = 1;
        while (taken <= next.count && pos + taken < text.size()) {
            const auto byte = static_cast<std::uint8_t>(text[pos + taken]);
            const std::uint8_t low = taken == 1 ? next.low : 0x80;
            const std::uint8_t high = taken == 1 ? next.high : 0xBF;
            if (byte < low || byte > high)
                break;
            ++taken;
        }
        if (next.count > 0 && taken == next.count + 1)
            out.push_back(decodeAt(text, pos).value);
        else
            out.push_back(0xFFFD);
        pos += taken;
    }
    return out;
}

std::string encoded(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Surrogates and values above 0x10FFFF have no valid UTF-8 form, so the output stays
    // well-formed.
    for (char32_t c : text)
        append(out, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? char32_t { 0xFFFD } : c);
    return out;
}

} // namespace vantrel::utf8
