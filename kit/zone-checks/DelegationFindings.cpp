#include "zone-checks/DelegationFindings.h"

#include "basics/TextRules.h"
#include "dns/Presentation.h"
#include "zone-checks/ZoneText.h"

#include <algorithm>

namespace vantrel::zonechecks::ZoneChecks {

namespace {

using Tone = ZoneFinding::Tone;
using dns::DNSPresentation::duration;

std::set<std::string> hostKeys(const std::set<std::string>& hosts)
{
    std::set<std::string> keys;
    for (const auto& h : hosts)
        keys.insert(hostKey(h));
    return keys;
}

bool sameHosts(const std::set<std::string>& a, const std::set<std::string>& b)
{
    return hostKeys(a) == hostKeys(b);
}

// One spelling per host: two names that differ only in letter case are one server.
std::set<std::string> distinctHosts(const std::set<std::string>& hosts)
{
    std::set<std::string> keys, out;
    for (const auto& h : hosts)
        if (keys.insert(hostKey(h)).second)
            out.insert(h);
    return out;
}

// The hosts of `a`, as spelled there, that `b` does not name in any letter case.
std::set<std::string> hostsMissingFrom(const std::set<std::string>& a, const std::set<std::string>& b)
{
    const auto keys = hostKeys(b);
    std::set<std::string> out;
    for (const auto& h : a)
        if (!keys.contains(hostKey(h)))
            out.insert(h);
    return out;
}

} // namespace

std::vector<ZoneFinding> soaFindings(const dns::DNSResourceRecord& record)
{
    const auto* soa = record.rdata.as<dns::DNSRData::SOA>();
    if (!soa)
        return {};
    const auto rfc1912 = Reference::rfc(1912);
    std::vector<ZoneFinding> findings;
    findings.emplace_back("Primary", soa->mname.unicode() + ", contact " + mailbox(soa->rname), Tone::neutral);
    findings.emplace_back("Serial", std::to_string(soa->serial) + serialDateNote(soa->serial), Tone::neutral);

    const auto timers = "refresh " + duration(soa->refresh) + ", retry " + duration(soa->retry) + ", expire "
        + duration(soa->expire);
    if (soa->retry < soa->refresh && soa->refresh < soa->expire)
        findings.emplace_back("Timers", timers, Tone::good);
    else
        findings.emplace_back("Timers", timers, Tone::warning,
            "Secondaries expect retry < refresh < expire; out of order, they may stop serving the "
            "zone sooner than intended. RFC 1912 §2.2 gives the customary values.",
            std::nullopt, rfc1912);

    const auto negative = duration(soa->minimum) + " — how long a “no such record” answer is cached";
    if (soa->minimum <= 86400)
        findings.emplace_back("Negative TTL", negative, Tone::neutral);
    else
        findings.emplace_back("Negative TTL", negative, Tone::warning,
            "A day or more: a record added after a failed lookup stays invisible that long. An hour "
            "or less is customary (RFC 2308).",
            std::nullopt, Reference::rfc(2308));

    if (soa->expire <= 604799)
        findings.emplace_back("Expire",
            "Secondaries drop the zone after " + duration(soa->expire)
                + " without contact; a week or more is customary.",
            Tone::warning,
            "Raise the SOA expire value (RFC 1912 suggests 2–4 weeks) so an outage of the primary "
            "does not take the zone down.",
            std::nullopt, rfc1912);
    return findings;
}

std::vector<ZoneFinding> delegationFindings(const dns::DNSName&,
    const std::optional<std::set<std::string>>& parentNSSpellings,
    const std::set<std::string>& childNSSpellings, const std::set<std::string>& resolverNSSpellings,
    const std::vector<std::string>& unresolvable, const std::vector<std::string>& notAuthoritative,
    const std::vector<std::string>& inBailiwickGlue, const std::vector<std::string>& missingGlue)
{
    const auto parentNS = parentNSSpellings ? std::optional(distinctHosts(*parentNSSpellings)) : std::nullopt;
    const auto childNS = distinctHosts(childNSSpellings);
    const auto resolverNS = distinctHosts(resolverNSSpellings);
    const auto rfc1912 = Reference::rfc(1912);
    const auto n = static_cast<long long>(childNS.size());
    const auto count = std::to_string(n) + " nameserver" + plural(n) + ": " + sortedList(childNS);
    std::vector<ZoneFinding> findings;

    if (!parentNS) {
        findings.emplace_back(
            "Delegation", "The zone names " + count + " (the parent's view could not be read)", Tone::neutral);
    } else if (sameHosts(*parentNS, childNS)) {
        findings.emplace_back("Delegation", "The parent and the zone agree on " + count, Tone::good);
    } else {
        std::vector<std::string> parts;
        if (const auto onlyParent = hostsMissingFrom(*parentNS, childNS); !onlyParent.empty())
            parts.push_back("only at the parent: " + sortedList(onlyParent));
        if (const auto onlyZone = hostsMissingFrom(childNS, *parentNS); !onlyZone.empty())
            parts.push_back("only in the zone: " + sortedList(onlyZone));
        findings.emplace_back("Delegation",
            "The parent and the zone disagree on the nameservers — stale delegation or stale zone",
            Tone::warning,
            text::joined(parts, "; ")
                + ". Resolvers may use either set. Make the NS records at the registrar and in the "
                  "zone the same list (RFC 1912 §2.8).",
            std::nullopt, rfc1912);
    }

    if (!resolverNS.empty() && !sameHosts(resolverNS, childNS))
        findings.emplace_back("Resolver view",
            "The resolver serves a different NS set: " + sortedList(resolverNS)
                + " — cached from before a change, or from the parent",
            Tone::warning);

    if (n <= 1)
        findings.emplace_back("Redundancy",
            "A single nameserver: one outage takes the zone down. Two or more, on different "
            "networks, are customary.",
            Tone::warning,
            "Add a secondary nameserver, ideally on another network, and list it both in the zone "
            "and at the registrar.",
            std::nullopt, rfc1912);

    for (const auto& host : unresolvable)
        findings.emplace_back("Nameserver", host + " has no address: it cannot be reached", Tone::bad,
            "Give the host A/AAAA records (and glue at the registrar when it sits inside the zone), "
            "or remove it from the NS set.",
            std::nullopt, rfc1912);
    for (const auto& host : notAuthoritative)
        findings.emplace_back("Nameserver",
            host + " answered without the AA flag: it is listed but not authoritative (lame delegation)",
            Tone::bad,
            "The server does not hold the zone: configure it as a secondary, or remove it from the "
            "NS set. Resolvers that pick it get no answer.",
            std::nullopt, rfc1912);

    if (!inBailiwickGlue.empty())
        findings.emplace_back("Glue",
            "Addresses for the in-zone nameservers (" + sortedList(inBailiwickGlue)
                + ") came with the referral",
            Tone::neutral);
    if (!missingGlue.empty()) {
        const auto m = static_cast<long long>(missingGlue.size());
        findings.emplace_back("Glue",
            "The parent's referral carries no address for the in-zone nameserver" + plural(m) + " "
                + sortedList(missingGlue) + ": resolvers cannot reach " + (m == 1 ? "it" : "them")
                + " to resolve the zone",
            Tone::bad,
            "A nameserver inside the zone it serves is found only through glue (RFC 1034 §4.2.1): "
            "enter its A/AAAA addresses at the registrar, beside the NS records.",
            std::nullopt, Reference::rfc(1034));
    }
    return findings;
}

std::vector<ZoneFinding> serialFindings(const std::vector<ServerSerial>& servers)
{
    std::vector<const ServerSerial*> answered;
    for (const auto& s : servers)
        if (s.serial)
            answered.push_back(&s);
    const auto m = static_cast<long long>(answered.size());

    std::vector<ZoneFinding> findings;
    if (m == 0) {
        findings.emplace_back("Serials", "No authoritative server answered the SOA query", Tone::bad);
    } else if (std::all_of(answered.begin(), answered.end(),
                   [&](const ServerSerial* s) { return s->serial == answered.front()->serial; })) {
        const auto serial = std::to_string(*answered.front()->serial);
        findings.emplace_back("Serials",
            m == 1 ? "1 server serves serial " + serial : "All " + std::to_string(m) + " servers serve serial " + serial,
            Tone::good);
    } else {
        std::vector<std::string> entries;
        for (const auto* s : answered)
            entries.push_back(s->server + " " + std::to_string(*s->serial));
        findings.emplace_back("Serials",
            "The servers serve different serials: " + text::joined(entries, ", "), Tone::warning,
            "A zone transfer has not reached every secondary yet, or one of them is stuck on an old "
            "copy: check NOTIFY and the transfer permissions on the primary, and that the serial "
            "went up with the last change.",
            std::nullopt, Reference::rfc(1912));
    }
    for (const auto& s : servers)
        if (!s.serial)
            findings.emplace_back("Serials", s.server + " did not answer the SOA query", Tone::warning);
    return findings;
}

} // namespace vantrel::zonechecks::ZoneChecks
