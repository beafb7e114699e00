/*
 * Words the outcome of checking one RRSIG record as a line with a tone, and picks the answer
 * records that such a signature covers. Both functions first look for RRSIG data in the record and
 * give an empty result without it. The check itself is done by the caller, who passes its outcome
 * in.
 */
#include "reports/SignatureVerdicts.h"

#include "dns/Vocabulary.h"

namespace vantrel::reports {

SignatureVerdict signatureVerdict(const dns::DNSResourceRecord& record, const SignatureCheck& check)
{
    const auto* rrsig = std::get_if<dns::DNSRData::RRSIG>(&record.rdata.value);
    if (!rrsig)
        return {};
    const std::string prefix = "RRSIG over " + rrsig->typeCovered.name() + " at " + record.name.unicode() + ": ";
    const std::string algorithm = dns::DNSSECAlgorithm::name(rrsig->algorithm);
    using Kind = SignatureCheck::Kind;
    switch (check.kind) {
    case Kind::unverifiableAlgorithm:
        return { prefix + algorithm + " is not an algorithm the app verifies", Tone::warning };
    case Kind::noKey:
        // No key was found here, so the tag is the one the signature names; the verified and
        // failed cases use check.keyTag instead.
        return { prefix + "no DNSKEY with tag " + std::to_string(rrsig->keyTag) + " and " + algorithm + " at "
                + rrsig->signer.unicode() + " \u2014 the signature cannot be checked",
            Tone::warning };
    case Kind::outsideValidity:
        return { prefix + "the signature is right but outside its validity window", Tone::bad };
    case Kind::verified: {
        std::string line = prefix + "verified with DNSKEY tag " + std::to_string(check.keyTag) + " (" + algorithm
            + ") by " + check.detail;
        // A matching key alone earns a neutral tone; good also needs the authenticated flag.
        if (check.authenticated)
            return { std::move(line), Tone::good };
        return { line + " \u2014 the key comes from the same resolver and is not chained to the root",
            Tone::neutral };
    }
    case Kind::engineProblem:
        return { prefix + check.detail, Tone::warning };
    case Kind::doesNotVerify:
        return { prefix + "does NOT verify with DNSKEY tag " + std::to_string(check.keyTag)
                + " \u2014 the data or the signature is wrong",
            Tone::bad };
    }
    return {};
}

std::vector<dns::DNSResourceRecord> coveredRecords(
    const dns::DNSMessage& message, const dns::DNSResourceRecord& record)
{
    std::vector<dns::DNSResourceRecord> rrset;
    const auto* rrsig = std::get_if<dns::DNSRData::RRSIG>(&record.rdata.value);
    if (!rrsig)
        return rrset;
    // Only the answer section is searched, by type and owner name; the order of the answer is
    // kept.
    for (const auto& other : message.answers)
        if (other.type == rrsig->typeCovered && other.name == record.name)
            rrset.push_back(other);
    return rrset;
}

} // namespace vantrel::reports
