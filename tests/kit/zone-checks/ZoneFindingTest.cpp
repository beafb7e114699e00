/*
 * Pins down the small text and value rules behind the zone findings: tone names, identity against
 * equality, serial dates, mailbox names, host comparison and sort order. The tests call the
 * functions directly with literal input, need no server, and share no state. Many cases sit right
 * at a limit, so a change of rule shows up as one named input.
 */
#include "zone-checks/ZoneFinding.h"

#include "Records.h"
#include "zone-checks/MailFindings.h"
#include "zone-checks/ZoneText.h"

#include <gtest/gtest.h>

namespace vantrel::zonechecks {
namespace {

using Tone = ZoneFinding::Tone;

using testing::name;

TEST(ZoneFinding, ToneRawValues)
{
    EXPECT_EQ(findingToneFromRawValue("info"), Tone::neutral);
    EXPECT_EQ(findingToneFromRawValue("warning"), Tone::warning);
    // Matching is exact in case and spacing. The neutral tone is written "info", so even "neutral"
    // is not accepted.
    for (const char* text : { "Good", "INFO", "neutral", "", "bad " })
        EXPECT_FALSE(findingToneFromRawValue(text)) << text;
    for (auto tone : { Tone::good, Tone::warning, Tone::bad, Tone::neutral })
        EXPECT_EQ(findingToneFromRawValue(findingRawValue(tone)), tone);
}

TEST(ZoneFinding, ReferenceIsKeptOnlyWhenItIsAURL)
{
    EXPECT_FALSE(ZoneFinding("L", "T", Tone::neutral).reference);
    // An empty reference is dropped just like text that is not a URL.
    EXPECT_FALSE(ZoneFinding("L", "T", Tone::neutral, {}, {}, std::string()).reference);
    EXPECT_FALSE(ZoneFinding("L", "T", Tone::neutral, {}, {}, std::string("not a url")).reference);
    EXPECT_EQ(ZoneFinding("L", "T", Tone::neutral, {}, {}, std::string("https://www.rfc-editor.org/rfc/rfc1912"))
                  .reference,
        "https://www.rfc-editor.org/rfc/rfc1912");
}

// The id joins label and text with a bar, so two findings that differ only in their advice share
// an id while they compare and hash as different.
TEST(ZoneFinding, IdentityIsLabelAndTextWhileEqualityCoversEveryField)
{
    const ZoneFinding a("Timers", "refresh 2 h", Tone::warning, std::string("advice one"));
    const ZoneFinding b("Timers", "refresh 2 h", Tone::warning, std::string("advice two"));
    EXPECT_EQ(a.id(), "Timers|refresh 2 h");
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<ZoneFinding>()(a), std::hash<ZoneFinding>()(b));
    EXPECT_NE(
        a, ZoneFinding("Timers", "refresh 2 h", Tone::warning, std::string("advice one"), std::string("mx")));
    EXPECT_EQ(a, ZoneFinding(a));
}

TEST(ZoneText, SerialDateNote)
{
    // A serial is read as YYYYMMDDnn with years 1990 to 2100, months 1 to 12 and days 1 to 31. The
    // day is not checked against the month, so 2024023199 counts as February 31. 202402150 has
    // only nine digits, and 4294967295 would be the year 4294, so neither gets a note.
    const struct
    {
        std::uint32_t serial;
        const char* note;
    } cases[] = {
        { 2024021503, " (dated 2024-02-15, revision 03)" },
        { 2024023199, " (dated 2024-02-31, revision 99)" },
        { 1990010100, " (dated 1990-01-01, revision 00)" },
        { 2100123100, " (dated 2100-12-31, revision 00)" },
        { 1989123100, "" },
        { 2101010100, "" },
        { 2024001500, "" },
        { 2024131500, "" },
        { 2024020000, "" },
        { 2024023200, "" },
        { 202402150, "" },
        { 1, "" },
        { 4294967295, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZoneChecks::serialDateNote(c.serial), c.note) << c.serial;
}

TEST(ZoneText, MailboxFromRName)
{
    // The first label is the user and the rest the domain. The root and a single label have no
    // domain part, so no @ is added.
    EXPECT_EQ(ZoneChecks::mailbox(dns::DNSName::root()), ".");
    EXPECT_EQ(ZoneChecks::mailbox(name("hostmaster")), "hostmaster");
    EXPECT_EQ(ZoneChecks::mailbox(name("hostmaster.example.com")), "hostmaster@example.com");
    // A dot inside the first label, as a zone file writes it.
    const dns::DNSName dotted({ Bytes { 'j', 'o', 'h', 'n', '\\', '.', 'd', 'o', 'e' }, Bytes { 'e', 'x' },
        Bytes { 'o', 'r', 'g' } });
    // The backslash that escapes the dot is dropped, and only the label boundary becomes the @.
    EXPECT_EQ(ZoneChecks::mailbox(dotted), "john.doe@ex.org");
    const dns::DNSName rawDot({ Bytes { 'j', '.', 'd' }, Bytes { 'o', 'r', 'g' } });
    // A dot stored in the label without a backslash gives the same kind of result.
    EXPECT_EQ(ZoneChecks::mailbox(rawDot), "j.d@org");
}

TEST(ZoneText, SortedListIsByCodePoint)
{
    EXPECT_EQ(ZoneChecks::sortedList(std::set<std::string> {}), "");
    // Capital B is 0x42 and small a is 0x61, so "B.example" comes first.
    EXPECT_EQ(ZoneChecks::sortedList(std::set<std::string> { "b.example", "a.example", "B.example" }),
        "B.example, a.example, b.example");
}

TEST(ZoneText, HostNamesCompareWithoutLetterCase)
{
    // Besides letter case, a dot at the end makes no difference.
    EXPECT_TRUE(ZoneChecks::sameHost("NS1.Example.COM", "ns1.example.com."));
    EXPECT_FALSE(ZoneChecks::sameHost("ns1.example.com", "ns2.example.com"));
    const dns::DNSName upper({ Bytes { 'E', 'X' }, Bytes { 'O', 'R', 'G' } });
    EXPECT_TRUE(ZoneChecks::sameName(upper, name("ex.org")));
    EXPECT_FALSE(ZoneChecks::sameName(upper, name("ex.org.uk")));
}

TEST(ZoneText, MailExchangersSortStablyByPreference)
{
    // a.example and b.example share preference 10 and must keep their input order, while c.example
    // moves from first to last.
    const auto findings
        = ZoneChecks::mxFindings({ { 20, "c.example", { "192.0.2.3" } }, { 10, "a.example", { "192.0.2.1" } },
                                     { 10, "b.example", { "192.0.2.2" } } },
            false);
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_EQ(findings[0].smtpHost, "a.example");
    EXPECT_EQ(findings[1].smtpHost, "b.example");
    EXPECT_EQ(findings[2].smtpHost, "c.example");
    EXPECT_EQ(findings[0].label, "MX 10");
    EXPECT_EQ(findings[2].label, "MX 20");
}

} // namespace
} // namespace vantrel::zonechecks
