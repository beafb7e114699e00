#pragma once

// A small DNS world on loopback for the propagation tests, started once per test program: one
// thread answers UDP on one port for
//   127.0.0.2            the system's resolver (the zone's SOA and NS, and the names' answers)
//   127.0.0.3, .4        ns1.prop.test and ns2.prop.test, the zone's nameservers
//   127.0.<10+i>.53      resolver i (i < resolverCount), each in a /24 of its own, so that a
//                        client-subnet option names each resolver's network apart
// Tests reset the world and script it: the zone's records, how a resolver differs from them
// (another answer, a response code, a delay, silence), and how the nameservers treat the
// client-subnet option.

#include "core/AppSettings.h"
#include "core/ResolverCatalogue.h"
#include "dns/EDNS.h"
#include "kit/dns-analysis/LoopbackAuthorities.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::app::testing {

using dnsanalysis::testing::LoopbackAuthorities;

class PropagationWorld
{
public:
    static constexpr int resolverCount = 30;
    static constexpr const char* system = "127.0.0.2";
    static constexpr const char* ns1 = "127.0.0.3";
    static constexpr const char* ns2 = "127.0.0.4";
    // One more resolver, for a custom resolver named "localhost".
    static constexpr const char* localhost = "127.0.0.1";

    // How one resolver answers; by default with the zone's records after no delay.
    struct Resolver
    {
        std::optional<std::vector<dns::DNSResourceRecord>> answers; // none: the zone's
        dns::DNSRCode rcode = dns::DNSRCode::noError;
        std::chrono::milliseconds delay { 0 };
        bool silent = false;
        bool withoutQuestion = false; // the answer leaves the question out, as unbound's REFUSED does
    };

    // How a nameserver treats a query that carries a client-subnet option.
    struct Subnets
    {
        enum class Mode { ignore, scopeZero, scoped, silent };
        Mode mode = Mode::ignore;
        std::uint8_t scope = 24;
        // Per network ("127.0.12.0"), the answer for it; others get the zone's records.
        std::map<std::string, std::vector<dns::DNSResourceRecord>> byNetwork;
    };

    // A query as one of the servers saw it.
    struct Seen
    {
        std::string address;
        dns::DNSQuestion question;
        std::optional<dns::ClientSubnet> subnet;
        std::chrono::steady_clock::time_point at;
        bool recursionDesired = false;
    };

    static PropagationWorld& shared()
    {
        static PropagationWorld world;
        return world;
    }

    static std::string resolverAddress(int i) { return "127.0." + std::to_string(10 + i) + ".53"; }
    static std::string resolverNetwork(int i) { return "127.0." + std::to_string(10 + i) + ".0"; }

    std::uint16_t port() const { return m_servers.port(); }
    // "127.0.0.2:<port>", as a system configuration lists it.
    std::string systemServer() const { return std::string(system) + ":" + std::to_string(port()); }
    // Catalogue entries for the first `count` resolvers, each "127.0.<10+i>.53:<port>".
    std::vector<ResolverCatalogue::Entry> entries(int count) const
    {
        std::vector<ResolverCatalogue::Entry> out;
        for (int i = 0; i < count; ++i) {
            ResolverCatalogue::Entry entry;
            entry.id = "r" + std::to_string(i < 10 ? 0 : i / 10) + std::to_string(i % 10);
            entry.name = "Resolver " + std::to_string(i);
            entry.provider = "Loopback";
            entry.city = "Here";
            entry.country = "NL";
            entry.ipv4 = resolverAddress(i) + ":" + std::to_string(port());
            out.push_back(entry);
        }
        return out;
    }

    // Back to a zone whose www.prop.test has one address and resolvers that agree.
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_records.clear();
        m_records[key("www.prop.test", dns::DNSRecordType::a)] = { a("www.prop.test", "192.0.2.1") };
        m_resolvers.clear();
        m_subnets.clear();
        m_nameserverDelay = std::chrono::milliseconds(0);
        m_delegationFails = false;
        m_seen.clear();
    }

    void setRecords(
        const std::string& name, dns::DNSRecordType type, std::vector<dns::DNSResourceRecord> records)
    {
        std::lock_guard lock(m_mutex);
        m_records[key(name, type)] = std::move(records);
    }
    void removeRecords(const std::string& name, dns::DNSRecordType type)
    {
        std::lock_guard lock(m_mutex);
        m_records.erase(key(name, type));
    }
    void setResolver(int i, Resolver resolver)
    {
        std::lock_guard lock(m_mutex);
        m_resolvers[resolverAddress(i)] = std::move(resolver);
    }
    void setResolverAt(const std::string& address, Resolver resolver)
    {
        std::lock_guard lock(m_mutex);
        m_resolvers[address] = std::move(resolver);
    }
    void setSubnets(const std::string& nameserver, Subnets subnets)
    {
        std::lock_guard lock(m_mutex);
        m_subnets[nameserver] = std::move(subnets);
    }
    // The system resolver answers SERVFAIL to the zone's SOA question.
    void setDelegationFails(bool fails)
    {
        std::lock_guard lock(m_mutex);
        m_delegationFails = fails;
    }
    void setNameserverDelay(std::chrono::milliseconds delay)
    {
        std::lock_guard lock(m_mutex);
        m_nameserverDelay = delay;
    }

    std::vector<Seen> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

    static dns::DNSResourceRecord a(
        const std::string& owner, const std::string& address, std::uint32_t ttl = 300)
    {
        Bytes bytes(4);
        inet_pton(AF_INET, address.c_str(), bytes.data());
        return dns::DNSResourceRecord::fromRawRData(
            *dns::DNSName::parse(owner), dns::DNSRecordType::a, dns::DNSClass::internet, ttl, bytes);
    }
    static dns::DNSResourceRecord txt(const std::string& owner, const std::string& text)
    {
        return dnsanalysis::testing::record(
            owner, dns::DNSRecordType::txt, dns::DNSRData::TXT { { Bytes(text.begin(), text.end()) } });
    }

private:
    PropagationWorld()
        : m_servers(addresses(), [this](const std::string& address, const dns::DNSMessage& query) {
            return answer(address, query);
        })
    {
        reset();
    }

    static std::vector<std::string> addresses()
    {
        std::vector<std::string> out { system, ns1, ns2, localhost };
        for (int i = 0; i < resolverCount; ++i)
            out.push_back(resolverAddress(i));
        return out;
    }

    static std::string key(const std::string& name, dns::DNSRecordType type)
    {
        return dns::DNSName::parse(name)->ascii() + "/" + type.name();
    }

    static bool inZone(const dns::DNSName& name)
    {
        return name.isSubdomain(*dns::DNSName::parse("prop.test"));
    }

    // The apex, or a name with records of some type.
    bool exists(const dns::DNSName& name) const
    {
        const std::string prefix = name.ascii() + "/";
        const auto at = m_records.lower_bound(prefix);
        return name.ascii() == "prop.test" || (at != m_records.end() && at->first.starts_with(prefix));
    }

    // The zone's records for a question, following aliases inside the zone; NXDOMAIN outside it.
    std::pair<dns::DNSRCode, std::vector<dns::DNSResourceRecord>> zoneAnswer(
        const dns::DNSQuestion& question) const
    {
        std::vector<dns::DNSResourceRecord> out;
        dns::DNSName name = question.name;
        for (int hops = 0; hops < 5; ++hops) {
            if (!inZone(name) || !exists(name))
                return { dns::DNSRCode::nxDomain, out };
            const auto exact = m_records.find(name.ascii() + "/" + question.type.name());
            if (exact != m_records.end()) {
                out.insert(out.end(), exact->second.begin(), exact->second.end());
                return { dns::DNSRCode::noError, out };
            }
            const auto alias = m_records.find(name.ascii() + "/CNAME");
            if (alias == m_records.end() || alias->second.empty())
                return { dns::DNSRCode::noError, out };
            out.push_back(alias->second.front());
            name = *alias->second.front().rdata.targetName();
        }
        return { dns::DNSRCode::noError, out };
    }

    std::optional<dnsanalysis::testing::Reply> answer(
        const std::string& address, const dns::DNSMessage& query)
    {
        std::lock_guard lock(m_mutex);
        const dns::DNSQuestion& question = query.questions.front();
        const auto subnet = query.edns ? query.edns->clientSubnet() : std::nullopt;
        m_seen.push_back({ address, question, subnet, std::chrono::steady_clock::now(),
            query.header.flags.contains(dns::DNSHeaderFlags::rd) });
        const auto respond = [&](dns::DNSRCode rcode, std::vector<dns::DNSResourceRecord> answers,
                                 std::vector<dns::DNSResourceRecord> authority = {},
                                 std::vector<dns::DNSResourceRecord> additional = {},
                                 std::optional<dns::EDNSInfo> edns = std::nullopt) {
            return dns::DNSMessage::response(query, dns::DNSHeaderFlags::rd | dns::DNSHeaderFlags::ra, rcode,
                std::move(answers), std::move(authority), std::move(additional), std::move(edns));
        };
        const auto soa = dnsanalysis::testing::record("prop.test", dns::DNSRecordType::soa,
            dns::DNSRData::SOA { *dns::DNSName::parse("ns1.prop.test"),
                *dns::DNSName::parse("hostmaster.prop.test"), 1, 3600, 600, 86400, 300 });

        if (address == system) {
            if (question.type == dns::DNSRecordType::soa && inZone(question.name))
                return dnsanalysis::testing::Reply { m_delegationFails
                        ? respond(dns::DNSRCode::servFail, {})
                        : respond(dns::DNSRCode::noError, {}, { soa }) };
            if (question.type == dns::DNSRecordType::ns && question.name.ascii() == "prop.test")
                return dnsanalysis::testing::Reply { respond(dns::DNSRCode::noError,
                    { dnsanalysis::testing::ns("prop.test", "ns1.prop.test"),
                        dnsanalysis::testing::ns("prop.test", "ns2.prop.test") },
                    {}, { a("ns1.prop.test", ns1), a("ns2.prop.test", ns2) }) };
            auto [rcode, records] = zoneAnswer(question);
            return dnsanalysis::testing::Reply { respond(rcode, std::move(records)) };
        }

        if (address == ns1 || address == ns2) {
            auto [rcode, records] = zoneAnswer(question);
            std::optional<dns::EDNSInfo> edns;
            const auto scripted = m_subnets.find(address);
            if (subnet && scripted != m_subnets.end()) {
                const Subnets& subnets = scripted->second;
                if (subnets.mode == Subnets::Mode::silent)
                    return std::nullopt;
                if (subnets.mode != Subnets::Mode::ignore) {
                    dns::ClientSubnet echoed = *subnet;
                    echoed.scopePrefix = subnets.mode == Subnets::Mode::scopeZero ? 0 : subnets.scope;
                    dns::EDNSOptions options;
                    options.udpPayloadSize = 1232;
                    options.clientSubnet = echoed;
                    edns = options.ednsInfo();
                    if (const auto own = subnets.byNetwork.find(subnet->address);
                        own != subnets.byNetwork.end())
                        records = own->second;
                }
            }
            return dnsanalysis::testing::Reply { respond(rcode, std::move(records), {}, {}, std::move(edns)),
                m_nameserverDelay };
        }

        Resolver behaviour;
        if (const auto scripted = m_resolvers.find(address); scripted != m_resolvers.end())
            behaviour = scripted->second;
        if (behaviour.silent)
            return std::nullopt;
        auto [rcode, records] = zoneAnswer(question);
        if (behaviour.answers)
            records = *behaviour.answers;
        if (behaviour.rcode != dns::DNSRCode::noError) {
            rcode = behaviour.rcode;
            records.clear();
        }
        dns::DNSMessage reply = respond(rcode, std::move(records));
        if (behaviour.withoutQuestion)
            reply.questions.clear();
        return dnsanalysis::testing::Reply { std::move(reply), behaviour.delay };
    }

    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<dns::DNSResourceRecord>> m_records;
    std::map<std::string, Resolver> m_resolvers;
    std::map<std::string, Subnets> m_subnets;
    std::chrono::milliseconds m_nameserverDelay { 0 };
    bool m_delegationFails = false;
    std::vector<Seen> m_seen;
    // Last: its thread calls answer(), which needs the fields above.
    LoopbackAuthorities m_servers;
};

} // namespace vantrel::app::testing
