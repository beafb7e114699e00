#include "coding/Coding.h"

#include <array>
#include <chrono>

namespace vantrel {

namespace coding {

std::string_view describe(DecodingError::Kind kind)
{
    switch (kind) {
    case DecodingError::Kind::keyNotFound:
        return "keyNotFound";
    case DecodingError::Kind::typeMismatch:
        return "typeMismatch";
    case DecodingError::Kind::valueNotFound:
        return "valueNotFound";
    case DecodingError::Kind::dataCorrupted:
        return "dataCorrupted";
    }
    return "dataCorrupted";
}

std::string DecodingError::text() const
{
    std::string out(describe(kind));
    if (!codingPath.empty())
        out += " at " + codingPath;
    out += ": " + description;
    return out;
}

DecodingFailure::DecodingFailure(DecodingError error) : m_error(std::move(error)), m_text(m_error.text()) {}

const char* DecodingFailure::what() const noexcept
{
    return m_text.c_str();
}

void failTypeMismatch(const std::string& path, std::string_view expected)
{
    throw DecodingFailure(
        {DecodingError::Kind::typeMismatch, path, "Expected to decode " + std::string(expected) + "."});
}

void failDataCorrupted(const std::string& path, std::string description)
{
    throw DecodingFailure({DecodingError::Kind::dataCorrupted, path, std::move(description)});
}

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string base64Encode(const Bytes& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t n = bytes[i] << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// Strict: length a multiple of four, padding only at the end, no other characters, and the
// unused bits of the last group zero.
std::optional<Bytes> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pad = 0;
        if (last) {
            if (text[i + 3] == '=')
                pad = text[i + 2] == '=' ? 2 : 1;
        }
        std::array<int, 4> v{};
        for (int k = 0; k < 4 - pad; ++k) {
            v[k] = valueOf(text[i + k]);
            if (v[k] < 0)
                return std::nullopt;
        }
        std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        if (pad == 2 && (n & 0xFFFF) != 0)
            return std::nullopt;
        if (pad == 1 && (n & 0xFF) != 0)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad < 2)
            out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1)
            out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

} // namespace coding
} // namespace vantrel
