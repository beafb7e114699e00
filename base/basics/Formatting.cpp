/*
 * Turns numbers, bytes, serials and dates into text with to_chars and digit work done by hand, so
 * no locale takes part. Both serial functions first normalise their input to lower case without
 * colons; one then groups the characters in pairs, the other converts base 16 to base 10. gmt()
 * splits the seconds into days and time of day and gets the calendar date from civilFromDays().
 */
#include "basics/Formatting.h"

#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

namespace vantrel::Formatting {

namespace {

constexpr char upperDigits[] = "0123456789ABCDEF";

template <class Number>
void appendNumber(std::string& out, Number value)
{
    // A 64-bit integer takes at most 20 characters with its sign, so 32 are enough; on an error
    // nothing is appended.
    std::array<char, 32> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), ec == std::errc{} ? end : buffer.data());
}

// Appends value with at least `width` digits, zero-padded; negative values keep their sign first.
void appendPadded(std::string& out, std::int64_t value, int width)
{
    if (value < 0) {
        out += '-';
        // The width counts digits only, without the sign: -5 at width 4 gives "-0005".
        appendPadded(out, -value, width);
        return;
    }
    std::string digits;
    appendNumber(digits, value);
    if (static_cast<int>(digits.size()) < width)
        out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out += digits;
}

// Lower-cases ASCII letters and drops every ':'.
std::string normalisedSerial(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ':')
            continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// The UTF-8 code points of a text, each as its own byte string, so that grouping never
// splits a multi-byte sequence.
std::vector<std::string_view> codePoints(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (lead >= 0xF0 && lead < 0xF8)
            length = 4;
        else if (lead >= 0xE0)
            length = lead < 0xF0 ? 3 : 1;
        else if (lead >= 0xC0)
            length = 2;
        // The lead byte only announces a length. This loop takes just the continuation bytes that
        // are present, so a cut-off sequence gives a shorter piece, and i still moves on by at
        // least one byte.
        std::size_t n = 1;
        while (n < length && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
            ++n;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// Accepts lower-case digits only, which is enough after normalisedSerial(); other characters give
// -1.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Days since 1970-01-01 to a proleptic Gregorian civil date (H. Hinnant's days_from_civil inverse).
struct CivilDate
{
    std::int64_t year;
    int month; // 1...12
    int day;   // 1...31
};

CivilDate civilFromDays(std::int64_t days)
{
    // Moves day 0 from 1970-01-01 to 0000-03-01. With years starting in March the leap day comes
    // last, so it does not disturb the month arithmetic.
    days += 719468;
    // An era is 400 years, or 146097 days. The adjustment rounds down for negative days, which
    // keeps dayOfEra within 0...146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days passed so far before dividing by 365. For 1970-01-01 the era is 4
    // and dayOfEra 135080, so this is (135080 - 92 + 3 - 0) / 365 = 369.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Continuing that example, dayOfYear is 306, so shiftedMonth is 1532 / 153 = 10, which gives
    // day 1 and month 1.
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153; // March = 0
    const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February close the March-based year, so they belong to the next civil year: 369
    // + 1600 + 1 = 1970.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// ICU keeps dates within about ±2.8e5 years; beyond that, and for NaN, there is nothing to show.
constexpr double largestSeconds = 8.64e15;

} // namespace

bool isFormattable(Date date)
{
    return std::isfinite(date.secondsSince1970) && std::fabs(date.secondsSince1970) <= largestSeconds;
}

std::string milliseconds(std::int64_t milliseconds)
{
    std::string out;
    // Negative values take this branch too, whatever their size: -2500 gives "-2500 ms", while
    // 1500 gives "1.50 s".
    if (milliseconds < 1000) {
        appendNumber(out, milliseconds);
        out += " ms";
        return out;
    }
    // to_chars never consults the C library's locale: the decimal separator is always '.'.
    std::array<char, 64> buffer{};
    const double seconds = static_cast<double>(milliseconds) / 1000.0;
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                   std::chars_format::fixed, 2);
    out.append(buffer.data(), ec == std::errc{} ? end : buffer.data());
    out += " s";
    return out;
}

std::string hex(const Bytes& bytes, std::string_view separator)
{
    std::string out;
    if (bytes.empty())
        return out;
    out.reserve(bytes.size() * (2 + separator.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The separator stands only between bytes: 0A and FF with ":" give "0A:FF".
        if (i > 0)
            out += separator;
        out += upperDigits[bytes[i] >> 4];
        out += upperDigits[bytes[i] & 0x0F];
    }
    return out;
}

std::string serial(std::string_view hexSerial)
{
    // The views in characters point into this string, so it has to stay alive and unchanged until
    // the loop is done.
    const std::string text = normalisedSerial(hexSerial);
    std::vector<std::string_view> characters = codePoints(text);
    const std::string_view zero = "0";
    // The loop below reads two characters at a time, so an odd count needs a leading zero: "ABC"
    // becomes "0a:bc".
    if (characters.size() % 2 == 1)
        characters.insert(characters.begin(), zero);
    std::string out;
    out.reserve(characters.size() / 2 * 3);
    for (std::size_t i = 0; i < characters.size(); i += 2) {
        if (i > 0)
            out += ':';
        out += characters[i];
        out += characters[i + 1];
    }
    return out;
}

std::string serialDecimal(std::string_view hexSerial)
{
    const std::string text = normalisedSerial(hexSerial);
    std::vector<std::uint8_t> digits{0}; // least significant first
    for (char c : text) {
        const int value = hexValue(c);
        // Characters that are not hex digits are skipped; text without a single hex digit gives
        // "0".
        if (value < 0)
            continue;
        unsigned carry = static_cast<unsigned>(value);
        // Multiplies the number so far by 16 and adds the new digit, one decimal place at a time.
        // For "1f" the digits are {1}, then 1 * 16 + 15 = 31 leaves 1 with carry 3, so {1, 3} is
        // read backwards as "31".
        for (auto& digit : digits) {
            const unsigned product = digit * 16u + carry;
            digit = static_cast<std::uint8_t>(product % 10);
            carry = product / 10;
        }
        while (carry > 0) {
            digits.push_back(static_cast<std::uint8_t>(carry % 10));
            carry /= 10;
        }
    }
    while (digits.size() > 1 && digits.back() == 0)
        digits.pop_back();
    std::string out;
    out.reserve(digits.size());
    for (auto it = digits.rbegin(); it != digits.rend(); ++it)
        out += static_cast<char>('0' + *it);
    return out;
}

// "MMM d HH:mm:ss yyyy 'GMT'" in English and UTC, built by hand so that no locale, time zone
// or calendar setting can change it (OCSP and certificate dates, RFC 5280 section 4.1.2.5).
std::string gmt(Date date)
{
    // This has to come before the cast below, because converting NaN or a double beyond the range
    // of int64_t is undefined.
    if (!isFormattable(date))
        return {};
    static constexpr std::array<std::string_view, 12> months = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Rounding down keeps times before 1970 in the right second: -0.5 becomes -1, then day -1 and
    // second 86399, shown as "Dec 31 23:59:59 1969 GMT".
    const auto whole = static_cast<std::int64_t>(std::floor(date.secondsSince1970));
    std::int64_t days = whole / 86400;
    std::int64_t secondsOfDay = whole % 86400;
    if (secondsOfDay < 0) {
        secondsOfDay += 86400;
        days -= 1;
    }
    const CivilDate civil = civilFromDays(days);
    std::string out;
    out += months[static_cast<std::size_t>(civil.month - 1)];
    out += ' ';
    appendNumber(out, civil.day);
    out += ' ';
    appendPadded(out, secondsOfDay / 3600, 2);
    out += ':';
    appendPadded(out, secondsOfDay / 60 % 60, 2);
    out += ':';
    appendPadded(out, secondsOfDay % 60, 2);
    out += ' ';
    appendPadded(out, civil.year, 4);
    out += " GMT";
    return out;
}

} // namespace vantrel::Formatting
