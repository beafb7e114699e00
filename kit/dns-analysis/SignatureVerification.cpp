/*
 * Turns an RRSIG, the RRset it covers and a pool of DNSKEYs into self-contained verification
 * requests, without doing the cryptography itself. The signature and the signed data are prepared
 * once, then copied into a request for each key that passes the filters. The validity period is a
 * separate question: candidates() ignores it, so a caller has to ask isCurrent() as well.
 */
#include "dns-analysis/SignatureVerification.h"

#include "dns-analysis/DNSSECKeys.h"
#include "dns/HashCombine.h"

#include <cmath>
#include <functional>

namespace vantrel::dnsanalysis {

using dns::DNSRData;

std::vector<SignatureVerification> SignatureVerification::candidates(const dns::DNSResourceRecord& rrsig,
                                                                     const std::vector<dns::DNSResourceRecord>& rrset,
                                                                     const std::vector<dns::DNSResourceRecord>& keys)
{
    const auto* sig = rrsig.rdata.as<DNSRData::RRSIG>();
    if (!sig || !DNSSECKeys::isVerifiable(sig->algorithm))
        return {};
    auto signature = DNSSECKeys::librarySignature(sig->algorithm, sig->signature);
    auto data = DNSSECCanonical::signedData(rrsig, rrset);
    if (!signature || !data)
        return {};

    std::vector<SignatureVerification> found;
    for (const auto& record : keys) {
        if (record.type != dns::DNSRecordType::dnskey || record.name != sig->signer)
            continue;
        const auto* dnskey = record.rdata.as<DNSRData::DNSKEY>();
        // 0x0100 is the Zone Key flag of RFC 4034, so flags of 256 and 257 both pass and 0 does
        // not.
        if (!dnskey || dnskey->algorithm != sig->algorithm || (dnskey->flags & 0x0100) == 0)
            continue;
        if (DNSRData::keyTag(record.rawRData) != sig->keyTag)
            continue;
        auto publicKey = DNSSECKeys::subjectPublicKeyInfo(sig->algorithm, dnskey->key);
        if (!publicKey)
            continue;
        found.push_back(SignatureVerification{
            rrsig, record, sig->keyTag, sig->algorithm,
            protocol::VerifySignatureRequest{std::move(*publicKey), DNSSECKeys::digestName(sig->algorithm), *data,
                                             *signature}});
    }
    return found;
}

bool SignatureVerification::isCurrent(Date at) const
{
    const auto* sig = rrsig.rdata.as<DNSRData::RRSIG>();
    // NaN has to be turned away here, because converting it to an integer below would be
    // undefined.
    if (!sig || std::isnan(at.secondsSince1970))
        return false;
    const double whole = std::trunc(at.secondsSince1970);
    // Clamping keeps the cast in range: -5 becomes 0 and 5e9 becomes 4294967295. Fractions were
    // dropped first, so 1000.9 still counts as current at an expiration of 1000.
    const std::uint32_t now = whole <= 0 ? 0 : whole >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(whole);
    return sig->inception <= now && now <= sig->expiration;
}

std::size_t hashValue(const SignatureVerification& verification)
{
    using dns::detail::hashBytes;
    using dns::detail::hashCombine;
    std::size_t seed = dns::hashValue(verification.rrsig);
    hashCombine(seed, dns::hashValue(verification.key));
    hashCombine(seed, verification.keyTag);
    hashCombine(seed, verification.algorithm);
    const auto& request = verification.request;
    hashBytes(seed, request.publicKeyDER);
    // Mixing in the presence flag keeps an absent digest distinct from a present but empty one.
    hashCombine(seed, request.digest.has_value());
    if (request.digest)
        hashCombine(seed, std::hash<std::string>{}(*request.digest));
    hashBytes(seed, request.data);
    hashBytes(seed, request.signature);
    return seed;
}

} // namespace vantrel::dnsanalysis
