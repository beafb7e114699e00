#pragma once

#include "dns/DNSFailure.h"
#include "dns/DNSMessage.h"
#include "dns/HostResolverQuery.h"
#include "dns/Resolver.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace vantrel::dns {

// Sends one DNS question to a list of resolvers: servers in order, UDP retries with a fresh random
// ID, a TCP retry on truncation, answer matching by ID and question, time measurement. Keeps no
// state between queries; one client serves any number of concurrent queries.
class DNSClient
{
public:
    // The addresses of this computer's DNS servers, in the system's order. Called on the thread
    // that runs the query.
    using SystemServers = std::function<std::vector<std::string>()>;

    explicit DNSClient(SystemServers systemServers) : systemServers(std::move(systemServers)) {}

    SystemServers systemServers;
    // Trust anchors (PEM file) for DNS over TLS and DNS over HTTPS in place of the system store.
    std::optional<std::string> caFile;
    // The servers the host resolver (HostResolverQuery) asks; resolv.conf's when empty (tests name
    // loopback servers).
    hostresolver::Configuration hostResolver;

    // Blocks the calling thread; returns promptly with kind cancelled once `stop` is requested.
    [[nodiscard]] DNSResult<DNSQueryResult> query(const DNSQuestion& question, const std::vector<Resolver>& servers,
                                                  const DNSQueryOptions& options, std::stop_token stop = {}) const;
    [[nodiscard]] DNSResult<DNSQueryResult> query(const DNSQuestion& question, const Resolver& resolver,
                                                  const DNSQueryOptions& options, std::stop_token stop = {}) const;

    // Asks the host resolver (HostResolverQuery::query) with this client's `hostResolver` servers.
    [[nodiscard]] HostResolverQuery::Outcome queryHostResolver(const DNSQuestion& question, Duration timeout,
                                                            std::stop_token stop = {}) const;

    // Whether received bytes answer the query with this ID and question: ID equal, QR set, and the
    // first question equal in name, type and class; without a question, only an error code answers.
    static bool answerMatches(std::span<const std::uint8_t> bytes, std::uint16_t id, const DNSQuestion& question);

private:
    DNSResult<DNSQueryResult> ask(const DNSQuestion& question, const std::string& host, std::uint16_t port,
                                  DNSTransport transport, const std::optional<std::string>& serverName,
                                  const Resolver& resolver, const DNSQueryOptions& options,
                                  const std::stop_token& stop) const;
    DNSResult<DNSQueryResult> askOverHTTPS(const DNSQuestion& question, const URL& url, const Resolver& resolver,
                                           const DNSQueryOptions& options, const std::stop_token& stop) const;
    DNSResult<std::vector<Resolver>> expandSystem() const;
};

} // namespace vantrel::dns
