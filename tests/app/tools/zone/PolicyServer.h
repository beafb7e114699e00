#pragma once

// The MTA-STS policy server of the tests (mta_sts_server.py) on 127.0.0.1, with a certificate from a
// CA made for this run. A fetch's address "https://mta-sts.<zone>/<path>" goes there as
// "/<zone>/<path>", and the script answers by zone.

#include "http/HttpClient.h"
#include "support/LoopbackHttpsServer.h"

#include <string>
#include <string_view>

namespace vantrel::app::zone::peers {

class MTASTSPolicyServer : public vantrel::testing::LoopbackHttpsServer
{
public:
    MTASTSPolicyServer()
        : LoopbackHttpsServer(VANTREL_TEST_SUPPORT "/../app/tools/zone/mta_sts_server.py")
    {
    }

    // The request as this server takes it, trusting the run's CA; none for an address that is not
    // a policy file's.
    std::optional<http::Request> local(const http::Request& request) const
    {
        constexpr std::string_view prefix = "https://mta-sts.";
        const auto pathStart = request.url.find('/', prefix.size());
        if (!request.url.starts_with(prefix) || pathStart == std::string::npos)
            return std::nullopt;
        auto sent = request;
        sent.url = "https://127.0.0.1:" + std::to_string(port) + "/"
            + request.url.substr(prefix.size(), pathStart - prefix.size()) + request.url.substr(pathStart);
        sent.caFile = file("ca.pem");
        return sent;
    }
};

} // namespace vantrel::app::zone::peers
