/*
 * Reads and writes JKS keystores held in memory, using SHA-1 from OpenSSL for both the integrity
 * digest and the key protection. Reading checks the magic, then the digest over password and body,
 * and only then walks the entries, opening private keys with the same password. Writing builds the
 * body in the same field order, protects each key under a new salt and appends the digest last.
 * Bad input comes back as a Failure, while a failing hash or random source throws. The reader and
 * writer sides mirror each other, so a change to one layout needs the same change in the other.
 */
#include "certificates/JKS.h"

#include "basics/Utf8.h"
#include "crypto/Handles.h"
#include "crypto/SecureRandom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <openssl/evp.h>
#include <optional>
#include <stdexcept>

namespace vantrel::certificates::JKS {

namespace {

constexpr std::uint32_t magic = 0xFEEDFEED;
constexpr std::size_t digestLength = 20; // SHA-1
constexpr std::size_t saltLength = 20;
constexpr std::size_t minimumLength = 28; // magic, version, count, digest
constexpr std::size_t maximumStringLength = 0xFFFF;

// The JKS format's constant mixed into the integrity digest. A literal: nothing to build at run time.
constexpr std::string_view fixedPhrase = "Mighty Aphrodite";

// OID 1.3.6.1.4.1.42.2.17.1.1, the JKS key protector.
constexpr std::array<std::uint8_t, 10> keyProtectorOID { 0x2B, 0x06, 0x01, 0x04, 0x01, 0x2A, 0x02, 0x11, 0x01,
    0x01 };

using Digest = std::array<std::uint8_t, digestLength>;

// Fetched once: an implicit fetch on every digest costs more than hashing a short key.
const EVP_MD* sha1Method()
{
    // A function-local static is initialised once even when several threads arrive together. The
    // fetched method is kept for the life of the program, and a failed fetch falls back to the
    // built-in one.
    static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return fetched ? fetched : EVP_sha1();
}

// One digest context used as a chain: update calls return the object and finish gives the 20
// bytes. After finish, restart must run before more data is added. Errors are thrown, so callers
// can chain without checking each step.
class SHA1
{
public:
    SHA1()
        : m_context(EVP_MD_CTX_new())
    {
        if (!m_context)
            throw std::runtime_error("SHA-1 is not available");
        restart();
    }

    void restart()
    {
        if (EVP_DigestInit_ex(m_context.get(), sha1Method(), nullptr) != 1)
            throw std::runtime_error("SHA-1 is not available");
    }

    SHA1& update(std::span<const std::uint8_t> bytes)
    {
        // An empty span may hold a null pointer, as with an empty password, so it is skipped;
        // adding no bytes leaves the digest unchanged.
        if (!bytes.empty() && EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size()) != 1)
            throw std::runtime_error("SHA-1 update failed");
        return *this;
    }

    SHA1& update(std::string_view text)
    {
        return update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    Digest finish()
    {
        Digest out {};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(m_context.get(), out.data(), &length) != 1 || length != out.size())
            throw std::runtime_error("SHA-1 final failed");
        return out;
    }

private:
    crypto::MDContextHandle m_context;
};

void fillRandom(std::span<std::uint8_t> out)
{
    if (!crypto::fillRandom(out))
        throw std::runtime_error("no secure random source");
}

// ---------------------------------------------------------------------------------------------
// Text: UTF-8 inside the program, UTF-16 code units for the password and modified UTF-8 in the file.

// UTF-8 to UTF-16 code units; an ill-formed sequence becomes U+FFFD.
std::u16string utf16Units(std::string_view text)
{
    std::u16string units;
    units.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // The loop moves on by s.length even for an ill-formed sequence, so it relies on decodeAt
        // reporting at least one byte.
        const utf8::Scalar s = utf8::decodeAt(text, i);
        char32_t c = s.valid ? s.value : 0xFFFD;
        i += s.length;
        if (c >= 0x10000) {
            // Splits a code point above U+FFFF into a surrogate pair. U+1F600 leaves 0xF600, whose
            // upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
            c -= 0x10000;
            units += static_cast<char16_t>(0xD800 + (c >> 10));
            units += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    return units;
}

// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string textFromUnits(std::u16string_view units)
{
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        // A pair is joined only when a high surrogate is directly followed by a low one; the index
        // check comes first so that a high surrogate at the very end is not read past.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] <= 0xDFFF) {
            utf8::append(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // Catches what the pair test left over: a high surrogate without its partner, or a low
            // one standing alone.
            utf8::append(out, 0xFFFD);
        } else {
            utf8::append(out, u);
        }
    }
    return out;
}

// The password's UTF-16 code units, big-endian, no byte-order mark.
Bytes passwordBytes(std::string_view password)
{
    // Both bytes of each unit are kept, even when the high one is zero: "Ab" gives 00 41 00 62.
    // The digests depend on this exact form.
    Bytes out;
    for (char16_t unit : utf16Units(password)) {
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    }
    return out;
}

// Works on UTF-16 units rather than code points, so a character above U+FFFF becomes two
// three-byte groups: U+1F600 is written as ED A0 BD ED B8 80, six bytes instead of the four of
// plain UTF-8.
Bytes modifiedUTF8(std::string_view text)
{
    Bytes out;
    for (char16_t u : utf16Units(text)) {
        // Zero is kept out of the one-byte form and falls through to the two-byte branch, giving
        // C0 80, so the coded text contains no zero byte.
        if (u != 0 && u < 0x80) {
            out.push_back(static_cast<std::uint8_t>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<std::uint8_t>(0xC0 | (u >> 6)));
            out.push_back(static_cast<std::uint8_t>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<std::uint8_t>(0xE0 | (u >> 12)));
            out.push_back(static_cast<std::uint8_t>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<std::uint8_t>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

// Rebuilds the UTF-16 units first and joins surrogates afterwards in textFromUnits, because each
// half of a pair arrives as its own three-byte group. A cut-off group, a stray continuation byte
// or a four-byte lead gives nullopt.
std::optional<std::string> textFromModifiedUTF8(std::span<const std::uint8_t> bytes)
{
    std::u16string units;
    units.reserve(bytes.size());
    const auto continuation = [&](std::size_t at) { return at < bytes.size() && (bytes[at] & 0xC0) == 0x80; };
    for (std::size_t i = 0; i < bytes.size();) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            units += static_cast<char16_t>(b);
            i += 1;
        } else if ((b & 0xE0) == 0xC0) {
            if (!continuation(i + 1))
                return std::nullopt;
            units += static_cast<char16_t>(((b & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
            i += 2;
        } else if ((b & 0xF0) == 0xE0) {
            if (!continuation(i + 1) || !continuation(i + 2))
                return std::nullopt;
            units += static_cast<char16_t>(
                ((b & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F));
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return textFromUnits(units);
}

// ---------------------------------------------------------------------------------------------
// Reading

// Big-endian fields from the body; every read checks what remains first.
class BodyReader
{
public:
    explicit BodyReader(std::span<const std::uint8_t> body)
        : m_body(body)
    {
    }

    std::optional<std::span<const std::uint8_t>> bytes(std::size_t count)
    {
        // m_offset never passes the end, so the subtraction cannot wrap, whereas adding count to
        // the offset could overflow for a huge count. A refused read leaves the offset where it
        // was.
        if (count > m_body.size() - m_offset)
            return std::nullopt;
        auto out = m_body.subspan(m_offset, count);
        m_offset += count;
        return out;
    }

    std::optional<std::uint64_t> unsignedValue(std::size_t width)
    {
        auto field = bytes(width);
        if (!field)
            return std::nullopt;
        // Most significant byte first: 00 00 01 02 gives 258. Up to eight bytes fit in the result.
        std::uint64_t value = 0;
        for (std::uint8_t b : *field)
            value = (value << 8) | b;
        return value;
    }

    std::optional<std::uint32_t> u32()
    {
        auto value = unsignedValue(4);
        return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
    }

private:
    std::span<const std::uint8_t> m_body;
    std::size_t m_offset = 0;
};

// One DER element of the expected tag: its content and what follows it.
struct Element
{
    // Both spans view the caller's bytes and own nothing, so they are valid only as long as that
    // input is.
    std::span<const std::uint8_t> content;
    std::span<const std::uint8_t> rest;
};

// Short-form lengths, or long form with one to four length bytes; the content must fit.
std::optional<Element> derElement(std::span<const std::uint8_t> in, std::uint8_t tag)
{
    if (in.size() < 2 || in[0] != tag)
        return std::nullopt;
    std::size_t offset = 2;
    std::uint64_t length = in[1];
    // Long form: the low bits of the first byte count the length bytes that follow. For 30 82 01
    // 0A the count is 2, the length 266 and the content starts at offset 4. A count of 0, the
    // indefinite form, is refused.
    if (in[1] >= 0x80) {
        const std::size_t count = in[1] - 0x80;
        if (count < 1 || count > 4 || in.size() - offset < count)
            return std::nullopt;
        length = 0;
        for (std::size_t k = 0; k < count; ++k)
            length = (length << 8) | in[offset + k];
        offset += count;
    }
    // Compared against what remains, so the two subspan calls below stay within the input.
    if (length > in.size() - offset)
        return std::nullopt;
    return Element { in.subspan(offset, length), in.subspan(offset + length) };
}

// Chains SHA-1 blocks: the first hashes password and salt, each later one hashes password and the
// block before it. The result is XORed with the data, so the same function serves both protecting
// and opening. A length of 50 takes three blocks, 60 bytes, cut back to 50.
Bytes keystream(const Bytes& password, std::span<const std::uint8_t> salt, std::size_t length)
{
    Bytes out;
    out.reserve(length + digestLength);
    // Declared outside the loop because previous views it in the next round.
    Digest block {};
    std::span<const std::uint8_t> previous = salt;
    SHA1 sha1;
    while (out.size() < length) {
        if (!out.empty())
            sha1.restart();
        // The old block is hashed in full before the assignment replaces it, so reading through
        // previous is sound here.
        block = sha1.update(password).update(previous).finish();
        out.insert(out.end(), block.begin(), block.end());
        previous = block;
    }
    out.resize(length);
    return out;
}

// Expects an outer sequence holding the algorithm sequence and then an octet string, which
// contains salt, encrypted key and check digest in that order. A wrong shape is reported as a
// malformed key, a failed check as a differing password.
Result<Bytes, Failure> openKey(
    std::span<const std::uint8_t> protectedKey, const Bytes& password, const std::string& alias)
{
    const auto malformed = vantrel::Failure { Failure::malformedKey(alias) };
    auto info = derElement(protectedKey, 0x30);
    if (!info)
        return malformed;
    auto algorithm = derElement(info->content, 0x30);
    if (!algorithm)
        return malformed;
    auto oid = derElement(algorithm->content, 0x06);
    if (!oid || !std::ranges::equal(oid->content, keyProtectorOID))
        return malformed;
    // The octet string is a sibling of the algorithm sequence, so it is looked for in rest, not in
    // content.
    auto octets = derElement(algorithm->rest, 0x04);
    // Salt and check take 40 bytes, so at least 41 are needed to leave one encrypted byte. This
    // also keeps the size subtraction below from wrapping.
    if (!octets || octets->content.size() <= 2 * digestLength)
        return malformed;

    const auto content = octets->content;
    const auto salt = content.first(saltLength);
    const auto check = content.last(digestLength);
    const auto encrypted = content.subspan(saltLength, content.size() - saltLength - digestLength);

    Bytes key = keystream(password, salt, encrypted.size());
    for (std::size_t k = 0; k < key.size(); ++k)
        key[k] ^= encrypted[k];
    // The check covers password and decrypted key, so a wrong password, which yields a different
    // keystream, shows up here. When called from read, the store's digest has already accepted
    // this password, so a mismatch means the key does not belong to it.
    const Digest expected = SHA1().update(password).update(key).finish();
    if (!std::ranges::equal(expected, check))
        return vantrel::Failure { Failure::keyPasswordDiffers(alias) };
    return key;
}

Digest integrityDigest(const Bytes& password, std::span<const std::uint8_t> body)
{
    // The order of password, phrase and body is part of the format; read and write both come
    // through here and so agree on it.
    return SHA1().update(password).update(fixedPhrase).update(body).finish();
}

// The body after a successful digest check.
Result<Contents, Failure> parseBody(std::span<const std::uint8_t> body, const Bytes& password)
{
    const auto truncated = vantrel::Failure { Failure::truncated() };
    BodyReader reader(body);
    // Text with a two-byte length in front. The length counts coded bytes, not characters.
    auto string = [&reader]() -> Result<std::string, Failure> {
        auto length = reader.unsignedValue(2);
        if (!length)
            return vantrel::Failure { Failure::truncated() };
        auto raw = reader.bytes(*length);
        if (!raw)
            return vantrel::Failure { Failure::truncated() };
        auto text = textFromModifiedUTF8(*raw);
        if (!text)
            return vantrel::Failure { Failure::malformedString() };
        return std::move(*text);
    };
    auto certificate = [&](std::uint32_t version) -> Result<Bytes, Failure> {
        // Version 2 puts a type string before each certificate and version 1 does not. The string
        // is read to move past it and its value is not used; skipping this step would take its
        // bytes for the certificate length.
        if (version == 2) {
            auto type = string();
            if (!type)
                return vantrel::Failure { type.error() };
        }
        auto length = reader.u32();
        if (!length)
            return vantrel::Failure { Failure::truncated() };
        auto der = reader.bytes(*length);
        if (!der)
            return vantrel::Failure { Failure::truncated() };
        // Copied because der only views the caller's buffer, while the returned contents must
        // outlive it.
        return Bytes(der->begin(), der->end());
    };

    if (!reader.u32()) // magic, already seen
        return truncated;
    auto version = reader.u32();
    if (!version)
        return truncated;
    if (*version != 1 && *version != 2)
        return vantrel::Failure { Failure::unsupportedVersion(*version) };
    auto count = reader.u32();
    if (!count)
        return truncated;

    // Filled entry by entry but returned only when every counted entry has been read, so one bad
    // entry fails the whole read.
    Contents contents;
    // No reservation from the count: the body, not the count, bounds the number of entries.
    for (std::uint32_t entry = 0; entry < *count; ++entry) {
        auto tag = reader.u32();
        if (!tag)
            return truncated;
        auto alias = string();
        if (!alias)
            return vantrel::Failure { alias.error() };
        if (!reader.bytes(8)) // creation date
            return truncated;

        if (*tag == 2) {
            auto der = certificate(*version);
            if (!der)
                return vantrel::Failure { der.error() };
            contents.trusted.push_back({ std::move(*alias), std::move(*der) });
        } else if (*tag == 1) {
            auto keyLength = reader.u32();
            if (!keyLength)
                return truncated;
            auto protectedKey = reader.bytes(*keyLength);
            if (!protectedKey)
                return truncated;
            auto chainLength = reader.u32();
            if (!chainLength)
                return truncated;
            std::vector<Bytes> chain;
            // The count comes from the file, so nothing is reserved for it; a count that is too
            // large ends in a truncated failure once the body runs out.
            for (std::uint32_t k = 0; k < *chainLength; ++k) {
                auto der = certificate(*version);
                if (!der)
                    return vantrel::Failure { der.error() };
                chain.push_back(std::move(*der));
            }
            // Opened after the chain, so a truncated chain is reported ahead of a key problem. The
            // alias is still needed for the failure, which is why it is moved only afterwards.
            auto key = openKey(*protectedKey, password, *alias);
            if (!key)
                return vantrel::Failure { key.error() };
            contents.keys.push_back({ std::move(*alias), std::move(*key), std::move(chain) });
        } else {
            // An entry of unknown kind has no known length and cannot be stepped over, so reading
            // stops.
            return vantrel::Failure { Failure::notAKeystore() };
        }
    }
    return contents;
}

// ---------------------------------------------------------------------------------------------
// Writing

class BodyWriter
{
public:
    // Takes 64 bits so that an oversized size_t is refused instead of silently losing its upper
    // bits.
    void u32(std::uint64_t value)
    {
        if (value > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("a keystore field cannot hold 2^32 or more");
        put(value, 4);
    }
    // The cast keeps the two's complement bits, so dates before 1970 are written as negative
    // values.
    void i64(std::int64_t value) { put(static_cast<std::uint64_t>(value), 8); }
    void bytes(std::span<const std::uint8_t> bytes) { m_out.insert(m_out.end(), bytes.begin(), bytes.end()); }
    // The length field has two bytes, so coded must not exceed 0xFFFF bytes; put would drop the
    // higher bits. write checks the aliases before calling this.
    void string(const Bytes& coded)
    {
        put(coded.size(), 2);
        bytes(coded);
    }
    void block(std::span<const std::uint8_t> data)
    {
        u32(data.size());
        bytes(data);
    }
    Bytes& out() { return m_out; }

private:
    void put(std::uint64_t value, int width)
    {
        // Starts with the highest byte: 258 in four bytes becomes 00 00 01 02.
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
            m_out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    Bytes m_out;
};

// A DER header with the length in its shortest form.
void appendDERHeader(Bytes& out, std::uint8_t tag, std::size_t length)
{
    out.push_back(tag);
    if (length < 0x80) {
        out.push_back(static_cast<std::uint8_t>(length));
        return;
    }
    std::uint8_t lengthBytes[sizeof(std::size_t)];
    // The length bytes are collected lowest first and then written out in reverse. A length of 300
    // (0x012C) gives 82 01 2C.
    std::size_t count = 0;
    for (std::size_t rest = length; rest > 0; rest >>= 8)
        lengthBytes[count++] = static_cast<std::uint8_t>(rest & 0xFF);
    out.push_back(static_cast<std::uint8_t>(0x80 | count));
    while (count > 0)
        out.push_back(lengthBytes[--count]);
}

// Size of a whole element: tag, length field and content. It must count length bytes exactly as
// appendDERHeader writes them, or the enclosing lengths will be wrong. Content of 300 bytes gives
// 1 + 3 + 300 = 304.
std::size_t derSize(std::size_t contentLength)
{
    std::size_t lengthBytes = 1;
    if (contentLength >= 0x80)
        for (std::size_t rest = contentLength; rest > 0; rest >>= 8)
            ++lengthBytes;
    return 1 + lengthBytes + contentLength;
}

// A fresh random salt for every key entry of every write.
Bytes protectKey(std::span<const std::uint8_t> pkcs8, const Bytes& password)
{
    std::array<std::uint8_t, saltLength> salt {};
    fillRandom(salt);

    // Laid out as openKey takes it apart: 20 bytes of salt, the encrypted key, then 20 bytes of
    // check digest.
    Bytes octets(salt.begin(), salt.end());
    const Bytes stream = keystream(password, salt, pkcs8.size());
    for (std::size_t k = 0; k < pkcs8.size(); ++k)
        octets.push_back(pkcs8[k] ^ stream[k]);
    // Taken over the plain key, not the encrypted one, to match the comparison in openKey.
    const Digest check = SHA1().update(password).update(pkcs8).finish();
    octets.insert(octets.end(), check.begin(), check.end());

    // DER headers come before their content, so the sizes are worked out from the inside first.
    // The algorithm part is 12 bytes of OID element plus 2 of NULL, 14 in all.
    const std::size_t algorithmLength = derSize(keyProtectorOID.size()) + derSize(0);
    const std::size_t infoLength = derSize(algorithmLength) + derSize(octets.size());
    Bytes out;
    out.reserve(derSize(infoLength));
    appendDERHeader(out, 0x30, infoLength);
    appendDERHeader(out, 0x30, algorithmLength);
    appendDERHeader(out, 0x06, keyProtectorOID.size());
    out.insert(out.end(), keyProtectorOID.begin(), keyProtectorOID.end());
    appendDERHeader(out, 0x05, 0);
    appendDERHeader(out, 0x04, octets.size());
    out.insert(out.end(), octets.begin(), octets.end());
    return out;
}

// Milliseconds since 1970, truncated toward zero; values the 64-bit field cannot hold are clamped
// (NaN becomes 0).
std::int64_t milliseconds(Date date)
{
    // Truncation works toward zero on both sides of 1970: 1.2345 seconds gives 1234 and -1.2345
    // gives -1234.
    const double value = std::trunc(date.secondsSince1970 * 1000.0);
    if (std::isnan(value))
        return 0;
    // The largest 64-bit integer has no exact double, so the upper test uses 2^63 itself with >=.
    // The lower test is strict because -2^63 does fit. Both must precede the cast, which is
    // undefined for values out of range.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (value >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

} // namespace

bool looksLikeKeystore(std::span<const std::uint8_t> data)
{
    // Tests only the leading magic; the length, digest and version are left to read.
    return data.size() >= 8 && data[0] == 0xFE && data[1] == 0xED && data[2] == 0xFE && data[3] == 0xED;
}

Result<Contents, Failure> read(std::span<const std::uint8_t> data, std::string_view password)
{
    if (!looksLikeKeystore(data))
        return vantrel::Failure { Failure::notAKeystore() };
    if (data.size() < minimumLength)
        return vantrel::Failure { Failure::truncated() };

    const auto body = data.first(data.size() - digestLength);
    const auto stored = data.last(digestLength);
    const Bytes secret = passwordBytes(password);
    // The digest covers password and body together, so a damaged body also ends up here as a wrong
    // password. Parsing starts only after it matches.
    if (!std::ranges::equal(integrityDigest(secret, body), stored))
        return vantrel::Failure { Failure::wrongPassword() };
    return parseBody(body, secret);
}

Result<Bytes, Failure> write(const std::vector<KeyEntry>& keys, const std::vector<TrustedEntry>& trusted,
    std::string_view password, Date date)
{
    // Aliases are coded and measured before any output is built, so one that is too long fails
    // early. The limit applies to coded bytes: a character above U+FFFF counts as six.
    std::vector<Bytes> keyAliases;
    std::vector<Bytes> trustedAliases;
    for (const KeyEntry& entry : keys) {
        keyAliases.push_back(modifiedUTF8(entry.alias));
        if (keyAliases.back().size() > maximumStringLength)
            return vantrel::Failure { Failure::aliasTooLong(entry.alias) };
    }
    for (const TrustedEntry& entry : trusted) {
        trustedAliases.push_back(modifiedUTF8(entry.alias));
        if (trustedAliases.back().size() > maximumStringLength)
            return vantrel::Failure { Failure::aliasTooLong(entry.alias) };
    }

    const Bytes secret = passwordBytes(password);
    const Bytes certificateType = modifiedUTF8("X.509");
    const std::int64_t stamp = milliseconds(date);

    BodyWriter w;
    w.u32(magic);
    // Version 2, which is why a type string goes before every certificate below.
    w.u32(2);
    w.u32(std::uint64_t { keys.size() } + trusted.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        w.u32(1);
        w.string(keyAliases[i]);
        w.i64(stamp);
        // Keys are protected with the store's own password, the one read uses to open them.
        w.block(protectKey(keys[i].pkcs8, secret));
        w.u32(keys[i].chain.size());
        for (const Bytes& certificate : keys[i].chain) {
            w.string(certificateType);
            w.block(certificate);
        }
    }
    for (std::size_t i = 0; i < trusted.size(); ++i) {
        w.u32(2);
        w.string(trustedAliases[i]);
        w.i64(stamp);
        w.string(certificateType);
        w.block(trusted[i].certificate);
    }
    // Must be computed while the writer holds only the body; the digest is appended afterwards and
    // does not cover itself.
    const Digest digest = integrityDigest(secret, w.out());
    w.bytes(digest);
    // out() returns a reference, so without the move the whole store would be copied.
    return std::move(w.out());
}

} // namespace vantrel::certificates::JKS

namespace {

void mixHash(std::size_t& seed, std::size_t value)
{
    // The shifted seed makes the result depend on order, so the same parts in another sequence
    // normally hash differently.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t hashBytes(const vantrel::Bytes& bytes)
{
    // Views the bytes as characters to reuse the standard string hash; nothing is copied.
    return std::hash<std::string_view> {}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace

std::size_t std::hash<vantrel::certificates::JKS::KeyEntry>::operator()(
    const vantrel::certificates::JKS::KeyEntry& entry) const noexcept
{
    std::size_t seed = std::hash<std::string> {}(entry.alias);
    mixHash(seed, hashBytes(entry.pkcs8));
    // Mixing in the count sets the certificates that follow apart from chains of another length.
    mixHash(seed, entry.chain.size());
    for (const auto& certificate : entry.chain)
        mixHash(seed, hashBytes(certificate));
    return seed;
}

std::size_t std::hash<vantrel::certificates::JKS::TrustedEntry>::operator()(
    const vantrel::certificates::JKS::TrustedEntry& entry) const noexcept
{
    std::size_t seed = std::hash<std::string> {}(entry.alias);
    mixHash(seed, hashBytes(entry.certificate));
    return seed;
}

std::size_t std::hash<vantrel::certificates::JKS::Contents>::operator()(
    const vantrel::certificates::JKS::Contents& contents) const noexcept
{
    std::size_t seed = contents.keys.size();
    for (const auto& entry : contents.keys)
        mixHash(seed, std::hash<vantrel::certificates::JKS::KeyEntry> {}(entry));
    // The count marks where the keys end and the trusted entries begin. Order within both lists
    // affects the hash.
    mixHash(seed, contents.trusted.size());
    for (const auto& entry : contents.trusted)
        mixHash(seed, std::hash<vantrel::certificates::JKS::TrustedEntry> {}(entry));
    return seed;
}
