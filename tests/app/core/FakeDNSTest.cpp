/*
 * Runs DNS lookups the way a tool does: a coroutine hands the blocking query to a worker thread
 * and the test awaits the outcome. Both tests start from the fake service bundle. The first swaps
 * in a loopback server's client and expects real answers through it, while the second keeps the
 * offline client and expects prompt failures. A lookup takes its client from the bundle, so the
 * swap has to come before the first question.
 */
#include "AppEnvironment.h"
#include "FakeServices.h"
#include "LoopbackDNS.h"

#include "core/Tasks.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vantrel::app {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackDNS;

// The name must be a valid DNS name, because the parse result is dereferenced without a check.
dns::DNSQuestion question(std::string_view name)
{
    return dns::DNSQuestion{*dns::DNSName::parse(name), dns::DNSRecordType::a, dns::DNSClass::internet};
}

dns::DNSQueryOptions options()
{
    dns::DNSQueryOptions out;
    out.timeout = 5s;
    return out;
}

// As a DNS tool asks: from a coroutine on the GUI thread, the exchange on a worker thread.
QCoro::Task<std::optional<dns::DNSResult<dns::DNSQueryResult>>> lookUp(AppServices services, dns::DNSQuestion asked,
                                                                      dns::Resolver resolver)
{
    // The job owns copies of what it uses, the client included, so the worker thread does not
    // reach into the coroutine's parameters.
    auto job = [client = services.dnsClient, asked, resolver] {
        return std::optional(client->query(asked, resolver, options()));
    };
    co_return co_await runBlocking(std::move(job));
}

QCoro::Task<std::optional<dns::HostResolverQuery::Outcome>> lookUpThroughHostResolver(AppServices services, dns::DNSQuestion asked)
{
    auto job = [client = services.dnsClient, asked] { return std::optional(client->queryHostResolver(asked, 5s)); };
    co_return co_await runBlocking(std::move(job));
}

// Gives the raw record data, four bytes for an IPv4 address. A failed result gives an empty list,
// so a comparison fails instead of reading an absent message.
std::vector<Bytes> addressesIn(const dns::DNSResult<dns::DNSQueryResult>& result)
{
    std::vector<Bytes> out;
    if (result.ok())
        for (const auto& record : result->message.answers)
            out.emplace_back(record.rawRData.begin(), record.rawRData.end());
    return out;
}

// The server counts its questions: three resolver cases and two host resolver lookups make the
// five expected at the end. A retry or an answer from a cache would change that number.
TEST(FakeDNS, ToolsAskTheLoopbackServerThroughEveryResolver)
{
    LoopbackDNS server;
    server.set("www.example.test", dns::DNSRecordType::a, {.answers = {LoopbackDNS::a("www.example.test", "192.0.2.7")}});
    AppServices services = testing::fakeServices();
    services.dnsClient = server.client();

    struct Case
    {
        const char* name;
        dns::Resolver resolver;
    };
    const Case cases[] = {
        {"the system's servers", dns::Resolver{dns::Resolver::System{}}},
        {"the server typed as an address", dns::Resolver::address(server.address(), 53, dns::DNSTransport::udp)},
        {"over TCP", dns::Resolver::address(server.address(), 53, dns::DNSTransport::tcp)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = testing::await(lookUp(services, question("www.example.test"), c.resolver));
        // Two layers are checked, first that the job gave a value, then that the query succeeded.
        // The message reads the error only when there is one.
        ASSERT_TRUE(result && result->ok()) << (result && !result->ok() ? result->error().message : "");
        EXPECT_EQ(addressesIn(*result), (std::vector<Bytes>{{192, 0, 2, 7}}));
    }

    auto host = testing::await(lookUpThroughHostResolver(services, question("www.example.test")));
    ASSERT_TRUE(host);
    const auto* records = std::get_if<dns::HostResolverQuery::Outcome::Records>(&host->value);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->records, std::vector{LoopbackDNS::a("www.example.test", "192.0.2.7")});
    auto missing = testing::await(lookUpThroughHostResolver(services, question("nothing.example.test")));
    EXPECT_EQ(missing, dns::HostResolverQuery::Outcome{dns::HostResolverQuery::Outcome::NoSuchName{}});

    // Every question reached the server, the host resolver's included.
    EXPECT_EQ(server.questions().size(), 5u);
}

TEST(FakeDNS, WithoutAServerNothingLeavesThisComputer)
{
    const AppServices services = testing::fakeServices();

    // The offline client's list of system servers is empty, so the query ends with this error
    // before there is an address to send to.
    auto system = testing::await(lookUp(services, question("www.example.test"), dns::Resolver{dns::Resolver::System{}}));
    ASSERT_TRUE(system && !system->ok());
    EXPECT_EQ(system->error().message, "This computer has no DNS server configured.");

    auto host = testing::await(lookUpThroughHostResolver(services, question("www.example.test")));
    EXPECT_EQ(host, dns::HostResolverQuery::Outcome{dns::HostResolverQuery::Outcome::Error{"The host resolver gave up: no answer."}});

    // The host is not a loopback one, so the bundle's http function returns a connection error
    // without calling the real client.
    http::Request request;
    request.url = "https://example.com/.well-known/mta-sts.txt";
    auto fetched = services.http(request, {});
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().kind, http::Error::Kind::connect);
}

} // namespace
} // namespace vantrel::app
