/*
 * Sends questions through a DNSClient while remembering, per resolver list, whether it has
 * answered or been found silent. The state is read under the lock, the network query runs without
 * it, and the state is read again afterwards because other threads may have changed it meanwhile.
 * The first time-out on a list with no answer yet stores its failure and fires a stop source,
 * which ends the tries still in flight.
 */
#include "dns-analysis/SilentServers.h"

#include <algorithm>

namespace vantrel::dnsanalysis {

namespace {

// Only UDP questions are tried again; the client sends every other transport once.
bool overUDP(const std::vector<dns::Resolver>& servers)
{
    // System counts as UDP because the client expands it to UDP servers on port 53.
    return std::all_of(servers.begin(), servers.end(), [](const dns::Resolver& r) {
        return r.as<dns::Resolver::UDP>() || r.as<dns::Resolver::System>();
    });
}

} // namespace

// Lists match only when equal as a whole, so the same resolvers in another order get an entry of
// their own. The unique_ptr keeps a Server at a fixed address when the vector grows.
SilentServers::Server& SilentServers::server(const std::vector<dns::Resolver>& servers)
{
    for (const auto& s : m_servers)
        if (s->resolvers == servers)
            return *s;
    m_servers.push_back(std::make_unique<Server>());
    m_servers.back()->resolvers = servers;
    return *m_servers.back();
}

bool SilentServers::isSilent(const std::vector<dns::Resolver>& servers) const
{
    std::lock_guard lock(m_lock);
    return std::any_of(m_servers.begin(), m_servers.end(),
                       [&](const auto& s) { return s->resolvers == servers && s->silence; });
}

dns::DNSResult<dns::DNSQueryResult> SilentServers::query(const dns::DNSClient& client, const dns::DNSQuestion& question,
                                                         const std::vector<dns::Resolver>& servers,
                                                         const dns::DNSQueryOptions& options, std::stop_token stop)
{
    std::stop_token found;
    bool answered = false;
    {
        std::lock_guard lock(m_lock);
        Server& s = server(servers);
        if (s.silence)
            return Failure{*s.silence};
        answered = s.answered;
        // The token shares the stop state, so it can be watched after the lock is released.
        found = s.found.get_token();
    }
    if (answered)
        return client.query(question, servers, options, stop);

    // One try, ended by the caller's stop or by the server being found silent meanwhile.
    std::stop_source ended;
    // If a stop was already requested, the callback runs during construction, so a stop that came
    // before this point is not lost. The callbacks are declared after `ended` and so are destroyed
    // before it.
    const std::stop_callback onStop(stop, [&] { ended.request_stop(); });
    const std::stop_callback onFound(found, [&] { ended.request_stop(); });
    dns::DNSQueryOptions once = options;
    once.udpRetries = 0;
    auto result = client.query(question, servers, once, ended.get_token());

    {
        std::lock_guard lock(m_lock);
        Server& s = server(servers);
        if (result.ok()) {
            s.answered = true;
            return result;
        }
        const auto kind = result.error().kind;
        // The caller's own stop is tested first, so its result is passed on as it is. Past this
        // point a cancelled try stems from silence, and the stored time-out replaces it.
        if (stop.stop_requested())
            return result;
        if (s.silence)
            return Failure{*s.silence};
        if (kind != dns::DNSFailure::Kind::timeout) {
            // A reply that could not be used still shows the server is there.
            if (kind != dns::DNSFailure::Kind::network && kind != dns::DNSFailure::Kind::cancelled)
                s.answered = true;
            return result;
        }
        if (!s.answered) {
            s.silence = result.error();
            s.found.request_stop();
            return result;
        }
    }
    if (options.udpRetries <= 0 || !overUDP(servers))
        return result;
    // The first try used up one attempt: with udpRetries 2, three are allowed, and passing 1 here
    // leaves the other two.
    dns::DNSQueryOptions rest = options;
    rest.udpRetries -= 1;
    return client.query(question, servers, rest, stop);
}

dns::DNSResult<dns::DNSQueryResult> query(SilentServers* silent, const dns::DNSClient& client,
                                          const dns::DNSQuestion& question, const std::vector<dns::Resolver>& servers,
                                          const dns::DNSQueryOptions& options, std::stop_token stop)
{
    if (silent)
        return silent->query(client, question, servers, options, std::move(stop));
    return client.query(question, servers, options, std::move(stop));
}

} // namespace vantrel::dnsanalysis
