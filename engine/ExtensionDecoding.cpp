/*
 * Turns a certificate's X.509 extensions into records that hold the name, raw bytes, printed text
 * and a typed value. decodeExtensions walks them in certificate order, certificateExtension fills
 * one record, and extensionValue chooses a reader by NID. extensionValue owns the structure the
 * library decodes and frees it before returning, so the helpers that read its parts must neither
 * free nor keep them. An extension of a kind not read here, or one that does not decode, gets a
 * Generic value with the printed text.
 */
#include "engine/ExtensionDecoding.h"

#include "crypto/Handles.h"
#include "engine/Describe.h"
#include "engine/DescribeText.h"
#include "basics/Formatting.h"
#include "basics/TextRules.h"

#include <openssl/ct.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <array>
#include <string_view>

namespace vantrel::engine {

using certificates::AccessDescription;
using certificates::CertificateExtension;
using certificates::CertificatePolicy;
using certificates::CRLDistributionPoint;
using certificates::ExtensionValue;
using certificates::GeneralName;
using certificates::OIDName;
using certificates::SCTInfo;
namespace ext = certificates::ext;

namespace {

// RFC 5280, section 4.2.1.3.
constexpr std::array<std::string_view, 9> keyUsageNames = {
    "Digital Signature", "Non Repudiation", "Key Encipherment", "Data Encipherment", "Key Agreement",
    "Certificate Sign",  "CRL Sign",        "Encipher Only",    "Decipher Only",
};

// RFC 5280, section 4.2.1.13 (ReasonFlags).
constexpr std::array<std::string_view, 9> reasonNames = {
    "Unused",     "Key Compromise",    "CA Compromise",       "Affiliation Changed", "Superseded",
    "Cessation Of Operation", "Certificate Hold", "Privilege Withdrawn", "AA Compromise",
};

// Bit 0 is the highest bit of the first byte, as ASN.1 numbers them. A key usage byte of 0x06 has
// bits 5 and 6 set and gives "Certificate Sign" and "CRL Sign". Bits past the end of the string
// read as 0, bits beyond the nine names are ignored, and an absent string gives no names.
std::vector<std::string> setBitNames(const ASN1_BIT_STRING* bits, const std::array<std::string_view, 9>& names)
{
    std::vector<std::string> result;
    if (!bits)
        return result;
    for (std::size_t bit = 0; bit < names.size(); ++bit) {
        if (ASN1_BIT_STRING_get_bit(bits, static_cast<int>(bit)) == 1)
            result.emplace_back(names[bit]);
    }
    return result;
}

// Copies the content bytes, because the string stays owned by the library's structure. Null and
// empty strings both give empty bytes.
Bytes octets(const ASN1_OCTET_STRING* string)
{
    if (!string)
        return {};
    const unsigned char* data = ASN1_STRING_get0_data(string);
    const int length = ASN1_STRING_length(string);
    if (!data || length <= 0)
        return {};
    return Bytes(data, data + length);
}

std::vector<CertificatePolicy> policies(const CERTIFICATEPOLICIES* list)
{
    std::vector<CertificatePolicy> result;
    // The library's stack count is -1 for a null stack, so an absent list skips the loop. The
    // other loops over stacks here rely on this too.
    const int count = sk_POLICYINFO_num(list);
    for (int index = 0; index < count; ++index) {
        const POLICYINFO* info = sk_POLICYINFO_value(list, index);
        if (!info)
            continue;
        CertificatePolicy policy;
        policy.policy = oidName(info->policyid);
        // The table of CA/B Forum names is asked only when oidName gave back the bare OID, so a
        // name it did find is kept.
        if (policy.policy.name == policy.policy.oid) {
            if (auto name = caBrowserForumPolicyName(policy.policy.oid))
                policy.policy.name = *name;
        }
        const int qualifiers = sk_POLICYQUALINFO_num(info->qualifiers);
        for (int q = 0; q < qualifiers; ++q) {
            const POLICYQUALINFO* qualifier = sk_POLICYQUALINFO_value(info->qualifiers, q);
            if (!qualifier)
                continue;
            // `d` is a union and pqualid tells which member is set, so the id must be known before
            // a member is read.
            const int id = qualifier->pqualid ? OBJ_obj2nid(qualifier->pqualid) : NID_undef;
            if (id == NID_id_qt_cps) {
                policy.qualifiers.push_back("CPS: " + asn1Text(qualifier->d.cpsuri));
            } else if (id == NID_id_qt_unotice) {
                const USERNOTICE* notice = qualifier->d.usernotice;
                if (!notice)
                    continue;
                // Both parts of a notice are optional. With both present the result reads "User
                // Notice: text (organization)"; with neither it is "User Notice" alone.
                std::string text = "User Notice";
                if (notice->exptext)
                    text += ": " + asn1Text(notice->exptext);
                if (notice->noticeref && notice->noticeref->organization)
                    text += " (" + asn1Text(notice->noticeref->organization) + ")";
                policy.qualifiers.push_back(std::move(text));
            } else if (qualifier->pqualid) {
                // For other kinds only the qualifier's name is given; its value is not read.
                const OIDName name = oidName(qualifier->pqualid);
                policy.qualifiers.push_back("Qualifier " + name.name);
            } else {
                policy.qualifiers.emplace_back("Qualifier ");
            }
        }
        result.push_back(std::move(policy));
    }
    return result;
}

std::vector<CRLDistributionPoint> distributionPoints(const CRL_DIST_POINTS* list)
{
    std::vector<CRLDistributionPoint> result;
    const int count = sk_DIST_POINT_num(list);
    for (int index = 0; index < count; ++index) {
        const DIST_POINT* point = sk_DIST_POINT_value(list, index);
        if (!point)
            continue;
        CRLDistributionPoint entry;
        // The point's name is optional, and `type` tells which member of its union is set: 0 is a
        // list of full names, otherwise the name is relative to an issuer. dpname is the complete
        // directory name for a relative one; while it is null the entry keeps no names.
        if (const DIST_POINT_NAME* name = point->distpoint) {
            if (name->type == 0 && name->name.fullname) {
                entry.names = generalNames(name->name.fullname);
            } else if (name->dpname) {
                entry.names.push_back({GeneralName::Kind::directoryName, distinguishedName(name->dpname).oneLine});
            }
        }
        // The reasons are optional; a point without them gets an empty list.
        entry.reasons = setBitNames(point->reasons, reasonNames);
        entry.crlIssuer = generalNames(point->CRLissuer);
        result.push_back(std::move(entry));
    }
    return result;
}

std::vector<AccessDescription> accessDescriptions(const AUTHORITY_INFO_ACCESS* list)
{
    std::vector<AccessDescription> result;
    const int count = sk_ACCESS_DESCRIPTION_num(list);
    for (int index = 0; index < count; ++index) {
        const ACCESS_DESCRIPTION* entry = sk_ACCESS_DESCRIPTION_value(list, index);
        // An entry without a location has nothing to point to and is left out.
        if (!entry || !entry->location)
            continue;
        AccessDescription description;
        description.method = oidName(entry->method);
        // Matched by OID, so these two labels do not depend on what oidName calls the methods.
        if (description.method.oid == "1.3.6.1.5.5.7.48.1")
            description.method.name = "OCSP";
        else if (description.method.oid == "1.3.6.1.5.5.7.48.2")
            description.method.name = "CA Issuers";
        description.location = generalName(entry->location);
        result.push_back(std::move(description));
    }
    return result;
}

std::vector<SCTInfo> timestamps(const STACK_OF(SCT) * list)
{
    std::vector<SCTInfo> result;
    const int count = sk_SCT_num(list);
    for (int index = 0; index < count; ++index) {
        const SCT* sct = sk_SCT_value(list, index);
        if (!sct)
            continue;
        SCTInfo info;
        info.version = static_cast<std::int64_t>(SCT_get_version(sct));
        unsigned char* logID = nullptr;
        // The log ID is lent by the SCT, so its bytes are copied before the list is freed.
        const std::size_t length = SCT_get0_log_id(sct, &logID);
        if (logID && length > 0)
            info.logID.assign(logID, logID + length);
        // SCT times count milliseconds, and Date is given seconds: 1700000000123 becomes
        // 1700000000.123.
        info.timestamp = Date{static_cast<double>(SCT_get_timestamp(sct)) / 1000.0};
        const int nid = SCT_get_signature_nid(sct);
        // An unknown signature algorithm leaves the field at its default; the timestamp itself is
        // still listed.
        if (nid != NID_undef) {
            if (const ASN1_OBJECT* object = OBJ_nid2obj(nid))
                info.signatureAlgorithm = oidName(object).name;
        }
        result.push_back(std::move(info));
    }
    return result;
}

// Frees a decoded structure of a kind this file does not read, through the library's own method.
void freeDecoded(X509_EXTENSION* extension, void* decoded)
{
    const X509V3_EXT_METHOD* method = X509V3_EXT_get(extension);
    if (!method)
        return;
    // The library decodes through the ASN.1 item when the method has one and through its older
    // function pointers otherwise. Freeing follows the same order, so the structure is released by
    // the counterpart of what made it.
    if (method->it)
        ASN1_item_free(static_cast<ASN1_VALUE*>(decoded), ASN1_ITEM_ptr(method->it));
    else if (method->ext_free)
        method->ext_free(decoded);
}

} // namespace

// Matches whole OIDs only; an arc below or above one of these gives no name.
std::optional<std::string> caBrowserForumPolicyName(std::string_view oid)
{
    if (oid == "2.23.140.1.1")
        return "Extended Validation (CA/B Forum)";
    if (oid == "2.23.140.1.2.1")
        return "Domain Validated (CA/B Forum)";
    if (oid == "2.23.140.1.2.2")
        return "Organization Validated (CA/B Forum)";
    if (oid == "2.23.140.1.2.3")
        return "Individual Validated (CA/B Forum)";
    if (oid == "2.23.140.1.3")
        return "Extended Validation Code Signing (CA/B Forum)";
    return std::nullopt;
}

std::optional<ExtensionValue> extensionValue(X509_EXTENSION* extension, int nid)
{
    // Gives a new structure that this function must free on every path: by the handle in each
    // case, by freeDecoded in the default. Null means that the library has no decoder for the
    // extension or that its bytes do not parse.
    void* decoded = X509V3_EXT_d2i(extension);
    if (!decoded)
        return std::nullopt;
    // The real type behind `decoded` follows from the extension's OID, so `nid` must be that of
    // this same extension. Another one would cast to the wrong type and free with the wrong
    // function.
    switch (nid) {
    case NID_subject_key_identifier: {
        // The handle frees the structure when the case returns, after the result has been built
        // from it. The cases below work the same way.
        const crypto::Handle<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> owned(static_cast<ASN1_OCTET_STRING*>(decoded));
        auto* value = owned.get();
        ext::SubjectKeyIdentifier result{octets(value)};
        return result;
    }
    case NID_key_usage: {
        const crypto::Handle<ASN1_BIT_STRING, ASN1_BIT_STRING_free> owned(static_cast<ASN1_BIT_STRING*>(decoded));
        auto* value = owned.get();
        ext::KeyUsage result{setBitNames(value, keyUsageNames)};
        return result;
    }
    // Both kinds decode to the same type, so the NID decides only which wrapper the names are put
    // in.
    case NID_subject_alt_name:
    case NID_issuer_alt_name: {
        const crypto::Handle<GENERAL_NAMES, GENERAL_NAMES_free> owned(static_cast<GENERAL_NAMES*>(decoded));
        auto* value = owned.get();
        auto names = generalNames(value);
        if (nid == NID_subject_alt_name)
            return ext::SubjectAltName{std::move(names)};
        return ext::IssuerAltName{std::move(names)};
    }
    case NID_basic_constraints: {
        const crypto::Handle<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free> owned(static_cast<BASIC_CONSTRAINTS*>(decoded));
        auto* value = owned.get();
        ext::BasicConstraints result;
        result.isCA = value->ca != 0;
        // An absent limit is left unset, which differs from 0: a limit of 0 allows no further
        // intermediate CA below this one.
        if (value->pathlen)
            result.pathLength = ASN1_INTEGER_get(value->pathlen);
        return result;
    }
    case NID_certificate_policies: {
        const crypto::Handle<CERTIFICATEPOLICIES, CERTIFICATEPOLICIES_free> owned(static_cast<CERTIFICATEPOLICIES*>(decoded));
        auto* value = owned.get();
        ext::CertificatePolicies result{policies(value)};
        return result;
    }
    case NID_authority_key_identifier: {
        const crypto::Handle<AUTHORITY_KEYID, AUTHORITY_KEYID_free> owned(static_cast<AUTHORITY_KEYID*>(decoded));
        auto* value = owned.get();
        certificates::AuthorityKeyIdentifier identifier;
        // The key identifier, issuer and serial are each optional in the extension, so each is
        // handled on its own.
        if (value->keyid)
            identifier.keyIdentifier = octets(value->keyid);
        identifier.issuer = generalNames(value->issuer);
        if (value->serial) {
            std::string serial = serialHex(value->serial);
            // An empty text leaves the field unset rather than present but blank.
            if (!serial.empty())
                identifier.serialHex = std::move(serial);
        }
        return ext::AuthorityKeyIdentifier{std::move(identifier)};
    }
    case NID_crl_distribution_points: {
        const crypto::Handle<CRL_DIST_POINTS, CRL_DIST_POINTS_free> owned(static_cast<CRL_DIST_POINTS*>(decoded));
        auto* value = owned.get();
        ext::CRLDistributionPoints result{distributionPoints(value)};
        return result;
    }
    case NID_ext_key_usage: {
        const crypto::Handle<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free> owned(static_cast<EXTENDED_KEY_USAGE*>(decoded));
        auto* value = owned.get();
        std::vector<OIDName> purposes;
        const int count = sk_ASN1_OBJECT_num(value);
        // The purposes keep the extension's order, and repeated ones are kept.
        for (int index = 0; index < count; ++index) {
            if (const ASN1_OBJECT* purpose = sk_ASN1_OBJECT_value(value, index))
                purposes.push_back(oidName(purpose));
        }
        return ext::ExtendedKeyUsage{std::move(purposes)};
    }
    case NID_info_access: {
        const crypto::Handle<AUTHORITY_INFO_ACCESS, AUTHORITY_INFO_ACCESS_free> owned(static_cast<AUTHORITY_INFO_ACCESS*>(decoded));
        auto* value = owned.get();
        ext::AuthorityInfoAccess result{accessDescriptions(value)};
        return result;
    }
    case NID_ct_precert_scts: {
        // SCT_LIST_free releases the timestamps along with the list, so nothing taken from an SCT
        // may be used after this case returns.
        const crypto::Handle<STACK_OF(SCT), SCT_LIST_free> owned(static_cast<STACK_OF(SCT)*>(decoded));
        auto* value = owned.get();
        ext::SignedCertificateTimestamps result{timestamps(value)};
        return result;
    }
    default:
        // The library could decode this kind but nothing here reads it. Its type is not known at
        // this point, so no typed handle can free it.
        freeDecoded(extension, decoded);
        return std::nullopt;
    }
}

CertificateExtension certificateExtension(X509_EXTENSION* extension)
{
    CertificateExtension result;
    const ASN1_OBJECT* object = X509_EXTENSION_get_object(extension);
    const OIDName name = oidName(object);
    result.oid = name.oid;
    // An extension whose name is empty is shown under its OID.
    result.name = name.name.empty() || name.name == name.oid ? name.oid : name.name;
    result.critical = X509_EXTENSION_get_critical(extension) != 0;
    // These are the bytes inside the extension's value string, without the OID and critical flag
    // around them. They also serve as the printed text when the library has none.
    result.rawDER = octets(X509_EXTENSION_get_data(extension));

    // Without a BIO the text stays empty, but the typed value is still decoded below.
    crypto::BIOHandle bio(BIO_new(BIO_s_mem()));
    if (bio) {
        // With flags of 0 the printer reports failure for an extension it does not know, rather
        // than writing a placeholder, which is what leads to the hex form.
        if (X509V3_EXT_print(bio.get(), extension, 0, 0) != 1) {
            // The library cannot print it: its value bytes instead. A partial print is dropped.
            (void)BIO_reset(bio.get());
            const std::string hex = Formatting::hex(result.rawDER, ":");
            BIO_write(bio.get(), hex.data(), static_cast<int>(hex.size()));
        }
        result.text = bioText(bio.get());
    }
    // The printed value can carry the certificate's own text (a comment, a policy's notice), so
    // Unicode white space counts as well as ASCII.
    result.text = text::trimmingWhitespaceAndNewlines(result.text);

    // Must come after the text is trimmed, because the Generic value copies it. A missing object
    // is looked up as NID_undef.
    if (auto value = extensionValue(extension, object ? OBJ_obj2nid(object) : NID_undef))
        result.value = std::move(*value);
    else
        result.value = ext::Generic{result.text};
    return result;
}

std::vector<CertificateExtension> decodeExtensions(X509* certificate)
{
    std::vector<CertificateExtension> result;
    const int count = X509_get_ext_count(certificate);
    for (int index = 0; index < count; ++index) {
        // The extension is borrowed from the certificate, so it is not freed here. An extension
        // that fails to decode still adds its record, so one bad extension does not hide the
        // others.
        if (X509_EXTENSION* extension = X509_get_ext(certificate, index))
            result.push_back(certificateExtension(extension));
    }
    return result;
}

} // namespace vantrel::engine
