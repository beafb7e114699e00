/*
 * Turns bytes into upper-case hex, decodes Base64 and joins byte strings, so that fixtures can
 * stay readable text.
 */
#pragma once

// Hex and Base64 helpers for byte fixtures.

#include "certificates/Base64Codec.h"
#include "basics/Bytes.h"
#include "support/Bytes.h"

#include <string>
#include <string_view>

namespace vantrel::dnsanalysis::testing {

using ::vantrel::test::hexBytes;

inline std::string hexText(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (auto b : bytes) {
        // The high four bits come first, so 0xAF gives "AF".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

inline Bytes base64Bytes(std::string_view text)
{
    // The text must be valid Base64: the result is unwrapped without a look at a failure.
    return certificates::Base64Codec::decode(text).value();
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace vantrel::dnsanalysis::testing
