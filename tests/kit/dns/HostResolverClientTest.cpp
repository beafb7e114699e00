/*
 * Drives queryHostResolver through three lookups that share one client and one scripted server: a
 * name with an address, a name that does not exist and a name that gets no reply. The script
 * chooses its reply from the queried name alone, so a lookup selects its case by what it asks. The
 * check of what was sent follows the first lookup directly, because it expects a single recorded
 * query.
 */
#include "dns/DNSClient.h"

#include "ClientTestServer.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using namespace vantrel::dns;
using namespace vantrel::dns::testing;

// The DNS client's host resolver case, with the C library's resolver pointed at a scripted server on
// 127.0.0.1.
TEST(HostResolverClient, AsksTheConfiguredServer)
{
    ScriptedServer server([](const vantrel::Bytes& query, int) -> std::vector<vantrel::Bytes> {
        auto asked = DNSMessage::decode(query);
        // The early return also keeps `asked->` below from reading a result that holds no message.
        if (!asked.ok())
            return {};
        const std::string name = asked->questions.front().name.fqdn();
        // The compared text ends in a dot, as fqdn() writes it, although the tests parse the names
        // without one.
        if (name == "quiet.example.test.")
            return {};
        if (name == "gone.example.test.")
            return {answerTo(query, DNSHeaderFlags::rd, DNSRCode::nxDomain, false)};
        return {answerTo(query)};
    });
    DNSClient client([] { return std::vector<std::string>{}; });
    client.hostResolver.servers = {{"127.0.0.1", server.port()}};

    const auto found = client.queryHostResolver(question(), 10s);
    const auto* records = std::get_if<HostResolverQuery::Outcome::Records>(&found.value);
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(records->records.size(), 1u);
    EXPECT_EQ(records->records[0].name, question().name);
    EXPECT_EQ(records->records[0].rawRData, (vantrel::Bytes{192, 0, 2, 1}));
    // The question went out as asked: recursion desired, the name as a fully qualified name.
    ASSERT_EQ(server.udpQueries().size(), 1u);
    auto sent = DNSMessage::decode(server.udpQueries().front());
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(sent->questions.front(), question());
    EXPECT_TRUE(sent->header.flags.contains(DNSHeaderFlags::rd));

    DNSQuestion gone = question();
    gone.name = *DNSName::parse("gone.example.test");
    EXPECT_EQ(client.queryHostResolver(gone, 10s), HostResolverQuery::Outcome{HostResolverQuery::Outcome::NoSuchName{}});

    DNSQuestion quiet = question();
    quiet.name = *DNSName::parse("quiet.example.test");
    // This lookup has to wait out its whole limit, so it passes 1 s where the answered ones allow
    // 10 s.
    EXPECT_EQ(client.queryHostResolver(quiet, 1s),
              HostResolverQuery::Outcome{HostResolverQuery::Outcome::Error{"No answer from the host resolver within the timeout."}});
}
