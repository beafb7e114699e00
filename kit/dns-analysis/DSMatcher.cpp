/*
 * Tells whether a DS record refers to a given DNSKEY by recomputing its digest with OpenSSL. The
 * cheap comparisons of algorithm and key tag come first, and the digest is computed only for a key
 * that passes both. Key tag and digest are taken over the record data as received, not over a
 * re-encoding.
 */
#include "dns-analysis/DSMatcher.h"

#include <openssl/evp.h>

namespace vantrel::dnsanalysis::DSMatcher {

std::optional<Bytes> digest(const dns::DNSName& zone, std::span<const std::uint8_t> dnskeyRData,
                            std::uint8_t digestType)
{
    const EVP_MD* md = digestType == 1 ? EVP_sha1() : digestType == 2 ? EVP_sha256() : digestType == 4 ? EVP_sha384()
                                                                                                       : nullptr;
    if (!md)
        return std::nullopt;
    Bytes input;
    zone.appendWireForm(input);
    input.insert(input.end(), dnskeyRData.begin(), dnskeyRData.end());
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), out.data(), &length, md, nullptr) != 1)
        return std::nullopt;
    out.resize(length);
    return out;
}

bool matches(const dns::DNSRData& ds, const dns::DNSResourceRecord& dnskey, const dns::DNSName& zone)
{
    const auto* d = ds.as<dns::DNSRData::DS>();
    if (!d)
        return false;
    const auto* key = dnskey.rdata.as<dns::DNSRData::DNSKEY>();
    if (!key || d->algorithm != key->algorithm)
        return false;
    // The key tag is a short checksum that different keys can share, so it only rules keys out;
    // the digest decides.
    if (dns::DNSRData::keyTag(dnskey.rawRData) != d->keyTag)
        return false;
    auto computed = digest(zone, dnskey.rawRData, d->digestType);
    // An unsupported digest type or a failed computation counts as no match.
    return computed && *computed == d->digest;
}

} // namespace vantrel::dnsanalysis::DSMatcher
