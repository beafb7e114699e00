#include "sysdns/SystemDNS.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vantrel::sysdns::parseResolvConf;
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
