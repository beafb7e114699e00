#include "zone-checks/DNSSECFindings.h"

#include "basics/TextRules.h"
#include "dns-analysis/DSMatcher.h"
#include "reports/LocalDates.h"
#include "zone-checks/ZoneText.h"

#include <algorithm>
#include <cmath>

namespace vantrel::zonechecks::ZoneChecks {

namespace {

using Tone = ZoneFinding::Tone;
using dns::DNSRData;
using dns::DNSResourceRecord;
using dns::DNSSECAlgorithm::name;

// The zone's own records of the type.
std::vector<const DNSResourceRecord*> ownRecords(
    const std::vector<DNSResourceRecord>& records, dns::DNSRecordType type, const dns::DNSName& zone)
{
    std::vector<const DNSResourceRecord*> out;
    for (const auto& r : records)
        if (r.type == type && sameName(r.name, zone))
            out.push_back(&r);
    return out;
}

std::string keyKind(std::uint16_t flags)
{
    constexpr std::uint16_t zoneKey = 0x0100, secureEntryPoint = 0x0001;
    if (!(flags & zoneKey))
        return "key";
    return (flags & secureEntryPoint) ? "KSK" : "ZSK";
}

bool dsNamesKey(const DNSResourceRecord& ds, const DNSResourceRecord& key, const dns::DNSName& zone)
{
    const auto* d = ds.rdata.as<DNSRData::DS>();
    const auto* k = key.rdata.as<DNSRData::DNSKEY>();
    if (!d || !k || k->algorithm != d->algorithm || DNSRData::keyTag(key.rawRData) != d->keyTag)
        return false;
    const auto digest = dnsanalysis::DSMatcher::digest(zone, key.rawRData, d->digestType);
    return digest && *digest == d->digest;
}

// Algorithms validators implement for zone signing (RFC 8624 section 3.1): not RSAMD5, DSA or
// ECC-GOST, and no unassigned or private number.
bool isValidatingAlgorithm(std::uint8_t algorithm)
{
    switch (algorithm) {
    case 5:
    case 7:
    case 8:
    case 10:
    case 13:
    case 14:
    case 15:
    case 16:
        return true;
    default:
        return false;
    }
}

bool isSupportedDigest(std::uint8_t digestType)
{
    return dnsanalysis::DSMatcher::digest(dns::DNSName::root(), {}, digestType).has_value();
}

// A DS that a validator can use: DS data with an algorithm and a digest type it implements.
bool isUsable(const DNSResourceRecord& ds)
{
    const auto* d = ds.rdata.as<DNSRData::DS>();
    return d && isValidatingAlgorithm(d->algorithm) && isSupportedDigest(d->digestType);
}

void addOnce(std::vector<std::string>& list, std::string item)
{
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(std::move(item));
}

// Why validators can use none of `ds`: the digest types and algorithms they lack, and the records
// that do not decode.
std::string unusableReasons(const std::vector<const DNSResourceRecord*>& ds)
{
    std::vector<std::string> digests, algorithms;
    long long undecodable = 0;
    for (const auto* r : ds) {
        const auto* d = r->rdata.as<DNSRData::DS>();
        if (!d) {
            ++undecodable;
            continue;
        }
        if (!isSupportedDigest(d->digestType))
            addOnce(digests, dns::DNSSECAlgorithm::digestName(d->digestType));
        if (!isValidatingAlgorithm(d->algorithm))
            addOnce(algorithms, name(d->algorithm));
    }
    std::vector<std::string> reasons;
    if (!digests.empty())
        reasons.push_back("digests " + text::joined(digests, ", "));
    if (!algorithms.empty())
        reasons.push_back("algorithms " + text::joined(algorithms, ", "));
    if (undecodable > 0)
        reasons.push_back(std::to_string(undecodable) + " that cannot be decoded");
    return text::joined(reasons, "; ");
}

std::string dsText(const DNSRData::DS& ds)
{
    return "tag " + std::to_string(ds.keyTag) + ", " + name(ds.algorithm) + ", "
        + dns::DNSSECAlgorithm::digestName(ds.digestType);
}

std::vector<ZoneFinding> chainOfTrust(const dns::DNSName& zone,
    const std::vector<const DNSResourceRecord*>& ds, const std::vector<const DNSResourceRecord*>& keys,
    DNSSECQueryFailures failures)
{
    const std::string label = "Chain of trust";
    const auto rfc7583 = Reference::rfc(7583);
    if (ds.empty()) {
        if (failures.ds)
            return { ZoneFinding(label,
                "The chain of trust could not be checked: the DS query at the parent failed",
                Tone::warning) };
        if (zone.isRoot())
            return { ZoneFinding(label,
                "The root zone has no parent: validators trust its keys through their configured trust "
                "anchor",
                Tone::neutral) };
        return { ZoneFinding(label,
            "The zone is signed but the parent holds no DS record: resolvers cannot validate it. The DS "
            "must be published at the registrar.",
            Tone::warning,
            "Take the DS record (or the DNSKEY) from the DNS provider and enter it at the registrar; "
            "validation starts once the parent serves it.",
            std::nullopt, Reference::rfc(9364)) };
    }
    if (std::none_of(ds.begin(), ds.end(), [](const DNSResourceRecord* r) { return isUsable(*r); })) {
        // Validators skip DS records they cannot use; with none left the zone is insecure to them,
        // not bogus (RFC 4035 section 5.2).
        const auto n = static_cast<long long>(ds.size());
        return { ZoneFinding(label,
            std::to_string(n) + " DS record" + plural(n) + " at the parent, none that validators can use ("
                + unusableReasons(ds) + "): validating resolvers treat the zone as unsigned",
            Tone::warning,
            "Answers from the zone are not validated. Publish a DS with digest type SHA-256 (2) for "
            "the current KSK, signed with an algorithm such as ECDSAP256SHA256 (13), at the registrar.",
            std::nullopt, Reference::rfc(4035)) };
    }
    if (keys.empty()) {
        if (failures.dnskey)
            return { ZoneFinding(label,
                "The chain of trust could not be checked: the zone's DNSKEY query failed", Tone::warning) };
        return { ZoneFinding(label,
            "The parent holds a DS record but the zone serves no DNSKEY: validating resolvers answer "
            "SERVFAIL for every name in it.",
            Tone::bad,
            "Either sign the zone again with the key the DS names, or remove the DS at the registrar. "
            "Until then the domain is unreachable through Cloudflare, Google, Quad9 and every "
            "validating resolver.",
            std::nullopt, rfc7583) };
    }

    std::vector<std::string> matched;
    long long undecodable = 0;
    for (const auto* r : ds) {
        if (!r->rdata.is<DNSRData::DS>())
            ++undecodable;
        else if (isUsable(*r) && std::any_of(keys.begin(), keys.end(), [&](const DNSResourceRecord* k) {
                     return dsNamesKey(*r, *k, zone);
                 }))
            matched.push_back(dsText(*r->rdata.as<DNSRData::DS>()));
    }
    const auto undecodableFinding = [&] {
        return ZoneFinding(label,
            std::to_string(undecodable) + " DS record" + plural(undecodable)
                + " at the parent cannot be decoded: validators ignore " + (undecodable == 1 ? "it" : "them"),
            Tone::warning, "Remove it at the registrar and publish the DS the DNS provider shows.",
            std::nullopt, Reference::rfc(4034));
    };
    if (matched.empty()) {
        std::vector<ZoneFinding> findings { ZoneFinding(label,
            "No DS at the parent matches a DNSKEY in the zone: the chain of trust is broken and "
            "validating resolvers answer SERVFAIL. A key rollover gone wrong, or a stale DS at the "
            "registrar.",
            Tone::bad,
            "Publish a DS for the current KSK at the registrar (the provider shows it), then remove "
            "the old one. RFC 7583 describes the rollover timing.",
            std::nullopt, rfc7583) };
        if (undecodable > 0)
            findings.push_back(undecodableFinding());
        return findings;
    }

    std::vector<ZoneFinding> findings;
    findings.emplace_back(
        label, "The parent's DS matches a key in the zone (" + text::joined(matched, "; ") + ")", Tone::good);
    if (const auto stale = static_cast<long long>(ds.size() - matched.size()) - undecodable; stale > 0)
        findings.emplace_back(label,
            std::to_string(stale) + " DS record" + plural(stale)
                + " at the parent match no key: leftovers from an old key",
            Tone::warning,
            "Harmless while one DS matches; remove the stale ones at the registrar so a future "
            "rollover is not mistaken.",
            std::nullopt, rfc7583);
    if (undecodable > 0)
        findings.push_back(undecodableFinding());
    return findings;
}

} // namespace

std::vector<ZoneFinding> dnssecFindings(const dns::DNSName& zone,
    const std::vector<DNSResourceRecord>& dsAnswer, const std::vector<DNSResourceRecord>& dnskeyAnswer,
    const std::vector<DNSResourceRecord>& rrsigs, bool validatedByResolver, const std::string& resolverName,
    Date now, DNSSECQueryFailures failures)
{
    const auto ds = ownRecords(dsAnswer, dns::DNSRecordType::ds, zone);
    const auto keys = ownRecords(dnskeyAnswer, dns::DNSRecordType::dnskey, zone);
    if (ds.empty() && keys.empty()) {
        if (failures.ds || failures.dnskey)
            return { ZoneFinding(
                "DNSSEC", "DNSSEC could not be checked: the DNS query failed", Tone::warning) };
        return { ZoneFinding("DNSSEC",
            "The zone is not signed. Nothing is wrong; resolvers cannot verify its answers either.",
            Tone::neutral) };
    }

    std::vector<ZoneFinding> findings;
    for (const auto* key : keys)
        if (const auto* k = key->rdata.as<DNSRData::DNSKEY>())
            findings.emplace_back("DNSKEY",
                keyKind(k->flags) + " tag " + std::to_string(DNSRData::keyTag(key->rawRData)) + ", "
                    + name(k->algorithm),
                Tone::neutral);

    const auto chain = chainOfTrust(zone, ds, keys, failures);
    findings.insert(findings.end(), chain.begin(), chain.end());

    if (failures.refusedByResolver)
        findings.emplace_back("Validation",
            resolverName
                + " refuses the zone: it answers SERVFAIL, as validating resolvers do when validation "
                  "fails; these findings come from its answers with checking disabled",
            Tone::bad,
            "Every validating resolver refuses the names in the zone until the chain of trust and the "
            "signatures judged here are mended.",
            std::nullopt, Reference::rfc(4035));
    else if (validatedByResolver)
        findings.emplace_back("Validation", "Validated by " + resolverName + " (AD flag set)", Tone::good);
    else
        findings.emplace_back("Validation",
            resolverName + " did not set the AD flag: it does not validate, or validation failed",
            Tone::neutral);

    // Only the zone's own signatures: the parent's RRSIG over the DS follows the parent's schedule.
    std::optional<std::uint32_t> earliest;
    for (const auto& r : rrsigs)
        if (const auto* sig = r.rdata.as<DNSRData::RRSIG>(); sig && sameName(sig->signer, zone))
            earliest = std::min(earliest.value_or(sig->expiration), sig->expiration);
    if (!earliest)
        return findings;

    const Date expiry { static_cast<double>(*earliest) };
    const auto when = Formatting::utc(expiry);
    const double days = (expiry.secondsSince1970 - now.secondsSince1970) / 86400.0;
    const auto rfc9364 = Reference::rfc(9364);
    if (days < 0) {
        findings.emplace_back("Signatures",
            "A signature expired on " + when + ": validating resolvers refuse the zone", Tone::bad,
            "Re-sign the zone now; then make signing automatic (every DNS provider and signer can), "
            "so it never lapses again.",
            std::nullopt, rfc9364);
    } else if (days < 7) {
        const auto whole = static_cast<long long>(std::trunc(days));
        findings.emplace_back("Signatures",
            "The earliest signature expires on " + when + ", in " + std::to_string(whole) + " day"
                + plural(whole) + ": re-signing had better be automatic",
            Tone::warning,
            "Check that the signer runs and re-signs well before expiry; an expired signature takes "
            "the whole zone off validating resolvers.",
            std::nullopt, rfc9364);
    } else {
        findings.emplace_back("Signatures", "Valid; the earliest expires on " + when, Tone::good);
    }
    return findings;
}

} // namespace vantrel::zonechecks::ZoneChecks
