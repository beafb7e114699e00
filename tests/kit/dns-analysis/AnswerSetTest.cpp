#include "dns-analysis/AnswerSet.h"

#include "LoopbackAuthorities.h"

#include <gtest/gtest.h>

namespace vantrel::dnsanalysis {
namespace {

using dns::DNSRData;
using dns::DNSRecordType;
using testing::a;
using testing::cname;
using testing::name;
using testing::record;

using Values = std::set<std::string>;

dns::DNSMessage answerWith(std::vector<dns::DNSResourceRecord> answers, DNSRecordType type = DNSRecordType::a)
{
    auto query = dns::DNSMessage::query(1, dns::DNSQuestion{name("www.example"), type}, true, false, {});
    return dns::DNSMessage::response(query, {}, {}, std::move(answers), {}, {}, std::nullopt);
}

dns::DNSResourceRecord txt(std::string_view owner, std::vector<std::string> strings, std::uint32_t ttl = 300)
{
    std::vector<Bytes> bytes;
    for (const auto& s : strings)
        bytes.emplace_back(s.begin(), s.end());
    return record(owner, DNSRecordType::txt, DNSRData::TXT{bytes}, ttl);
}

dns::DNSResourceRecord mx(std::string_view owner, std::uint16_t preference, std::string_view exchange,
                          std::uint32_t ttl = 300)
{
    return record(owner, DNSRecordType::mx, DNSRData::MX{preference, name(exchange)}, ttl);
}

TEST(AnswerSetNormalised, PerType)
{
    struct Case
    {
        const char* name;
        std::string text;
        DNSRecordType type;
        std::string expected;
    };
    const Case cases[] = {
        {"MX with capitals and trailing dots", "  10   Mail.Example.COM.  ", DNSRecordType::mx, "10 mail.example.com"},
        {"CNAME trailing dot", "Target.Example.", DNSRecordType::cname, "target.example"},
        {"SOA names and numbers", "NS1.Example. Host.Example. 1 2 3 4 5", DNSRecordType::soa,
         "ns1.example host.example 1 2 3 4 5"},
        {"SRV", "0 5 443 Svc.Example.", DNSRecordType::srv, "0 5 443 svc.example"},
        {"NS non-ASCII lower-cased", "ÉCOLE.example.", DNSRecordType::ns, "école.example"},
        {"TXT joined strings", "\"v=spf1 \" \"-all\"", DNSRecordType::txt, "v=spf1 -all"},
        {"TXT quotes dropped", "\"a\"b\"", DNSRecordType::txt, "ab"},
        {"AAAA canonical", "2001:0DB8:0000:0000:0000:0000:0000:0001", DNSRecordType::aaaa, "2001:db8::1"},
        {"AAAA not an address stays", "2001:XYZ::1", DNSRecordType::aaaa, "2001:XYZ::1"},
        {"A trimmed only", "\t192.0.2.1\n", DNSRecordType::a, "192.0.2.1"},
        {"CAA unchanged", "0 issue \"CA.example\"", DNSRecordType::caa, "0 issue \"CA.example\""},
        {"empty", "   ", DNSRecordType::mx, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnswerSet::normalised(c.text, c.type), c.expected);
    }
}

TEST(AnswerSetFromMessage, Values)
{
    struct Case
    {
        const char* name;
        std::vector<dns::DNSResourceRecord> answers;
        DNSRecordType type;
        Values expected;
    };
    const Case cases[] = {
        {"CNAME and two A records",
         {cname("www.example", "host.example"), a("host.example", {192, 0, 2, 1}), a("host.example", {192, 0, 2, 2})},
         DNSRecordType::a,
         {"192.0.2.1", "192.0.2.2"}},
        {"only a CNAME", {cname("www.example", "Host.Example")}, DNSRecordType::a, {"host.example"}},
        {"ANY normalises each by its own type",
         {mx("www.example", 10, "mail.example"), a("www.example", {192, 0, 2, 1}), mx("www.example", 10, "MAIL.example")},
         DNSRecordType::any,
         {"10 mail.example", "192.0.2.1"}},
        {"empty answer", {}, DNSRecordType::a, {}},
        {"TXT strings joined", {txt("www.example", {"v=spf1 ", "-all"})}, DNSRecordType::txt, {"v=spf1 -all"}},
        {"other types ignored", {mx("www.example", 1, "m.example")}, DNSRecordType::a, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const dns::DNSQuestion question{name("www.example"), c.type};
        const AnswerSet set(answerWith(c.answers, c.type), question);
        EXPECT_EQ(set.values, c.expected);
        EXPECT_EQ(set.isEmpty(), c.expected.empty());
    }
}

TEST(AnswerSetFromMessage, ComparesAnswersAcrossOrderCaseAndTTL)
{
    struct Case
    {
        const char* name;
        std::vector<dns::DNSResourceRecord> left;
        std::vector<dns::DNSResourceRecord> right;
        DNSRecordType type;
        bool matches;
    };
    const Case cases[] = {
        {"order", {a("x", {192, 0, 2, 1}), a("x", {192, 0, 2, 2})}, {a("x", {192, 0, 2, 2}), a("x", {192, 0, 2, 1})},
         DNSRecordType::a, true},
        {"TTL", {a("x", {192, 0, 2, 1}, 60)}, {a("x", {192, 0, 2, 1}, 86400)}, DNSRecordType::a, true},
        {"owner case and owner", {a("WWW.example", {192, 0, 2, 1})}, {a("other.example", {192, 0, 2, 1})},
         DNSRecordType::a, true},
        {"MX exchange case", {mx("x", 10, "MAIL.Example")}, {mx("x", 10, "mail.example")}, DNSRecordType::mx, true},
        {"duplicates", {a("x", {192, 0, 2, 1}), a("x", {192, 0, 2, 1})}, {a("x", {192, 0, 2, 1})}, DNSRecordType::a,
         true},
        {"TXT split differently", {txt("x", {"ab", "cd"})}, {txt("x", {"abcd"})}, DNSRecordType::txt, true},
        {"a different address", {a("x", {192, 0, 2, 1})}, {a("x", {192, 0, 2, 3})}, DNSRecordType::a, false},
        {"one address missing", {a("x", {192, 0, 2, 1}), a("x", {192, 0, 2, 2})}, {a("x", {192, 0, 2, 1})},
         DNSRecordType::a, false},
        {"MX preference", {mx("x", 10, "mail.example")}, {mx("x", 20, "mail.example")}, DNSRecordType::mx, false},
        {"TXT letter case", {txt("x", {"Token"})}, {txt("x", {"token"})}, DNSRecordType::txt, false},
        {"alias against address", {cname("x", "y.example")}, {a("x", {192, 0, 2, 1})}, DNSRecordType::a, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const dns::DNSQuestion question{name("x"), c.type};
        const AnswerSet left(answerWith(c.left, c.type), question);
        const AnswerSet right(answerWith(c.right, c.type), question);
        EXPECT_EQ(left.matches(right), c.matches);
        EXPECT_EQ(left == right, c.matches);
        if (c.matches) {
            EXPECT_EQ(std::hash<AnswerSet>{}(left), std::hash<AnswerSet>{}(right));
        }
    }
}

TEST(AnswerSetFromExpectedText, Separators)
{
    struct Case
    {
        const char* name;
        std::string text;
        DNSRecordType type;
        Values expected;
    };
    const Case cases[] = {
        {"comma", "192.0.2.1,192.0.2.2", DNSRecordType::a, {"192.0.2.1", "192.0.2.2"}},
        {"semicolon", "192.0.2.1;192.0.2.2", DNSRecordType::a, {"192.0.2.1", "192.0.2.2"}},
        {"line break", "192.0.2.1\n192.0.2.2", DNSRecordType::a, {"192.0.2.1", "192.0.2.2"}},
        {"space", "192.0.2.1 192.0.2.2", DNSRecordType::a, {"192.0.2.1", "192.0.2.2"}},
        {"no-break space and tab", "192.0.2.1\u00A0\t192.0.2.2", DNSRecordType::a, {"192.0.2.1", "192.0.2.2"}},
        {"line separator", "192.0.2.1\u2028192.0.2.2", DNSRecordType::a, {"192.0.2.1", "192.0.2.2"}},
        {"MX lines keep their spaces", "10 Mail.Example.\r\n20 backup.example", DNSRecordType::mx,
         {"10 mail.example", "20 backup.example"}},
        {"a DMARC text is one value", "v=DMARC1; p=reject", DNSRecordType::txt, {"v=DMARC1; p=reject"}},
        {"a DKIM text is one value", "v=DKIM1; k=rsa; p=MIGf", DNSRecordType::txt, {"v=DKIM1; k=rsa; p=MIGf"}},
        {"TXT values apart at commas and lines", "\"v=spf1 -all\", token-1\ntoken-2", DNSRecordType::txt,
         {"v=spf1 -all", "token-1", "token-2"}},
        {"a comma inside quotes stays", "\"v=DMARC1; rua=mailto:a@example,mailto:b@example\"", DNSRecordType::txt,
         {"v=DMARC1; rua=mailto:a@example,mailto:b@example"}},
        {"a CAA parameter list is one value", "0 issue \"ca.example; account=42\"", DNSRecordType::caa,
         {"0 issue \"ca.example; account=42\""}},
        {"IPv6 upper case and zeros", "2001:0DB8::0001", DNSRecordType::aaaa, {"2001:db8::1"}},
        {"separators only", " ,;\n\t", DNSRecordType::a, {}},
        {"empty", "", DNSRecordType::mx, {}},
        {"duplicates collapse", "192.0.2.1, 192.0.2.1", DNSRecordType::a, {"192.0.2.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnswerSet(c.text, c.type).values, c.expected);
    }
}

TEST(AnswerSetFromExpectedText, MatchesTheAnswerItDescribes)
{
    const dns::DNSQuestion question{name("example"), DNSRecordType::mx};
    const AnswerSet answer(answerWith({mx("example", 20, "b.example"), mx("example", 10, "a.example")},
                                      DNSRecordType::mx),
                           question);
    EXPECT_TRUE(AnswerSet("10 A.EXAMPLE.\n20 b.example.", DNSRecordType::mx).matches(answer));
    EXPECT_FALSE(AnswerSet("10 a.example", DNSRecordType::mx).matches(answer));
}

TEST(AnswerSetDisplay, SortedByCodePoint)
{
    EXPECT_EQ(AnswerSet(Values{"b", "a", "Z", "é", "10"}).displayText(), "10, Z, a, b, é");
    EXPECT_EQ(AnswerSet().displayText(), "");
    EXPECT_TRUE(AnswerSet().isEmpty());
}

} // namespace
} // namespace vantrel::dnsanalysis
