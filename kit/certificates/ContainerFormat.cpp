/*
 * Guesses a container's form from its leading bytes without parsing it. detectContainerFormat runs
 * the tests from the most specific to the most general, and plain DER is what remains for data
 * that starts with a SEQUENCE tag but matches neither PKCS test. The PKCS#12 test steps through
 * nested headers with a HeaderCursor, while the PKCS#7 test computes one offset and compares bytes
 * there. A match says only that the start has the right shape; the rest of the data may still fail
 * to parse.
 */
#include "certificates/ContainerFormat.h"

#include "certificates/PEMScanner.h"
#include "coding/Coding.h"

#include <algorithm>

namespace vantrel::certificates {

namespace {

constexpr coding::CaseTitle<ContainerFormat> containerFormatRows[] = {
    {ContainerFormat::unknown, "unknown", "Unknown"},
    {ContainerFormat::pem, "pem", "PEM"},
    {ContainerFormat::der, "der", "DER"},
    {ContainerFormat::pkcs12, "pkcs12", "PKCS#12"},
    {ContainerFormat::jks, "jks", "JKS"},
    {ContainerFormat::pkcs7, "pkcs7", "PKCS#7"},
};

// The leading eight bytes of the nine-byte content type that looksLikePKCS12 expects; the ninth
// byte is left open there.
constexpr std::array<std::uint8_t, 8> pkcs7Arc { 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07 };

// A cursor over the few header bytes the DER shape tests look at; every read checks what remains.
class HeaderCursor
{
public:
    explicit HeaderCursor(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes)
    {
    }

    std::size_t remaining() const { return m_bytes.size() - m_offset; }
    // Neither peek nor skip checks bounds, so callers must test remaining() first. Skipping past
    // the end would also make remaining() wrap round to a huge value.
    std::uint8_t peek(std::size_t ahead = 0) const { return m_bytes[m_offset + ahead]; }
    void skip(std::size_t count) { m_offset += count; }

    // Reads a tag and a length that must equal `expected` (short form, or 1 to 4 length bytes).
    bool readTagWithLength(std::uint8_t tag, std::size_t expected)
    {
        // A failed read can leave the cursor beyond the tag, so a caller has to give up at the
        // first false instead of trying another tag.
        if (remaining() < 2 || peek() != tag)
            return false;
        const std::uint8_t first = peek(1);
        skip(2);
        if (first < 0x80)
            return first == expected;
        // In the long form the low bits give the number of length bytes, most significant first:
        // 0x82 0x01 0x00 means two bytes and a length of 256.
        const std::size_t count = first - 0x80;
        if (count < 1 || count > 4 || remaining() < count)
            return false;
        std::size_t length = 0;
        for (std::size_t k = 0; k < count; ++k)
            length = (length << 8) | peek(k);
        skip(count);
        return length == expected;
    }

    // Reads a tag and skips its length bytes without reading them (0x80 has none).
    bool readTagSkippingLength(std::uint8_t tag)
    {
        if (remaining() < 2 || peek() != tag)
            return false;
        const std::uint8_t first = peek(1);
        skip(2);
        if (first <= 0x80)
            return true;
        const std::size_t count = first - 0x80;
        if (count > 4 || remaining() < count)
            return false;
        skip(count);
        return true;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_offset = 0;
};

} // namespace

VANTREL_RAW_VALUES_BY_TABLE(ContainerFormat, containerFormatRows)

std::string_view displayName(ContainerFormat format)
{
    return coding::rowOf(containerFormatRows, format).title;
}

ContainerFormat detectContainerFormat(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return ContainerFormat::unknown;
    if (bytes.size() >= 8 && bytes[0] == 0xFE && bytes[1] == 0xED && bytes[2] == 0xFE && bytes[3] == 0xED)
        return ContainerFormat::jks;
    if (PEMScanner::looksLikePEM(bytes))
        return ContainerFormat::pem;
    // PEM is text and has been tested by now; what follows applies to DER, where each accepted
    // container is an outer SEQUENCE, tag 0x30.
    if (bytes[0] != 0x30)
        return ContainerFormat::unknown;
    // Both PKCS tests must precede the plain DER result, because those containers also begin with
    // 0x30 and would otherwise be reported as der.
    if (looksLikePKCS12(bytes))
        return ContainerFormat::pkcs12;
    if (looksLikePKCS7(bytes))
        return ContainerFormat::pkcs7;
    return ContainerFormat::der;
}

bool looksLikePKCS12(std::span<const std::uint8_t> bytes)
{
    const auto head = bytes.first(std::min<std::size_t>(bytes.size(), 64));
    if (head.size() < 2 || head[0] != 0x30)
        return false;

    // Outer PFX SEQUENCE: its length bytes are skipped, and something must follow them.
    HeaderCursor cursor(head);
    const std::uint8_t first = head[1];
    if (first > 0x84)
        return false;
    // A first length byte of 0x82 gives 2, so the cursor skips 4 bytes and the version is expected
    // at offset 4. Both the short form and 0x80 give 0.
    const std::size_t lengthBytes = first > 0x80 ? first - 0x80 : 0;
    if (head.size() < lengthBytes + 3)
        return false;
    cursor.skip(2 + lengthBytes);

    if (!cursor.readTagWithLength(0x02, 1)) // version INTEGER
        return false;
    if (cursor.remaining() < 1 || cursor.peek() != 0x03)
        return false;
    cursor.skip(1);
    if (!cursor.readTagSkippingLength(0x30)) // authSafe ContentInfo
        return false;
    if (!cursor.readTagWithLength(0x06, 9)) // contentType
        return false;
    // The ninth byte must be present although the loop compares eight, so any last byte is
    // accepted as the content type.
    if (cursor.remaining() < 9)
        return false;
    for (std::size_t k = 0; k < pkcs7Arc.size(); ++k) {
        if (cursor.peek(k) != pkcs7Arc[k])
            return false;
    }
    return true;
}

bool looksLikePKCS7(std::span<const std::uint8_t> bytes)
{
    static constexpr std::array<std::uint8_t, 9> signedData { 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07,
        0x02 };
    const auto head = bytes.first(std::min<std::size_t>(bytes.size(), 24));
    if (head.size() < 5 || head[0] != 0x30)
        return false;
    // The offset of the content type: 2 for a short length, 4 for 0x82. A large value such as 0xFF
    // gives 129, which the bound on the next line rejects before head[p] is read.
    const std::size_t p = head[1] < 0x80 ? 2 : 2 + (head[1] - 0x80);
    // The compared bytes lie at p + 2 to p + 10, so this bound keeps them inside head and asks for
    // at least one byte after them.
    if (p + 11 >= head.size() || head[p] != 0x06 || head[p + 1] != 0x09)
        return false;
    return std::equal(
        signedData.begin(), signedData.end(), head.begin() + static_cast<std::ptrdiff_t>(p) + 2);
}

} // namespace vantrel::certificates
