/*
 * Turns the library's certificates, requests and keys into plain records of text, numbers and
 * encoded bytes. certificateInfo and csrInfo assemble a whole object from the smaller functions
 * for names, OIDs, times and keys, and publicKeyInfo serves them as well as keyInfo. Order matters
 * in places: a key's text is made first, because the RSA exponent is taken from it and the
 * certificate's text reuses it, and provideForSignature runs before a signature is verified.
 */
#include "engine/Describe.h"

#include "crypto/Encoded.h"
#include "engine/DescribeDER.h"
#include "engine/DescribeText.h"
#include "engine/EngineError.h"
#include "engine/ExtensionDecoding.h"
#include "engine/Providers.h"
#include "basics/Formatting.h"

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

// The last argument asks for the digits even when the library knows a name, so that callers can
// compare OIDs as text, as publicKeyInfo and csrInfo do. The zeroed buffer turns a failed
// conversion into "".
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
    // Owned before the checks, so that each way out releases the buffer the library allocated.
    const crypto::Allocation<unsigned char> owned(out);
    if (length < 0 || !out)
        return {};
    // The length is passed along because the value may itself contain NUL bytes.
    return libraryText(std::string_view(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length)));
}

namespace {

// IPv6 groups lose their leading zeros but runs of zero groups are not shortened: 20 01 0d b8
// followed by twelve zero bytes gives "2001:db8:0:0:0:0:0:0". Lengths other than 4 and 16, such as
// the 8 bytes of an address with its mask in a name constraint, are given as hex.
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

// The library's own rendering, for kinds without a simple string value. It starts with the
// library's label for the kind, which generalName removes for otherName.
std::string printedGeneralName(const GENERAL_NAME* name)
{
    crypto::BIOHandle bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return {};
    GENERAL_NAME_print(bio.get(), const_cast<GENERAL_NAME*>(name));
    return bioText(bio.get());
}

// The search resumes where the last match was cut out: "a:a:b" without "a:" becomes "b". `what`
// must not be empty, as an empty match would be found at the same place for ever.
std::string removingAll(std::string text, std::string_view what)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
    return text;
}

// Serves key types as well as signatures: publicKeyInfo passes the key's id. An undefined NID
// gives an empty record, not the library's entry for "undefined".
OIDName signatureAlgorithm(int nid)
{
    if (nid == NID_undef)
        return {};
    const ASN1_OBJECT* object = OBJ_nid2obj(nid);
    if (!object)
        return {};
    return oidName(object);
}

// The broken-down time is in UTC, so it has to go through timegm; mktime would shift it by the
// local time zone. certificateInfo passes the distant past for the start and the distant future
// for the end, so a missing bound leaves that side open.
Date instant(const ASN1_TIME* time, Date fallback)
{
    if (!time)
        return fallback;
    std::tm broken{};
    if (ASN1_TIME_to_tm(time, &broken) != 1)
        return fallback;
    return Date{static_cast<double>(::timegm(&broken))};
}

std::optional<std::string> curveName(EVP_PKEY* key)
{
    char group[80] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1)
        return std::nullopt;
    // The provider names the group by the library's short name or one of its aliases ("P-256").
    int nid = OBJ_sn2nid(group);
    // "P-256" is no short name, so the first lookup misses; this one finds the curve, and the
    // function returns "prime256v1". Going through the NID gives one spelling per curve whichever
    // alias the provider used.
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

} // namespace

OIDName oidName(const ASN1_OBJECT* object)
{
    if (!object)
        return {};
    OIDName result;
    result.oid = dottedOID(object);
    const int nid = OBJ_obj2nid(object);
    const char* longName = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
    // An OID the library has no name for shows its dotted form here too, so the record still has
    // something to display.
    result.name = longName ? std::string(longName) : result.oid;
    return result;
}

// Goes through a big number because serials may exceed any built-in integer. The digits come in
// pairs, so 10 gives "0A"; zero gives "0", and a negative number starts with "-".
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

// Gives the name twice: as separate components in their encoded order and as one printed line.
// Without a memory BIO the components are still returned and only the line stays empty.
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
        // Entries of one multi-valued RDN share this index: CN and OU joined in the first RDN,
        // followed by O, give 0, 0, 1. Without it the grouping would be lost in the flat list.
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
    // `d` is a union, and `type` alone says which member is valid, so each case may touch only its
    // own member.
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
        // The kind already says that this is an otherName, so the label would only repeat it.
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

// Works in three steps: text, kind of key, then encoding. The kind is chosen by the dotted OID of
// the key's id; an OID not listed below gives `other`, with the size, text and encoding still
// filled in where the library provides them.
PublicKeyInfo publicKeyInfo(EVP_PKEY* key, const X509_PUBKEY* spki)
{
    PublicKeyInfo info;
    if (!key)
        return info;
    const int id = EVP_PKEY_get_id(key);
    info.bits = EVP_PKEY_get_bits(key);
    // A key type known only to a provider has the id -1, which is no NID. It is treated as
    // undefined, which leaves the name empty and the kind `other`.
    const OIDName algorithm = signatureAlgorithm(id > 0 ? id : NID_undef);
    info.algorithmName = algorithm.name;

    // Read once and shared by the text and the DER below; nullopt for keys that are not plain RSA.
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
        // Taken from the printed text, so `info.text` must be filled before this point.
        info.rsaExponent = rsaExponentText(info.text);
    } else if (oid == "1.2.840.10045.2.1") {
        info.algorithm = Algorithm::ec;
        info.curve = curveName(key);
    } else if (oid == "1.3.101.112") {
        info.algorithm = Algorithm::ed25519;
        // Replaces the size the library reported with the 256 bits of an encoded Ed25519 key;
        // X25519 keeps the reported one.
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
        // The hash and the PEM body come from the same buffer, so they always describe the same
        // encoding.
        info.pem = pemText([&](BIO* bio) {
            return PEM_write_bio(bio, PEM_STRING_PUBLIC, "", der.data(), static_cast<long>(der.size()));
        });
    }
    return info;
}

// Accepts a null key: publicKeyInfo then returns an empty record, while `encoding` and
// `wasEncrypted` are still passed through.
KeyInfo keyInfo(EVP_PKEY* privateKey, KeyInfo::Encoding encoding, bool wasEncrypted)
{
    KeyInfo info;
    info.publicKey = publicKeyInfo(privateKey);
    info.wasEncrypted = wasEncrypted;
    info.encoding = encoding;
    if (!privateKey)
        return info;
    // The null cipher leaves the block unencrypted even when `wasEncrypted` is true. The printed
    // text below holds the private numbers as well, so the whole record must be handled as secret.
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
    // The encoding counts versions from zero: a version 3 certificate stores 2.
    info.version = X509_get_version(certificate) + 1;
    info.serialHex = serialHex(X509_get0_serialNumber(certificate));
    info.subject = distinguishedName(X509_get_subject_name(certificate));
    info.issuer = distinguishedName(X509_get_issuer_name(certificate));
    info.notBefore = instant(X509_get0_notBefore(certificate), certificates::distantPast);
    info.notAfter = instant(X509_get0_notAfter(certificate), certificates::distantFuture);
    // When the public key cannot be read, the key record stays empty and `isSelfSigned` keeps its
    // default; the fields further down are still filled.
    if (EVP_PKEY* key = X509_get0_pubkey(certificate)) {
        info.publicKey = publicKeyInfo(key, X509_get_X509_PUBKEY(certificate));
        // Equal names are not enough, since a CA can certify a new key of its own under the same
        // name; the signature must also verify with the certificate's own key. Comparing names
        // first spares most chains the costly verification.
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
    // The library answers with different positive numbers for different grounds, so the test is
    // for more than 0, not for 1. A self-signed version 1 certificate, which has no basic
    // constraints, therefore counts as a CA.
    info.isCA = X509_check_ca(certificate) > 0;
    info.fingerprintSHA1 = fingerprint(certificate, EVP_sha1());
    info.fingerprintSHA256 = fingerprint(certificate, EVP_sha256());
    info.pem = pemText([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate); });
    info.der = certificateDER(certificate).value_or(Bytes());
    // Must follow the public key section, whose text is handed over so that the key is not printed
    // a second time.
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
        // A request is signed with the key it carries, so this shows that the requester held the
        // private key. It says nothing about whether the requested names are justified.
        info.signatureValid = X509_REQ_verify(request, key) == 1;
    }
    info.signatureAlgorithm = signatureAlgorithm(X509_REQ_get_signature_nid(request));
    // The library builds this stack anew for each call, so the handle has to free it; the subject,
    // key and attributes are borrowed from the request.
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
        // Only the attribute's OID and name are recorded, not its value.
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

