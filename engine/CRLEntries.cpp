/*
 * Walks a DER CRL by its tags and lengths, without building library objects for the entries.
 * splitCRL cuts the CRL into the signed part, the algorithm identifiers and the entry list, and
 * joins the rest into a smaller CRL; findEntry takes that list and looks for one serial. Both read
 * through Cursor, which moves forward one element at a time, and both give nullopt at the first
 * form they do not accept. The spans they return point into the caller's buffer, which must
 * outlive them; only the shell owns its bytes.
 */
#include "engine/CRLEntries.h"

#include <algorithm>
#include <cstring>

namespace vantrel::engine {

namespace {

using Span = std::span<const std::uint8_t>;

constexpr std::uint8_t integerTag = 0x02;
constexpr std::uint8_t booleanTag = 0x01;
constexpr std::uint8_t octetStringTag = 0x04;
constexpr std::uint8_t oidTag = 0x06;
constexpr std::uint8_t enumeratedTag = 0x0A;
constexpr std::uint8_t utcTimeTag = 0x17;
constexpr std::uint8_t generalizedTimeTag = 0x18;
constexpr std::uint8_t sequenceTag = 0x30;
constexpr std::uint8_t extensionsTag = 0xA0;

// id-ce-cRLReasons and id-ce-certificateIssuer, the contents of their OIDs.
constexpr std::uint8_t reasonCodeOID[] = {0x55, 0x1D, 0x15};
constexpr std::uint8_t certificateIssuerOID[] = {0x55, 0x1D, 0x1D};

// `content` is the value alone, `whole` has the tag and length bytes too. Both view the input.
struct Element
{
    std::uint8_t tag = 0;
    Span content;
    Span whole;
};

// One element after another; false for a multi-byte tag, an indefinite or non-minimal length, or
// a length past the end.
class Cursor
{
public:
    explicit Cursor(Span bytes) : m_rest(bytes) {}

    bool atEnd() const { return m_rest.empty(); }
    // An empty rest gives 0, which equals none of the tags above, so an optional field can be
    // tested for without asking atEnd first.
    std::uint8_t peekTag() const { return m_rest.empty() ? 0 : m_rest[0]; }

    // On false both the cursor and the element are as before, since they are written only after
    // every check has passed.
    bool next(Element& element)
    {
        if (m_rest.size() < 2 || (m_rest[0] & 0x1F) == 0x1F)
            return false;
        std::size_t length = m_rest[1];
        std::size_t header = 2;
        // A set top bit means that the low seven bits count the length bytes to come: 82 01 2C
        // gives count 2, length 300 and, with the tag, a header of 4 bytes.
        if (length & 0x80) {
            const std::size_t count = length & 0x7F;
            if (count == 0 || count > 4 || m_rest.size() < 2 + count || m_rest[2] == 0)
                return false;
            length = 0;
            for (std::size_t i = 0; i < count; ++i)
                length = (length << 8) | m_rest[2 + i];
            // Lengths under 128 belong in the one-byte form, so 81 7F is refused while 81 80 is
            // read as 128.
            if (length < 0x80)
                return false;
            header += count;
        }
        // The header is known to fit by now, so the subtraction cannot wrap, whereas header +
        // length could where size_t has 32 bits.
        if (m_rest.size() - header < length)
            return false;
        element.tag = m_rest[0];
        element.content = m_rest.subspan(header, length);
        element.whole = m_rest.first(header + length);
        m_rest = m_rest.subspan(header + length);
        return true;
    }

    bool next(std::uint8_t tag, Element& element) { return peekTag() == tag && next(element); }

private:
    Span m_rest;
};

bool same(Span a, Span b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// A non-negative INTEGER in its shortest form.
bool plainSerial(Span content)
{
    if (content.empty() || (content[0] & 0x80))
        return false;
    // A leading zero is allowed only where it keeps the next byte from reading as a sign: 00 80 is
    // 128, but 00 7F is refused because 7F says the same. A lone 00 is the serial zero.
    return !(content[0] == 0 && content.size() > 1 && !(content[1] & 0x80));
}

// YYMMDDHHMMSSZ or YYYYMMDDHHMMSSZ.
bool plainTime(const Element& time)
{
    // Any other tag gives 0 digits and is refused, which is why findEntry can read the date
    // without naming a tag.
    const std::size_t digits = time.tag == utcTimeTag ? 12 : time.tag == generalizedTimeTag ? 14 : 0;
    if (digits == 0 || time.content.size() != digits + 1 || time.content[digits] != 'Z')
        return false;
    return std::all_of(time.content.begin(), time.content.begin() + std::ptrdiff_t(digits),
                       [](std::uint8_t c) { return c >= '0' && c <= '9'; });
}

// Subidentifiers in base 128, each in its shortest form.
bool plainOID(Span content)
{
    // A clear top bit ends a subidentifier, so the last byte must have one.
    if (content.empty() || (content.back() & 0x80))
        return false;
    bool starts = true;
    for (const std::uint8_t byte : content) {
        // 80 at the start of a subidentifier is a leading zero group, later on it is an ordinary
        // digit: 81 80 00 passes, 80 01 does not.
        if (starts && byte == 0x80)
            return false;
        starts = !(byte & 0x80);
    }
    return true;
}

// Extension ::= SEQUENCE { extnID OID, critical BOOLEAN DEFAULT FALSE, extnValue OCTET STRING }
// The entry's extensions; false for one the library should read (see findEntry).
bool plainEntryExtensions(Span extensions)
{
    Cursor list(extensions);
    if (list.atEnd())
        return false;
    int reasons = 0;
    Element extension;
    while (!list.atEnd()) {
        if (!list.next(sequenceTag, extension))
            return false;
        Cursor fields(extension.content);
        Element oid;
        Element flag;
        Element value;
        if (!fields.next(oidTag, oid) || !plainOID(oid.content))
            return false;
        // DER writes TRUE as FF and omits a value equal to the default, so an explicit FALSE is
        // refused as well.
        if (fields.peekTag() == booleanTag &&
            (!fields.next(flag) || flag.content.size() != 1 || flag.content[0] != 0xFF))
            return false;
        if (!fields.next(octetStringTag, value) || !fields.atEnd())
            return false;
        // With this extension the serial alone no longer tells which certificate is meant, as
        // another issuer may have given it.
        if (same(oid.content, certificateIssuerOID))
            return false;
        if (same(oid.content, reasonCodeOID)) {
            // ENUMERATED, one byte, non-negative
            const Span code = value.content;
            // 0A 01 01 passes as code 1. A second reason code in the same entry is refused, and so
            // is a negative one such as 0A 01 80.
            if (++reasons > 1 || code.size() != 3 || code[0] != enumeratedTag || code[1] != 1 || (code[2] & 0x80))
                return false;
        }
    }
    return true;
}

// Writes the shortest DER length: 127 as 7F, 300 as 82 01 2C. The bytes are gathered lowest first
// and pushed in reverse, so no leading zero byte arises.
void appendLength(Bytes& out, std::size_t length)
{
    if (length < 0x80) {
        out.push_back(std::uint8_t(length));
        return;
    }
    std::uint8_t bytes[sizeof(std::size_t)];
    std::size_t count = 0;
    for (std::size_t rest = length; rest; rest >>= 8)
        bytes[count++] = std::uint8_t(rest & 0xFF);
    out.push_back(std::uint8_t(0x80 | count));
    while (count)
        out.push_back(bytes[--count]);
}

void append(Bytes& out, Span bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

// CertificateList ::= SEQUENCE { tbsCertList, signatureAlgorithm, signatureValue }
// TBSCertList ::= SEQUENCE { version INTEGER OPTIONAL, signature AlgorithmIdentifier, issuer Name,
//     thisUpdate Time, nextUpdate Time OPTIONAL, revokedCertificates SEQUENCE OF ... OPTIONAL,
//     crlExtensions [0] EXPLICIT Extensions OPTIONAL }
std::optional<CRLParts> splitCRL(std::span<const std::uint8_t> der)
{
    Cursor top(der);
    Element list;
    if (!top.next(sequenceTag, list))
        return std::nullopt;
    Cursor outer(list.content);
    Element tbs;
    Element outerAlgorithm;
    if (!outer.next(sequenceTag, tbs) || !outer.next(sequenceTag, outerAlgorithm))
        return std::nullopt;
    // The signed part comes first in the list, so its encoded size is also the offset of what
    // follows. That remainder, signature included, goes into the shell byte for byte.
    const Span afterSigned = list.content.subspan(tbs.whole.size());

    Cursor fields(tbs.content);
    Element field;
    Element algorithm;
    if (fields.peekTag() == integerTag && !fields.next(field))
        return std::nullopt;
    if (!fields.next(sequenceTag, algorithm) || !fields.next(sequenceTag, field))
        return std::nullopt;
    // The first round is thisUpdate, which must be there. The second is nextUpdate; if it is
    // missing, the loop ends with the cursor still on the field after it.
    for (int time = 0; time < 2; ++time) {
        const std::uint8_t tag = fields.peekTag();
        if (tag != utcTimeTag && tag != generalizedTimeTag) {
            if (time == 0)
                return std::nullopt;
            break;
        }
        if (!fields.next(field))
            return std::nullopt;
    }
    Element entries;
    // The list may be left out when nothing is revoked. parts.entries then stays empty, and
    // findEntry counts 0 entries in it.
    const bool hasEntries = fields.peekTag() == sequenceTag;
    if (hasEntries && !fields.next(entries))
        return std::nullopt;
    Element extensions;
    if (fields.peekTag() == extensionsTag && !fields.next(extensions))
        return std::nullopt;
    if (!fields.atEnd())
        return std::nullopt;

    CRLParts parts;
    parts.signedPart = tbs.whole;
    parts.signedAlgorithm = algorithm.whole;
    parts.outerAlgorithm = outerAlgorithm.whole;
    // The shell keeps everything of the signed part but the entry list.
    Span head = tbs.content;
    Span tail;
    if (hasEntries) {
        parts.entries = entries.content;
        // Both spans view the same buffer, so the pointer difference is the list's offset. With
        // 100 content bytes and a 60-byte list at offset 30, head is the first 30 bytes and tail
        // the last 10.
        head = tbs.content.first(std::size_t(entries.whole.data() - tbs.content.data()));
        tail = tbs.content.subspan(head.size() + entries.whole.size());
    }

    // Leaving out the list shortens both enclosing SEQUENCEs, so both headers are written anew,
    // the inner one first because the outer length includes it. Once a list is gone, the signature
    // no longer covers the shell's bytes; verifying it takes parts.signedPart.
    Bytes signedShell;
    signedShell.reserve(head.size() + tail.size() + 8);
    signedShell.push_back(sequenceTag);
    appendLength(signedShell, head.size() + tail.size());
    append(signedShell, head);
    append(signedShell, tail);
    parts.shell.reserve(signedShell.size() + afterSigned.size() + 8);
    parts.shell.push_back(sequenceTag);
    appendLength(parts.shell, signedShell.size() + afterSigned.size());
    append(parts.shell, signedShell);
    append(parts.shell, afterSigned);
    return parts;
}

// RevokedCertificate ::= SEQUENCE { userCertificate INTEGER, revocationDate Time,
//     crlEntryExtensions Extensions OPTIONAL }
std::optional<EntryLookup> findEntry(std::span<const std::uint8_t> entries, std::span<const std::uint8_t> serial)
{
    EntryLookup lookup;
    Cursor list(entries);
    Element entry;
    Element number;
    Element date;
    Element extensions;
    while (!list.atEnd()) {
        if (!list.next(sequenceTag, entry))
            return std::nullopt;
        Cursor fields(entry.content);
        if (!fields.next(integerTag, number) || !plainSerial(number.content) || !fields.next(date) || !plainTime(date))
            return std::nullopt;
        if (!fields.atEnd()) {
            if (!fields.next(sequenceTag, extensions) || !fields.atEnd() ||
                !plainEntryExtensions(extensions.content))
                return std::nullopt;
        }
        // Tag and length are compared too, as `serial` is a whole INTEGER. The loop goes on after
        // a match to count the remaining entries and check their form, so an unaccepted entry
        // further down still gives nullopt.
        if (!lookup.match && same(number.whole, serial))
            lookup.match = entry.whole;
        ++lookup.count;
    }
    return lookup;
}

} // namespace vantrel::engine
