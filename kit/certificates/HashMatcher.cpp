#include "certificates/HashMatcher.h"

#include "certificates/Base64Codec.h"

#include <string>

namespace vantrel::certificates::HashMatcher {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool startsWithDigestLabel(std::string_view label)
{
    if (label.size() < 3)
        return false;
    std::string lower(label.substr(0, 3));
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower == "sha" || lower == "md5";
}

bool isDigestSize(std::size_t size)
{
    for (DigestAlgorithm algorithm : allDigestAlgorithms)
        if (digestByteCount(algorithm) == size)
            return true;
    return false;
}

} // namespace

std::optional<Bytes> bytes(std::string_view text)
{
    text = trimmingWhitespaceAndNewlines(text);

    // Checksum line: "SHA256 (name) = value". A line whose value itself ends in '=' (Base64
    // padding) leaves nothing after the last '='; it is then read as a whole so that a labelled
    // Base64 value such as "SHA-512: ...==" still counts.
    if (const auto equals = text.rfind('='); equals != std::string_view::npos) {
        const std::string_view before = text.substr(0, equals);
        const std::string_view after = text.substr(equals + 1);
        if (before.find_first_of("( ") != std::string_view::npos && !trimmingWhitespaceAndNewlines(after).empty())
            text = after;
    }

    // Label: "sha256:value", "SHA-1: value", "MD5:value".
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        if (startsWithDigestLabel(text.substr(0, colon)))
            text = text.substr(colon + 1);
    }

    std::string hexText;
    for (char c : removingWhitespaceAndNewlines(text))
        if (c != ':')
            hexText += c;
    if (hexText.size() % 2 == 0 && hexText.size() >= 32 && !containsNonHexDigit(hexText)) {
        Bytes out;
        out.reserve(hexText.size() / 2);
        for (std::size_t i = 0; i < hexText.size(); i += 2)
            out.push_back(static_cast<std::uint8_t>(hexValue(hexText[i]) << 4 | hexValue(hexText[i + 1])));
        return out;
    }

    auto decoded = Base64Codec::decode(text);
    if (!decoded || !isDigestSize(decoded->size()))
        return std::nullopt;
    return decoded;
}

std::optional<DigestAlgorithm> match(std::string_view text, const Digests& digests)
{
    const auto pasted = bytes(text);
    if (!pasted)
        return std::nullopt;
    for (DigestAlgorithm algorithm : allDigestAlgorithms)
        if (digests[algorithm] == *pasted)
            return algorithm;
    return std::nullopt;
}

bool containsNonHexDigit(std::string_view text)
{
    for (char c : text)
        if (hexValue(c) < 0)
            return true;
    return false;
}

} // namespace vantrel::certificates::HashMatcher
