/*
 * Follows referrals from a starting set of servers until one gives an answer, keeping a hop for
 * each response it accepts. Each round asks the current servers in turn, records the first usable
 * response, and then either returns or works out the child zone's server addresses, from glue if
 * possible and otherwise by lookup. The zone and server list are the state carried into the next
 * round. Failures end the trace with a problem text and leave the hops gathered so far in place.
 * Both public entry points run this same loop and differ in their starting servers and port.
 */
#include "dns-analysis/DNSTrace.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace vantrel::dnsanalysis {

using dns::DNSName;
using dns::DNSRecordType;
using dns::DNSResourceRecord;

namespace {

std::vector<DNSResourceRecord> ofType(const std::vector<DNSResourceRecord>& records, DNSRecordType type)
{
    std::vector<DNSResourceRecord> out;
    for (const auto& record : records)
        if (record.type == type)
            out.push_back(record);
    return out;
}

bool carriesDNSSEC(const dns::DNSMessage& message)
{
    for (const auto* section : {&message.answers, &message.authority, &message.additional})
        for (const auto& record : *section)
            if (record.type == DNSRecordType::rrsig || record.type == DNSRecordType::ds)
                return true;
    return false;
}

DNSTrace trace(const dns::DNSQuestion& question, const dns::DNSClient& client, std::vector<TraceServer> servers,
               std::uint16_t port, const dns::DNSQueryOptions& options, const std::vector<dns::Resolver>& fallback,
               bool ipv6, const std::stop_token& stop)
{
    const dns::DNSQueryOptions serverOptions = DNSTrace::traceOptions(options);
    const DNSRecordType addressType = ipv6 ? DNSRecordType::aaaa : DNSRecordType::a;

    DNSTrace result{question, {}, std::nullopt};
    DNSName zone = DNSName::root();
    std::unordered_set<DNSName> entered;

    for (;;) {
        // Each failed server overwrites this text, so the last failure is the one reported; the
        // initial wording remains only when there was no server to ask.
        std::string problem = "no server of " + zone.description() + " answered";
        std::optional<dns::DNSQueryResult> response;
        const TraceServer* responder = nullptr;
        const std::size_t asked = std::min(servers.size(), DNSTrace::serversPerStep);
        for (std::size_t i = 0; i < asked && !response; ++i) {
            auto answer = client.query(question, dns::Resolver{dns::Resolver::UDP{servers[i].address, port}},
                                       serverOptions, stop);
            if (!answer.ok()) {
                problem = answer.error().message;
                continue;
            }
            const dns::DNSRCode rcode = answer->rcode();
            // NXDOMAIN is a real result and is kept. Other error codes, such as SERVFAIL or
            // REFUSED, move on to the next server.
            if (rcode != dns::DNSRCode::noError && rcode != dns::DNSRCode::nxDomain) {
                problem = servers[i].name + " answered " + rcode.name();
                continue;
            }
            response = std::move(*answer);
            // Points into servers, so it is valid only until that vector is replaced at the end of
            // the round.
            responder = &servers[i];
        }
        if (!response) {
            result.problem = problem;
            return result;
        }

        const dns::DNSMessage& message = response->message;
        const bool authoritative = message.header.flags.contains(dns::DNSHeaderFlags::aa);
        const auto ns = ofType(message.authority, DNSRecordType::ns);
        // What is left as a referral is a non-authoritative NOERROR response with an empty answer
        // section and NS records in its authority section. An authoritative response with NS
        // records there is therefore still an answer.
        const bool isAnswer = authoritative || ns.empty() || response->rcode() == dns::DNSRCode::nxDomain
                              || !message.answers.empty();

        DNSTrace::Hop hop;
        hop.id = static_cast<int>(result.hops.size());
        hop.zone = zone;
        hop.server = responder->name;
        hop.address = response->server.address;
        hop.milliseconds = response->elapsedMilliseconds;
        hop.flags = message.header.flags;
        hop.rcode = response->rcode();
        hop.isAnswer = isAnswer;
        hop.dnssec = carriesDNSSEC(message);

        if (isAnswer) {
            hop.records = message.answers.empty() ? message.authority : message.answers;
            result.hops.push_back(std::move(hop));
            // The hop is kept, but the trace is marked as stopped short, for example when a
            // response has neither the authoritative flag, answers nor NS records.
            if (!authoritative && message.answers.empty())
                result.problem = "the server returned neither an answer nor a referral";
            return result;
        }

        hop.records = ns;
        auto ds = ofType(message.authority, DNSRecordType::ds);
        hop.records.insert(hop.records.end(), ds.begin(), ds.end());
        result.hops.push_back(std::move(hop));

        // ns cannot be empty here, since a response without NS records counts as an answer.
        const DNSName child = ns.front().name;
        // insert reports false for a zone already entered. The hop was added before this test, so
        // the repeated referral shows in the result.
        if (!entered.insert(child).second) {
            result.problem = "the referral loops";
            return result;
        }

        std::vector<DNSName> names;
        for (const auto& record : ns)
            if (auto target = record.rdata.targetName())
                names.push_back(std::move(*target));

        std::unordered_map<DNSName, std::string> glue; // the first glue record of each owner
        for (const auto& record : message.additional)
            if (record.type == addressType)
                glue.try_emplace(record.name, record.rdata.presentation());

        std::vector<TraceServer> next;
        // Walking the names rather than the map keeps the order of the NS records, which decides
        // who is asked first. Names without glue are left out.
        for (const auto& name : names)
            if (auto found = glue.find(name); found != glue.end())
                next.push_back(TraceServer{name.ascii(), found->second});

        // Lookups happen only when no nameserver has glue of the wanted address type; partial glue
        // is used as it is. They take the caller's options because serverOptions has recursion
        // switched off.
        if (next.empty()) {
            const std::size_t lookups = std::min(names.size(), DNSTrace::lookupsPerReferral);
            for (std::size_t i = 0; i < lookups; ++i) {
                auto answer = client.query(dns::DNSQuestion{names[i], addressType, dns::DNSClass::internet}, fallback,
                                           options, stop);
                if (!answer.ok())
                    continue;
                // The answer may begin with CNAME records, so the type is tested. One address per
                // name is taken, giving at most three servers.
                for (const auto& record : answer->message.answers)
                    if (record.type == addressType) {
                        next.push_back(TraceServer{names[i].ascii(), record.rdata.presentation()});
                        break;
                    }
            }
        }

        if (next.empty()) {
            result.problem = "no address for the nameservers of " + child.description();
            return result;
        }
        // The current referral is already counted: after the sixteenth, size is 16, which exceeds
        // 15, and no seventeenth round starts. An answer as the sixteenth hop has returned
        // earlier. The text below spells out the number and must change with maximumHops.
        if (result.hops.size() > DNSTrace::maximumHops - 1) {
            result.problem = "more than 16 referrals";
            return result;
        }
        zone = child;
        servers = std::move(next);
    }
}

} // namespace

dns::DNSQueryOptions DNSTrace::traceOptions(const dns::DNSQueryOptions& options)
{
    dns::DNSQueryOptions traced = options;
    traced.recursionDesired = false;
    traced.edns = dns::EDNSOptions{1232, true, false, std::nullopt};
    // A silent server costs one attempt, after which the trace turns to the next server in the
    // list.
    traced.udpRetries = 0;
    return traced;
}

DNSTrace DNSTrace::run(const dns::DNSQuestion& question, const dns::DNSClient& client,
                       const std::vector<dns::Resolver>& fallback, const dns::DNSQueryOptions& options, bool ipv6,
                       std::stop_token stop)
{
    std::vector<TraceServer> roots;
    // The address family chosen here is also the one used for glue and lookups in later rounds, so
    // a trace stays within one family.
    for (const auto& server : RootHints::servers)
        roots.push_back(TraceServer{std::string(server.name), std::string(ipv6 ? server.ipv6 : server.ipv4)});
    return trace(question, client, std::move(roots), 53, options, fallback, ipv6, stop);
}

DNSTrace DNSTrace::runForTesting(const dns::DNSQuestion& question, const dns::DNSClient& client,
                                 const std::vector<TraceServer>& roots, std::uint16_t port,
                                 const dns::DNSQueryOptions& options, const std::vector<dns::Resolver>& fallback,
                                 bool ipv6, std::stop_token stop)
{
    return trace(question, client, roots, port, options, fallback, ipv6, stop);
}

} // namespace vantrel::dnsanalysis
