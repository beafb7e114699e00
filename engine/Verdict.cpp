/*
 * Turns what the TLS library knows about a session, a certificate chain and a stapled OCSP answer
 * into the plain values of the protocol. The methods of TLSProbe do not call one another, and the
 * helpers above them supply names and dates. Library failures come back as values, such as an
 * empty optional, a negative code or the status "unreadable". Objects the library hands over are
 * held in owning handles, while borrowed ones are converted before their owner goes.
 */
#include "crypto/ChainVerification.h"
#include "engine/Describe.h"
#include "engine/Probe.h"
#include "basics/Formatting.h"

#include <arpa/inet.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <ctime>

namespace vantrel::engine {

namespace {

using protocol::EngineVerifyResult;

// The library's long name of an object, or its dotted OID when it has no name; "" for an unknown
// number.
std::string longNameOrOID(int nid)
{
    const ASN1_OBJECT* object = OBJ_nid2obj(nid);
    if (!object)
        return "";
    const auto name = oidName(object);
    return !name.name.empty() && name.name != name.oid ? name.name : name.oid;
}

// Gives one spelling per known curve, because keyExchangeGroup compares short names: both "P-256"
// and "prime256v1" come out as "prime256v1". Empty when the key reports no group name.
std::string ellipticCurveName(EVP_PKEY* key)
{
    char group[80] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1)
        return "";
    // OpenSSL 3 may name a curve by its NIST name; the short name is what the table keys on.
    int nid = OBJ_txt2nid(group);
    // OBJ_txt2nid knows short names, long names and dotted OIDs, but not NIST names such as
    // "P-256".
    if (nid == NID_undef)
        nid = EC_curve_nist2nid(group);
    const char* shortName = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr;
    // A group without a number keeps the name the library gave it.
    return shortName ? shortName : libraryText(group);
}

std::optional<Date> instant(const ASN1_GENERALIZEDTIME* time)
{
    // Needed before the conversion, since OpenSSL's ASN1_TIME_to_tm takes a null time to mean the
    // current one.
    if (!time)
        return std::nullopt;
    std::tm broken{};
    if (ASN1_TIME_to_tm(time, &broken) != 1)
        return std::nullopt;
    // The broken-down time is in UTC; mktime would read it as local time and shift the result.
    return Date{static_cast<double>(::timegm(&broken))};
}

} // namespace

// Names the group from the peer's temporary key, which is the only source used. Without such a key
// the answer is a reason in words, not a name.
protocol::KeyExchangeGroup TLSProbe::keyExchangeGroup(SSL* session)
{
    EVP_PKEY* key = nullptr;
    if (SSL_get_peer_tmp_key(session, &key) == 1 && key) {
        // SSL_get_peer_tmp_key hands over a reference of its own, which must be freed here.
        crypto::PKeyHandle owned(key);
        const int type = EVP_PKEY_get_base_id(key);
        std::string name;
        if (type == EVP_PKEY_X25519) {
            name = "X25519";
        } else if (type == EVP_PKEY_DH || type == EVP_PKEY_DHX) {
            // Finite-field groups are told apart by size, as in "DHE 2048-bit".
            name = "DHE " + std::to_string(EVP_PKEY_get_bits(key)) + "-bit";
        } else if (type == EVP_PKEY_EC) {
            const std::string curve = ellipticCurveName(key);
            if (curve == "prime256v1")
                name = "P-256 (secp256r1)";
            else if (curve == "secp384r1")
                name = "P-384 (secp384r1)";
            else if (curve == "secp521r1")
                name = "P-521 (secp521r1)";
            else if (!curve.empty())
                name = curve;
            else
                name = longNameOrOID(type);
        } else {
            name = longNameOrOID(type);
        }
        // Failed lookups leave entries in the thread's OpenSSL error queue. Left there, they could
        // make a later SSL_get_error report a failure that is not its own.
        ERR_clear_error();
        return coding::Case<"named", std::string>{name};
    }
    ERR_clear_error();
    // The protocol version only selects the wording here; the group itself stays unknown.
    if (std::string_view(SSL_get_version(session)) == "TLSv1.3")
        return protocol::KeyExchangeUnavailable{
            "Hybrid post-quantum group (the TLS library does not expose its name — likely X25519MLKEM768)"};
    return protocol::KeyExchangeUnavailable{"Not reported by the TLS library"};
}

// None when the peer signed nothing in this handshake, as when TLS 1.3 resumes with a pre-shared
// key.
std::optional<protocol::PeerSignature> TLSProbe::peerSignature(SSL* session)
{
    int type = 0;
    if (SSL_get_peer_signature_type_nid(session, &type) != 1 || type == 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    protocol::PeerSignature signature;
    switch (type) {
    case NID_rsaEncryption:
        signature.algorithm = "RSA (PKCS#1 v1.5)";
        break;
    case NID_X9_62_id_ecPublicKey:
        signature.algorithm = "ECDSA";
        break;
    case NID_rsassaPss:
        signature.algorithm = "RSA-PSS";
        break;
    case NID_ED25519:
        signature.algorithm = "Ed25519";
        break;
    default:
        signature.algorithm = longNameOrOID(type);
    }
    int digest = 0;
    // Ed25519 has its hash built in, so there is no separate digest to report and the field keeps
    // its initial value.
    if (type != NID_ED25519 && SSL_get_peer_signature_nid(session, &digest) == 1 && digest != 0) {
        signature.digest = longNameOrOID(digest);
        // Turns a library name such as "sha256" into "SHA256". The lambda takes unsigned char
        // because toupper is undefined for negative values.
        std::transform(signature.digest.begin(), signature.digest.end(), signature.digest.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    }
    ERR_clear_error();
    return signature;
}

// Code 0 means trusted. Setup problems use -1 and missing anchors -2; otherwise the code is the
// library's own verify error. The host name is not compared here, which is the task of checkHost.
EngineVerifyResult TLSProbe::verifyChain(X509* leaf, const std::vector<X509*>& chain,
                                         const protocol::TLSProbeRequest& request)
{
    crypto::X509StoreHandle store(X509_STORE_new());
    if (!store) {
        ERR_clear_error();
        return {-1, "X509_STORE_new failed"};
    }
    int anchors = 0;
    for (const auto& der : request.anchorsDER) {
        // d2i_X509 moves the pointer it is given, so it gets a copy and not the start of the data.
        const unsigned char* cursor = der.data();
        crypto::X509Handle anchor(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
        // The store takes its own reference, so the handle may free the certificate at the end of
        // the round. An anchor that cannot be read or added is passed over and not counted.
        if (anchor && X509_STORE_add_cert(store.get(), anchor.get()) == 1)
            ++anchors;
        ERR_clear_error();
    }
    // Stops here so that a lack of usable anchors gets its own message and does not look like a
    // fault in the chain.
    if (anchors == 0)
        return {-2, "No trust anchors were supplied, so the chain could not be verified by this engine."};

    // The first entry is skipped because the leaf is passed separately. The size test keeps
    // subspan(1) from being called on an empty chain.
    const std::span<X509* const> intermediates =
        chain.size() > 1 ? std::span(chain).subspan(1) : std::span<X509* const>();
    crypto::VerifyOptions options;
    options.sslServer = true;
    // A certificate given as an anchor is trusted as it stands, even when it is an intermediate.
    options.partialChain = true;
    const auto result = crypto::verifyChain(leaf, intermediates, store.get(), options);
    if (result.setupFailure == crypto::VerifySetupFailure::noContext)
        return {-1, "X509_STORE_CTX_new failed"};
    if (result.setupFailure)
        return {-1, "X509_STORE_CTX_init failed"};
    if (result.trusted)
        return {0, "ok"};
    std::string message = libraryText(X509_verify_cert_error_string(result.error));
    // Depth 0 is the leaf and higher numbers lead towards the anchor, as in "unable to get local
    // issuer certificate (depth 1: Example CA)".
    if (result.failedCertificate)
        message += " (depth " + std::to_string(result.errorDepth) + ": " +
                   certificateInfo(result.failedCertificate.get()).displayName() + ")";
    ERR_clear_error();
    return {result.error, message};
}

// Addresses and DNS names are separate kinds of entry in a certificate, so each needs its own
// check. inet_pton only tells them apart; the bytes it writes are not used. An IPv6 address must
// come without brackets, or it is taken for a name.
bool TLSProbe::checkHost(X509* leaf, const std::string& name)
{
    in_addr v4{};
    in6_addr v6{};
    bool matches = false;
    if (::inet_pton(AF_INET, name.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, name.c_str(), &v6) == 1)
        matches = X509_check_ip_asc(leaf, name.c_str(), 0) == 1;
    else
        matches = X509_check_host(leaf, name.data(), name.size(), 0, nullptr) == 1;
    ERR_clear_error();
    return matches;
}

// Starts from "unreadable" with the raw bytes attached, so each early return still gives the
// caller the staple itself.
protocol::OCSPStapleInfo TLSProbe::stapledOCSP(std::span<const std::uint8_t> bytes)
{
    protocol::OCSPStapleInfo info{"unreadable", std::nullopt, std::nullopt, std::nullopt,
                                  Bytes(bytes.begin(), bytes.end())};
    const unsigned char* cursor = bytes.data();
    crypto::OCSPResponseHandle response(
        d2i_OCSP_RESPONSE(nullptr, &cursor, static_cast<long>(bytes.size())));
    if (!response) {
        ERR_clear_error();
        return info;
    }
    const int status = OCSP_response_status(response.get());
    // This is the responder's status for the whole request, not the certificate's. An answer such
    // as "try later" carries no certificate status, so reading stops here.
    if (status != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
        info.status = "response status: " + libraryText(OCSP_response_status_str(status));
        return info;
    }
    // The get1 call returns an owned object. The times and the single response read below are
    // borrowed from it, so they are converted while the handle lives.
    crypto::OCSPBasicHandle basic(OCSP_response_get1_basic(response.get()));
    if (!basic) {
        ERR_clear_error();
        return info;
    }
    info.producedAt = instant(OCSP_resp_get0_produced_at(basic.get()));
    // Only the first single response is read. With none, the status stays "unreadable" although
    // producedAt may be set.
    if (OCSP_resp_count(basic.get()) >= 1) {
        if (OCSP_SINGLERESP* single = OCSP_resp_get0(basic.get(), 0)) {
            int reason = 0;
            ASN1_GENERALIZEDTIME* revoked = nullptr;
            ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
            ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
            const int certificateStatus = OCSP_single_get0_status(single, &reason, &revoked, &thisUpdate, &nextUpdate);
            switch (certificateStatus) {
            case V_OCSP_CERTSTATUS_GOOD:
                info.status = "good";
                break;
            case V_OCSP_CERTSTATUS_UNKNOWN:
                info.status = "unknown";
                break;
            case V_OCSP_CERTSTATUS_REVOKED: {
                info.status = "REVOKED";
                // Without a readable revocation time the status is plain "REVOKED".
                if (auto when = instant(revoked))
                    info.status += " on " + Formatting::gmt(*when);
                break;
            }
            default:
                info.status = "status " + std::to_string(certificateStatus);
            }
            info.thisUpdate = instant(thisUpdate);
            // OCSP allows nextUpdate to be left out; the pointer is then null and the field stays
            // empty.
            info.nextUpdate = instant(nextUpdate);
        }
    }
    ERR_clear_error();
    return info;
}

} // namespace vantrel::engine
