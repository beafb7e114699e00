/*
 * Turns domain names between typed text, DNS wire bytes and display text, and holds their labels
 * in one compact block. Typed text is folded, split at dots and encoded label by label; wire input
 * is walked label by label, following compression pointers. Both routes give the same lower-case
 * joined form, a length byte before each label and no closing zero, which goes through
 * DNSLabels::fromWire into inline or heap storage. Comparison, hashing, parent and suffix tests
 * work on that form directly. Output adds back what the form leaves out: dots and escapes for
 * text, the zero byte for the wire.
 */
#include "dns/DNSName.h"

#include "dns/HashCombine.h"
#include "dns/Punycode.h"
#include "dns/UnicodeText.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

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

// Labels joined as DNSLabels holds them, gathered one by one.
struct LabelBuilder
{
    Bytes wire;
    std::size_t count = 0;

    // The size is stored in a single byte, so a label must be at most 255 bytes long; parse lets
    // no more than 63 through.
    void add(std::span<const std::uint8_t> label)
    {
        wire.push_back(static_cast<std::uint8_t>(label.size()));
        wire.insert(wire.end(), label.begin(), label.end());
        ++count;
    }
    void add(std::string_view text) { add(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())); }
    // The extra one is the root's zero byte, which `wire` leaves out.
    std::size_t wireLength() const { return wire.size() + 1; }
    DNSName name() const { return DNSName{DNSLabels::fromWire(wire, count)}; }
};

// Keeps empty pieces, so "a..b" gives "a", "" and "b" and the caller can refuse the empty one.
// Text without a dot comes back as a single piece.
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

// Whether typing `shown` as a label gives `aLabel` again: only then may the one stand for the other.
bool typesBackAs(const std::string& shown, std::string_view aLabel)
{
    // The text must hold a non-ASCII character, since parse would leave a plain ASCII label
    // unencoded, and must already be folded the way parse folds it. Only then does comparing the
    // fresh Punycode with the label show that both name the same thing.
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
    // Tested before the trailing dot is dropped; otherwise the root would end up as empty text and
    // be refused.
    if (trimmed == ".")
        return DNSName{};
    // Drops one dot only: "example.com." is accepted, while "example.com.." still ends in an empty
    // piece and fails below.
    if (!trimmed.empty() && trimmed.back() == '.')
        trimmed.pop_back();
    if (trimmed.empty())
        return Failure{invalidName("Enter a name.")};

    // Folding comes before splitting and encoding because names are compared byte for byte; two
    // spellings differing only in case must yield the same labels.
    std::string folded = unicode::lowercasedNFC(trimmed);
    LabelBuilder labels;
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
        // Measured again after encoding, because the "xn--" prefix and the Punycode digits count
        // too. A piece of 63 non-ASCII characters passes the earlier test but needs at least 67
        // bytes here.
        if (labelText.size() > 63)
            return Failure{invalidName("The label " + curlyQuoted(piece) + " is longer than 63 bytes.")};
        labels.add(labelText);
    }
    // At most 255 bytes with the root's zero. Labels of 63, 63, 63 and 61 bytes take 64 + 64 + 64
    // + 62 + 1 = 255 and pass; written with dots that is 253 characters, the number in the
    // message.
    if (labels.wireLength() >= 256)
        return Failure{invalidName(curlyQuoted(text) + " is longer than a DNS name may be (253 characters).")};
    return labels.name();
}

const DNSName& DNSName::root()
{
    static const DNSName rootName;
    return rootName;
}

// The root has no parent; a name of one label has the root as its parent.
std::optional<DNSName> DNSName::parent() const
{
    if (labels.empty())
        return std::nullopt;
    return DNSName{labels.from(1)};
}

bool DNSName::isSubdomain(const DNSName& other) const
{
    if (labels.size() < other.labels.size())
        return false;
    // The joined forms start at a label on both sides, so equal bytes are equal labels.
    return DNSLabel(labels.wireFrom(labels.size() - other.labels.size())) == DNSLabel(other.labels.wire());
}

// Neither joined form carries a closing zero, so the two can simply be put end to end: "www" (4
// bytes) before "example.com" (12 bytes) gives 16 bytes and 3 labels. The length must be checked
// again, since two valid names can be too long together.
DNSResult<DNSName> DNSName::prefixed(std::string_view text) const
{
    auto prefix = parse(text);
    if (!prefix)
        return Failure{prefix.error()};
    LabelBuilder combined;
    combined.wire.reserve(prefix->labels.wire().size() + labels.wire().size());
    combined.wire.assign(prefix->labels.wire().begin(), prefix->labels.wire().end());
    combined.wire.insert(combined.wire.end(), labels.wire().begin(), labels.wire().end());
    combined.count = prefix->labels.size() + labels.size();
    if (combined.count > 0 && combined.wireLength() >= 256)
        return Failure{invalidName(curlyQuoted(std::string(text) + "." + ascii()) + " is longer than a DNS name may be.")};
    return combined.name();
}

// A dot inside a label is escaped so that it can't be taken for a separator. Other bytes outside
// the printable range become three decimal digits, so a space (0x20) is written "\032".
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
    // Each length byte stands for one dot, so this is enough unless bytes need escaping.
    out.reserve(labels.wire().size());
    bool first = true;
    for (DNSLabel label : labels) {
        if (!first)
            out.push_back('.');
        first = false;
        out += escapeLabel(label);
    }
    return out;
}

std::string DNSName::unicode() const
{
    if (labels.empty())
        return ".";
    std::string out;
    bool first = true;
    for (DNSLabel label : labels) {
        if (!first)
            out.push_back('.');
        first = false;
        std::string text = escapeLabel(label);
        if (text.starts_with("xn--")) {
            // A label that doesn't decode, or whose decoded form would not type back to the same
            // bytes, stays in its "xn--" form, so the text shown still leads to this name.
            if (auto shown = unicode::idnaUnicodeLabel(text); shown && typesBackAs(*shown, text))
                text = *shown;
        }
        out += text;
    }
    return out;
}

std::string DNSName::fqdn() const
{
    // ascii() already gives "." for the root; adding another dot would make "..".
    if (labels.empty())
        return ".";
    return ascii() + ".";
}

std::size_t DNSName::wireLength() const
{
    return labels.wire().size() + 1;
}

DNSName DNSName::reverse(const std::array<std::uint8_t, 4>& ipv4)
{
    LabelBuilder labels;
    for (auto it = ipv4.rbegin(); it != ipv4.rend(); ++it)
        labels.add(std::to_string(*it));
    labels.add("in-addr");
    labels.add("arpa");
    return labels.name();
}

DNSName DNSName::reverse(const std::array<std::uint8_t, 16>& ipv6)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    LabelBuilder labels;
    for (auto it = ipv6.rbegin(); it != ipv6.rend(); ++it) {
        // The address is reversed digit by digit, so the low half of each byte goes before the
        // high half: 0xB8 gives the labels "8" and "b".
        labels.add(std::string_view(&hexDigits[*it & 0x0F], 1));
        labels.add(std::string_view(&hexDigits[*it >> 4], 1));
    }
    labels.add("ip6");
    labels.add("arpa");
    return labels.name();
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
    const auto wire = labels.wire();
    buffer.insert(buffer.end(), wire.begin(), wire.end());
    buffer.push_back(0);
}

namespace {

// ASCII capitals in `bytes` to lower case, eight bytes at a time and the rest one by one. Length
// bytes of labels (below 64) are left as they are.
void lowercaseASCII(std::uint8_t* bytes, std::size_t count)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        // memcpy allows any alignment. Byte order doesn't matter, as each byte is worked on by
        // itself.
        std::memcpy(&word, bytes + i, 8);
        // In each byte: the high bit of (low seven bits + 0x80 - 'A') says ">= 'A'", likewise
        // for "> 'Z'"; a byte with its own high bit set is no ASCII letter.
        const std::uint64_t low = word & ~highBits;
        // With the high bits cleared, a byte is at most 0x7F, and adding 0x3F gives at most 0xBE,
        // so nothing carries into the next byte. 'C' (0x43) gives 0x82 here, high bit set, and
        // 0x68 in the next sum, high bit clear, so it is a capital; '[' (0x5B) gives 0x80 there
        // and is left out.
        const std::uint64_t atLeastA = low + (0x80 - 'A') * ones;
        const std::uint64_t aboveZ = low + (0x80 - 'Z' - 1) * ones;
        const std::uint64_t capital = atLeastA & ~aboveZ & ~word & highBits;
        word |= capital >> 2; // 0x80 >> 2 is the 0x20 between a capital and its small letter
        std::memcpy(bytes + i, &word, 8);
    }
    for (; i < count; ++i) {
        if (bytes[i] >= 'A' && bytes[i] <= 'Z')
            bytes[i] = static_cast<std::uint8_t>(bytes[i] + 0x20);
    }
}

} // namespace

// Walks with its own cursor `p` and moves the reader only on success, which keeps the position
// unchanged on failure.
DNSResult<DNSName> DNSName::read(WireReader& reader)
{
    const auto bytes = reader.bytes();
    const std::size_t end = reader.end();
    std::size_t p = reader.position();
    int pointers = 0;
    bool followed = false;
    std::size_t resume = 0;
    // The labels gather here with their length bytes, as DNSLabels holds them, and are lower-cased
    // together at the end: one copy, no allocation until the name is made (none at all for a name
    // that fits inline).
    std::uint8_t wire[255];
    std::size_t length = 0; // of `wire`; the name's wire length is one more
    std::size_t count = 0;

    while (true) {
        if (p >= end)
            return Failure{DNSFailure::malformed("a name runs past the end of the message.")};
        const std::uint8_t b = bytes[p];
        if (b == 0) {
            // After a pointer the reader goes on behind the first one, not where the labels were
            // found; without a pointer it goes on behind the zero byte.
            reader.setPosition(followed ? resume : p + 1);
            lowercaseASCII(wire, length);
            return DNSName{DNSLabels::fromWire(std::span(wire, length), count)};
        }
        // Refuses the top bit patterns 01 and 10. What then remains below 0xC0 is a plain length
        // of 1 to 63.
        if (b >= 0x40 && b <= 0xBF)
            return Failure{DNSFailure::malformed("an unsupported label type.")};
        if (b >= 0xC0) {
            if (end - p < 2)
                return Failure{DNSFailure::malformed("a compression pointer is cut short.")};
            // The low six bits and the next byte form an offset from the start of `bytes`: C0 0C
            // means 12.
            std::size_t target = (static_cast<std::size_t>(b & 0x3F) << 8) | bytes[p + 1];
            // Strictly backwards, so every chain ends; the count caps the work per name.
            if (target >= p)
                return Failure{DNSFailure::malformed("a compression pointer does not point backwards.")};
            // The target only has to lie before the pointer itself, so it may be a label already
            // read in this name. Such a loop is ended by this count or by the 255-byte limit,
            // whichever comes first.
            if (++pointers > 32)
                return Failure{DNSFailure::malformed("a compression pointer chain is too long.")};
            // Only the first pointer sets this; later ones sit in the bytes pointed to, not in the
            // field being read.
            if (!followed) {
                resume = p + 2;
                followed = true;
            }
            p = target;
            continue;
        }
        const std::size_t labelLength = b;
        if (end - p - 1 < labelLength)
            return Failure{DNSFailure::malformed("a label runs past the end of the message.")};
        // With the root's zero byte the name may hold at most 255 bytes.
        if (length + 1 + labelLength + 1 >= 256)
            return Failure{DNSFailure::malformed("a name longer than 255 bytes.")};
        // The length byte and the label as they stand.
        std::memcpy(wire + length, bytes.data() + p, 1 + labelLength);
        // The length test above keeps this at 254 or less, so the copy stays within `wire`.
        length += 1 + labelLength;
        ++count;
        p += 1 + labelLength;
    }
}

// Hashes the bytes as held, in line with equality: equal names have the same labels and so the
// same hash.
std::size_t hashValue(const DNSName& name)
{
    std::size_t seed = 0;
    detail::hashCombine(seed, name.labels.size());
    for (DNSLabel label : name.labels)
        detail::hashBytes(seed, label);
    return seed;
}

DNSLabels::DNSLabels(const std::vector<Bytes>& labels)
{
    std::size_t size = 0;
    for (const auto& label : labels)
        size += 1 + label.size();
    // Both totals must fit the 16-bit fields that assign narrows them to.
    if (labels.size() > 0xFFFF || size > 0xFFFF)
        throw std::length_error("DNS labels hold at most 65535 bytes");
    Bytes wire;
    wire.reserve(size);
    for (const auto& label : labels) {
        if (label.size() > 255)
            throw std::length_error("a DNS label holds at most 255 bytes");
        wire.push_back(static_cast<std::uint8_t>(label.size()));
        wire.insert(wire.end(), label.begin(), label.end());
    }
    assign(wire.data(), wire.size(), labels.size());
}

// Only the totals are tested. `count` must match the length bytes in `wire`, because iterators
// step along those bytes and end() relies on the count.
DNSLabels DNSLabels::fromWire(std::span<const std::uint8_t> wire, std::size_t count)
{
    if (wire.size() > 0xFFFF || count > 0xFFFF)
        throw std::length_error("DNS labels hold at most 65535 bytes");
    DNSLabels labels;
    labels.assign(wire.data(), wire.size(), count);
    return labels;
}

// Any block held before is not freed here, so the object must be empty. 28 bytes still go inline;
// 29 take a heap block.
void DNSLabels::assign(const std::uint8_t* bytes, std::size_t size, std::size_t count)
{
    // Set first: onHeap() follows from the size.
    m_size = static_cast<std::uint16_t>(size);
    m_count = static_cast<std::uint16_t>(count);
    if (onHeap()) {
        auto* block = new std::uint8_t[size];
        std::memcpy(block, bytes, size);
        setHeap(block);
    } else if (size > 0) {
        std::memcpy(m_inline, bytes, size);
    }
}

// Rebuilds the whole block, so each insertion costs a full copy and iterators taken earlier must
// not be used afterwards. `position` must belong to this object, as only its offset and index are
// read. `label` may view this object's own bytes, since they are copied before the old block is
// replaced.
DNSLabels::const_iterator DNSLabels::insert(const_iterator position, std::span<const std::uint8_t> label)
{
    if (label.size() > 255)
        throw std::length_error("a DNS label holds at most 255 bytes");
    if (m_size + 1 + label.size() > 0xFFFF || m_count == 0xFFFF)
        throw std::length_error("DNS labels hold at most 65535 bytes");
    const auto now = wire();
    const std::size_t at = position.m_offset;
    Bytes joined;
    joined.reserve(now.size() + 1 + label.size());
    joined.insert(joined.end(), now.begin(), now.begin() + static_cast<std::ptrdiff_t>(at));
    joined.push_back(static_cast<std::uint8_t>(label.size()));
    joined.insert(joined.end(), label.begin(), label.end());
    joined.insert(joined.end(), now.begin() + static_cast<std::ptrdiff_t>(at), now.end());
    const std::uint16_t index = position.m_index;
    *this = fromWire(joined, m_count + 1u);
    // The new label starts at the offset where the old one stood, so offset and index carry over;
    // only the base address has to be taken anew.
    return {data(), static_cast<std::uint16_t>(at), index};
}

// Returns a view into this object, valid only while it lives unchanged. The labels skipped are
// stepped over one by one to find the offset.
std::span<const std::uint8_t> DNSLabels::wireFrom(std::size_t first) const
{
    if (first >= m_count)
        return {};
    const auto start = begin() + static_cast<difference_type>(first);
    return wire().subspan(start.m_offset);
}

DNSLabels DNSLabels::from(std::size_t first) const
{
    if (first >= m_count)
        return {};
    // Copies the bytes, so the result does not depend on this object's lifetime.
    return fromWire(wireFrom(first), m_count - first);
}

} // namespace vantrel::dns
