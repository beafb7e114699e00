// Whom a resolver choice asks, its title, and the question a Name field stands for.
#include "core/ResolverCatalogue.h"
#include "core/ResolverPlan.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using dns::Resolver;

ResolverCatalogue::Entry planEntry(std::string id, std::optional<std::string> dot, std::optional<std::string> doh)
{
    ResolverCatalogue::Entry e;
    e.id = id;
    e.name = "Name " + id;
    e.provider = "P";
    e.city = "C";
    e.country = "US";
    e.ipv4 = "192.0.2.1";
    e.dot = std::move(dot);
    e.doh = std::move(doh);
    return e;
}

class ResolverPlan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ResolverCatalogue::File file;
        file.resolvers = { planEntry("full", "dns.example", "https://dns.example/dns-query"),
            planEntry("plain", std::nullopt, std::nullopt), planEntry("badurl", std::nullopt, "not a url") };
        catalogue = std::make_unique<ResolverCatalogue>(
            AppSettings(m_dir.filePath(QStringLiteral("s.ini"))), std::move(file));
        catalogue->add({ web, "Web", "198.51.100.7", 53 });
        catalogue->add({ odd, "Odd", "198.51.100.8", 5353 });
        catalogue->add({ ported, "Ported", "198.51.100.9:5300", 53 });
        snapshot.servers = { "192.0.2.53", "192.0.2.54" };
        snapshot.supplemental = { sysdns::Scope { { "corp" }, { "10.0.0.1" } } };
    }

    std::vector<Resolver> plan(const ResolverChoice& choice, TransportChoice transport,
        std::optional<std::uint16_t> port = std::nullopt, std::string other = "", std::string name = "example.com")
    {
        return planResolvers(choice, other, port, transport, *dns::DNSName::parse(name), *catalogue, snapshot);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ResolverCatalogue> catalogue;
    sysdns::Snapshot snapshot;
    const QUuid web = QUuid::createUuid();
    const QUuid odd = QUuid::createUuid();
    const QUuid ported = QUuid::createUuid();
};

TEST_F(ResolverPlan, ChoicesNameTheirServers)
{
    using T = TransportChoice;
    const ResolverChoice full { ResolverChoice::BuiltIn { "full" } };
    const ResolverChoice plain { ResolverChoice::BuiltIn { "plain" } };
    const ResolverChoice gone { ResolverChoice::BuiltIn { "gone" } };
    const ResolverChoice system { ResolverChoice::System {} };
    const ResolverChoice other { ResolverChoice::Other {} };
    const Resolver systemEntry { Resolver::System {} };
    struct Case
    {
        const char* name;
        std::vector<Resolver> got;
        std::vector<Resolver> expected;
    };
    const Case cases[] = {
        { "built-in over UDP", plan(full, T::udp), { Resolver::UDP { "192.0.2.1", 53 } } },
        { "built-in over TCP with a port", plan(full, T::tcp, 5300), { Resolver::TCP { "192.0.2.1", 5300 } } },
        { "built-in over DoT by its name", plan(full, T::dot),
            { Resolver::DoT { "dns.example", 853, "dns.example" } } },
        { "built-in without a DoT name: its address, no server name", plan(plain, T::dot),
            { Resolver::DoT { "192.0.2.1", 853, std::nullopt } } },
        { "built-in over DoT with port 53 given keeps 53", plan(plain, T::dot, 53),
            { Resolver::DoT { "192.0.2.1", 53, std::nullopt } } },
        { "built-in over DoH", plan(full, T::doh),
            { Resolver::DoH { *dns::URL::parse("https://dns.example/dns-query") } } },
        { "built-in without DoH", plan(plain, T::doh), {} },
        { "built-in whose DoH is no URL", plan({ ResolverChoice::BuiltIn { "badurl" } }, T::doh), {} },
        { "a vanished built-in is the system, UDP", plan(gone, T::udp), { systemEntry } },
        { "a vanished built-in is the system, DoH", plan(gone, T::doh), { systemEntry } },
        { "custom at 53 over DoT goes to 853", plan({ ResolverChoice::Custom { web } }, T::dot),
            { Resolver::DoT { "198.51.100.7", 853, std::nullopt } } },
        { "custom at 5353 over DoT keeps it", plan({ ResolverChoice::Custom { odd } }, T::dot),
            { Resolver::DoT { "198.51.100.8", 5353, std::nullopt } } },
        { "a given port replaces the custom port", plan({ ResolverChoice::Custom { odd } }, T::udp, 5400),
            { Resolver::UDP { "198.51.100.8", 5400 } } },
        { "a port in the address wins over a given one", plan({ ResolverChoice::Custom { ported } }, T::udp, 5400),
            { Resolver::UDP { "198.51.100.9", 5300 } } },
        { "custom given 53 over DoT still goes to 853", plan({ ResolverChoice::Custom { web } }, T::dot, 53),
            { Resolver::DoT { "198.51.100.7", 853, std::nullopt } } },
        { "a removed custom resolver is the system", plan({ ResolverChoice::Custom { QUuid::createUuid() } }, T::udp),
            { systemEntry } },
        { "system servers in order", plan(system, T::tcp),
            { Resolver::TCP { "192.0.2.53", 53 }, Resolver::TCP { "192.0.2.54", 53 } } },
        { "system over DoT stays plain UDP", plan(system, T::dot),
            { Resolver::UDP { "192.0.2.53", 53 }, Resolver::UDP { "192.0.2.54", 53 } } },
        { "system over DoH stays plain UDP", plan(system, T::doh),
            { Resolver::UDP { "192.0.2.53", 53 }, Resolver::UDP { "192.0.2.54", 53 } } },
        { "a scope's servers for its names", plan(system, T::udp, std::nullopt, "", "host.corp"),
            { Resolver::UDP { "10.0.0.1", 53 } } },
        { "the host resolver names no server", plan({ ResolverChoice::HostResolver {} }, T::udp), {} },
        { "Other… trimmed", plan(other, T::udp, std::nullopt, " 192.0.2.9\n"), { Resolver::UDP { "192.0.2.9", 53 } } },
        { "Other… over DoT uses 853", plan(other, T::dot, std::nullopt, "192.0.2.9"),
            { Resolver::DoT { "192.0.2.9", 853, std::nullopt } } },
        { "Other… given 53 over DoT still goes to 853", plan(other, T::dot, 53, "192.0.2.9"),
            { Resolver::DoT { "192.0.2.9", 853, std::nullopt } } },
        { "Other… of only spaces", plan(other, T::udp, std::nullopt, "   "), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }

    snapshot = {};
    EXPECT_EQ(plan(system, T::udp), std::vector<Resolver> { systemEntry }) << "no configured server";
}

TEST_F(ResolverPlan, TitlesNameTheChoice)
{
    struct Case
    {
        ResolverChoice choice;
        const sysdns::Snapshot* snapshot;
        std::string expected;
    };
    const sysdns::Snapshot empty;
    const Case cases[] = {
        { { ResolverChoice::BuiltIn { "full" } }, nullptr, "Name full (192.0.2.1)" },
        { { ResolverChoice::BuiltIn { "gone" } }, nullptr, "System" },
        { { ResolverChoice::Custom { odd } }, nullptr, "Odd (198.51.100.8)" },
        { { ResolverChoice::Custom { QUuid::createUuid() } }, nullptr, "System" },
        { { ResolverChoice::System {} }, &snapshot, "System (192.0.2.53, 192.0.2.54)" },
        { { ResolverChoice::System {} }, &empty, "System" },
        { { ResolverChoice::System {} }, nullptr, "System" },
        { { ResolverChoice::HostResolver {} }, &snapshot, "Host resolver" },
        { { ResolverChoice::Other {} }, nullptr, "Other\u2026" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(resolverTitle(c.choice, *catalogue, c.snapshot), c.expected);
    }
}

TEST(ResolverPlanQuestion, NameFieldsBecomeQuestions)
{
    const auto a = dns::DNSRecordType::a;
    const auto chaos = dns::DNSClass(3);
    struct Case
    {
        const char* name;
        std::string text;
        dns::DNSClass dnsClass;
        // The question's text, or the failure's kind; none for no question.
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { "nothing typed", " \t\n", dns::DNSClass::internet, std::nullopt },
        { "a name", "Example.COM.", dns::DNSClass::internet, "example.com. IN A" },
        { "an IPv4 address asks PTR in the given class", " 192.0.2.10 ", chaos, "10.2.0.192.in-addr.arpa. CH PTR" },
        { "an IPv6 address asks PTR", "2001:db8::1", dns::DNSClass::internet,
            "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa. IN PTR" },
        { "a URL asks for its host", "https://www.example.com:8443/path", dns::DNSClass::internet,
            "www.example.com. IN A" },
        { "host and port", "mail.example.com:25", dns::DNSClass::internet, "mail.example.com. IN A" },
        { "a mail address", "user@example.org", dns::DNSClass::internet, "example.org. IN A" },
        { "an address with a port is a name, not PTR", "192.0.2.10:53", dns::DNSClass::internet,
            "192.0.2.10. IN A" },
        { "an empty label", "a..b", dns::DNSClass::internet, "invalidName" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QuestionInput got = questionFromInput(c.text, a, c.dnsClass);
        if (!c.expected) {
            EXPECT_FALSE(got.has_value());
            continue;
        }
        ASSERT_TRUE(got.has_value());
        if (got->ok())
            EXPECT_EQ((*got)->text(), *c.expected);
        else
            EXPECT_EQ(std::string(dns::rawValue(got->error().kind)), *c.expected);
    }
}

TEST(ResolverPlanTransport, RawValuesAreExact)
{
    EXPECT_EQ(transportChoice("dot"), TransportChoice::dot);
    EXPECT_EQ(transportChoice("UDP"), std::nullopt);
    EXPECT_EQ(transportChoice(""), std::nullopt);
    for (TransportChoice t : allTransportChoices)
        EXPECT_EQ(transportChoice(rawValue(t)), t);
    EXPECT_EQ(title(TransportChoice::doh), "DNS over HTTPS");
}

TEST(ResolverPlanEquality, PlansDifferingInTheirTimeOutDiffer)
{
    DNSQueryPlan one;
    DNSQueryPlan two = one;
    EXPECT_EQ(one, two);
    two.options.timeout = std::chrono::seconds(3);
    EXPECT_NE(one, two);
}

} // namespace
} // namespace vantrel::app
