#pragma once

#include "dns/DNSClient.h"

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace vantrel::dnsanalysis {

// Bounds what a server that never answers costs a run of many questions: one time-out, not one
// per question. A server is what one query asks: a resolver list, or a single nameserver address.
//
// Until a server has answered, each question to it gets one try. When such a try times out and the
// server has still answered nothing, the server is silent: the questions still waiting on it end
// there and then, and later ones at once, all with that time-out failure. A question whose try
// timed out while another question was answered takes the tries its options have left, so a lost
// datagram costs no more than it did. Once a server has answered, questions go to it unchanged.
// One instance serves the threads of one run.
class SilentServers final
{
public:
    // As DNSClient::query. A failure of kind cancelled only when `stop` was requested.
    [[nodiscard]] dns::DNSResult<dns::DNSQueryResult> query(const dns::DNSClient& client,
                                                            const dns::DNSQuestion& question,
                                                            const std::vector<dns::Resolver>& servers,
                                                            const dns::DNSQueryOptions& options,
                                                            std::stop_token stop = {});

    bool isSilent(const std::vector<dns::Resolver>& servers) const;

private:
    struct Server
    {
        std::vector<dns::Resolver> resolvers;
        bool answered = false;
        std::optional<dns::DNSFailure> silence;
        // Requested once the server is found silent.
        std::stop_source found;
    };

    // Under m_lock.
    Server& server(const std::vector<dns::Resolver>& servers);

    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<Server>> m_servers;
};

// Through `silent` when there is one, else straight to the client.
[[nodiscard]] dns::DNSResult<dns::DNSQueryResult> query(SilentServers* silent, const dns::DNSClient& client,
                                                        const dns::DNSQuestion& question,
                                                        const std::vector<dns::Resolver>& servers,
                                                        const dns::DNSQueryOptions& options, std::stop_token stop);

} // namespace vantrel::dnsanalysis
