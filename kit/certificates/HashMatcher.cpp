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

std::optional<Bytes> hexBytes(std::string_view hexText)
{
    if (hexText.size() % 2 != 0 || hexText.size() < 32 || containsNonHexDigit(hexText))
        return std::nullopt;
    Bytes out;
    out.reserve(hexText.size() / 2);
    for (std::size_t i = 0; i < hexText.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(hexValue(hexText[i]) << 4 | hexValue(hexText[i + 1])));
    return out;
}

// coreutils escapes a name holding a backslash or a line end and marks the line with a leading
// backslash: "\\" stands for a backslash, "\n" for a line feed, "\r" for a carriage return.
std::string unescapedName(std::string_view name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 1 < name.size()) {
            const char next = name[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += name[i];
        }
    }
    return out;
}

// "<hex>  name" (text mode) or "<hex> *name" (binary mode), as sha256sum and its kin write it.
std::optional<PastedHash> coreutilsLine(std::string_view line)
{
    const bool escaped = !line.empty() && line.front() == '\\';
    if (escaped)
        line.remove_prefix(1);
    const auto space = line.find(' ');
    if (space == std::string_view::npos || space + 2 >= line.size())
        return std::nullopt;
    if (line[space + 1] != ' ' && line[space + 1] != '*')
        return std::nullopt;
    const std::string_view name = line.substr(space + 2);
    if (name.find('\n') != std::string_view::npos)
        return std::nullopt;
    auto value = hexBytes(line.substr(0, space));
    if (!value)
        return std::nullopt;
    return PastedHash { std::move(*value), escaped ? unescapedName(name) : std::string(name), 0 };
}

// One hash in the whole text: a coreutils line, a BSD checksum line, a labelled or a bare value.
std::optional<PastedHash> oneHash(std::string_view text)
{
    text = trimmingWhitespaceAndNewlines(text);
    if (auto line = coreutilsLine(text))
        return line;

    // Checksum line: "SHA256 (name) = value". A line whose value itself ends in '=' (Base64
    // padding) leaves nothing after the last '='; it is then read as a whole so that a labelled
    // Base64 value such as "SHA-512: ...==" still counts.
    std::optional<std::string> fileName;
    if (const auto equals = text.rfind('='); equals != std::string_view::npos) {
        const std::string_view before = text.substr(0, equals);
        const std::string_view after = text.substr(equals + 1);
        if (before.find_first_of("( ") != std::string_view::npos && !trimmingWhitespaceAndNewlines(after).empty()) {
            const auto open = before.find('(');
            const auto close = before.rfind(')');
            if (open != std::string_view::npos && close != std::string_view::npos && close > open)
                fileName = std::string(before.substr(open + 1, close - open - 1));
            text = after;
        }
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
    if (auto value = hexBytes(hexText))
        return PastedHash { std::move(*value), std::move(fileName), 0 };

    auto decoded = Base64Codec::decode(text);
    if (!decoded || !isDigestSize(decoded->size()))
        return std::nullopt;
    return PastedHash { std::move(*decoded), std::move(fileName), 0 };
}

// Whether a line's name is the file checked: as it stands, or its last path component
// ("./iso/disk.iso" names "disk.iso").
bool namesFile(std::string_view lineName, std::string_view fileName)
{
    if (lineName == fileName)
        return true;
    const auto slash = lineName.rfind('/');
    return slash != std::string_view::npos && lineName.substr(slash + 1) == fileName;
}

} // namespace

std::vector<PastedHash> hashes(std::string_view text)
{
    std::vector<PastedHash> lines;
    bool namesAFile = false;
    std::size_t number = 0;
    std::size_t filled = 0;
    for (std::size_t at = 0; at <= text.size();) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(at, end - at);
        ++number;
        if (!trimmingWhitespaceAndNewlines(line).empty())
            ++filled;
        if (auto hash = oneHash(line)) {
            hash->line = number;
            namesAFile = namesAFile || hash->fileName.has_value();
            lines.push_back(std::move(*hash));
        }
        at = end + 1;
    }
    // One line, or a hash wrapped over several lines without names, is the text's one hash.
    if (filled <= 1 || !namesAFile) {
        if (auto whole = oneHash(text))
            return { std::move(*whole) };
    }
    if (filled <= 1)
        return {};
    return lines;
}

std::optional<Bytes> bytes(std::string_view text)
{
    auto all = hashes(text);
    if (all.empty())
        return std::nullopt;
    return std::move(all.front().value);
}

std::optional<Match> matchLine(std::string_view text, const Digests& digests, std::optional<std::string_view> fileName)
{
    const std::vector<PastedHash> all = hashes(text);
    std::vector<const PastedHash*> candidates;
    if (fileName) {
        for (const PastedHash& hash : all)
            if (hash.fileName && namesFile(*hash.fileName, *fileName))
                candidates.push_back(&hash);
    }
    if (candidates.empty()) {
        for (const PastedHash& hash : all)
            candidates.push_back(&hash);
    }
    for (const PastedHash* hash : candidates)
        for (DigestAlgorithm algorithm : allDigestAlgorithms)
            if (digests[algorithm] == hash->value)
                return Match { algorithm, hash->line, hash->fileName };
    return std::nullopt;
}

std::optional<DigestAlgorithm> match(std::string_view text, const Digests& digests)
{
    const auto found = matchLine(text, digests);
    if (!found)
        return std::nullopt;
    return found->algorithm;
}

bool containsNonHexDigit(std::string_view text)
{
    for (char c : text)
        if (hexValue(c) < 0)
            return true;
    return false;
}

} // namespace vantrel::certificates::HashMatcher
