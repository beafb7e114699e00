/*
 * Builds the printed text of certificates, public keys and PEM blocks, writing by hand the parts
 * that are costly to get from OpenSSL's printers. publicKeyText makes a key block from the key's
 * numbers or parameters; certificateText indents such a block and places it between partial
 * X509_print_ex passes over one memory BIO. Both have a way out when the shortcut does not apply:
 * publicKeyText returns no value, and certificateText, given an empty key text, lets the library
 * print the whole certificate. Text taken from library buffers goes through libraryText, so it
 * leaves here as valid UTF-8.
 */
#include "engine/DescribeText.h"

#include "crypto/Encoded.h"
#include "engine/EngineError.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace vantrel::engine {

namespace {

// Shrinks a view from both ends and copies once at the end. Text made only of these six ASCII
// blanks becomes empty.
std::string trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// A number as the library's key printer labels it: small ones in decimal and hex on the label's line,
// larger ones as colon-separated hex bytes, 15 to a line, indented by four spaces, with a leading
// 00 when the top bit is set.
void appendLabeledNumber(std::string& out, std::string_view label, const BIGNUM* number)
{
    static constexpr char digits[] = "0123456789abcdef";
    // Zero needs its own branch: the one below would print it as "0 (0x0)".
    if (BN_is_zero(number)) {
        out.append(label).append(" 0\n");
        return;
    }
    // With an 8-byte BN_ULONG, the exponent 65537 takes 3 bytes and prints as "65537 (0x10001)",
    // while a 2048-bit modulus takes 256 bytes and goes on to the hex dump. The size test also
    // guarantees that BN_get_word can hold the number.
    if (BN_num_bytes(number) <= static_cast<int>(sizeof(BN_ULONG))) {
        const BN_ULONG word = BN_get_word(number);
        char line[96];
        std::snprintf(line, sizeof line, " %llu (0x%llx)\n", static_cast<unsigned long long>(word),
                      static_cast<unsigned long long>(word));
        out.append(label).append(line);
        return;
    }
    Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, bytes.data());
    out.append(label).append("\n    ");
    std::size_t count = 0;
    bool separator = false;
    // The separator is written before a byte, not after it, so the last byte has no trailing
    // colon. A line break brings its own colon, and clearing `separator` keeps the next line from
    // starting with another.
    const auto append = [&](std::uint8_t byte) {
        if (count % 15 == 0 && count > 0) {
            out.append(":\n    ");
            separator = false;
        }
        if (separator)
            out += ':';
        out += digits[byte >> 4];
        out += digits[byte & 15];
        ++count;
        separator = true;
    };
    // The leading 00 goes through the same counter and takes one of the first line's 15 places. A
    // 2048-bit modulus thus prints 257 bytes: 17 full lines and one of 2.
    if (bytes.front() >= 0x80)
        append(0);
    for (std::uint8_t byte : bytes)
        append(byte);
    out += '\n';
}

// Each line of `text` (empty ones too) after `indent` spaces, as the library's prefix filter
// writes an indented key.
std::string indented(std::string_view text, std::size_t indent)
{
    std::string out;
    out.reserve(text.size() + indent * 32);
    // The indent is held back until a line's first character arrives, so text that ends in a
    // newline gains no trailing spaces.
    bool lineStart = true;
    for (char c : text) {
        if (lineStart)
            out.append(indent, ' ');
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

// X509_signature_print of the certificate's signature for the algorithms the library prints as their
// name and the signature value in hex, 18 bytes to a line; none for the others (RSA-PSS prints its
// parameters, DSA its numbers) and for an empty signature. Printing byte by byte through the
// library's formatter costs more than the rest of the certificate text.
std::optional<std::string> signatureText(const X509* certificate)
{
    const ASN1_BIT_STRING* signature = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    X509_get0_signature(&signature, &algorithm, certificate);
    const ASN1_OBJECT* object = nullptr;
    if (algorithm)
        X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    // A certificate without a readable algorithm takes the default branch as NID_undef, like an
    // unlisted algorithm.
    switch (object ? OBJ_obj2nid(object) : NID_undef) {
    case NID_sha1WithRSAEncryption:
    case NID_sha224WithRSAEncryption:
    case NID_sha256WithRSAEncryption:
    case NID_sha384WithRSAEncryption:
    case NID_sha512WithRSAEncryption:
    case NID_ecdsa_with_SHA1:
    case NID_ecdsa_with_SHA224:
    case NID_ecdsa_with_SHA256:
    case NID_ecdsa_with_SHA384:
    case NID_ecdsa_with_SHA512:
    case NID_ED25519:
    case NID_ED448:
        break;
    default:
        return std::nullopt;
    }
    const int length = signature ? ASN1_STRING_length(signature) : 0;
    const unsigned char* bytes = signature ? ASN1_STRING_get0_data(signature) : nullptr;
    char name[128] = {};
    if (length <= 0 || !bytes || OBJ_obj2txt(name, sizeof name, object, 0) <= 0)
        return std::nullopt;
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "    Signature Algorithm: " + textUpToNul(name, sizeof name) + "\n    Signature Value:";
    // Three characters a byte, nine for each line break with its eight spaces; the extra 16 cover
    // the first line's break and the final newline.
    out.reserve(out.size() + static_cast<std::size_t>(length) * 3 + static_cast<std::size_t>(length) / 18 * 9 + 16);
    for (int index = 0; index < length; ++index) {
        if (index % 18 == 0)
            out.append("\n        ");
        out += digits[bytes[index] >> 4];
        out += digits[bytes[index] & 15];
        // The colon follows every byte but the last, so a full line of 18 ends in a colon before
        // the break.
        if (index + 1 < length)
            out += ':';
    }
    out += '\n';
    return out;
}

} // namespace

// `size` bounds the scan, so a buffer filled to its end without a NUL is not read past it. A null
// buffer gives "".
std::string textUpToNul(const char* buffer, std::size_t size)
{
    if (!buffer)
        return {};
    std::size_t length = 0;
    while (length < size && buffer[length] != '\0')
        ++length;
    return libraryText(std::string_view(buffer, length));
}

// BIO_get_mem_data lends a pointer into the BIO's own buffer and consumes nothing, so the text
// must be copied out before the BIO is freed or written again.
std::string bioText(BIO* bio)
{
    if (!bio)
        return {};
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    if (length <= 0 || !data)
        return {};
    return libraryText(std::string_view(data, static_cast<std::size_t>(length)));
}

// Takes the first line that contains "Exponent:" and cuts it at its first colon: "Exponent: 65537
// (0x10001)" gives "65537 (0x10001)". Without such a line there is no value.
std::optional<std::string> rsaExponentText(const std::string& printed)
{
    std::size_t start = 0;
    while (start < printed.size()) {
        std::size_t end = printed.find('\n', start);
        if (end == std::string::npos)
            end = printed.size();
        const std::string_view line(printed.data() + start, end - start);
        // Moved on before the `continue`, so skipped lines advance too. After a last line without
        // a newline it lies past the end and stops the loop.
        start = end + 1;
        if (line.empty() || line.find("Exponent:") == std::string_view::npos)
            continue;
        const std::size_t colon = line.find(':');
        std::string_view head = line.substr(0, colon);
        std::string_view tail = line.substr(colon + 1);
        // The last non-empty piece of the split at the first colon.
        return trimmed(tail.empty() ? head : tail);
    }
    return std::nullopt;
}

std::optional<std::string> publicKeyText(EVP_PKEY* key, const std::optional<RSANumbers>& rsa)
{
    if (!providerKey(key))
        return std::nullopt;
    std::string out;
    const int bits = EVP_PKEY_get_bits(key);
    if (rsa) {
        out = "Public-Key: (" + std::to_string(bits) + " bit)\n";
        appendLabeledNumber(out, "Modulus:", rsa->modulus.get());
        appendLabeledNumber(out, "Exponent:", rsa->exponent.get());
        return out;
    }
    // The EC layout below prints a curve name, which a key with spelled-out parameters does not
    // have.
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC || !namedCurve(key))
        return std::nullopt;
    char group[80] = {};
    char form[32] = {};
    unsigned char point[256];
    std::size_t length = 0;
    // The point must be uncompressed both by the key's setting and by its first byte. 256 bytes
    // are ample: a P-521 point takes 133. A parameter that cannot be read may leave errors queued,
    // so they are cleared before the caller turns to another way of printing.
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) != 1 ||
        EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, form, sizeof form, nullptr) !=
            1 ||
        std::string_view(form) != OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED ||
        EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) != 1 ||
        length == 0 || point[0] != POINT_CONVERSION_UNCOMPRESSED) {
        ERR_clear_error();
        return std::nullopt;
    }
    // The group may be given by a short name such as "prime256v1" or by a NIST name such as
    // "P-256"; the first lookup knows only the former.
    int nid = OBJ_sn2nid(group);
    if (nid == NID_undef)
        nid = EC_curve_nist2nid(group);
    const char* shortName = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr;
    if (!shortName)
        return std::nullopt;
    out = "Public-Key: (" + std::to_string(bits) + " bit)\npub:\n";
    static constexpr char digits[] = "0123456789abcdef";
    // Unlike the modulus, the point gets no added 00. A P-256 point of 65 bytes prints as four
    // lines of 15 and one of 5.
    for (std::size_t index = 0; index < length; ++index) {
        if (index % 15 == 0)
            out.append(index > 0 ? "\n    " : "    ");
        out += digits[point[index] >> 4];
        out += digits[point[index] & 15];
        if (index + 1 < length)
            out += ':';
    }
    out.append("\nASN1 OID: ").append(shortName).append("\n");
    // Curves without a NIST name, such as secp256k1, end after the OID line.
    if (const char* nist = EC_curve_nid2nist(nid))
        out.append("NIST CURVE: ").append(nist).append("\n");
    return out;
}

std::string certificateText(X509* certificate, const std::string& keyText)
{
    crypto::BIOHandle printed(BIO_new(BIO_s_mem()));
    if (!printed)
        return {};
    // The key is borrowed from the certificate and must not be freed. Failing to decode it can
    // queue errors, which are cleared so that they do not show up in a later failure.
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    ERR_clear_error();
    if (!key || keyText.empty()) {
        X509_print_ex(printed.get(), certificate, 0, 0);
        return bioText(printed.get());
    }
    // The first pass prints from the header down to the subject. The BIO only appends, so the
    // calls below must stay in the order of the printed text.
    constexpr unsigned long head = X509_FLAG_NO_PUBKEY | X509_FLAG_NO_IDS | X509_FLAG_NO_EXTENSIONS |
                                   X509_FLAG_NO_SIGDUMP | X509_FLAG_NO_AUX;
    // What is left for the second pass: unique IDs, extensions, signature and auxiliary trust
    // data.
    constexpr unsigned long tail = X509_FLAG_NO_HEADER | X509_FLAG_NO_VERSION | X509_FLAG_NO_SERIAL |
                                   X509_FLAG_NO_SIGNAME | X509_FLAG_NO_ISSUER | X509_FLAG_NO_VALIDITY |
                                   X509_FLAG_NO_SUBJECT | X509_FLAG_NO_PUBKEY;
    X509_print_ex(printed.get(), certificate, 0, head);
    ASN1_OBJECT* algorithm = nullptr;
    X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(certificate));
    BIO_puts(printed.get(), "        Subject Public Key Info:\n");
    BIO_printf(printed.get(), "%12sPublic Key Algorithm: ", "");
    i2a_ASN1_OBJECT(printed.get(), algorithm);
    BIO_puts(printed.get(), "\n");
    // Sixteen columns put the key block one level below the "Public Key Algorithm" line, which is
    // indented by twelve.
    const std::string block = indented(keyText, 16);
    BIO_write(printed.get(), block.data(), static_cast<int>(block.size()));
    const std::optional<std::string> signature = signatureText(certificate);
    if (!signature) {
        X509_print_ex(printed.get(), certificate, 0, tail);
        return bioText(printed.get());
    }
    // A signature made by hand belongs between the extensions and the auxiliary data, so the
    // second pass is split: IDs and extensions first, then the signature, then the auxiliary data
    // alone.
    X509_print_ex(printed.get(), certificate, 0, tail | X509_FLAG_NO_SIGDUMP | X509_FLAG_NO_AUX);
    BIO_write(printed.get(), signature->data(), static_cast<int>(signature->size()));
    constexpr unsigned long auxiliary = tail | X509_FLAG_NO_IDS | X509_FLAG_NO_EXTENSIONS | X509_FLAG_NO_SIGDUMP;
    X509_print_ex(printed.get(), certificate, 0, auxiliary);
    return bioText(printed.get());
}

std::string pemText(const std::function<int(BIO*)>& writer)
{
    const auto bytes = crypto::writtenToMemory(writer);
    if (!bytes)
        return {};
    return libraryText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

} // namespace vantrel::engine
