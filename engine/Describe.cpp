#include "engine/Describe.h"

#include "crypto/Encoded.h"
#include "engine/EngineError.h"
#include "engine/ExtensionDecoding.h"
#include "engine/Providers.h"
#include "core/Formatting.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ctime>
#include <string_view>

namespace vantrel::engine {

using certificates::CertificateInfo;
using certificates::CSRInfo;
using certificates::DistinguishedName;
using certificates::DNComponent;
using certificates::GeneralName;
using certificates::KeyInfo;
using certificates::OIDName;
using certificates::PublicKeyInfo;

namespace {

// RFC 2253 string flags without escaping bytes above 127, quoting instead of escaping, ", " and
// " + " as separators, short field names, no spaces around "=".
constexpr unsigned long oneLineFlags = 0x2031B;

std::string dottedOID(const ASN1_OBJECT* object)
{
    char buffer[128] = {};
    OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    return textUpToNul(buffer, sizeof buffer);
}

} // namespace

std::string asn1Text(const ASN1_STRING* string)
{
    if (!string)
        return {};
    unsigned char* out = nullptr;
    const int length = ASN1_STRING_to_UTF8(&out, string);
    const crypto::Allocation<unsigned char> owned(out);
    if (length < 0 || !out)
        return {};
    return libraryText(std::string_view(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length)));
}

namespace {

std::string ipText(const ASN1_OCTET_STRING* address)
{
    if (!address)
        return {};
    const unsigned char* data = ASN1_STRING_get0_data(address);
    const int length = ASN1_STRING_length(address);
    if (!data || length <= 0)
        return {};
    if (length == 4) {
        return std::to_string(data[0]) + "." + std::to_string(data[1]) + "." + std::to_string(data[2]) + "." +
               std::to_string(data[3]);
    }
    if (length == 16) {
        std::string text;
        for (int group = 0; group < 8; ++group) {
            char piece[8];
            std::snprintf(piece, sizeof piece, "%x", (data[2 * group] << 8) | data[2 * group + 1]);
            if (group > 0)
                text += ':';
            text += piece;
        }
        return text;
    }
    return Formatting::hex(Bytes(data, data + length), ":");
}

std::string printedGeneralName(const GENERAL_NAME* name)
{
    crypto::BIOHandle bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return {};
    GENERAL_NAME_print(bio.get(), const_cast<GENERAL_NAME*>(name));
    return bioText(bio.get());
}

std::string removingAll(std::string text, std::string_view what)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
    return text;
}

OIDName signatureAlgorithm(int nid)
{
    if (nid == NID_undef)
        return {};
    const ASN1_OBJECT* object = OBJ_nid2obj(nid);
    if (!object)
        return {};
    return oidName(object);
}

Date instant(const ASN1_TIME* time, Date fallback)
{
    if (!time)
        return fallback;
    std::tm broken{};
    if (ASN1_TIME_to_tm(time, &broken) != 1)
        return fallback;
    return Date{static_cast<double>(::timegm(&broken))};
}

std::string trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// The exponent as the library prints it, for example "65537 (0x10001)".
std::optional<std::string> rsaExponentText(const std::string& printed)
{
    std::size_t start = 0;
    while (start < printed.size()) {
        std::size_t end = printed.find('\n', start);
        if (end == std::string::npos)
            end = printed.size();
        const std::string_view line(printed.data() + start, end - start);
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

std::optional<std::string> curveName(EVP_PKEY* key)
{
    char group[80] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1)
        return std::nullopt;
    // The provider names the group by the library's short name or one of its aliases ("P-256").
    int nid = OBJ_sn2nid(group);
    if (nid == NID_undef)
        nid = EC_curve_nist2nid(group);
    if (nid == NID_undef)
        nid = OBJ_ln2nid(group);
    if (nid == NID_undef)
        return std::nullopt;
    const char* shortName = OBJ_nid2sn(nid);
    if (!shortName)
        return std::nullopt;
    return std::string(shortName);
}

// A number as the library's key printer labels it: small ones in decimal and hex on the label's line,
// larger ones as colon-separated hex bytes, 15 to a line, indented by four spaces, with a leading
// 00 when the top bit is set.
void appendLabeledNumber(std::string& out, std::string_view label, const BIGNUM* number)
{
    static constexpr char digits[] = "0123456789abcdef";
    if (BN_is_zero(number)) {
        out.append(label).append(" 0\n");
        return;
    }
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
    if (bytes.front() >= 0x80)
        append(0);
    for (std::uint8_t byte : bytes)
        append(byte);
    out += '\n';
}

// Whether the key lives in a provider. A key made by the library's older routines (d2i_PublicKey)
// has its own printer, whose headings differ ("RSA Public-Key:").
bool providerKey(EVP_PKEY* key)
{
    return EVP_PKEY_get0_provider(key) != nullptr;
}

// Whether an EC key's parameters are written as a named curve's OID, not spelled out.
bool namedCurve(EVP_PKEY* key)
{
    char encoding[32] = {};
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_EC_ENCODING, encoding, sizeof encoding, nullptr) != 1) {
        ERR_clear_error();
        return false;
    }
    return std::string_view(encoding) == OSSL_PKEY_EC_ENCODING_GROUP;
}

// The modulus and public exponent of a provider's rsaEncryption key; none for other keys.
struct RSANumbers
{
    crypto::BignumHandle modulus;
    crypto::BignumHandle exponent;
};

std::optional<RSANumbers> rsaNumbers(EVP_PKEY* key)
{
    if (!providerKey(key) || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || EVP_PKEY_get_id(key) != EVP_PKEY_RSA)
        return std::nullopt;
    BIGNUM* modulus = nullptr;
    BIGNUM* exponent = nullptr;
    const bool read = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &modulus) == 1 &&
                      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &exponent) == 1;
    RSANumbers numbers{crypto::BignumHandle(modulus), crypto::BignumHandle(exponent)};
    if (!read) {
        ERR_clear_error();
        return std::nullopt;
    }
    return numbers;
}

// EVP_PKEY_print_public(bio, key, 0, nullptr) of a provider's RSA key (`rsa`, its numbers) or EC key
// on a named curve with its point uncompressed, made from the key's parameters; none for other keys.
// The library's printer searches its encoders for every key, which costs more than the rest of a
// certificate's description.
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
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC || !namedCurve(key))
        return std::nullopt;
    char group[80] = {};
    char form[32] = {};
    unsigned char point[256];
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) != 1 ||
        EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, form, sizeof form, nullptr) !=
            1 ||
        std::string_view(form) != OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED ||
        EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) != 1 ||
        length == 0 || point[0] != POINT_CONVERSION_UNCOMPRESSED) {
        ERR_clear_error();
        return std::nullopt;
    }
    int nid = OBJ_sn2nid(group);
    if (nid == NID_undef)
        nid = EC_curve_nist2nid(group);
    const char* shortName = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr;
    if (!shortName)
        return std::nullopt;
    out = "Public-Key: (" + std::to_string(bits) + " bit)\npub:\n";
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t index = 0; index < length; ++index) {
        if (index % 15 == 0)
            out.append(index > 0 ? "\n    " : "    ");
        out += digits[point[index] >> 4];
        out += digits[point[index] & 15];
        if (index + 1 < length)
            out += ':';
    }
    out.append("\nASN1 OID: ").append(shortName).append("\n");
    if (const char* nist = EC_curve_nid2nist(nid))
        out.append("NIST CURVE: ").append(nist).append("\n");
    return out;
}

// Each line of `text` (empty ones too) after `indent` spaces, as the library's prefix filter
// writes an indented key.
std::string indented(std::string_view text, std::size_t indent)
{
    std::string out;
    out.reserve(text.size() + indent * 32);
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
    out.reserve(out.size() + static_cast<std::size_t>(length) * 3 + static_cast<std::size_t>(length) / 18 * 9 + 16);
    for (int index = 0; index < length; ++index) {
        if (index % 18 == 0)
            out.append("\n        ");
        out += digits[bytes[index] >> 4];
        out += digits[bytes[index] & 15];
        if (index + 1 < length)
            out += ':';
    }
    out += '\n';
    return out;
}

// X509_print_ex(bio, certificate, 0, 0), with the public key block made from the key's own printed
// text (indented as the library does) rather than printing the key a second time: printing a key
// searches the library's encoders, which costs more than the rest of the certificate together.
std::string certificateText(X509* certificate, const std::string& keyText)
{
    crypto::BIOHandle printed(BIO_new(BIO_s_mem()));
    if (!printed)
        return {};
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    ERR_clear_error();
    if (!key || keyText.empty()) {
        X509_print_ex(printed.get(), certificate, 0, 0);
        return bioText(printed.get());
    }
    constexpr unsigned long head = X509_FLAG_NO_PUBKEY | X509_FLAG_NO_IDS | X509_FLAG_NO_EXTENSIONS |
                                   X509_FLAG_NO_SIGDUMP | X509_FLAG_NO_AUX;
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
    const std::string block = indented(keyText, 16);
    BIO_write(printed.get(), block.data(), static_cast<int>(block.size()));
    const std::optional<std::string> signature = signatureText(certificate);
    if (!signature) {
        X509_print_ex(printed.get(), certificate, 0, tail);
        return bioText(printed.get());
    }
    X509_print_ex(printed.get(), certificate, 0, tail | X509_FLAG_NO_SIGDUMP | X509_FLAG_NO_AUX);
    BIO_write(printed.get(), signature->data(), static_cast<int>(signature->size()));
    constexpr unsigned long auxiliary = tail | X509_FLAG_NO_IDS | X509_FLAG_NO_EXTENSIONS | X509_FLAG_NO_SIGDUMP;
    X509_print_ex(printed.get(), certificate, 0, auxiliary);
    return bioText(printed.get());
}

} // namespace

std::string textUpToNul(const char* buffer, std::size_t size)
{
    if (!buffer)
        return {};
    std::size_t length = 0;
    while (length < size && buffer[length] != '\0')
        ++length;
    return libraryText(std::string_view(buffer, length));
}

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

std::optional<Bytes> certificateDER(X509* certificate)
{
    return crypto::encodedDER(certificate, i2d_X509);
}

std::optional<Bytes> requestDER(X509_REQ* request)
{
    return crypto::encodedDER(request, i2d_X509_REQ);
}

Bytes fingerprint(X509* certificate, const EVP_MD* digest)
{
    unsigned char buffer[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, digest, buffer, &length) != 1)
        return {};
    return Bytes(buffer, buffer + length);
}

namespace {

// The key's DER SubjectPublicKeyInfo; empty when the library cannot write it.
Bytes spkiDER(EVP_PKEY* key)
{
    return crypto::encodedDER(key, i2d_PUBKEY).value_or(Bytes());
}

void appendDERHeader(Bytes& out, std::uint8_t tag, std::size_t length)
{
    out.push_back(tag);
    if (length < 0x80) {
        out.push_back(static_cast<std::uint8_t>(length));
        return;
    }
    std::uint8_t digits[sizeof(std::size_t)];
    std::size_t count = 0;
    for (; length > 0; length >>= 8)
        digits[count++] = static_cast<std::uint8_t>(length & 0xFF);
    out.push_back(static_cast<std::uint8_t>(0x80 | count));
    while (count > 0)
        out.push_back(digits[--count]);
}

// A non-negative number as a DER INTEGER.
Bytes derInteger(const BIGNUM* number)
{
    Bytes content(static_cast<std::size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, content.data());
    if (content.empty() || content.front() >= 0x80)
        content.insert(content.begin(), 0);
    Bytes out;
    appendDERHeader(out, V_ASN1_INTEGER, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// The RSAPublicKey (RFC 8017, appendix A.1.1) the library writes for the key's numbers.
Bytes rsaPublicKeyDER(const RSANumbers& numbers)
{
    const Bytes n = derInteger(numbers.modulus.get());
    const Bytes e = derInteger(numbers.exponent.get());
    Bytes out;
    appendDERHeader(out, V_ASN1_SEQUENCE | V_ASN1_CONSTRUCTED, n.size() + e.size());
    out.insert(out.end(), n.begin(), n.end());
    out.insert(out.end(), e.begin(), e.end());
    return out;
}

// Whether the SubjectPublicKeyInfo as read is what the library writes when it encodes the key
// afresh: the parameters each algorithm calls for (NULL for RSA, a curve's OID for EC, none for the
// Edwards and Montgomery curves) and, for RSA, the key in DER. Other keys are not vouched for.
bool writtenAsTheLibraryWould(EVP_PKEY* key, const X509_PUBKEY* spki, const std::optional<RSANumbers>& rsa)
{
    ASN1_OBJECT* algorithm = nullptr;
    const unsigned char* bits = nullptr;
    int length = 0;
    X509_ALGOR* parameters = nullptr;
    if (!providerKey(key) || X509_PUBKEY_get0_param(&algorithm, &bits, &length, &parameters, spki) != 1 ||
        !parameters)
        return false;
    int type = V_ASN1_UNDEF;
    X509_ALGOR_get0(nullptr, &type, nullptr, parameters);
    switch (OBJ_obj2nid(algorithm)) {
    case NID_rsaEncryption: {
        if (type != V_ASN1_NULL || !rsa || !bits || length <= 0)
            return false;
        const Bytes expected = rsaPublicKeyDER(*rsa);
        return expected.size() == static_cast<std::size_t>(length) &&
               std::equal(expected.begin(), expected.end(), bits);
    }
    case NID_X9_62_id_ecPublicKey:
        return type == V_ASN1_OBJECT && namedCurve(key);
    case NID_ED25519:
    case NID_ED448:
    case NID_X25519:
    case NID_X448:
        return type == V_ASN1_UNDEF;
    default:
        return false;
    }
}

// The DER SubjectPublicKeyInfo the library writes for the key. The one read with the key, when
// given and written that way, is taken as it is: encoding a key afresh searches the encoders.
Bytes spkiDER(EVP_PKEY* key, const X509_PUBKEY* spki, const std::optional<RSANumbers>& rsa)
{
    if (!spki || !writtenAsTheLibraryWould(key, spki, rsa))
        return spkiDER(key);
    return crypto::encodedDER(spki, i2d_X509_PUBKEY).value_or(Bytes());
}

// What a PEM writer wrote, as text; "" (the record's default) when the write failed, never a cut-off block.
std::string pemText(const std::function<int(BIO*)>& writer)
{
    const auto bytes = crypto::writtenToMemory(writer);
    if (!bytes)
        return {};
    return libraryText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

Bytes sha256(const Bytes& data)
{
    unsigned char buffer[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), buffer, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return Bytes(buffer, buffer + length);
}

} // namespace

Bytes spkiSHA256(EVP_PKEY* key)
{
    return sha256(spkiDER(key));
}

OIDName oidName(const ASN1_OBJECT* object)
{
    if (!object)
        return {};
    OIDName result;
    result.oid = dottedOID(object);
    const int nid = OBJ_obj2nid(object);
    const char* longName = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
    result.name = longName ? std::string(longName) : result.oid;
    return result;
}

std::string serialHex(const ASN1_INTEGER* serial)
{
    if (!serial)
        return {};
    crypto::BignumHandle number(ASN1_INTEGER_to_BN(serial, nullptr));
    if (!number)
        return {};
    const crypto::Allocation<char> hex(BN_bn2hex(number.get()));
    if (!hex)
        return {};
    return std::string(hex.get());
}

DistinguishedName distinguishedName(const X509_NAME* name)
{
    DistinguishedName result;
    if (!name)
        return result;
    const int count = X509_NAME_entry_count(name);
    for (int index = 0; index < count; ++index) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, index);
        if (!entry)
            continue;
        const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
        DNComponent component;
        component.oid = object ? dottedOID(object) : std::string();
        const int nid = object ? OBJ_obj2nid(object) : NID_undef;
        const char* shortName = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr;
        const char* longName = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
        component.shortName = shortName ? std::string(shortName) : component.oid;
        component.longName = longName ? std::string(longName) : component.oid;
        component.value = asn1Text(X509_NAME_ENTRY_get_data(entry));
        component.rdnIndex = X509_NAME_ENTRY_set(entry);
        result.components.push_back(std::move(component));
    }
    crypto::BIOHandle bio(BIO_new(BIO_s_mem()));
    if (bio) {
        X509_NAME_print_ex(bio.get(), name, 0, oneLineFlags);
        result.oneLine = bioText(bio.get());
    }
    return result;
}

GeneralName generalName(const GENERAL_NAME* name)
{
    GeneralName result;
    if (!name)
        return result;
    switch (name->type) {
    case GEN_DNS:
        return {GeneralName::Kind::dns, asn1Text(name->d.dNSName)};
    case GEN_EMAIL:
        return {GeneralName::Kind::email, asn1Text(name->d.rfc822Name)};
    case GEN_URI:
        return {GeneralName::Kind::uri, asn1Text(name->d.uniformResourceIdentifier)};
    case GEN_DIRNAME:
        return {GeneralName::Kind::directoryName, distinguishedName(name->d.directoryName).oneLine};
    case GEN_IPADD:
        return {GeneralName::Kind::ip, ipText(name->d.iPAddress)};
    case GEN_RID: {
        const OIDName oid = oidName(name->d.registeredID);
        return {GeneralName::Kind::registeredID, oid.name.empty() ? oid.oid : oid.name};
    }
    case GEN_OTHERNAME:
        return {GeneralName::Kind::otherName, removingAll(printedGeneralName(name), "othername:")};
    default:
        return {GeneralName::Kind::other, printedGeneralName(name)};
    }
}

std::vector<GeneralName> generalNames(const GENERAL_NAMES* names)
{
    std::vector<GeneralName> result;
    if (!names)
        return result;
    const int count = sk_GENERAL_NAME_num(names);
    for (int index = 0; index < count; ++index) {
        if (const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, index))
            result.push_back(generalName(name));
    }
    return result;
}

PublicKeyInfo publicKeyInfo(EVP_PKEY* key, const X509_PUBKEY* spki)
{
    PublicKeyInfo info;
    if (!key)
        return info;
    const int id = EVP_PKEY_get_id(key);
    info.bits = EVP_PKEY_get_bits(key);
    const OIDName algorithm = signatureAlgorithm(id > 0 ? id : NID_undef);
    info.algorithmName = algorithm.name;

    const std::optional<RSANumbers> rsa = rsaNumbers(key);
    if (auto text = publicKeyText(key, rsa)) {
        info.text = std::move(*text);
    } else if (crypto::BIOHandle printed{BIO_new(BIO_s_mem())}) {
        EVP_PKEY_print_public(printed.get(), key, 0, nullptr);
        info.text = bioText(printed.get());
    }

    const std::string& oid = algorithm.oid;
    using Algorithm = PublicKeyInfo::Algorithm;
    if (oid == "1.2.840.113549.1.1.1" || oid == "1.2.840.113549.1.1.10") {
        info.algorithm = oid == "1.2.840.113549.1.1.1" ? Algorithm::rsa : Algorithm::rsaPSS;
        info.rsaExponent = rsaExponentText(info.text);
    } else if (oid == "1.2.840.10045.2.1") {
        info.algorithm = Algorithm::ec;
        info.curve = curveName(key);
    } else if (oid == "1.3.101.112") {
        info.algorithm = Algorithm::ed25519;
        info.bits = 256;
    } else if (oid == "1.3.101.110") {
        info.algorithm = Algorithm::x25519;
    } else if (oid == "1.2.840.10040.4.1") {
        info.algorithm = Algorithm::dsa;
    } else if (oid == "1.2.840.113549.1.3.1") {
        info.algorithm = Algorithm::dh;
    } else {
        info.algorithm = Algorithm::other;
    }

    // Writing the key is costly (an encoder search each time): write the DER once and armour it
    // as PEM_write_bio_PUBKEY would.
    const Bytes der = spkiDER(key, spki, rsa);
    info.spkiSHA256 = sha256(der);
    if (!der.empty()) {
        info.pem = pemText([&](BIO* bio) {
            return PEM_write_bio(bio, PEM_STRING_PUBLIC, "", der.data(), static_cast<long>(der.size()));
        });
    }
    return info;
}

KeyInfo keyInfo(EVP_PKEY* privateKey, KeyInfo::Encoding encoding, bool wasEncrypted)
{
    KeyInfo info;
    info.publicKey = publicKeyInfo(privateKey);
    info.wasEncrypted = wasEncrypted;
    info.encoding = encoding;
    if (!privateKey)
        return info;
    info.pem = pemText([&](BIO* bio) {
        return PEM_write_bio_PKCS8PrivateKey(bio, privateKey, nullptr, nullptr, 0, nullptr, nullptr);
    });
    crypto::BIOHandle printed(BIO_new(BIO_s_mem()));
    if (printed) {
        EVP_PKEY_print_private(printed.get(), privateKey, 0, nullptr);
        info.text = bioText(printed.get());
    }
    return info;
}

CertificateInfo certificateInfo(X509* certificate)
{
    CertificateInfo info;
    if (!certificate)
        return info;
    info.version = X509_get_version(certificate) + 1;
    info.serialHex = serialHex(X509_get0_serialNumber(certificate));
    info.subject = distinguishedName(X509_get_subject_name(certificate));
    info.issuer = distinguishedName(X509_get_issuer_name(certificate));
    info.notBefore = instant(X509_get0_notBefore(certificate), certificates::distantPast);
    info.notAfter = instant(X509_get0_notAfter(certificate), certificates::distantFuture);
    if (EVP_PKEY* key = X509_get0_pubkey(certificate)) {
        info.publicKey = publicKeyInfo(key, X509_get_X509_PUBKEY(certificate));
        const bool namesMatch =
            X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) == 0;
        if (namesMatch)
            provideForSignature(X509_get_signature_nid(certificate));
        info.isSelfSigned = namesMatch && X509_verify(certificate, key) == 1;
        // A failed self-signature check is an answer, not an error.
        ERR_clear_error();
    }
    info.signatureAlgorithm = signatureAlgorithm(X509_get_signature_nid(certificate));
    info.extensions = decodeExtensions(certificate);
    info.isCA = X509_check_ca(certificate) > 0;
    info.fingerprintSHA1 = fingerprint(certificate, EVP_sha1());
    info.fingerprintSHA256 = fingerprint(certificate, EVP_sha256());
    info.pem = pemText([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate); });
    info.der = certificateDER(certificate).value_or(Bytes());
    info.text = certificateText(certificate, info.publicKey.text);
    return info;
}

CSRInfo csrInfo(X509_REQ* request)
{
    CSRInfo info;
    if (!request)
        return info;
    info.version = X509_REQ_get_version(request) + 1;
    info.subject = distinguishedName(X509_REQ_get_subject_name(request));
    if (EVP_PKEY* key = X509_REQ_get0_pubkey(request)) {
        info.publicKey = publicKeyInfo(key, X509_REQ_get_X509_PUBKEY(request));
        provideForSignature(X509_REQ_get_signature_nid(request));
        info.signatureValid = X509_REQ_verify(request, key) == 1;
    }
    info.signatureAlgorithm = signatureAlgorithm(X509_REQ_get_signature_nid(request));
    if (crypto::ExtensionStackHandle extensions{X509_REQ_get_extensions(request)}) {
        const int count = sk_X509_EXTENSION_num(extensions.get());
        for (int index = 0; index < count; ++index) {
            if (X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions.get(), index))
                info.requestedExtensions.push_back(certificateExtension(extension));
        }
    }
    const int attributes = X509_REQ_get_attr_count(request);
    for (int index = 0; index < attributes; ++index) {
        X509_ATTRIBUTE* attribute = X509_REQ_get_attr(request, index);
        const ASN1_OBJECT* object = attribute ? X509_ATTRIBUTE_get0_object(attribute) : nullptr;
        if (!object)
            continue;
        const OIDName name = oidName(object);
        // The extension request (RFC 2985, section 5.4.2) is reported as requestedExtensions.
        if (name.oid == "1.2.840.113549.1.9.14")
            continue;
        info.attributes.push_back(name);
    }
    info.pem = pemText([&](BIO* bio) { return PEM_write_bio_X509_REQ(bio, request); });
    info.der = requestDER(request).value_or(Bytes());
    crypto::BIOHandle printed(BIO_new(BIO_s_mem()));
    if (printed) {
        X509_REQ_print_ex(printed.get(), request, 0, 0);
        info.text = bioText(printed.get());
    }
    return info;
}

} // namespace vantrel::engine
