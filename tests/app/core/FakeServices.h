#pragma once

// Services for tests: an engine that answers from a script (support/ScriptedEngine.h), a clock
// that stands still, and the settings given. Nothing starts a process or touches the network.
//
// DNS: the bundle's client knows no system server and its host resolver asks nowhere (port 0 of
// 127.0.0.1, refused at once), so a DNS tool run without a peer fails quickly and stays on this
// computer. Tests of the DNS tools start a LoopbackDNS (LoopbackDNS.h) and put its client() in
// `dnsClient`: the tools then run their lookups, propagation rows and zone checks as in the
// application, from coroutines on the GUI thread through worker threads, against that server.
// A propagation's resolvers are one LoopbackDNS each (a catalogue entry's ipv4 may be
// "127.0.0.1:<port>"); nameservers that must share one port on several 127.0.0.x addresses (the
// authoritative step, zone checks, a trace from loopback roots) are kit/dns-analysis/LoopbackAuthorities.h.
// HTTPS: requests to loopback go through the real client (tests start their own servers there);
// any other host fails with a connection error.

#include "core/Clock.h"
#include "core/EngineService.h"
#include "core/RecentNames.h"
#include "core/Services.h"
#include "dns/DNSClient.h"
#include "http/HttpClient.h"
#include "support/ScriptedEngine.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel::app::testing {

using FakeEngineService = ScriptedEngine;

class FakeClock final : public Clock
{
public:
    std::chrono::system_clock::time_point time { std::chrono::seconds(1'700'000'000) };
    std::chrono::system_clock::time_point now() const override { return time; }
};

// A DNS client that reaches no server: no system servers, and a host resolver that is refused.
inline std::shared_ptr<const dns::DNSClient> offlineDNSClient()
{
    auto client = std::make_shared<dns::DNSClient>([] { return std::vector<std::string>{}; });
    client->hostResolver.servers = {{"127.0.0.1", 0}};
    return client;
}

// The HTTPS client, kept to loopback hosts.
inline Result<http::Response, http::Error> loopbackHttp(const http::Request& request, std::stop_token stop)
{
    const auto url = dns::URL::parse(request.url);
    const std::string host = url ? url->host().value_or("") : "";
    if (!(host.starts_with("127.") || host == "::1" || host == "localhost"))
        return Failure{http::Error{http::Error::Kind::connect, "Tests reach loopback hosts only.", request.url}};
    return http::perform(request, stop);
}

// A bundle over the fakes and the settings given (the application's own store when none).
inline AppServices fakeServices(std::optional<AppSettings> settings = std::nullopt)
{
    AppServices services;
    if (settings)
        services.settings = *settings;
    services.engine = std::make_shared<FakeEngineService>();
    services.clock = std::make_shared<FakeClock>();
    services.recentNames = std::make_shared<RecentNames>(services.settings);
    services.dnsClient = offlineDNSClient();
    services.http = loopbackHttp;
    return services;
}

} // namespace vantrel::app::testing
