#pragma once

#include "basics/Bytes.h"
#include "dns/DNSMessage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whether the TLSA records of a TLS service (RFC 6698) match the chain the server presented. Only
// bytes and digests are compared: no signature or trust path is verified.
namespace vantrel::zonechecks::DANECheck {

// One certificate of the presented chain: its DER and the DER of its SubjectPublicKeyInfo.
struct ChainCertificate
{
    Bytes der;
    std::optional<Bytes> spki;
};

struct Match
{
    dns::DNSResourceRecord record;
    std::uint8_t usage = 0;
    std::uint8_t selector = 0;
    std::uint8_t matchingType = 0;
    // Position of the first matching certificate among those tried (0 = leaf).
    std::optional<int> matchedIndex;

    std::string usageName() const;
    std::string selectorName() const;
    std::string matchingName() const;
    // "3 1 1 — domain-issued certificate (DANE-EE), public key, SHA-256"
    std::string summary() const;
    // Whether the usage, selector and matching type are all assigned ones; DANE clients ignore
    // any other record (RFC 6698 §4.1), so it never matches.
    bool isUsable() const;

    friend bool operator==(const Match&, const Match&) = default;
};

struct Verdict
{
    // In declaration order.
    enum class Kind { noRecords, matched, unmatched, unusable };

    Kind kind = Kind::noRecords;
    // matched, unmatched and unusable: one entry per readable TLSA record, in record order. Only
    // usable records decide between matched and unmatched; readable records none of which is
    // usable give unusable.
    std::vector<Match> matches;
    // unusable: why no judgement is possible.
    std::string message;
    // Whether the TLSA answer was DNSSEC-validated. DANE clients ignore records that were not.
    bool dnssecValidated = false;

    // What a DANE client makes of the verdict; none when there are no usable records to act on.
    // A match of a PKIX usage or of a trust anchor only helps when the chain also validates.
    std::optional<std::string> clientConsequence() const;
    // The usable records.
    std::size_t usableCount() const;

    friend bool operator==(const Verdict&, const Verdict&) = default;
};

// `tlsa`: the TLSA answer (other record types are skipped); `chain`: leaf first.
Verdict evaluate(const std::vector<dns::DNSResourceRecord>& tlsa, const std::vector<ChainCertificate>& chain,
    bool dnssecValidated);

// The DER bytes of one PEM object; none when the body does not decode.
std::optional<Bytes> spki(std::string_view pem);

} // namespace vantrel::zonechecks::DANECheck
