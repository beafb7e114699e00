#pragma once

// DER SubjectPublicKeyInfo fixtures for DKIM key sizes.

#include "certificates/Base64Codec.h"
#include "basics/Bytes.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel::zonechecks::testing {

inline Bytes derElement(std::uint8_t tag, const Bytes& content)
{
    Bytes out { tag };
    const auto n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x100) {
        out.insert(out.end(), { 0x81, static_cast<std::uint8_t>(n) });
    } else {
        out.insert(out.end(), { 0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n) });
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// An RSA SubjectPublicKeyInfo whose modulus has exactly `bits` bits (stored with a leading zero
// byte when its top bit is set, as DER requires).
inline Bytes rsaSPKI(int bits)
{
    Bytes modulus(static_cast<std::size_t>((bits + 7) / 8), 0xA5);
    const int top = bits % 8 == 0 ? 8 : bits % 8;
    modulus[0] = static_cast<std::uint8_t>(1u << (top - 1));
    if (modulus[0] & 0x80)
        modulus.insert(modulus.begin(), 0);
    const auto rsaKey = derElement(0x30, [&] {
        auto m = derElement(0x02, modulus);
        auto e = derElement(0x02, Bytes { 1, 0, 1 });
        m.insert(m.end(), e.begin(), e.end());
        return m;
    }());
    Bytes bitString { 0 };
    bitString.insert(bitString.end(), rsaKey.begin(), rsaKey.end());
    // rsaEncryption with NULL parameters
    Bytes body = derElement(
        0x30, Bytes { 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00 });
    const auto bitElement = derElement(0x03, bitString);
    body.insert(body.end(), bitElement.begin(), bitElement.end());
    return derElement(0x30, body);
}

inline std::string base64(const Bytes& bytes)
{
    return certificates::Base64Codec::encode(bytes);
}

} // namespace vantrel::zonechecks::testing

namespace vantrel::zonechecks::testing {

inline Bytes base64Bytes(std::string_view text)
{
    return certificates::Base64Codec::decode(text).value();
}

} // namespace vantrel::zonechecks::testing
