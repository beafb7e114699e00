#include "zone-checks/DNSSECFindings.h"

#include "core/TextRules.h"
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

std::vector<const DNSResourceRecord*> ofType(
    const std::vector<DNSResourceRecord>& records, dns::DNSRecordType type)
{
    std::vector<const DNSResourceRecord*> out;
    for (const auto& r : records)
        if (r.type == type)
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

// A DS that a validator can use: DS data whose digest type it implements.
bool hasSupportedDigest(const DNSResourceRecord& ds)
{
    const auto* d = ds.rdata.as<DNSRData::DS>();
    return d && dnsanalysis::DSMatcher::digest(dns::DNSName::root(), {}, d->digestType).has_value();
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
        return { ZoneFinding(label,
            "The zone is signed but the parent holds no DS record: resolvers cannot validate it. The DS "
            "must be published at the registrar.",
            Tone::warning,
            "Take the DS record (or the DNSKEY) from the DNS provider and enter it at the registrar; "
            "validation starts once the parent serves it.",
            std::nullopt, Reference::rfc(9364)) };
    }
    if (std::none_of(
            ds.begin(), ds.end(), [](const DNSResourceRecord* r) { return hasSupportedDigest(*r); })) {
        // Validators skip DS records they cannot use; with none left the zone is insecure to them,
        // not bogus (RFC 4035 section 5.2).
        std::vector<std::string> types;
        for (const auto* r : ds)
            if (const auto* d = r->rdata.as<DNSRData::DS>()) {
                auto type = dns::DNSSECAlgorithm::digestName(d->digestType);
                if (std::find(types.begin(), types.end(), type) == types.end())
                    types.push_back(std::move(type));
            }
        const auto n = static_cast<long long>(ds.size());
        return { ZoneFinding(label,
            std::to_string(n) + " DS record" + plural(n) + " at the parent, with no digest type "
                + "validators support (" + text::joined(types, ", ")
                + "): validating resolvers treat the zone as unsigned",
            Tone::warning,
            "Answers from the zone are not validated. Publish a DS with digest type SHA-256 (2) for "
            "the current KSK at the registrar.",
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
    for (const auto* r : ds)
        if (std::any_of(keys.begin(), keys.end(),
                [&](const DNSResourceRecord* k) { return dsNamesKey(*r, *k, zone); }))
            matched.push_back(dsText(*r->rdata.as<DNSRData::DS>()));
    if (matched.empty())
        return { ZoneFinding(label,
            "No DS at the parent matches a DNSKEY in the zone: the chain of trust is broken and "
            "validating resolvers answer SERVFAIL. A key rollover gone wrong, or a stale DS at the "
            "registrar.",
            Tone::bad,
            "Publish a DS for the current KSK at the registrar (the provider shows it), then remove "
            "the old one. RFC 7583 describes the rollover timing.",
            std::nullopt, rfc7583) };

    std::vector<ZoneFinding> findings;
    findings.emplace_back(
        label, "The parent's DS matches a key in the zone (" + text::joined(matched, "; ") + ")", Tone::good);
    if (const auto stale = static_cast<long long>(ds.size() - matched.size()); stale > 0)
        findings.emplace_back(label,
            std::to_string(stale) + " DS record" + plural(stale)
                + " at the parent match no key: leftovers from an old key",
            Tone::warning,
            "Harmless while one DS matches; remove the stale ones at the registrar so a future "
            "rollover is not mistaken.",
            std::nullopt, rfc7583);
    return findings;
}

} // namespace

std::vector<ZoneFinding> dnssecFindings(const dns::DNSName& zone,
    const std::vector<DNSResourceRecord>& dsAnswer, const std::vector<DNSResourceRecord>& dnskeyAnswer,
    const std::vector<DNSResourceRecord>& rrsigs, bool validatedByResolver, const std::string& resolverName,
    Date now, DNSSECQueryFailures failures)
{
    const auto ds = ofType(dsAnswer, dns::DNSRecordType::ds);
    const auto keys = ofType(dnskeyAnswer, dns::DNSRecordType::dnskey);
    if (ds.empty() && keys.empty()) {
        if (failures.ds || failures.dnskey)
            return { ZoneFinding(
                "DNSSEC", "DNSSEC could not be checked: the DNS query failed", Tone::warning) };
        return { ZoneFinding("DNSSEC",
            "The zone is not signed. Nothing is wrong; resolvers cannot verify its answers either.",
            Tone::info) };
    }

    std::vector<ZoneFinding> findings;
    for (const auto* key : keys)
        if (const auto* k = key->rdata.as<DNSRData::DNSKEY>())
            findings.emplace_back("DNSKEY",
                keyKind(k->flags) + " tag " + std::to_string(DNSRData::keyTag(key->rawRData)) + ", "
                    + name(k->algorithm),
                Tone::info);

    const auto chain = chainOfTrust(zone, ds, keys, failures);
    findings.insert(findings.end(), chain.begin(), chain.end());

    if (validatedByResolver)
        findings.emplace_back("Validation", "Validated by " + resolverName + " (AD flag set)", Tone::good);
    else
        findings.emplace_back("Validation",
            resolverName + " did not set the AD flag: it does not validate, or validation failed",
            Tone::info);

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
