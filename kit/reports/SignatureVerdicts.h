#pragma once

// The verdict lines on the signatures (RRSIG records) of an answer, as a lookup shows and reports
// them. Pure functions; they never fail.

#include "dns/DNSMessage.h"
#include "reports/ReportDocument.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::reports {

// One verdict line on a signature of the answer, with its tone.
struct SignatureVerdict
{
    std::string text;
    Tone tone = Tone::neutral;
    friend bool operator==(const SignatureVerdict&, const SignatureVerdict&) = default;
};

// What checking one signature came to.
struct SignatureCheck
{
    enum class Kind {
        unverifiableAlgorithm, // an algorithm the app does not verify
        noKey, // no DNSKEY at the signer with the signature's tag and algorithm
        verified, // a key verifies it and it is within its validity window
        outsideValidity, // a key verifies it, but outside its validity window
        engineProblem, // the engine could not check it
        doesNotVerify, // no key verifies it
    };
    Kind kind = Kind::doesNotVerify;
    // verified: the key that verified; doesNotVerify: the first key tried.
    std::uint16_t keyTag = 0;
    // verified: the engine that checked (its version text); engineProblem: why it could not.
    std::string detail;
    // verified: whether the answer carries AD, the resolver's own validation that ties the key to
    // the root (the key itself came from the same resolver).
    bool authenticated = false;
};

// The line on the RRSIG record `rrsig` (a record whose data is an RRSIG); an empty text for
// another record.
SignatureVerdict signatureVerdict(const dns::DNSResourceRecord& rrsig, const SignatureCheck& check);

// The records of the answer section the RRSIG record covers: its owner name and covered type.
std::vector<dns::DNSResourceRecord> coveredRecords(
    const dns::DNSMessage& message, const dns::DNSResourceRecord& rrsig);

} // namespace vantrel::reports
