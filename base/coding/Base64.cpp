#include "coding/Base64.h"

#include <array>
#include <cstdint>

namespace vantrel::coding {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::string base64Encode(const Bytes& bytes)
{
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, o += 4) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        o[0] = alphabet[(n >> 18) & 63];
        o[1] = alphabet[(n >> 12) & 63];
        o[2] = alphabet[(n >> 6) & 63];
        o[3] = alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        const std::uint32_t n = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        o[0] = alphabet[(n >> 18) & 63];
        o[1] = alphabet[(n >> 12) & 63];
        if (rest == 2)
            o[2] = alphabet[(n >> 6) & 63];
    }
    return out;
}

// Strict: length a multiple of four, padding only at the end, no other characters, and the
// unused bits of the last group zero.
std::optional<Bytes> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    if (text.empty())
        return Bytes();
    // Character to value; 0xFF for what is not in the alphabet ("=" included).
    static constexpr auto values = [] {
        std::array<std::uint8_t, 256> table {};
        table.fill(0xFF);
        for (std::uint8_t v = 0; v < 64; ++v)
            table[static_cast<unsigned char>(alphabet[v])] = v;
        return table;
    }();
    const auto value
        = [&](std::size_t at) { return std::uint32_t { values[static_cast<unsigned char>(text[at])] }; };
    const std::size_t last = text.size() - 4;
    const std::size_t pad = text[last + 3] != '=' ? 0 : text[last + 2] == '=' ? 2 : 1;
    Bytes out(text.size() / 4 * 3 - pad);
    std::uint8_t* o = out.data();
    for (std::size_t i = 0; i < last; i += 4, o += 3) {
        const std::uint32_t a = value(i), b = value(i + 1), c = value(i + 2), d = value(i + 3);
        if ((a | b | c | d) > 63)
            return std::nullopt;
        const std::uint32_t n = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = static_cast<std::uint8_t>(n >> 16);
        o[1] = static_cast<std::uint8_t>(n >> 8);
        o[2] = static_cast<std::uint8_t>(n);
    }
    std::uint32_t v[4] = {};
    for (std::size_t k = 0; k < 4 - pad; ++k) {
        v[k] = value(last + k);
        if (v[k] > 63)
            return std::nullopt;
    }
    const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    if ((pad == 2 && (n & 0xFFFF) != 0) || (pad == 1 && (n & 0xFF) != 0))
        return std::nullopt;
    o[0] = static_cast<std::uint8_t>(n >> 16);
    if (pad < 2)
        o[1] = static_cast<std::uint8_t>(n >> 8);
    if (pad < 1)
        o[2] = static_cast<std::uint8_t>(n);
    return out;
}

} // namespace vantrel::coding
