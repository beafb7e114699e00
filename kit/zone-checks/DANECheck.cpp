#include "zone-checks/DANECheck.h"

#include "certificates/Digests.h"
#include "zone-checks/ZoneText.h"

#include <algorithm>

namespace vantrel::zonechecks::DANECheck {

namespace {

std::optional<Bytes> associationValue(const Bytes& bytes, std::uint8_t matchingType)
{
    using certificates::DigestAlgorithm;
    switch (matchingType) {
    case 0:
        return bytes;
    case 1:
        return certificates::Digests::compute(bytes)[DigestAlgorithm::sha256];
    case 2:
        return certificates::Digests::compute(bytes)[DigestAlgorithm::sha512];
    default:
        return std::nullopt;
    }
}

std::optional<int> firstMatch(const dns::DNSRData::TLSA& tlsa, const std::vector<ChainCertificate>& chain)
{
    // PKIX-EE and DANE-EE name the leaf; the other usages may name any certificate of the chain.
    const std::size_t tried = (tlsa.usage == 1 || tlsa.usage == 3) ? 1 : chain.size();
    for (std::size_t i = 0; i < tried; ++i) {
        const auto& certificate = chain[i];
        const Bytes* bytes = tlsa.selector == 0 ? &certificate.der
            : tlsa.selector == 1                ? (certificate.spki ? &*certificate.spki : nullptr)
                                                : nullptr;
        if (!bytes)
            continue;
        if (associationValue(*bytes, tlsa.matchingType) == tlsa.data)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

} // namespace

std::string Match::usageName() const
{
    switch (usage) {
    case 0:
        return "CA constraint (PKIX-TA)";
    case 1:
        return "service certificate constraint (PKIX-EE)";
    case 2:
        return "trust anchor assertion (DANE-TA)";
    case 3:
        return "domain-issued certificate (DANE-EE)";
    default:
        return "usage " + std::to_string(usage);
    }
}

std::string Match::selectorName() const
{
    switch (selector) {
    case 0:
        return "full certificate";
    case 1:
        return "public key";
    default:
        return "selector " + std::to_string(selector);
    }
}

std::string Match::matchingName() const
{
    switch (matchingType) {
    case 0:
        return "exact";
    case 1:
        return "SHA-256";
    case 2:
        return "SHA-512";
    default:
        return "matching type " + std::to_string(matchingType);
    }
}

std::string Match::summary() const
{
    return std::to_string(usage) + " " + std::to_string(selector) + " " + std::to_string(matchingType) + " — "
        + usageName() + ", " + selectorName() + ", " + matchingName();
}

bool Match::isUsable() const
{
    return usage <= 3 && selector <= 1 && matchingType <= 2;
}

std::size_t Verdict::usableCount() const
{
    return static_cast<std::size_t>(
        std::count_if(matches.begin(), matches.end(), [](const Match& m) { return m.isUsable(); }));
}

std::optional<std::string> Verdict::clientConsequence() const
{
    if (kind != Kind::matched && kind != Kind::unmatched)
        return std::nullopt;
    if (!dnssecValidated)
        return "The TLSA answer was not DNSSEC-validated: DANE clients ignore these records";
    if (kind == Kind::unmatched)
        return "DANE clients refuse this server: no TLSA record matches the presented chain";
    // RFC 7671 §5: only DANE-EE stands on its own; DANE-TA still needs the chain to validate up to
    // the named certificate, the PKIX usages a chain that validates to a trusted root as well.
    const auto matchedWith = [this](std::uint8_t usage) {
        return std::any_of(matches.begin(), matches.end(),
                           [usage](const Match& m) { return m.matchedIndex && m.usage == usage; });
    };
    if (matchedWith(3))
        return "DANE clients accept the presented chain";
    if (matchedWith(2))
        return "DANE clients accept the presented chain if it validates up to the matched trust anchor";
    return "DANE clients accept the presented chain only if it also validates to a trusted root";
}

Verdict evaluate(const std::vector<dns::DNSResourceRecord>& tlsa, const std::vector<ChainCertificate>& chain,
    bool dnssecValidated)
{
    Verdict verdict;
    verdict.dnssecValidated = dnssecValidated;
    std::vector<const dns::DNSResourceRecord*> records;
    for (const auto& r : tlsa)
        if (r.type == dns::DNSRecordType::tlsa)
            records.push_back(&r);
    if (records.empty())
        return verdict;
    if (chain.empty()) {
        verdict.kind = Verdict::Kind::unusable;
        verdict.message = "The server sent no certificate.";
        return verdict;
    }
    bool anyMatched = false;
    for (const auto* record : records) {
        const auto* data = record->rdata.as<dns::DNSRData::TLSA>();
        if (!data)
            continue;
        Match match { *record, data->usage, data->selector, data->matchingType, std::nullopt };
        if (match.isUsable())
            match.matchedIndex = firstMatch(*data, chain);
        anyMatched = anyMatched || match.matchedIndex.has_value();
        verdict.matches.push_back(std::move(match));
    }
    if (verdict.matches.empty()) {
        verdict.kind = Verdict::Kind::unusable;
        verdict.message = "The TLSA records could not be read.";
        return verdict;
    }
    if (verdict.usableCount() == 0) {
        verdict.kind = Verdict::Kind::unusable;
        verdict.message = "No usable TLSA record: every record uses an unassigned usage, selector or matching "
                          "type, and DANE clients ignore such records.";
        return verdict;
    }
    verdict.kind = anyMatched ? Verdict::Kind::matched : Verdict::Kind::unmatched;
    return verdict;
}

std::optional<Bytes> spki(std::string_view pem)
{
    std::string body;
    for (const auto& line : nonEmptyLines(pem))
        if (line.rfind("-----", 0) != 0)
            body += line;
    return lenientBase64(body);
}

} // namespace vantrel::zonechecks::DANECheck
