#include "sysdns/SystemDNS.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vantrel::sysdns::current;
using vantrel::sysdns::parseResolvConf;
using vantrel::sysdns::parseSnapshot;
using vantrel::sysdns::Scope;
using vantrel::sysdns::Snapshot;
using vantrel::sysdns::systemServers;

namespace {

const std::string data = VANTREL_TEST_DATA;

} // namespace

TEST(SystemDNS, ParsesNameserverLines)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"empty text", "", {}},
        {"two servers in order", "nameserver 192.0.2.1\nnameserver 192.0.2.2\n", {"192.0.2.1", "192.0.2.2"}},
        {"IPv6 with zone kept", "nameserver fe80::1%eth0\n", {"fe80::1%eth0"}},
        {"tabs and CRLF", "\tnameserver\t192.0.2.9\r\n", {"192.0.2.9"}},
        {"hash comment line", "# nameserver 192.0.2.1\nnameserver 192.0.2.2", {"192.0.2.2"}},
        {"semicolon comment line", "; nameserver 192.0.2.1\n", {}},
        {"trailing comment", "nameserver 192.0.2.3 # office\n", {"192.0.2.3"}},
        {"keyword without address", "nameserver\nnameserver   \n", {}},
        {"other keywords ignored", "search example.\noptions ndots:2\ndomain example.\n", {}},
        {"keyword is exact", "nameservers 192.0.2.1\nNameserver 192.0.2.2\n", {}},
        {"no final newline", "nameserver 192.0.2.4", {"192.0.2.4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseResolvConf(c.text), c.expected);
    }
}

TEST(SystemDNS, ReadsServersBehindTheSystemdStub)
{
    struct Case
    {
        const char* name;
        std::string resolvConf;
        std::string upstream;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"stub only reads upstream", "stub.conf", "upstream.conf", {"192.0.2.1", "2001:db8::53"}},
        {"stub with missing upstream keeps stub", "stub.conf", "missing.conf", {"127.0.0.53"}},
        {"stub with empty upstream keeps stub", "stub.conf", "empty-upstream.conf", {"127.0.0.53"}},
        {"stub beside another server is kept as is", "stub-and-other.conf", "upstream.conf",
         {"127.0.0.53", "198.51.100.7"}},
        {"plain file read directly", "upstream.conf", "stub.conf", {"192.0.2.1", "2001:db8::53"}},
        {"missing file gives no server", "missing.conf", "upstream.conf", {}},
        {"file without servers gives none", "empty-upstream.conf", "upstream.conf", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(systemServers(data + "/" + c.resolvConf, data + "/" + c.upstream), c.expected);
    }
}

TEST(SystemDNS, ReadsSearchListAndDomain)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> search;
        std::optional<std::string> domain;
    };
    const Case cases[] = {
        {"none", "nameserver 192.0.2.1\n", {}, std::nullopt},
        {"a later search line replaces an earlier one", "search a.example b.example\nsearch c.example\n",
         {"c.example"}, std::nullopt},
        {"search and domain are independent", "domain corp.example\nsearch a.example\n", {"a.example"},
         "corp.example"},
        {"a later domain line wins", "domain one.example\ndomain two.example extra\n", {}, "two.example"},
        {"a keyword alone is ignored", "search\ndomain\n", {}, std::nullopt},
        {"tabs separate words", "search\ta.example\tb.example\n", {"a.example", "b.example"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Snapshot snapshot = parseSnapshot(c.text);
        EXPECT_EQ(snapshot.searchDomains, c.search);
        EXPECT_EQ(snapshot.domainName, c.domain);
        EXPECT_EQ(snapshot.source, "resolv.conf");
        EXPECT_TRUE(snapshot.supplemental.empty());
    }
}

TEST(SystemDNS, CurrentReadsTheFileBehindTheStubOrNothing)
{
    const Snapshot behind = current(data + "/stub.conf", data + "/upstream.conf");
    EXPECT_EQ(behind.servers, (std::vector<std::string>{"192.0.2.1", "2001:db8::53"}));
    EXPECT_EQ(behind.searchDomains, std::vector<std::string>{"example."}) << "the search list behind the stub too";
    EXPECT_EQ(behind.source, "resolv.conf");

    for (const char* file : {"missing.conf", "empty-upstream.conf"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(current(data + "/" + file, data + "/upstream.conf"), Snapshot{});
        EXPECT_EQ(Snapshot{}.source, "none");
    }
}

TEST(SystemDNS, ServersForANameFollowTheMostSpecificScope)
{
    Snapshot snapshot;
    snapshot.servers = {"192.0.2.53"};
    snapshot.supplemental = {
        Scope{{"corp"}, {"10.0.0.1"}},
        Scope{{"eng.corp", "lab"}, {"10.0.0.2"}},
        Scope{{"."}, {"10.0.0.3"}},
        Scope{{"CORP."}, {"10.0.0.4"}},
    };
    struct Case
    {
        const char* name;
        std::string asked;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"the domain itself", "corp", {"10.0.0.1"}},
        {"below it, any letter case, final dot", "Host.CORP.", {"10.0.0.1"}},
        {"a more specific domain wins over an earlier scope", "build.eng.corp", {"10.0.0.2"}},
        {"among equal domains the first scope wins", "mail.corp", {"10.0.0.1"}},
        {"a later domain of a scope", "box.lab", {"10.0.0.2"}},
        {"a name ending in the same letters is not below it", "xcorp", {"10.0.0.3"}},
        {"the root scope holds every name", "example.org", {"10.0.0.3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snapshot.serversFor(c.asked), c.expected);
    }
    snapshot.supplemental.erase(snapshot.supplemental.begin() + 2);
    EXPECT_EQ(snapshot.serversFor("example.org"), snapshot.servers) << "no scope: the global list";
}
