/*
 * Checks how MX, SPF, DMARC, MTA-STS, TLS reporting and DKIM data turn into findings. The tests
 * pass record texts, policy files and lookup results as literals, so no DNS or web server is
 * needed, and compare label, text and tone in order through lines(). Fields outside that view,
 * such as detail, reference and smtpHost, are read from the finding. For each mechanism a final
 * flag tells a failed query from a missing record, because a failure must not be reported as
 * absence.
 */
#include "zone-checks/MailFindings.h"

#include "MailTestKeys.h"
#include "Records.h"

#include <gtest/gtest.h>

namespace vantrel::zonechecks {
namespace {

using namespace testing;
using namespace ZoneChecks;

TEST(MXFindings, Cases)
{
    // The null MX flag wins over the exchanger list: the host passed along with it does not appear
    // in the result.
    EXPECT_EQ(lines(mxFindings({ { 10, "mx.example", { "192.0.2.1" } } }, true)),
        (std::vector<Line> {
            { "MX", "Null MX (“0 .”): the domain declares it accepts no mail", Tone::neutral } }));
    // A missing MX record is neutral, since mail then falls back to the domain's own address.
    EXPECT_EQ(lines(mxFindings({}, false)),
        (std::vector<Line> { { "MX",
            "No MX record: mail for the domain goes to its own address (A/AAAA), if any", Tone::neutral } }));
    // The same empty list with the failure flag set becomes a warning and makes no claim about the
    // domain's records.
    EXPECT_EQ(lines(mxFindings({}, false, true)),
        (std::vector<Line> {
            { "MX", "The mail exchangers could not be checked: the DNS query failed", Tone::warning } }));

    // The preference goes into the label and the addresses into the text, IPv4 and IPv6 alike. A
    // host without an address cannot take mail and is bad.
    const auto findings = mxFindings(
        { { 5, "mx1.example", { "192.0.2.1", "2001:db8::1" } }, { 7, "mx2.example", {} } }, false);
    EXPECT_EQ(lines(findings),
        (std::vector<Line> { { "MX 5", "mx1.example — 192.0.2.1, 2001:db8::1", Tone::good },
            { "MX 7", "mx2.example has no address", Tone::bad } }));
    // The SMTP host is set for the unreachable exchanger too, so its presence does not mean that
    // the host has an address.
    EXPECT_EQ(findings[0].smtpHost, "mx1.example");
    EXPECT_EQ(findings[1].smtpHost, "mx2.example");
    // A reference backs up the problem; the good finding has none.
    EXPECT_FALSE(findings[0].reference);
    EXPECT_EQ(findings[1].reference, "https://www.rfc-editor.org/rfc/rfc1912");
}

// The policy is read from the all term and its qualifier. A bare all means +all, because pass is
// the default qualifier in SPF. A redirect counts only without an all term, so "-all
// redirect=_spf.example.net" is judged as -all. With neither, unlisted senders get a neutral
// result, which earns a warning.
TEST(SPFFindings, PolicyByAllTerm)
{
    const struct
    {
        const char* record;
        Line policy;
    } cases[] = {
        { "v=spf1 mx -all", { "SPF policy", "-all: mail from anywhere else is rejected", Tone::good } },
        { "v=spf1 mx ~all",
            { "SPF policy", "~all: mail from anywhere else is marked, not rejected (soft fail)",
                Tone::good } },
        { "v=spf1 ?all",
            { "SPF policy", "?all: neutral — the record says nothing about other senders", Tone::warning } },
        { "v=spf1 +all", { "SPF policy", "+all: anyone may send mail as this domain", Tone::bad } },
        { "v=spf1 all", { "SPF policy", "+all: anyone may send mail as this domain", Tone::bad } },
        { "v=spf1 redirect=_spf.Example.net",
            { "SPF policy", "Delegated with redirect=_spf.Example.net", Tone::neutral } },
        { "v=spf1 -all redirect=_spf.example.net",
            { "SPF policy", "-all: mail from anywhere else is rejected", Tone::good } },
        { "v=spf1 mx",
            { "SPF policy", "No all term: senders not listed get a neutral result", Tone::warning } },
    };
    for (const auto& c : cases) {
        // The unrelated text comes first to show that the SPF record is searched for, not taken
        // from the front. No lookup count and no include problems are passed, so just the record
        // and its policy remain.
        const auto findings = lines(spfFindings({ "site-verification=x", c.record }, std::nullopt, {}));
        ASSERT_EQ(findings.size(), 2u) << c.record;
        // The record is shown exactly as published.
        EXPECT_EQ(findings[0], (Line { "SPF", c.record, Tone::neutral }));
        EXPECT_EQ(findings[1], c.policy);
    }
}

// The version must stand at the start of the text and be complete, so a longer version or leading
// words disqualify a record.
TEST(SPFFindings, NoRecord)
{
    // "v=spf10" is no SPF record.
    for (const auto& records :
        std::vector<std::vector<std::string>> { {}, { "v=spf10 -all" }, { "hello v=spf1 -all" } }) {
        // A lookup count and an include problem are passed on purpose: without a record they must
        // not produce findings of their own.
        const auto findings = spfFindings(records, 3, { { "include x.example has no SPF record" } });
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].text,
            "No SPF record: receivers cannot tell which servers may send mail for the domain");
        EXPECT_EQ(findings[0].tone, Tone::warning);
    }
    // The fourth argument marks a failed query and replaces the "No SPF record" text.
    EXPECT_EQ(
        spfFindings({}, std::nullopt, {}, true)[0].text, "SPF could not be checked: the DNS query failed");
}

TEST(SPFFindings, SeveralRecordsLookupsAndIncludes)
{
    // With two records the error comes first, and the analysis still goes on with the first one:
    // the policy is ?all, not the -all of the second. Include problems keep their order, and their
    // flag picks the tone: true gives bad, false gives a warning.
    const auto findings
        = spfFindings({ "v=spf1 ?all", "v=spf1 -all" }, 9,
            { { "first problem", true }, { "second problem", true }, { "lookup failed", false } });
    // A target without an SPF record is a permanent error, as bad as too many lookups; a failed
    // lookup is a temporary one.
    EXPECT_EQ(lines(findings),
        (std::vector<Line> {
            { "SPF", "2 SPF records: receivers treat that as a permanent error and ignore them all",
                Tone::bad },
            { "SPF", "v=spf1 ?all", Tone::neutral },
            { "SPF policy", "?all: neutral — the record says nothing about other senders", Tone::warning },
            { "SPF lookups", "9 of the 10 DNS lookups allowed", Tone::warning },
            { "SPF include", "first problem", Tone::bad },
            { "SPF include", "second problem", Tone::bad },
            { "SPF include", "lookup failed", Tone::warning },
        }));
    // Both permanent errors share one explanation; the temporary one has its own.
    EXPECT_EQ(findings[4].detail, findings[5].detail);
    EXPECT_NE(findings[5].detail, findings[6].detail);

    // Takes the last finding, which is the lookup count as long as no include problems are passed.
    const auto lookup = [](int n) { return lines(spfFindings({ "v=spf1 -all" }, n, {})).back(); };
    // The tone changes before the limit does: 8 is good, 9 and 10 are allowed but warn, and 11 is
    // an error.
    EXPECT_EQ(lookup(8), (Line { "SPF lookups", "8 of the 10 DNS lookups allowed", Tone::good }));
    EXPECT_EQ(lookup(10), (Line { "SPF lookups", "10 of the 10 DNS lookups allowed", Tone::warning }));
    EXPECT_EQ(lookup(11),
        (Line { "SPF lookups",
            "11 DNS lookups through the includes: more than the 10 RFC 7208 allows, receivers "
            "return a permanent error",
            Tone::bad }));
}

// Policy names ignore case, so p=REJECT reads as reject, though the record itself is shown
// unchanged. Spaces around the equals sign are allowed, which makes "v = DMARC1; p=none" count as
// a second record; the first is still the one described. The share is named for quarantine when
// pct is below 100, so pct=0 and pct=50 add a note and pct=100 does not.
TEST(DMARCFindings, Cases)
{
    const struct
    {
        std::vector<std::string> records;
        // The record leads, followed by any error about several records, then the policy, the
        // reports and any bad report address. If no record qualifies, a single finding replaces
        // them.
        std::vector<Line> expected;
    } cases[] = {
        { { "v=DMARC1; p=REJECT; pct=50; rua=mailto:a@example.com, mailto:b@example.com" },
            { { "DMARC", "v=DMARC1; p=REJECT; pct=50; rua=mailto:a@example.com, mailto:b@example.com",
                  Tone::neutral },
                { "DMARC policy", "p=reject: mail that fails SPF and DKIM alignment is refused", Tone::good },
                { "DMARC reports", "Aggregate reports to mailto:a@example.com, mailto:b@example.com",
                    Tone::neutral } } },
        { { "v=DMARC1; p=quarantine; pct=50", "v = DMARC1; p=none" },
            { { "DMARC", "v=DMARC1; p=quarantine; pct=50", Tone::neutral },
                { "DMARC", "2 DMARC records: receivers ignore them all", Tone::bad },
                { "DMARC policy", "p=quarantine: failing mail goes to spam (pct=50: only that share of it)",
                    Tone::good },
                { "DMARC reports", "No rua= address: nobody receives the aggregate reports", Tone::neutral } } },
        { { "v=DMARC1; p=quarantine; pct=100" },
            { { "DMARC", "v=DMARC1; p=quarantine; pct=100", Tone::neutral },
                { "DMARC policy", "p=quarantine: failing mail goes to spam", Tone::good },
                { "DMARC reports", "No rua= address: nobody receives the aggregate reports", Tone::neutral } } },
        { { "v=DMARC1; p=quarantine; pct=0" },
            { { "DMARC", "v=DMARC1; p=quarantine; pct=0", Tone::neutral },
                { "DMARC policy", "p=quarantine: failing mail goes to spam (pct=0: only that share of it)",
                    Tone::good },
                { "DMARC reports", "No rua= address: nobody receives the aggregate reports", Tone::neutral } } },
        { { "v=DMARC1; p=none" },
            { { "DMARC", "v=DMARC1; p=none", Tone::neutral },
                { "DMARC policy", "p=none: monitoring only, nothing is enforced", Tone::warning },
                { "DMARC reports", "No rua= address: nobody receives the aggregate reports", Tone::neutral } } },
        { { "v=DMARC1; p=" },
            { { "DMARC", "v=DMARC1; p=", Tone::neutral },
                { "DMARC policy", "p=: not a known policy", Tone::bad },
                { "DMARC reports", "No rua= address: nobody receives the aggregate reports", Tone::neutral } } },
        { { "v=DMARC1; rua=mailto:a@example.com" },
            { { "DMARC", "v=DMARC1; rua=mailto:a@example.com", Tone::neutral },
                { "DMARC policy", "No p= tag: the record is invalid", Tone::bad },
                { "DMARC reports", "Aggregate reports to mailto:a@example.com", Tone::neutral } } },
        // An address without mailto: gets no reports.
        { { "v=DMARC1; p=reject; rua=dmarc@example.com, mailto:b@example.com" },
            { { "DMARC", "v=DMARC1; p=reject; rua=dmarc@example.com, mailto:b@example.com", Tone::neutral },
                { "DMARC policy", "p=reject: mail that fails SPF and DKIM alignment is refused", Tone::good },
                { "DMARC reports", "Aggregate reports to dmarc@example.com, mailto:b@example.com", Tone::neutral },
                { "DMARC reports", "dmarc@example.com is not a mailto: address: receivers send no reports there",
                    Tone::warning } } },
        // "v=DMARC10" is no DMARC record.
        { { "v=DMARC10; p=reject" },
            { { "DMARC",
                "No DMARC record at _dmarc: receivers apply no policy to spoofed mail, and send no reports",
                Tone::warning } } },
    };
    // The failure message reads the first record, so a row needs at least one; the case without
    // records is tested below the loop.
    for (const auto& c : cases)
        EXPECT_EQ(lines(dmarcFindings(c.records)), c.expected) << c.records.front();
    EXPECT_EQ(dmarcFindings({}, true)[0].text, "DMARC could not be checked: the DNS query failed");
}

// The record is judged first, then the policy, then whether it covers the MX hosts. A max_age
// beyond 32 bits is expected to show as the largest 32-bit value: 99999999999 becomes 4294967295
// s, which is 49710 d 6 h after cutting to two units. The error text still quotes the number as
// written.
TEST(MTASTSFindings, RecordAndPolicy)
{
    const std::vector<std::string> record = { "v=STSv1; id=20240215" };
    // One exact host and one wildcard, so that both kinds of match are needed below. The max_age
    // of 604800 s is shown as 7 d.
    const std::string policy
        = "version: STSv1\nmode: enforce\nmx: mx1.example.com\nmx: *.example.net\nmax_age: 604800\n";
    // mx1.example.com matches exactly and a.example.net matches *.example.net, so no host is left
    // over.
    EXPECT_EQ(lines(mtaSTSFindings(record, policy, std::nullopt, { "mx1.example.com", "a.example.net" })),
        (std::vector<Line> {
            { "MTA-STS", "Record present, id 20240215", Tone::good },
            { "MTA-STS policy", "mode enforce, mx mx1.example.com, *.example.net, max_age 7 d", Tone::good },
            { "MTA-STS policy", "Every MX host is covered", Tone::good },
        }));
    // Testing mode is a warning even before coverage is looked at. Uncovered hosts are gathered in
    // one finding, and its text names the milder effect, since senders in this mode still deliver.
    EXPECT_EQ(lines(mtaSTSFindings(record, "version: STSv1\nmode: testing\nmx: a.example\nmax_age: 86400\n",
                  std::nullopt, { "a.example", "b.example", "c.example" })),
        (std::vector<Line> {
            { "MTA-STS", "Record present, id 20240215", Tone::good },
            { "MTA-STS policy", "mode testing, mx a.example, max_age 1 d", Tone::warning },
            { "MTA-STS policy",
                "MX hosts not covered by the policy: b.example, c.example — in testing mode senders only "
                "report the failure; in enforce mode they would refuse them",
                Tone::warning },
        }));
    // Mode none withdraws the policy: nothing is covered or refused.
    EXPECT_EQ(lines(mtaSTSFindings(record, "version: STSv1\nmode: none\nmax_age: 86400\n", std::nullopt,
                  { "a.example" })),
        (std::vector<Line> {
            { "MTA-STS", "Record present, id 20240215", Tone::good },
            { "MTA-STS policy", "mode none, mx , max_age 1 d", Tone::neutral },
            { "MTA-STS policy", "Mode none: no policy is active, senders deliver as without MTA-STS",
                Tone::neutral },
        }));
    // An internationalised MX host is compared in A-labels and named as given.
    EXPECT_EQ(mtaSTSFindings(record,
                  "version: STSv1\nmode: enforce\nmx: mx.xn--bcher-kva.example\nmax_age: 86400\n",
                  std::nullopt, { "mx.bücher.example" })
                  .back()
                  .text,
        "Every MX host is covered");
    // One host is left over here, which selects the singular wording, and enforce mode selects the
    // text about refusal.
    const auto oneUncovered
        = mtaSTSFindings(record, policy, std::nullopt, { "mx1.example.com", "b.example" });
    EXPECT_EQ(oneUncovered[2].text,
        "MX host not covered by the policy: b.example — senders enforcing it refuse them");
    // An invalid policy is shown, in a neutral tone, then named wrong line by line; senders ignore
    // it, so coverage is not judged.
    EXPECT_EQ(lines(mtaSTSFindings(
                  record, "version: STSv1\nmax_age: 99999999999\n", std::nullopt, { "b.example" })),
        (std::vector<Line> {
            { "MTA-STS", "Record present, id 20240215", Tone::good },
            { "MTA-STS policy", "mode ?, mx , max_age 49710 d 6 h", Tone::neutral },
            { "MTA-STS policy",
                "The policy is invalid, so senders apply none: line 2: max_age “99999999999” is not a number "
                "of seconds from 0 to 31557600; no mode line",
                Tone::bad },
        }));
    EXPECT_EQ(lines(mtaSTSFindings(record, "version: STSv1\nmode: enforcing\nmx: b.example\nmax_age: 86400",
                        std::nullopt, { "b.example" }))
                  .back(),
        (Line { "MTA-STS policy",
            "The policy is invalid, so senders apply none: line 2: mode “enforcing” is none of enforce, "
            "testing "
            "and none",
            Tone::bad }));
    // Without MX hosts there is nothing to compare, so the coverage finding is left out instead of
    // claiming that every host is covered.
    EXPECT_EQ(mtaSTSFindings(record, policy, std::nullopt, {}).size(), 2u);
}

TEST(MTASTSFindings, FetchProblemsAndBadRecords)
{
    const std::vector<std::string> record = { "v=STSv1; id=1" };
    // A fetch error outranks the policy text: the body passed with it is not analysed and no
    // coverage finding follows.
    EXPECT_EQ(lines(mtaSTSFindings(
                  record, "mode: enforce", std::string("the server answered 404"), { "mx.example" })),
        (std::vector<Line> {
            { "MTA-STS", "Record present, id 1", Tone::good },
            { "MTA-STS policy", "The policy could not be fetched: the server answered 404", Tone::bad },
        }));
    // The text keeps <domain> as a literal placeholder, because the function is not given the
    // domain's name.
    const auto unreadable = Line { "MTA-STS policy",
        "The policy file at https://mta-sts.<domain>/.well-known/mta-sts.txt is missing or "
        "unreadable",
        Tone::bad };
    // A body with neither a version nor a mode is treated like a missing file. This differs from a
    // text that has its version line but lacks a mode, which is reported as an invalid policy.
    EXPECT_EQ(lines(mtaSTSFindings(record, "max_age: 86400", std::nullopt, {}))[1], unreadable);
    EXPECT_EQ(lines(mtaSTSFindings(record, std::nullopt, std::nullopt, {}))[1], unreadable);

    // Runs a record set against a policy text that names the MX host, and expects one finding. A
    // record problem must end the analysis, so nothing about the policy may follow it.
    const auto single = [](std::vector<std::string> records) {
        const auto findings
            = lines(mtaSTSFindings(records, "mode: enforce\nmx: mx.example", std::nullopt, { "mx.example" }));
        // An expectation, because an assertion returns without a value and cannot be used in a
        // lambda that returns one. The check for an empty result then keeps the index valid.
        EXPECT_EQ(findings.size(), 1u);
        return findings.empty() ? Line {} : findings[0];
    };
    // MTA-STS is optional, so its absence is neutral, unlike a missing SPF or DMARC record, which
    // warns.
    EXPECT_EQ(single({}).tone, Tone::neutral);
    EXPECT_EQ(single({ "v=spf1 -all" }).text.rfind("No _mta-sts record", 0), 0u);
    // A record without id announces no policy.
    EXPECT_EQ(single({ "v=STSv1;" }),
        (Line { "MTA-STS", "The _mta-sts record has no id: senders treat it as invalid and apply no policy",
            Tone::bad }));
    // The underscore is what breaks this id; the length of 7 is within the limit.
    EXPECT_EQ(single({ "v=STSv1; id=2024_02" }),
        (Line { "MTA-STS",
            "The _mta-sts record's id “2024_02” is not 1 to 32 letters or digits: senders treat it as "
            "invalid "
            "and apply no policy",
            Tone::bad }));
    // Texts that do not begin with the version are no candidates at all.
    EXPECT_EQ(single({ "v=stsv1; id=1" }).text.rfind("No _mta-sts record", 0), 0u);
    // Several records are invalid, not "take the first".
    EXPECT_EQ(single({ "v=STSv1; id=1", "v=STSv1; id=2" }),
        (Line { "MTA-STS", "2 _mta-sts records: senders ignore them all and apply no policy", Tone::bad }));
    // No record arrived and the query failed, so the result is "not checked" and not "No _mta-sts
    // record".
    EXPECT_EQ(mtaSTSFindings({}, std::nullopt, std::nullopt, {}, true)[0].text,
        "MTA-STS could not be checked: the DNS query failed");
}

TEST(TLSRPTFindings, Cases)
{
    // The first of two records is used, so the useless address in the second has no effect. The
    // address list is split at commas and joined again with a comma and a space.
    EXPECT_EQ(lines(tlsrptFindings(
                  { "v=TLSRPTv1; rua=mailto:a@example.com,https://r.example", "v=TLSRPTv1; rua=x" })),
        (std::vector<Line> {
            { "TLSRPT", "Reports to mailto:a@example.com, https://r.example", Tone::good } }));
    // Only mailto: and https: addresses receive reports.
    const struct
    {
        const char* record;
        Line expected;
    } schemes[] = {
        { "v=TLSRPTv1; rua=ftp://r.example/in",
            { "TLSRPT",
                "Reports to ftp://r.example/in: ftp://r.example/in is neither a mailto: nor an https: "
                "address, so no report reaches it",
                Tone::bad } },
        { "v=TLSRPTv1; rua=HTTPS://r.example,http://r.example,tls@example.com",
            { "TLSRPT",
                "Reports to HTTPS://r.example, http://r.example, tls@example.com: http://r.example, "
                "tls@example.com are neither mailto: nor https: addresses, so no report reaches them",
                Tone::warning } },
    };
    for (const auto& c : schemes)
        EXPECT_EQ(lines(tlsrptFindings({ c.record })), std::vector<Line> { c.expected }) << c.record;
    // A record without any rua address is not good.
    const auto noAddress = tlsrptFindings({ "v=TLSRPTv1;" });
    EXPECT_EQ(
        lines(noAddress), (std::vector<Line> { { "TLSRPT", "Reports to (no address)", Tone::warning } }));
    // The text is short, so the finding must also carry a detail.
    EXPECT_TRUE(noAddress[0].detail);
    // A failed query says nothing about the record; records that did arrive are judged as usual.
    const Line notChecked { "TLSRPT", "TLS reporting could not be checked: the DNS query failed",
        Tone::warning };
    // An unrelated text is the same as no record here: with the failure flag both give the "not
    // checked" warning.
    EXPECT_EQ(lines(tlsrptFindings({}, true)), std::vector<Line> { notChecked });
    EXPECT_EQ(lines(tlsrptFindings({ "v=spf1 -all" }, true)), std::vector<Line> { notChecked });
    // The flag does not override a usable record.
    EXPECT_EQ(lines(tlsrptFindings({ "v=TLSRPTv1; rua=mailto:a@example.com" }, true))[0].tone, Tone::good);
    // A report address without the version tag does not make a TLS reporting record, and absence
    // is neutral.
    EXPECT_EQ(lines(tlsrptFindings({ "rua=mailto:a@example.com" })),
        (std::vector<Line> { { "TLSRPT",
            "No _smtp._tls record: nobody receives reports about TLS failures when sending to "
            "this domain",
            Tone::neutral } }));
}

// The tone follows the key: RSA with 512 bits is bad, 1024 bits warns and 2048 bits is good.
// Without a k tag the key is taken as RSA, the DKIM default. A record with a version but no p tag
// is reported as revoked, whereas a text with neither counts as no key. An RSA key whose size
// cannot be read warns, because its strength is unknown.
TEST(DKIMFindings, Cases)
{
    using testing::base64;
    using testing::rsaSPKI;
    const struct
    {
        // An owning string, because several rows join the tag list with a key generated at run
        // time.
        std::string record;
        Line expected;
    } cases[] = {
        { "v=DKIM1; k=rsa", { "DKIM", "Selector s1: the key is revoked (empty p=)", Tone::warning } },
        { "k=rsa", { "DKIM", "No key at s1._domainkey", Tone::bad } },
        { "v=DKIM1; p=" + base64(rsaSPKI(1024)),
            { "DKIM", "Selector s1: RSA 1024-bit key — 2048 bits is the floor today", Tone::warning } },
        { "v=DKIM1; p=" + base64(rsaSPKI(512)),
            { "DKIM", "Selector s1: RSA 512-bit key — 2048 bits is the floor today", Tone::bad } },
        { "v=DKIM1; p=" + base64(rsaSPKI(2048)), { "DKIM", "Selector s1: RSA 2048-bit key", Tone::good } },
        { "v=DKIM1; k=ed25519; p=11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=",
            { "DKIM", "Selector s1: ED25519 256-bit key", Tone::good } },
        { "v=DKIM1; k=rsa; p=AAAA", { "DKIM", "Selector s1: rsa key of unreadable size", Tone::warning } },
        // A key type other than rsa or ed25519 is no usable key, whatever p holds.
        { "v=DKIM1; k=dsa; p=" + base64(rsaSPKI(2048)),
            { "DKIM", "Selector s1: key type dsa is not one receivers can use", Tone::bad } },
    };
    for (const auto& c : cases) {
        // The unrelated text in front must be passed over and must not add a finding.
        const auto findings = dkimFindings("s1", { "unrelated", c.record });
        ASSERT_EQ(findings.size(), 1u) << c.record;
        EXPECT_EQ(lines(findings)[0], c.expected) << c.record;
    }
    // With the query failed, the missing key is not held against the selector.
    EXPECT_EQ(dkimFindings("s1", {}, true)[0].text, "Selector s1 could not be checked: the DNS query failed");
}

} // namespace
} // namespace vantrel::zonechecks
