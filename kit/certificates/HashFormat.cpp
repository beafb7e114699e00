/*
 * Turns digest bytes into text in the chosen HashFormat; the two hex forms share byteStrings and
 * differ in letter case and separator, while Base64 goes to its own codec.
 */
#include "certificates/HashFormat.h"

#include "certificates/Base64Codec.h"
#include "coding/Coding.h"
#include "basics/TextRules.h"

#include <algorithm>
#include <cstdio>

namespace vantrel::certificates {

namespace {

constexpr coding::CaseTitle<HashFormat> hashFormatRows[] = {
    {HashFormat::hex, "hex", "Hex"},
    {HashFormat::colonHex, "colonHex", "Colon-separated"},
    {HashFormat::base64, "base64", "Base64"},
};

} // namespace

VANTREL_RAW_VALUES_BY_TABLE(HashFormat, hashFormatRows)

std::string_view title(HashFormat format)
{
    return coding::rowOf(hashFormatRows, format).title;
}

std::string render(HashFormat format, const Bytes& digest)
{
    switch (format) {
    case HashFormat::hex:
        return text::joined(byteStrings(digest, "%02x"), "");
    case HashFormat::colonHex:
        return text::joined(byteStrings(digest, "%02X"), ":");
    case HashFormat::base64:
        return Base64Codec::encode(digest);
    }
    // Reached only when format holds a value outside the enumerators; the result is then empty
    // text.
    return {};
}

std::vector<std::string> byteStrings(const Bytes& bytes, const char* format)
{
    std::vector<std::string> out;
    out.reserve(bytes.size());
    char buffer[64];
    for (std::uint8_t byte : bytes) {
        // Integer conversions do not depend on the C locale (no grouping flag is used).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        const int length = std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(byte));
#pragma GCC diagnostic pop
        // snprintf returns the length the full text would have had, which may exceed the buffer.
        // The cap of 63 keeps the copy inside what was written, and a negative result (an error)
        // gives an empty string.
        out.emplace_back(buffer, length > 0 ? std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1) : 0);
    }
    return out;
}

} // namespace vantrel::certificates
