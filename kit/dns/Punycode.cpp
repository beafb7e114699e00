#include "dns/Punycode.h"

#include "dns/UnicodeText.h"

#include <cstdint>

// RFC 3492 with the parameters of section 5, in signed 64-bit arithmetic.
namespace vantrel::dns::Punycode {

namespace {

constexpr std::int64_t base = 36;
constexpr std::int64_t tMin = 1;
constexpr std::int64_t tMax = 26;
constexpr std::int64_t skew = 38;
constexpr std::int64_t damp = 700;
constexpr std::int64_t initialBias = 72;
constexpr std::int64_t initialN = 128;
constexpr std::int64_t maxInt = 2147483646; // 2^31 - 2

std::int64_t adapt(std::int64_t delta, std::int64_t numPoints, bool first)
{
    delta = first ? delta / damp : delta / 2;
    delta += delta / numPoints;
    std::int64_t k = 0;
    while (delta > ((base - tMin) * tMax) / 2) {
        delta /= base - tMin;
        k += base;
    }
    return k + (base - tMin + 1) * delta / (delta + skew);
}

char digitChar(std::int64_t d)
{
    return d < 26 ? static_cast<char>('a' + d) : static_cast<char>('0' + (d - 26));
}

std::int64_t digitValue(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return c - U'0' + 26;
    if (c >= U'A' && c <= U'Z')
        return c - U'A';
    if (c >= U'a' && c <= U'z')
        return c - U'a';
    return -1;
}

std::int64_t threshold(std::int64_t k, std::int64_t bias)
{
    if (k <= bias)
        return tMin;
    if (k >= bias + tMax)
        return tMax;
    return k - bias;
}

} // namespace

std::optional<std::string> encode(std::string_view text)
{
    std::u32string input = unicode::scalars(text);
    std::string output;
    for (char32_t c : input) {
        if (c <= 127)
            output.push_back(static_cast<char>(c));
    }
    const auto b = static_cast<std::int64_t>(output.size());
    if (b > 0)
        output.push_back('-');

    std::int64_t n = initialN;
    std::int64_t delta = 0;
    std::int64_t bias = initialBias;
    std::int64_t h = b;
    const auto total = static_cast<std::int64_t>(input.size());
    while (h < total) {
        std::int64_t m = -1;
        for (char32_t c : input) {
            auto v = static_cast<std::int64_t>(c);
            if (v >= n && (m < 0 || v < m))
                m = v;
        }
        if (m < 0)
            return std::nullopt;
        delta += (m - n) * (h + 1);
        n = m;
        for (char32_t c : input) {
            auto v = static_cast<std::int64_t>(c);
            if (v < n)
                ++delta;
            if (v == n) {
                std::int64_t q = delta;
                for (std::int64_t k = base;; k += base) {
                    std::int64_t t = threshold(k, bias);
                    if (q < t)
                        break;
                    output.push_back(digitChar(t + (q - t) % (base - t)));
                    q = (q - t) / (base - t);
                }
                output.push_back(digitChar(q));
                bias = adapt(delta, h + 1, h == b);
                delta = 0;
                ++h;
            }
        }
        ++delta;
        ++n;
    }
    return output;
}

std::optional<std::string> decode(std::string_view text)
{
    std::u32string input = unicode::scalars(text);
    std::u32string out;
    std::size_t digitsStart = 0;
    std::size_t lastDash = input.rfind(U'-');
    if (lastDash != std::u32string::npos) {
        for (std::size_t j = 0; j < lastDash; ++j) {
            if (input[j] >= 128)
                return std::nullopt;
            out.push_back(input[j]);
        }
        digitsStart = lastDash + 1;
    }

    std::int64_t n = initialN;
    std::int64_t i = 0;
    std::int64_t bias = initialBias;
    std::size_t in = digitsStart;
    while (in < input.size()) {
        std::int64_t oldi = i;
        std::int64_t w = 1;
        for (std::int64_t k = base;; k += base) {
            if (in >= input.size())
                return std::nullopt;
            std::int64_t digit = digitValue(input[in++]);
            if (digit < 0)
                return std::nullopt;
            i += digit * w;
            if (i > maxInt)
                return std::nullopt;
            std::int64_t t = threshold(k, bias);
            if (digit < t)
                break;
            w *= base - t;
            if (w > maxInt)
                return std::nullopt;
        }
        auto length = static_cast<std::int64_t>(out.size()) + 1;
        bias = adapt(i - oldi, length, oldi == 0);
        n += i / length;
        i %= length;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
            return std::nullopt;
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return unicode::utf8(out);
}

} // namespace vantrel::dns::Punycode
