#pragma once

#include "dns/DNSMessage.h"
#include "core/Bytes.h"
#include "protocol/Conversion.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantrel::dnsanalysis {

// One prepared DNSSEC signature check: the RRSIG, the DNSKEY chosen to verify it, and the request
// the engine answers with whether the signature verifies.
struct SignatureVerification
{
    dns::DNSResourceRecord rrsig;
    dns::DNSResourceRecord key;
    std::uint16_t keyTag = 0;
    std::uint8_t algorithm = 0;
    protocol::VerifySignatureRequest request;

    // None when the algorithm is not verified here, no zone key of the signer carries the RRSIG's
    // tag and algorithm with a usable key, the signature has the wrong shape, or the RRset holds
    // nothing the RRSIG covers. The first qualifying key in `keys` is chosen.
    static std::optional<SignatureVerification> prepare(const dns::DNSResourceRecord& rrsig,
                                                        const std::vector<dns::DNSResourceRecord>& rrset,
                                                        const std::vector<dns::DNSResourceRecord>& keys);

    // Inception <= now <= expiration, as plain 32-bit numbers of seconds since 1970.
    bool isCurrent(Date at) const;

    friend bool operator==(const SignatureVerification&, const SignatureVerification&) = default;
};

std::size_t hashValue(const SignatureVerification& verification);

} // namespace vantrel::dnsanalysis

template <>
struct std::hash<vantrel::dnsanalysis::SignatureVerification>
{
    std::size_t operator()(const vantrel::dnsanalysis::SignatureVerification& v) const
    {
        return vantrel::dnsanalysis::hashValue(v);
    }
};
