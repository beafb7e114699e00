#include "protocol/TLSProbeRequest.h"

#include "Samples.h"

#include <gtest/gtest.h>

namespace vantrel::protocol::test {

namespace {

TLSProbeRequest plainProbe(std::string host)
{
    return {std::move(host), 443, std::nullopt, std::nullopt, 10, {}, {}, false, std::nullopt, true, std::nullopt,
            false, std::nullopt};
}

} // namespace

TEST(TLSProbeRequest, DialHostAndEffectiveServerName)
{
    struct Row
    {
        const char* name;
        const char* host;
        std::optional<std::string> override;
        const char* expected;
    };
    const Row rows[] = {
        {"absent", "server.test", std::nullopt, "server.test"},
        {"empty", "server.test", "", "server.test"},
        {"only spaces", "server.test", "   ", "server.test"},
        {"spaces and tabs", "server.test", " \t \t", "server.test"},
        {"address with a space each side", "server.test", " 127.0.0.1 ", "127.0.0.1"},
        {"leading tab, trailing space", "server.test", "\tname.test ", "name.test"},
        {"ideographic and no-break spaces", "server.test", "\xE3\x80\x80name.test\xC2\xA0", "name.test"},
        {"line break is kept", "server.test", "name.test\n", "name.test\n"},
        {"only a line break is not empty", "server.test", "\n", "\n"},
        {"host fallback keeps its spaces", " server.test ", " ", " server.test "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TLSProbeRequest dial = plainProbe(row.host);
        dial.connectHost = row.override;
        EXPECT_EQ(dial.dialHost(), row.expected);
        EXPECT_EQ(dial.effectiveServerName(), row.host);

        TLSProbeRequest named = plainProbe(row.host);
        named.serverName = row.override;
        EXPECT_EQ(named.effectiveServerName(), row.expected);
        EXPECT_EQ(named.dialHost(), row.host);
    }
}

TEST(TLSProbeRequest, NameStaysWhenNoIndicationIsSent)
{
    TLSProbeRequest probe = plainProbe("127.0.0.1");
    probe.serverName = " name.test\t";
    probe.sendServerName = false;
    EXPECT_EQ(probe.effectiveServerName(), "name.test");
}

// SNI carries host names only: an address typed as the host goes without one, a server name the
// user typed goes as it stands.
TEST(TLSProbeRequest, IndicatedServerName)
{
    const struct
    {
        const char* name;
        const char* host;
        std::optional<std::string> serverName;
        bool send;
        std::optional<std::string> expected;
    } cases[] = {
        {"host name", "www.test", std::nullopt, true, "www.test"},
        {"IPv4 host", "127.0.0.1", std::nullopt, true, std::nullopt},
        {"IPv6 host", "::1", std::nullopt, true, std::nullopt},
        {"IPv6 host with a zone", "fe80::1%eth0", std::nullopt, true, std::nullopt},
        {"blank server name, IPv4 host", "192.0.2.7", " \t", true, std::nullopt},
        {"server name before an address", "127.0.0.1", " name.test ", true, "name.test"},
        {"address typed as server name", "127.0.0.1", "127.0.0.1", true, "127.0.0.1"},
        {"not sent", "www.test", "name.test", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLSProbeRequest probe = plainProbe(c.host);
        probe.serverName = c.serverName;
        probe.sendServerName = c.send;
        EXPECT_EQ(probe.indicatedServerName(), c.expected);
    }
}

TEST(TLSProbeRequest, FreshRequestWritesDefaultsAndOmitsAbsentFields)
{
    const TLSProbeRequest probe = plainProbe("server.test");
    EXPECT_EQ(probe.httpMethod, "GET");
    EXPECT_EQ(probe.httpBodyLimit, 262144);
    EXPECT_EQ(writtenKeys(probe),
              (std::vector<std::string>{"host", "port", "timeoutSeconds", "anchorsDER", "alpn", "classicalGroupsOnly",
                                        "sendServerName", "checkClientAuth", "httpMethod", "httpBodyLimit"}));
    const coding::Json json = coding::encode(probe);
    EXPECT_EQ(json["httpMethod"], "GET");
    EXPECT_EQ(json["httpBodyLimit"], 262144);
    EXPECT_EQ(json["anchorsDER"], coding::Json::array());
    EXPECT_EQ(roundTrip(probe), probe);
}

TEST(TLSProbeRequest, FullRequestRoundTrips)
{
    const TLSProbeRequest probe = sampleProbe();
    EXPECT_EQ(writtenKeys(probe).size(), 17u);
    EXPECT_EQ(coding::encode(probe)["starttls"], "smtp");
    EXPECT_EQ(roundTrip(probe), probe);
}

TEST(TLSProbeRequest, ReadingFillsNoDefaults)
{
    const coding::Json full = coding::encode(plainProbe("server.test"));
    struct Row
    {
        const char* name;
        const char* remove;
        bool readable;
    };
    const Row rows[] = {
        {"without httpMethod", "httpMethod", false},
        {"without httpBodyLimit", "httpBodyLimit", false},
        {"without alpn", "alpn", false},
        {"without sendServerName", "sendServerName", false},
        {"without serverName", "serverName", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        coding::Json json = full;
        json.erase(row.remove);
        auto result = coding::decodeJson<TLSProbeRequest>(json.dump());
        EXPECT_EQ(result.ok(), row.readable);
        if (result.ok()) {
            EXPECT_FALSE(result->serverName);
        }
    }
}

TEST(TLSProbeRequest, PortMustFitSixteenBits)
{
    coding::Json json = coding::encode(plainProbe("server.test"));
    for (auto [port, readable] : {std::pair{65535, true}, {65536, false}, {-1, false}}) {
        SCOPED_TRACE(port);
        json["port"] = port;
        EXPECT_EQ(coding::decodeJson<TLSProbeRequest>(json.dump()).ok(), readable);
    }
}

} // namespace vantrel::protocol::test
