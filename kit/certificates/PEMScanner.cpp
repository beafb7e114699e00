#include "certificates/PEMScanner.h"

#include "coding/Coding.h"

#include <algorithm>
#include <array>

namespace vantrel::certificates::PEMScanner {

namespace {

constexpr std::string_view beginPrefix = "-----BEGIN ";
constexpr std::string_view endPrefix = "-----END ";
constexpr std::string_view markerSuffix = "-----";

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::span<const std::uint8_t> bytes)
{
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (n - i - 1 < extra)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (std::size_t k = 2; k <= extra; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string latin1ToUTF8(std::span<const std::uint8_t> bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (std::uint8_t b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Length of the blank (tab or a Unicode space separator, category Zs) that starts at `at`, or 0.
std::size_t blankAt(std::string_view s, std::size_t at)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[at + k]); };
    const std::size_t left = s.size() - at;
    if (left == 0)
        return 0;
    if (byte(0) == 0x20 || byte(0) == 0x09)
        return 1;
    if (left >= 2 && byte(0) == 0xC2 && byte(1) == 0xA0) // U+00A0
        return 2;
    if (left >= 3) {
        const std::uint8_t a = byte(0), b = byte(1), c = byte(2);
        if (a == 0xE1 && b == 0x9A && c == 0x80) // U+1680
            return 3;
        if (a == 0xE2 && b == 0x80 && ((c >= 0x80 && c <= 0x8A) || c == 0xAF)) // U+2000..200A, U+202F
            return 3;
        if (a == 0xE2 && b == 0x81 && c == 0x9F) // U+205F
            return 3;
        if (a == 0xE3 && b == 0x80 && c == 0x80) // U+3000
            return 3;
    }
    return 0;
}

// Length of the blank that ends just before `end`, or 0.
std::size_t blankBefore(std::string_view s, std::size_t end)
{
    for (std::size_t width : { std::size_t { 1 }, std::size_t { 2 }, std::size_t { 3 } }) {
        if (end >= width && blankAt(s.substr(0, end), end - width) == width)
            return width;
    }
    return 0;
}

std::string_view trimBlanks(std::string_view s)
{
    std::size_t begin = 0;
    while (std::size_t w = blankAt(s, begin))
        begin += w;
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t w = blankBefore(s, end);
        if (w == 0)
            break;
        end -= w;
    }
    return s.substr(begin, end - begin);
}

// Lines split at LF, CR LF and lone CR, empty lines kept, each trimmed of blanks.
std::vector<std::string_view> trimmedLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.push_back(trimBlanks(text.substr(start, i - start)));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    lines.push_back(trimBlanks(text.substr(start)));
    return lines;
}

bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
        || c == '=';
}

std::optional<Bytes> decodeBody(std::span<const std::string_view> body)
{
    std::string joined;
    for (std::string_view line : body) {
        if (line.find(':') != std::string_view::npos)
            return std::nullopt;
        for (char c : line) {
            if (isBase64Character(c))
                joined += c;
        }
    }
    return coding::base64Decode(joined);
}

} // namespace

std::vector<PEMBlock> blocks(std::span<const std::uint8_t> bytes)
{
    if (isValidUTF8(bytes)) {
        // A byte-order mark is an encoding signature, not text: skip it so a first BEGIN line counts.
        if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            bytes = bytes.subspan(3);
        return blocks(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    return blocks(std::string_view(latin1ToUTF8(bytes)));
}

std::vector<PEMBlock> blocks(std::string_view text)
{
    const std::vector<std::string_view> lines = trimmedLines(text);
    std::vector<PEMBlock> found;
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string_view line = lines[i];
        if (line.size() < beginPrefix.size() + markerSuffix.size() || !line.starts_with(beginPrefix)
            || !line.ends_with(markerSuffix)) {
            ++i;
            continue;
        }
        const std::string_view label = trimBlanks(
            line.substr(beginPrefix.size(), line.size() - beginPrefix.size() - markerSuffix.size()));
        std::string endLine;
        endLine.reserve(endPrefix.size() + label.size() + markerSuffix.size());
        endLine.append(endPrefix).append(label).append(markerSuffix);

        std::size_t end = i + 1;
        while (end < lines.size() && lines[end] != endLine)
            ++end;
        if (end == lines.size())
            break; // no END line: the open block is dropped and the scan ends

        PEMBlock block;
        block.label = std::string(label);
        for (std::size_t k = i; k <= end; ++k) {
            block.text.append(lines[k]);
            block.text += '\n';
        }
        block.der = decodeBody(std::span(lines).subspan(i + 1, end - i - 1));
        found.push_back(std::move(block));
        i = end + 1;
    }
    return found;
}

std::string encode(std::span<const std::uint8_t> bytes, std::string_view label)
{
    const std::string body = coding::base64Encode(Bytes(bytes.begin(), bytes.end()));
    std::string out;
    out.reserve(body.size() + body.size() / 64 + 2 * (label.size() + 16) + 2);
    out.append(beginPrefix).append(label).append(markerSuffix) += '\n';
    for (std::size_t at = 0; at < body.size(); at += 64) {
        if (at > 0)
            out += '\n';
        out.append(body, at, 64);
    }
    out += '\n';
    out.append(endPrefix).append(label).append(markerSuffix) += '\n';
    return out;
}

bool looksLikePEM(std::span<const std::uint8_t> bytes)
{
    // "-----BEGIN " is ASCII, which stands for itself in UTF-8 and in ISO Latin 1 alike.
    const auto* first = reinterpret_cast<const std::uint8_t*>(beginPrefix.data());
    return std::search(bytes.begin(), bytes.end(), first, first + beginPrefix.size()) != bytes.end();
}

} // namespace vantrel::certificates::PEMScanner
