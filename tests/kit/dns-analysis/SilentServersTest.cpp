#include "dns-analysis/SilentServers.h"

#include "LoopbackAuthorities.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace vantrel::dnsanalysis {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using dns::DNSFailure;
using dns::DNSRecordType;

dns::DNSQueryOptions silentOptions(dns::Duration timeout)
{
    dns::DNSQueryOptions o;
    o.timeout = timeout;
    o.udpRetries = 1;
    return o;
}

dns::DNSQuestion silentQuestion(std::string_view owner)
{
    return dns::DNSQuestion{name(owner), DNSRecordType::a};
}

std::size_t silentAskedFor(const LoopbackAuthorities& servers, std::string_view owner)
{
    std::size_t n = 0;
    for (const auto& r : servers.received())
        n += r.question.name.ascii() == owner;
    return n;
}

// Resolves a promise on the first question for `owner` the server receives.
struct SilentArrival
{
    std::string owner;
    std::promise<void> promise;
    std::once_flag once;

    void seen(const dns::DNSMessage& q)
    {
        if (q.questions.front().name.ascii() == owner)
            std::call_once(once, [&] { promise.set_value(); });
    }
};

// A server that never answers costs one time-out: a question still waiting on it ends when another
// times out, a later one ends at once, and none of them is tried again.
TEST(SilentServers, ASilentServerCostsOneTimeOut)
{
    SilentArrival waiting{"waiting.test", {}, {}};
    LoopbackAuthorities servers({"127.0.0.2"}, [&](const std::string&, const dns::DNSMessage& q) -> std::optional<Reply> {
        waiting.seen(q);
        return std::nullopt;
    });
    const std::vector<dns::Resolver> server{dns::Resolver::UDP{"127.0.0.2", servers.port()}};
    const auto client = testing::client();
    SilentServers silent;

    // Alone, this question would wait two tries of a minute.
    std::future<dns::DNSResult<dns::DNSQueryResult>> longWait = std::async(std::launch::async, [&] {
        return silent.query(client, silentQuestion("waiting.test"), server, silentOptions(60s));
    });
    ASSERT_EQ(waiting.promise.get_future().wait_for(60s), std::future_status::ready);
    const auto first = silent.query(client, silentQuestion("first.test"), server, silentOptions(500ms));
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().kind, DNSFailure::Kind::timeout);
    EXPECT_TRUE(silent.isSilent(server));

    ASSERT_EQ(longWait.wait_for(60s), std::future_status::ready);
    const auto ended = longWait.get();
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.error(), first.error());
    const auto later = silent.query(client, silentQuestion("later.test"), server, silentOptions(60s));
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error(), first.error());

    EXPECT_EQ(silentAskedFor(servers, "waiting.test"), 1u);
    EXPECT_EQ(silentAskedFor(servers, "first.test"), 1u);
    EXPECT_EQ(silentAskedFor(servers, "later.test"), 0u);
    // Another server is not touched by it.
    EXPECT_FALSE(silent.isSilent({dns::Resolver::UDP{"127.0.0.3", servers.port()}}));
}

// A lost datagram costs what it did before: a question whose one try timed out while the server
// answered another takes the try it has left; once the server answered, questions go unchanged.
TEST(SilentServers, AServerThatAnsweredKeepsItsRetries)
{
    SilentArrival lost{"lost.test", {}, {}};
    std::atomic<int> dropped{0};
    LoopbackAuthorities servers({"127.0.0.2"}, [&](const std::string&, const dns::DNSMessage& q) -> std::optional<Reply> {
        lost.seen(q);
        const auto owner = q.questions.front().name.ascii();
        // The first datagram of each "lost" question goes missing.
        if (owner.starts_with("lost") && silentAskedFor(servers, owner) == 1) {
            ++dropped;
            return std::nullopt;
        }
        return respond(q, {{a(owner, {192, 0, 2, 1})}, {}, {}});
    });
    const std::vector<dns::Resolver> server{dns::Resolver::UDP{"127.0.0.2", servers.port()}};
    const auto client = testing::client();
    SilentServers silent;

    auto retried = std::async(std::launch::async, [&] {
        return silent.query(client, silentQuestion("lost.test"), server, silentOptions(2s));
    });
    ASSERT_EQ(lost.promise.get_future().wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(silent.query(client, silentQuestion("answered.test"), server, silentOptions(60s)).ok());
    ASSERT_EQ(retried.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(retried.get().ok());
    EXPECT_TRUE(silent.query(client, silentQuestion("lost-again.test"), server, silentOptions(1s)).ok());

    EXPECT_EQ(silentAskedFor(servers, "lost.test"), 2u);
    EXPECT_EQ(silentAskedFor(servers, "lost-again.test"), 2u);
    EXPECT_EQ(dropped, 2);
    EXPECT_FALSE(silent.isSilent(server));
}

// The caller's stop ends the question as cancelled and says nothing about the server.
TEST(SilentServers, AStopIsNoSilence)
{
    SilentArrival asked{"stopped.test", {}, {}};
    LoopbackAuthorities servers({"127.0.0.2"}, [&](const std::string&, const dns::DNSMessage& q) -> std::optional<Reply> {
        asked.seen(q);
        return std::nullopt;
    });
    const std::vector<dns::Resolver> server{dns::Resolver::UDP{"127.0.0.2", servers.port()}};
    const auto client = testing::client();
    SilentServers silent;
    std::stop_source stop;

    auto stopped = std::async(std::launch::async, [&] {
        return silent.query(client, silentQuestion("stopped.test"), server, silentOptions(60s), stop.get_token());
    });
    ASSERT_EQ(asked.promise.get_future().wait_for(60s), std::future_status::ready);
    stop.request_stop();
    ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready);
    const auto result = stopped.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, DNSFailure::Kind::cancelled);
    EXPECT_FALSE(silent.isSilent(server));
}

} // namespace
} // namespace vantrel::dnsanalysis
