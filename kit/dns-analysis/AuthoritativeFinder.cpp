/*
 * Follows aliases, finds the zone that holds a name and puts questions straight to that zone's
 * nameservers. A zone search starts with an SOA query, whose record names the zone, then asks for
 * the zone's NS records and collects an address list per host. delegation and existingZoneCut
 * share that second half and differ in how they treat the response code of the first answer. The
 * resulting ZoneDelegation is the input of askAuthoritative, which sends its queries in parallel.
 */
#include "dns-analysis/AuthoritativeFinder.h"

#include "dns-analysis/Parallel.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace vantrel::dnsanalysis::AuthoritativeFinder {

using dns::DNSClass;
using dns::DNSFailure;
using dns::DNSName;
using dns::DNSQuestion;
using dns::DNSRecordType;
using dns::DNSResourceRecord;

namespace {

// IPv4 literals first, then all others, each group in its order.
std::vector<std::string> ipv4First(std::vector<std::string> addresses)
{
    std::stable_partition(addresses.begin(), addresses.end(), [](const std::string& a) { return isIPv4Literal(a); });
    return addresses;
}

// The presentation texts of the answer records of the type asked.
std::vector<std::string> lookUpAddresses(const DNSName& host, DNSRecordType type, const dns::DNSClient& client,
                                         const std::vector<dns::Resolver>& via, const dns::DNSQueryOptions& options,
                                         const std::stop_token& stop, SilentServers* silent)
{
    // A failed lookup and an answer without addresses both give an empty list, so one unreachable
    // host does not spoil the whole delegation. Checking the record type skips the CNAME records
    // that may precede the addresses.
    std::vector<std::string> addresses;
    auto answer = query(silent, client, DNSQuestion{host, type, DNSClass::internet}, via, options, stop);
    if (!answer.ok())
        return addresses;
    for (const auto& record : answer->message.answers)
        if (record.type == type)
            addresses.push_back(record.rdata.presentation());
    return addresses;
}

} // namespace

FinalName finalName(const DNSName& name, DNSRecordType type, const dns::DNSClient& client,
                    const std::vector<dns::Resolver>& via, const dns::DNSQueryOptions& options, std::stop_token stop)
{
    FinalName result{name, {}};
    // A question for the CNAME itself is about the alias, so following it would lead away from the
    // name asked.
    if (type == DNSRecordType::cname)
        return result;
    auto answer = client.query(DNSQuestion{name, type, DNSClass::internet}, via, options, stop);
    if (!answer.ok())
        return result;

    // The chain is followed within this single answer. The map makes the order of the records
    // irrelevant, and when the answer holds just part of a chain, the result is the last target it
    // names.
    std::unordered_map<DNSName, DNSName> aliases;
    for (const auto& record : answer->message.answers) {
        if (record.type != DNSRecordType::cname)
            continue;
        if (auto target = record.rdata.targetName())
            aliases.try_emplace(record.name, *target); // the first record of an owner counts
    }

    // Ends at a name without an alias, at a target already in the chain, or at the limit. The
    // queried name is not in the chain, so a loop returns to it once: for a to b and b to a, the
    // chain is b, a and the final name is a.
    for (;;) {
        auto next = aliases.find(result.name);
        if (next == aliases.end())
            break;
        if (std::find(result.chain.begin(), result.chain.end(), next->second) != result.chain.end())
            break;
        if (result.chain.size() >= maximumAliases)
            break;
        result.chain.push_back(next->second);
        result.name = next->second;
    }
    return result;
}

namespace {

// The first SOA record of the answer section, else of the authority section.
const DNSResourceRecord* soaOf(const dns::DNSMessage& message)
{
    for (const auto* section : {&message.answers, &message.authority})
        for (const auto& record : *section)
            if (record.type == DNSRecordType::soa)
                return &record;
    return nullptr;
}

// The cut named by the SOA of `soaAnswer`, the answer to (name, SOA).
dns::DNSResult<ZoneDelegation> delegationFrom(const DNSName& name, const dns::DNSQueryResult& soaAnswer,
                                              const dns::DNSClient& client, const std::vector<dns::Resolver>& via,
                                              const dns::DNSQueryOptions& options, const std::stop_token& stop,
                                              SilentServers* silent = nullptr)
{
    const DNSResourceRecord* soa = soaOf(soaAnswer.message);
    if (!soa)
        return Failure{DNSFailure{DNSFailure::Kind::unexpectedAnswer,
                                  "The resolver did not say which zone holds " + name.unicode() + " (no SOA in its "
                                      + soaAnswer.rcode().name() + " answer).",
                                  std::nullopt}};
    // The SOA owner can be a parent of the name asked; the NS question goes to this owner, since a
    // name inside the zone usually has no NS records of its own.
    const DNSName zone = soa->name;

    auto nsAnswer = query(silent, client, DNSQuestion{zone, DNSRecordType::ns, DNSClass::internet}, via, options, stop);
    if (!nsAnswer.ok())
        return Failure{nsAnswer.error()};

    std::vector<DNSName> hosts;
    for (const auto& record : nsAnswer->message.answers) {
        // NS records of another owner would describe a different zone.
        if (record.type != DNSRecordType::ns || record.name != zone)
            continue;
        if (auto target = record.rdata.targetName())
            hosts.push_back(*target);
    }
    if (hosts.empty())
        return Failure{DNSFailure{DNSFailure::Kind::unexpectedAnswer,
                                  "The resolver returned no NS records for " + zone.unicode() + " ("
                                      + nsAnswer->rcode().name() + ").",
                                  std::nullopt}};

    // Grouped by owner name, because the A and AAAA records of one host are separate records.
    // Entries for names that are not nameservers of the zone stay unused.
    std::unordered_map<DNSName, std::vector<std::string>> addresses;
    for (const auto& record : nsAnswer->message.additional)
        if (record.type == DNSRecordType::a || record.type == DNSRecordType::aaaa)
            addresses[record.name].push_back(record.rdata.presentation());

    // A host listed twice would otherwise be looked up and asked twice. A linear search keeps the
    // order of the answer, which a set would lose.
    std::vector<DNSName> unique;
    for (auto& host : hosts)
        if (std::find(unique.begin(), unique.end(), host) == unique.end())
            unique.push_back(std::move(host));

    std::vector<DNSName> glueless;
    // One glue address of either family is enough: a host with just an A record here gets no AAAA
    // lookup.
    for (const auto& host : unique)
        if (!addresses.contains(host))
            glueless.push_back(host);
    // The tasks only read shared data and return their own lists; the map is filled afterwards on
    // the calling thread, so it needs no lock. Result i belongs to glueless host i.
    auto looked = parallelMap(glueless.size(), [&](std::size_t i) {
        std::vector<std::string> found = lookUpAddresses(glueless[i], DNSRecordType::a, client, via, options, stop, silent);
        std::vector<std::string> v6 = lookUpAddresses(glueless[i], DNSRecordType::aaaa, client, via, options, stop, silent);
        found.insert(found.end(), v6.begin(), v6.end());
        return found;
    });
    for (std::size_t i = 0; i < glueless.size(); ++i)
        addresses[glueless[i]] = std::move(looked[i]);

    ZoneDelegation result{zone, {}, *soa};
    for (auto& host : unique) {
        // The address list must be taken before the host is moved, because the host is the key to
        // it. A host whose lookups found nothing stays in the result with an empty list.
        auto list = ipv4First(std::move(addresses[host]));
        result.nameservers.push_back(ZoneDelegation::Nameserver{std::move(host), std::move(list)});
    }
    return result;
}

} // namespace

dns::DNSResult<ZoneDelegation> delegation(const DNSName& name, const dns::DNSClient& client,
                                          const std::vector<dns::Resolver>& via, const dns::DNSQueryOptions& options,
                                          std::stop_token stop, SilentServers* silent)
{
    auto soaAnswer = query(silent, client, DNSQuestion{name, DNSRecordType::soa, DNSClass::internet}, via, options, stop);
    // Just a failed query ends the search here. The response code is not tested, so an answer that
    // denies the name still yields the zone if it carries an SOA.
    if (!soaAnswer.ok())
        return Failure{soaAnswer.error()};
    return delegationFrom(name, *soaAnswer, client, via, options, stop, silent);
}

dns::DNSResult<CheckedZoneCut> existingZoneCut(const DNSName& name, const dns::DNSClient& client,
                                               const std::vector<dns::Resolver>& via,
                                               const dns::DNSQueryOptions& options, std::stop_token stop)
{
    const DNSQuestion question{name, DNSRecordType::soa, DNSClass::internet};
    auto answer = client.query(question, via, options, stop);
    if (!answer.ok())
        return Failure{answer.error()};
    // These options go with whichever answer is kept, so the later NS and address queries run
    // under the same checking setting as the SOA query.
    dns::DNSQueryOptions used = options;
    bool checkingDisabled = false;
    // A caller who already disabled checking gets no second query, as it would be the same one;
    // the result's checkingDisabled then stays false, since it reports the fallback and not the
    // option.
    if (answer->rcode() == dns::DNSRCode::servFail && !options.checkingDisabled) {
        used.checkingDisabled = true;
        auto again = client.query(question, via, used, stop);
        if (again.ok() && again->rcode() != dns::DNSRCode::servFail) {
            answer = std::move(again);
            checkingDisabled = true;
        } else {
            // The second query did not help either, so the first SERVFAIL answer is kept together
            // with the caller's options. If it carries no SOA, delegationFrom turns it into a
            // failure that names the response code.
            used = options;
        }
    }
    // Tested after the retry, so that an NXDOMAIN that appears only with checking disabled is
    // caught too. It must come before delegationFrom, which would accept the SOA of such an answer
    // and report a zone for a missing name.
    if (answer->rcode() == dns::DNSRCode::nxDomain) {
        const DNSResourceRecord* soa = soaOf(answer->message);
        return Failure{DNSFailure{DNSFailure::Kind::unexpectedAnswer,
                                  name.unicode() + " does not exist: "
                                      + (soa ? "the zone " + soa->name.unicode() : std::string("the resolver"))
                                      + " answers NXDOMAIN for it.",
                                  std::nullopt}};
    }
    auto cut = delegationFrom(name, *answer, client, via, used, stop);
    if (!cut.ok())
        return Failure{cut.error()};
    return CheckedZoneCut{std::move(*cut), checkingDisabled};
}

std::vector<AuthoritativeAnswer> askAuthoritative(const DNSQuestion& question, const ZoneDelegation& delegation,
                                                  const dns::DNSClient& client, const dns::DNSQueryOptions& options,
                                                  std::uint16_t port, std::stop_token stop, SilentServers* silent)
{
    // A nameserver is asked only for what it holds itself: recursion off, whatever the caller's options.
    dns::DNSQueryOptions direct = options;
    direct.recursionDesired = false;
    return parallelMap(delegation.nameservers.size(), [&](std::size_t i) {
        const auto& nameserver = delegation.nameservers[i];
        auto address = nameserver.preferredAddress();
        // A nameserver without an address still gets an entry, so the result keeps the length and
        // order of the delegation and shows which server could not be asked.
        if (!address)
            return AuthoritativeAnswer{
                nameserver, Failure{DNSFailure{DNSFailure::Kind::network,
                                               nameserver.host.unicode() + " has no address.", std::nullopt}}};
        // The resolver list holds this one server, so no other server can answer in its place. A
        // failed query is stored in the entry and does not affect the others.
        return AuthoritativeAnswer{
            nameserver, query(silent, client, question, {dns::Resolver{dns::Resolver::UDP{*address, port}}}, direct, stop)};
    });
}

} // namespace vantrel::dnsanalysis::AuthoritativeFinder
