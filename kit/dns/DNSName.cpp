#include "dns/DNSName.h"

#include "dns/HashCombine.h"
#include "dns/Punycode.h"
#include "dns/UnicodeText.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

namespace vantrel::dns {

namespace {

constexpr std::string_view openQuote = "\u201C";
constexpr std::string_view closeQuote = "\u201D";

std::string curlyQuoted(std::string_view text)
{
    return std::string(openQuote) + std::string(text) + std::string(closeQuote);
}

DNSFailure invalidName(std::string message)
{
    return {DNSFailure::Kind::invalidName, std::move(message), std::nullopt};
}

std::size_t wireLengthOf(const std::vector<Bytes>& labels)
{
    std::size_t length = 1;
    for (const auto& label : labels)
        length += 1 + label.size();
    return length;
}

std::vector<std::string> splitAtDots(const std::string& text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

std::optional<std::array<std::uint8_t, 4>> parseIPv4(const std::string& text)
{
    std::array<std::uint8_t, 4> bytes{};
    if (inet_pton(AF_INET, text.c_str(), bytes.data()) != 1)
        return std::nullopt;
    return bytes;
}

std::optional<std::array<std::uint8_t, 16>> parseIPv6(const std::string& text)
{
    std::array<std::uint8_t, 16> bytes{};
    if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1)
        return std::nullopt;
    return bytes;
}

Bytes labelOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Whether typing `shown` as a label gives `aLabel` again: only then may the one stand for the other.
bool typesBackAs(const std::string& shown, std::string_view aLabel)
{
    const std::u32string scalars = unicode::scalars(shown);
    if (std::ranges::none_of(scalars, [](char32_t c) { return c > 127; }) || unicode::lowercasedNFC(shown) != shown)
        return false;
    const auto encoded = Punycode::encode(shown);
    return encoded && "xn--" + *encoded == aLabel;
}

} // namespace

DNSResult<DNSName> DNSName::parse(std::string_view text)
{
    std::string trimmed = unicode::trimmedWhitespaceAndNewlines(text);
    if (trimmed == ".")
        return DNSName{};
    if (!trimmed.empty() && trimmed.back() == '.')
        trimmed.pop_back();
    if (trimmed.empty())
        return Failure{invalidName("Enter a name.")};

    std::string folded = unicode::lowercasedNFC(trimmed);
    std::vector<Bytes> labels;
    for (const std::string& piece : splitAtDots(folded)) {
        if (piece.empty())
            return Failure{invalidName(curlyQuoted(text) + " has an empty label (two dots in a row).")};
        std::string labelText = piece;
        std::u32string scalars = unicode::scalars(piece);
        bool nonASCII = false;
        for (char32_t c : scalars) {
            if (c > 127)
                nonASCII = true;
        }
        // Every scalar yields at least one byte of the label, so a longer piece can never fit;
        // refusing it here also keeps Punycode's quadratic encoder away from huge pasted text.
        if (scalars.size() > 63)
            return Failure{invalidName("The label " + curlyQuoted(piece) + " is longer than 63 bytes.")};
        if (nonASCII) {
            auto encoded = Punycode::encode(piece);
            if (!encoded)
                return Failure{invalidName("The label " + curlyQuoted(piece) + " cannot be encoded.")};
            labelText = "xn--" + *encoded;
        }
        if (labelText.size() > 63)
            return Failure{invalidName("The label " + curlyQuoted(piece) + " is longer than 63 bytes.")};
        labels.push_back(labelOf(labelText));
    }
    if (wireLengthOf(labels) >= 256)
        return Failure{invalidName(curlyQuoted(text) + " is longer than a DNS name may be (253 characters).")};
    return DNSName{std::move(labels)};
}

const DNSName& DNSName::root()
{
    static const DNSName rootName;
    return rootName;
}

std::optional<DNSName> DNSName::parent() const
{
    if (labels.empty())
        return std::nullopt;
    return DNSName{std::vector<Bytes>(labels.begin() + 1, labels.end())};
}

bool DNSName::isSubdomain(const DNSName& other) const
{
    if (labels.size() < other.labels.size())
        return false;
    std::size_t offset = labels.size() - other.labels.size();
    for (std::size_t i = 0; i < other.labels.size(); ++i) {
        if (labels[offset + i] != other.labels[i])
            return false;
    }
    return true;
}

DNSResult<DNSName> DNSName::prefixed(std::string_view text) const
{
    auto prefix = parse(text);
    if (!prefix)
        return Failure{prefix.error()};
    std::vector<Bytes> combined = prefix->labels;
    combined.insert(combined.end(), labels.begin(), labels.end());
    if (!combined.empty() && wireLengthOf(combined) >= 256)
        return Failure{invalidName(curlyQuoted(std::string(text) + "." + ascii()) + " is longer than a DNS name may be.")};
    return DNSName{std::move(combined)};
}

std::string escapeLabel(std::span<const std::uint8_t> label)
{
    std::string out;
    for (std::uint8_t b : label) {
        if (b == '\\') {
            out += "\\\\";
        } else if (b == '.') {
            out += "\\.";
        } else if (b < 0x21 || b > 0x7E) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03d", b);
            out += buffer;
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

std::string DNSName::ascii() const
{
    if (labels.empty())
        return ".";
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0)
            out.push_back('.');
        out += escapeLabel(labels[i]);
    }
    return out;
}

std::string DNSName::unicode() const
{
    if (labels.empty())
        return ".";
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0)
            out.push_back('.');
        std::string text = escapeLabel(labels[i]);
        if (text.starts_with("xn--")) {
            if (auto shown = unicode::idnaUnicodeLabel(text); shown && typesBackAs(*shown, text))
                text = *shown;
        }
        out += text;
    }
    return out;
}

std::string DNSName::fqdn() const
{
    if (labels.empty())
        return ".";
    return ascii() + ".";
}

std::size_t DNSName::wireLength() const
{
    return wireLengthOf(labels);
}

DNSName DNSName::reverse(const std::array<std::uint8_t, 4>& ipv4)
{
    std::vector<Bytes> labels;
    for (auto it = ipv4.rbegin(); it != ipv4.rend(); ++it)
        labels.push_back(labelOf(std::to_string(*it)));
    labels.push_back(labelOf("in-addr"));
    labels.push_back(labelOf("arpa"));
    return DNSName{std::move(labels)};
}

DNSName DNSName::reverse(const std::array<std::uint8_t, 16>& ipv6)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::vector<Bytes> labels;
    for (auto it = ipv6.rbegin(); it != ipv6.rend(); ++it) {
        labels.push_back(Bytes{static_cast<std::uint8_t>(hexDigits[*it & 0x0F])});
        labels.push_back(Bytes{static_cast<std::uint8_t>(hexDigits[*it >> 4])});
    }
    labels.push_back(labelOf("ip6"));
    labels.push_back(labelOf("arpa"));
    return DNSName{std::move(labels)};
}

std::optional<DNSName> DNSName::reverse(std::string_view address)
{
    std::string text = unicode::trimmedWhitespaceAndNewlines(address);
    if (auto v4 = parseIPv4(text))
        return reverse(*v4);
    if (auto v6 = parseIPv6(text))
        return reverse(*v6);
    return std::nullopt;
}

bool DNSName::isAddress(std::string_view text)
{
    std::string trimmed = unicode::trimmedWhitespaceAndNewlines(text);
    return parseIPv4(trimmed).has_value() || parseIPv6(trimmed).has_value();
}

void DNSName::appendWireForm(Bytes& buffer) const
{
    for (const auto& label : labels) {
        buffer.push_back(static_cast<std::uint8_t>(label.size()));
        buffer.insert(buffer.end(), label.begin(), label.end());
    }
    buffer.push_back(0);
}

DNSResult<DNSName> DNSName::read(WireReader& reader)
{
    const auto bytes = reader.bytes();
    const std::size_t end = reader.end();
    std::size_t p = reader.position();
    std::size_t wireLength = 1;
    int pointers = 0;
    bool followed = false;
    std::size_t resume = 0;
    std::vector<Bytes> labels;

    while (true) {
        if (p >= end)
            return Failure{DNSFailure::malformed("a name runs past the end of the message.")};
        std::uint8_t b = bytes[p];
        if (b == 0) {
            reader.setPosition(followed ? resume : p + 1);
            return DNSName{std::move(labels)};
        }
        if (b >= 0x40 && b <= 0xBF)
            return Failure{DNSFailure::malformed("an unsupported label type.")};
        if (b >= 0xC0) {
            if (end - p < 2)
                return Failure{DNSFailure::malformed("a compression pointer is cut short.")};
            std::size_t target = (static_cast<std::size_t>(b & 0x3F) << 8) | bytes[p + 1];
            // Strictly backwards, so every chain ends; the count caps the work per name.
            if (target >= p)
                return Failure{DNSFailure::malformed("a compression pointer does not point backwards.")};
            if (++pointers > 32)
                return Failure{DNSFailure::malformed("a compression pointer chain is too long.")};
            if (!followed) {
                resume = p + 2;
                followed = true;
            }
            p = target;
            continue;
        }
        std::size_t length = b;
        if (end - p - 1 < length)
            return Failure{DNSFailure::malformed("a label runs past the end of the message.")};
        wireLength += length + 1;
        if (wireLength >= 256)
            return Failure{DNSFailure::malformed("a name longer than 255 bytes.")};
        Bytes label(bytes.begin() + static_cast<std::ptrdiff_t>(p + 1),
                    bytes.begin() + static_cast<std::ptrdiff_t>(p + 1 + length));
        for (auto& c : label) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<std::uint8_t>(c + 0x20);
        }
        labels.push_back(std::move(label));
        p += 1 + length;
    }
}

std::size_t hashValue(const DNSName& name)
{
    std::size_t seed = 0;
    detail::hashCombine(seed, name.labels.size());
    for (const auto& label : name.labels)
        detail::hashBytes(seed, label);
    return seed;
}

} // namespace vantrel::dns
