/*
 * Builds CAA record sets by hand and checks two readings of them: CAASummary condenses a set into
 * lists and one sentence, and caaFindings gives a list of toned lines. Both take the records
 * together with the name they were found at; without that name the set counts as absent. Rules
 * such as the empty issue value and the unknown critical property are tested on both sides, so a
 * rule changed in one reading has to change in the other as well.
 */
#include "zone-checks/CAA.h"

#include "Records.h"

#include <gtest/gtest.h>

namespace vantrel::zonechecks {
namespace {

using namespace testing;

dns::DNSResourceRecord caa(std::uint8_t flags, const std::string& tag, const std::string& value)
{
    return testing::record("example.com", DNSRecordType::caa, DNSRData::CAA { flags, tag, value });
}

TEST(CAASummary, IssuerText)
{
    // The value splits at semicolons, the pieces are trimmed and empty ones dropped, so
    // "ca.example; a=1;; b=2" gives the issuer ca.example with the parameters a=1 and b=2. Without
    // an issuer in front the result is ";" even when a parameter follows, as with policy=ev.
    const struct
    {
        const char* value;
        const char* text;
    } cases[] = {
        { "letsencrypt.org", "letsencrypt.org" },
        { " letsencrypt.org ; accounturi=https://acme.example/1 ;",
            "letsencrypt.org (accounturi=https://acme.example/1)" },
        { "ca.example; a=1;; b=2", "ca.example (a=1, b=2)" },
        { "", ";" },
        { ";", ";" },
        { " \t; policy=ev", ";" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAASummary::issuerText(c.value), c.text) << c.value;
}

TEST(CAASummary, Properties)
{
    // Tags match in any letter case, yet Future keeps its spelling in the result. The tag "other"
    // is just as unknown but lacks flag 128, so it is not listed as critical, and the TXT record
    // is passed over.
    const auto summary = CAASummary(
        { caa(0, "ISSUE", "ca.example"), caa(0, "issuewild", ";"), caa(0, "IODEF", "mailto:x@example.com"),
            caa(128, "Future", "x"), caa(0, "other", "y"),
            testing::record("example.com", DNSRecordType::txt, DNSRData::TXT { {} }) },
        name("example.com"));
    EXPECT_EQ(summary.issuers, std::vector<std::string> { "ca.example" });
    // A lone ";" stays in the list, which keeps a forbidden wildcard apart from a set with no
    // issuewild tag.
    EXPECT_EQ(summary.wildcardIssuers, std::vector<std::string> { ";" });
    // An empty issue value beside a named CA is no issuer.
    EXPECT_EQ(CAASummary({ caa(0, "issue", ";"), caa(0, "issue", "ca.example") }, name("example.com")).issuers,
        std::vector<std::string> { "ca.example" });
    EXPECT_EQ(summary.contacts, std::vector<std::string> { "mailto:x@example.com" });
    EXPECT_EQ(summary.criticalUnknown, std::vector<std::string> { "Future" });
    EXPECT_FALSE(summary.isEmpty());
    // isEmpty follows foundAt and not the number of records: no records with a name is not empty,
    // while one record without a name is.
    EXPECT_FALSE(CAASummary({}, name("example.com")).isEmpty());
    EXPECT_TRUE(CAASummary({ caa(0, "issue", "ca.example") }, std::nullopt).isEmpty());
}

TEST(CAASummary, Text)
{
    const auto www = name("www.example.com");
    const auto apex = name("example.com");
    const struct
    {
        std::vector<dns::DNSResourceRecord> records;
        std::optional<dns::DNSName> foundAt;
        const char* text;
    } cases[] = {
        { {}, std::nullopt,
            "No CAA record from www.example.com up to the root: any CA may issue for this name" },
        { { caa(0, "issue", ""), caa(0, "issuewild", "ca.example") }, www, "No CA may issue for this name" },
        { { caa(0, "issue", ";") }, apex, "No CA may issue for this name (set at example.com)" },
        // Each issue value authorises its own CA and an empty one none: beside a named CA, ";"
        // takes nothing away.
        { { caa(0, "issue", ";"), caa(0, "issue", "ca.example") }, www, "Only ca.example may issue" },
        { { caa(0, "issue", ";"), caa(0, "issue", " ; ") }, www, "No CA may issue for this name" },
        { { caa(0, "issue", "ca.example"), caa(0, "issuewild", ";"), caa(0, "issuewild", "wild.example") },
            www, "Only ca.example may issue; wildcards: wild.example" },
        { { caa(0, "issue", "ca.example"), caa(0, "issuewild", ";") }, www,
            "Only ca.example may issue; wildcards: none" },
        { { caa(0, "issuewild", "wild.example") }, apex,
            "CAA present without an issue tag (set at example.com); wildcards: wild.example" },
        { { caa(0, "iodef", "mailto:x@example.com") }, www, "CAA present without an issue tag" },
        // An unknown property flagged critical stops every CA, whatever the issue tags say.
        { { caa(0, "issue", "ca.example"), caa(128, "Future", "x"), caa(0, "issuewild", "ca.example") }, apex,
            "No CA may issue for this name (set at example.com): the critical property Future is unknown" },
        { { caa(128, "a", "1"), caa(128, "b", "2") }, www,
            "No CA may issue for this name: the critical properties a, b are unknown" },
        // Known tags, in any case, with the flag set are simply honoured.
        { { caa(128, "ISSUE", "ca.example"), caa(128, "iodef", "mailto:x@example.com") }, www,
            "Only ca.example may issue" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAASummary(c.records, c.foundAt).text(www), c.text);
    // Owner names compare without regard to letter case.
    EXPECT_EQ(CAASummary({ caa(0, "issue", "ca.example") }, testing::wireName("WWW.Example.com")).text(www),
        "Only ca.example may issue");
}

TEST(CAAFindings, Cases)
{
    const auto www = name("www.example.com");
    const auto apex = name("example.com");
    const Line none { "CAA",
        "No CAA record from www.example.com up to the root: any CA may issue certificates for the name",
        Tone::neutral };
    const Line forbidden { "CAA", "issue \";\": no CA may issue for the name", Tone::warning };
    // The order of the lines is part of the expectation: the issue result, other tags in record
    // order, wildcard, report. In the third case iodef is first in the records and last in the
    // findings. Issue values appear as written, so "ca.example; account=1" keeps its semicolon,
    // where issuerText would put the parameter in brackets.
    const struct
    {
        const char* name;
        std::vector<dns::DNSResourceRecord> records;
        // Without a value the records beside it are ignored: the first case passes an issue record
        // and still expects the line for no CAA record.
        std::optional<dns::DNSName> foundAt;
        std::vector<Line> expected;
    } cases[] = {
        { "no set", { caa(0, "issue", "ca.example") }, std::nullopt, { none } },
        { "no CAA record", { testing::record("example.com", DNSRecordType::txt, DNSRData::TXT { {} }) }, www,
            { none } },
        { "issuers, other tags, wildcard, report",
            { caa(0, "iodef", "mailto:a@example.com"), caa(0, "issue", "ca.example; account=1"),
                caa(0, "tbs", "x"), caa(0, "Issue", "other.example"), caa(0, "issuewild", "wild.example"),
                caa(0, "contactemail", "a@example.com") },
            apex,
            { { "CAA", "Only ca.example; account=1, other.example may issue (set at example.com)",
                  Tone::good },
                { "CAA", "tbs x", Tone::neutral }, { "CAA", "contactemail a@example.com", Tone::neutral },
                { "CAA wildcard", "Wildcard certificates: wild.example", Tone::neutral },
                { "CAA report", "Violations reported to mailto:a@example.com", Tone::neutral } } },
        // The summary and the findings agree: an unknown critical property forbids issuance.
        { "unknown critical property", { caa(0, "issue", "ca.example"), caa(128, "tbs", "x") }, apex,
            { { "CAA",
                  "Critical property tbs not understood: no CA may issue for the name (set at example.com)",
                  Tone::bad },
                { "CAA", "tbs x (critical: a CA that does not understand it must refuse)", Tone::neutral } } },
        { "known tag flagged critical", { caa(128, "ISSUE", "ca.example") }, www,
            { { "CAA", "Only ca.example may issue", Tone::good } } },
        { "semicolon beside a CA", { caa(0, "issue", ";"), caa(0, "issue", "ca.example") }, www,
            { { "CAA", "Only ca.example may issue", Tone::good } } },
        { "semicolon forbids", { caa(0, "issue", ";") }, www, { forbidden } },
        { "wildcard semicolon beside a CA", { caa(0, "issuewild", ";"), caa(0, "issuewild", "wild.example") },
            www, { { "CAA wildcard", "Wildcard certificates: wild.example", Tone::neutral } } },
        // An empty issue value, or ";" with white space, also means no CA may issue.
        { "empty value forbids", { caa(0, "issue", "") }, www, { forbidden } },
        { "blank semicolon forbids", { caa(0, "issue", " ; ") }, www, { forbidden } },
        { "only wildcard and report", { caa(0, "issuewild", ""), caa(0, "iodef", "https://r.example") }, www,
            { { "CAA wildcard", "Wildcard certificates: forbidden", Tone::neutral },
                { "CAA report", "Violations reported to https://r.example", Tone::neutral } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines(ZoneChecks::caaFindings(c.records, c.foundAt, www)), c.expected) << c.name;

    // The last argument reports a failed query. It has to win over the missing foundAt, or a
    // lookup without an answer would read as "any CA may issue".
    const auto failed = ZoneChecks::caaFindings({}, std::nullopt, www, true);
    EXPECT_EQ(lines(failed),
        (std::vector<Line> { { "CAA", "CAA could not be checked: the DNS query failed", Tone::warning } }));
    const auto withDetail = ZoneChecks::caaFindings({}, std::nullopt, www);
    // Line does not carry the detail or the reference, so the table above cannot notice when they
    // are lost.
    EXPECT_TRUE(withDetail[0].detail);
    EXPECT_EQ(withDetail[0].reference, "https://www.rfc-editor.org/rfc/rfc8659");
}

} // namespace
} // namespace vantrel::zonechecks
