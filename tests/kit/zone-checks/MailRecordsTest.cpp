/*
 * Feeds record texts written out by hand to the SPF, DMARC, MTA-STS, TLSRPT and DKIM parsers and
 * compares what comes back. A parser answers with an optional: rejection cases check that it is
 * empty, while the other tests unwrap it and then read fields or call accessors. The tag list and
 * signed decimal helpers are tested on their own as well. The DKIM cases build their RSA keys in
 * memory, so the expected bit length is known exactly.
 */
#include "zone-checks/MailRecords.h"

#include "MailTestKeys.h"

#include <gtest/gtest.h>

namespace vantrel::zonechecks {
namespace {

using Term = SPFRecord::Term;

// The version word must be the whole text or be followed by a space. A tab does not end it, so
// "v=spf1\t-all" is refused, and a longer word such as "v=spf10" is not taken for version 1.
TEST(SPFRecord, VersionWord)
{
    const struct
    {
        const char* text;
        bool isRecord;
    } cases[] = {
        { "v=spf1", true },
        { "  V=SPF1  ", true },
        { "v=spf1 -all", true },
        { "v=spf10 -all", false },
        { "v=spf1x", false },
        { "v=spf1\t-all", false },
        { "google-site-verification=abc v=spf1 -all", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SPFRecord::parse(c.text).has_value(), c.isRecord) << c.text;
    const auto upper = SPFRecord::parse("  V=SPF1  ").value();
    // Trimming removes the outer spaces, but raw keeps the letter case of the source although the
    // version was matched without regard to case.
    EXPECT_EQ(upper.raw, "V=SPF1");
    EXPECT_TRUE(upper.terms.empty());
}

// One text covers the splitting rules: runs of spaces separate terms, a missing qualifier becomes
// '+', and names are lower-cased while values keep their case.
TEST(SPFRecord, Terms)
{
    const auto record = SPFRecord::parse(
        "v=spf1  ip4:192.0.2.0/24 a/24 mx -ALL ~include:_spf.Example.com redirect=Other.example "
        "exp=explain.example include tab\tterm x:y=z")
                            .value();
    // A tab does not split terms, so "tab\tterm" stays one name. In "x:y=z" the '=' divides name
    // from value although a ':' comes earlier, and "a/24" keeps the slash in its value.
    const std::vector<Term> expected = {
        { '+', "ip4", "192.0.2.0/24" },
        { '+', "a", "/24" },
        { '+', "mx", std::nullopt },
        { '-', "all", std::nullopt },
        { '~', "include", "_spf.Example.com" },
        { '+', "redirect", "Other.example" },
        { '+', "exp", "explain.example" },
        { '+', "include", std::nullopt },
        { '+', "tab\tterm", std::nullopt },
        { '+', "x:y", "z" },
    };
    EXPECT_EQ(record.terms, expected);
    // The bare "include" term has no value and is left out here. That differs from "include:" with
    // an empty value, which the next test expects to be listed as an empty string.
    EXPECT_EQ(record.includes(), std::vector<std::string> { "_spf.Example.com" });
    EXPECT_EQ(record.redirect(), "Other.example");
    EXPECT_EQ(record.allQualifier(), '-');
    // Terms 5 and 6 are redirect and exp. Both are modifiers, but only redirect counts towards the
    // lookups; ip4 (term 0) and all (term 3) cost nothing either.
    EXPECT_TRUE(record.terms[5].isModifier());
    EXPECT_TRUE(record.terms[6].isModifier());
    EXPECT_TRUE(record.terms[5].costsLookup());
    EXPECT_FALSE(record.terms[6].costsLookup());
    EXPECT_FALSE(record.terms[0].costsLookup());
    EXPECT_FALSE(record.terms[3].costsLookup());
}

TEST(SPFRecord, LookupsAndIncludes)
{
    const auto record = SPFRecord::parse(
        "v=spf1 include:a.example -include:b.example a mx redirect=c.example ip6:2001:db8::/32 include: "
        "redirect=d.example")
                            .value();
    // The seven are three includes, one of them with an empty target, then a, mx and two
    // redirects. The ip6 term adds nothing. Duplicates and empty targets are counted as they
    // stand.
    EXPECT_EQ(record.directLookups(), 7);
    EXPECT_EQ(record.includes(), (std::vector<std::string> { "a.example", "b.example", "" }));
    // With two redirects the first one wins, even though both were counted above.
    EXPECT_EQ(record.redirect(), "c.example");
    // Without an "all" term the qualifier is empty, which callers must tell apart from the '+'
    // that an unqualified "all" yields.
    EXPECT_FALSE(record.allQualifier());
    EXPECT_EQ(SPFRecord::parse("v=spf1 all")->allQualifier(), '+');
}

TEST(TagList, Parsing)
{
    // Keys and values are trimmed and keys lower-cased, so "P" and "p" are the same tag and the
    // first one wins. Only the first '=' divides, which keeps "a=b" whole. Empty segments and the
    // bare word vanish, but an empty key or an empty value is kept.
    const auto tags = parseTagList(" P = reject ;; p=none; bare ; rua = a=b ;=empty key; sp=");
    const TagList expected = { { "p", "reject" }, { "rua", "a=b" }, { "", "empty key" }, { "sp", "" } };
    EXPECT_EQ(tags, expected);
}

TEST(TagList, SignedDecimal)
{
    EXPECT_EQ(signedDecimal("50"), 50);
    EXPECT_EQ(signedDecimal("+7"), 7);
    EXPECT_EQ(signedDecimal("-3"), -3);
    // The largest 64-bit value is accepted, while one more, in the list below, gives nothing
    // instead of wrapping around.
    EXPECT_EQ(signedDecimal("9223372036854775807"), INT64_MAX);
    // The whole text has to be a number with at most one sign and at least one digit. Spaces, a
    // trailing percent sign and a hexadecimal prefix each make it fail.
    for (const char* text : { "", "+", "-", "50%", " 50", "5 0", "9223372036854775808", "+-1", "0x10" })
        EXPECT_FALSE(signedDecimal(text)) << text;
}

TEST(DMARCRecord, VersionTag)
{
    // Unlike the SPF version word, this one is read as a tag, so spaces and tabs around '=' are
    // accepted. It still has to be the first tag: "p=reject; v=DMARC1" is no record.
    const struct
    {
        const char* text;
        bool isRecord;
    } cases[] = {
        { "v=DMARC1; p=reject", true },
        { "  v=dmarc1;p=none  ", true },
        { "v = DMARC1; p=none", true },
        { "v\t=\tDMARC1 ; p=none", true },
        { "v=DMARC1", true },
        { "v=DMARC10; p=reject", false },
        { "v=DMARC1x; p=reject", false },
        { "p=reject; v=DMARC1", false },
        { "v=spf1 -all", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DMARCRecord::parse(c.text).has_value(), c.isRecord) << c.text;
}

TEST(DMARCRecord, Accessors)
{
    // The text carries a second p tag at its end, which must not override the first, and two
    // commas in a row, whose empty entry must not turn up among the addresses.
    const auto record = DMARCRecord::parse(
        "v=DMARC1; p=Quarantine; sp=REJECT; pct= 50 ; rua=mailto:a@example.com,, mailto:b@example.com ;"
        " p=none")
                            .value();
    EXPECT_EQ(record.policy(), "quarantine");
    EXPECT_EQ(record.subdomainPolicy(), "reject");
    EXPECT_EQ(record.percent(), 50);
    EXPECT_EQ(record.aggregateReports(),
        (std::vector<std::string> { "mailto:a@example.com", "mailto:b@example.com" }));
    // A record that names no such addresses gives an empty list.
    EXPECT_TRUE(record.forensicReports().empty());
    // A malformed percentage empties only percent(); the record itself still parses, otherwise the
    // arrow here would have nothing to point at.
    EXPECT_FALSE(DMARCRecord::parse("v=DMARC1; pct=50%")->percent());
}

// parse() needs both the version and an id, whereas isAnnouncement() looks at the version alone.
// The gap between the two lets an announcement with a bad id be recognised as one.
TEST(MTASTSRecord, RequiresVersionAndId)
{
    EXPECT_EQ(MTASTSRecord::parse("v=STSv1; id=20240215T0000")->id, "20240215T0000");
    EXPECT_FALSE(MTASTSRecord::parse("v=STSv1;"));
    EXPECT_TRUE(MTASTSRecord::isAnnouncement("v=STSv1;"));
    EXPECT_FALSE(MTASTSRecord::parse("id=1"));
    EXPECT_FALSE(MTASTSRecord::isAnnouncement("id=1"));
    EXPECT_FALSE(MTASTSRecord::parse("v=STSv2; id=1"));
}

TEST(MTASTSRecord, CandidatesAndIds)
{
    // An id may have up to 32 characters: this one is accepted, and the same text with one more
    // letter is refused. The rows also show that underscores and hyphens are not allowed.
    const std::string longest(32, 'a');
    const struct
    {
        std::string text;
        // Expected answer of isAnnouncement(), which can be true for a text that parse() rejects.
        bool candidate;
        std::optional<std::string> id; // none: not a valid record
    } cases[] = {
        { "v=STSv1; id=20240215T0000", true, "20240215T0000" },
        { "v=STSv1;id=abc", true, "abc" },
        { "v=STSv1 ; id=abc ;", true, "abc" },
        { "v=STSv1; id=" + longest, true, longest },
        { "v=STSv1; id=" + longest + "b", true, std::nullopt },
        { "v=STSv1; id=", true, std::nullopt },
        { "v=STSv1; id=2024_02", true, std::nullopt },
        { "v=STSv1; id=2024-02", true, std::nullopt },
        { "v=STSv1", true, std::nullopt },
        // Only a text that begins with the version, spelled exactly so, is a candidate.
        { "v=stsv1; id=1", false, std::nullopt },
        { "id=1; v=STSv1", false, std::nullopt },
        { " v=STSv1; id=1", false, std::nullopt },
        { "v=STSv10; id=1", false, std::nullopt },
        { "v = STSv1; id=1", false, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MTASTSRecord::isAnnouncement(c.text), c.candidate) << c.text;
        const auto record = MTASTSRecord::parse(c.text);
        // Turning the record into an optional id lets one comparison cover both outcomes, a
        // refused text and a wrong id.
        EXPECT_EQ(record ? std::optional(record->id) : std::nullopt, c.id) << c.text;
    }
}

TEST(MTASTSRecord, OnlyASingleAnnouncementCounts)
{
    EXPECT_EQ(MTASTSRecord::announced({ "unrelated", "v=STSv1; id=7" })->id, "7");
    // A text that does not begin with the version is no second candidate.
    EXPECT_EQ(MTASTSRecord::announced({ "id=8; v=STSv1", "v=STSv1; id=7" })->id, "7");
    // Candidates are counted before their ids are judged, so a second announcement spoils the
    // result even if its own id is invalid. Skipping the invalid one first would wrongly return 7
    // here.
    EXPECT_FALSE(MTASTSRecord::announced({ "v=STSv1; id=7", "v=STSv1; id=_" }));
    EXPECT_FALSE(MTASTSRecord::announced({ "v=STSv1; id=7", "v=STSv1; id=8" }));
    EXPECT_FALSE(MTASTSRecord::announced({ "v=STSv1; id=7", "v=STSv1" }));
    // Being the only candidate is not enough; it must also parse.
    EXPECT_FALSE(MTASTSRecord::announced({ "v=STSv1" }));
    EXPECT_FALSE(MTASTSRecord::announced({}));
}

TEST(MTASTSPolicy, Parsing)
{
    // Reading is lenient: field names in any case, spaces before the colon, mixed line endings and
    // a line without a colon all pass. A repeated mode replaces the earlier one, the reverse of
    // the tag list rule, while mx lines add up. Mode and mx values are lower-cased.
    const auto policy = MTASTSPolicy::parse(
        "VERSION : STSv1\r\nMode: testing\r\nmode : Enforce\r\n\r\nmx: MAIL.example.com\r\n"
        "mx:*.example.net\nmax_age: 86400\nnothing here\n")
                            .value();
    EXPECT_EQ(policy.version, "STSv1");
    EXPECT_EQ(policy.mode, "enforce");
    EXPECT_EQ(policy.mxPatterns, (std::vector<std::string> { "mail.example.com", "*.example.net" }));
    EXPECT_EQ(policy.maxAge, 86400);
    // A lone max_age or an unknown field does not make a policy. The texts further down have a
    // mode but no version and are accepted.
    EXPECT_FALSE(MTASTSPolicy::parse("max_age: 86400\n"));
    EXPECT_FALSE(MTASTSPolicy::parse("other: x"));
    // The last max_age counts even when it is not a number, so "soon" discards the valid 86400
    // before it.
    EXPECT_FALSE(MTASTSPolicy::parse("mode: enforce\nmax_age: 86400\nmax_age: soon")->maxAge);
    // Other line breaks split as well.
    EXPECT_EQ(
        MTASTSPolicy::parse("mode: enforce\u2028mx: a.example\x0bmx: b.example")->mxPatterns.size(), 2u);
}

// problems() works on the text itself, which lets it cite line numbers and object to "Enforce", a
// spelling that parse() would have lower-cased.
TEST(MTASTSPolicy, Problems)
{
    const std::string tail = "\nmx: mail.example\nmax_age: 604800\n";
    const struct
    {
        std::string text;
        // Compared in order: complaints about particular lines come first, then those about absent
        // fields. A miscased "Mode" causes both, since it does not count as the mode.
        std::vector<std::string> problems;
    } cases[] = {
        { "version: STSv1\r\nmode: enforce\r\nmx: mail.example\r\nmx: *.example.net\r\nmax_age: 604800\r\n",
            {} },
        { "version: STSv1\nmode: none\nmax_age: 0", {} },
        { "version: STSv1\nmode: testing\nmx: a.example\nmax_age: 31557600", {} },
        { "version: STSv1\nmode: enforcing" + tail,
            { "line 2: mode “enforcing” is none of enforce, testing and none" } },
        // Empty lines count, a CR LF pair is one break, and values are compared as written.
        { "version: STSv1\r\n\r\nmode: Enforce" + tail,
            { "line 3: mode “Enforce” is none of enforce, testing and none" } },
        { "version: STSv2\nmode: enforce" + tail, { "line 1: version “STSv2” is not STSv1" } },
        { "version: STSv1\nmode: enforce\nmx: a.example\nmax_age: 31557601",
            { "line 4: max_age “31557601” is not a number of seconds from 0 to 31557600" } },
        { "version: STSv1\nmode: enforce\nmx: a.example\nmax_age: -1",
            { "line 4: max_age “-1” is not a number of seconds from 0 to 31557600" } },
        { "mode: testing\nmx: a.example", { "no version line (version: STSv1)", "no max_age line" } },
        { "version: STSv1\nmode: enforce\nmax_age: 86400",
            { "no mx line, which every mode but none requires" } },
        { "version: STSv1\nMode: enforce" + tail + "mx mail.example",
            { "line 2: the field name “Mode” must be written in lower case",
                "line 5 is not a “key: value” line", "no mode line" } },
        // Fields the judge does not know are extensions, not faults.
        { "version: STSv1\nmode: enforce\nfuture: x" + tail, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MTASTSPolicy::problems(c.text), c.problems) << c.text;
}

TEST(MTASTSPolicy, Covers)
{
    // Built directly, without parse(), so the patterns are already lower-case and in A-label form.
    // A "*" stands for exactly one label: "mx1.mail.example" matches, but neither "mail.example"
    // nor "a.mx1.mail.example" does.
    const MTASTSPolicy policy { std::nullopt, "enforce",
        { "*.mail.example", "exact.example", "mx.xn--bcher-kva.example", "*.xn--caf-dma.example" },
        std::nullopt };
    const struct
    {
        const char* host;
        bool covered;
    } cases[] = {
        { "mx1.mail.example", true },
        { "MX1.Mail.Example.", true },
        { ".mx1.mail.example", true },
        { "mail.example", false },
        { "a.mx1.mail.example", false },
        { "exact.example", true },
        { "www.exact.example", false },
        { "other.example", false },
        // An internationalised host is compared in A-labels, in either form it is written.
        { "mx.bücher.example", true },
        { "MX.XN--BCHER-KVA.EXAMPLE", true },
        { "mx.bucher.example", false },
        { "a.café.example", true },
        { "a.b.café.example", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(policy.covers(c.host), c.covered) << c.host;
    // A policy without patterns covers no host.
    EXPECT_FALSE(MTASTSPolicy {}.covers("mx.example"));
}

TEST(TLSRPTRecord, Parsing)
{
    EXPECT_EQ(
        TLSRPTRecord::parse("v=TLSRPTv1; rua=mailto:tls@example.com, https://r.example/")->reportAddresses,
        (std::vector<std::string> { "mailto:tls@example.com", "https://r.example/" }));
    // The version alone makes a record here; a missing rua leaves the address list empty.
    EXPECT_TRUE(TLSRPTRecord::parse("v=TLSRPTv1;")->reportAddresses.empty());
    EXPECT_FALSE(TLSRPTRecord::parse("rua=mailto:tls@example.com"));
}

TEST(DKIMRecord, Parsing)
{
    const auto key = testing::rsaSPKI(2048);
    const auto text = testing::base64(key);
    // Breaks the text twice, after 40 characters with spaces and a line break, and after 140 with
    // the quotes found between adjacent TXT strings. Decoding has to skip both to arrive at the
    // same key.
    const auto broken = text.substr(0, 40) + " \r\n " + text.substr(40, 100) + "\" \"" + text.substr(140);

    const auto plain = DKIMRecord::parse("v=DKIM1; k=rsa; p=" + text).value();
    EXPECT_EQ(plain.publicKey, key);
    EXPECT_FALSE(plain.isRevoked);
    EXPECT_EQ(DKIMRecord::parse("v=DKIM1; p=" + broken)->publicKey, key);
    EXPECT_EQ(DKIMRecord::parse("p=\"" + text + "\"")->publicKey, key);

    // A version without a p tag parses as revoked, just like an empty p. A record needs one of the
    // two: "k=rsa" alone is refused.
    const auto noKey = DKIMRecord::parse("v=DKIM1; k=RSA").value();
    EXPECT_TRUE(noKey.isRevoked);
    EXPECT_EQ(noKey.keyType, "rsa");
    EXPECT_TRUE(DKIMRecord::parse("p=")->isRevoked);
    EXPECT_FALSE(DKIMRecord::parse("k=rsa"));
    EXPECT_FALSE(DKIMRecord::parse("no tags at all"));
    EXPECT_EQ(DKIMRecord::parse("k=Ed25519; p=AAAA")->keyType, "ed25519");

    // A key that cannot be decoded is not a revoked one. The record keeps isRevoked false with no
    // key bytes, so the two cases stay distinguishable.
    const auto garbage = DKIMRecord::parse("p=!!!!").value();
    EXPECT_FALSE(garbage.isRevoked);
    EXPECT_TRUE(garbage.publicKey.empty());
}

TEST(DKIMRecord, KeyBits)
{
    // Fills the fields directly so that keyBits() is checked apart from text parsing.
    const auto bits = [](const Bytes& key, std::string type = "rsa") {
        DKIMRecord record;
        record.keyType = std::move(type);
        record.publicKey = key;
        return record.keyBits();
    };
    EXPECT_EQ(bits(testing::rsaSPKI(2048)), 2048);
    EXPECT_EQ(bits(testing::rsaSPKI(1024)), 1024);
    // The size comes from the highest set bit, not the byte count. A 1023-bit modulus takes 128
    // bytes, which would read as 1024, and a 4097-bit one takes 513 bytes, which would read as
    // 4104.
    EXPECT_EQ(bits(testing::rsaSPKI(1023)), 1023);
    EXPECT_EQ(bits(testing::rsaSPKI(4097)), 4097);
    // For this type any non-empty key reports 256; its length is not examined, as three bytes
    // show.
    EXPECT_EQ(bits(Bytes { 1, 2, 3 }, "ed25519"), 256);
    EXPECT_FALSE(bits({}, "ed25519"));
    EXPECT_FALSE(bits({}));
    EXPECT_FALSE(bits(Bytes { 0x30, 0x03, 0x02, 0x01, 0x01 }));
    // A bare RSAPublicKey without the SubjectPublicKeyInfo wrapper.
    EXPECT_FALSE(bits(testing::derElement(0x30, testing::derElement(0x02, Bytes(128, 0xFF)))));
    // An EC key: the bit string holds a point, not a SEQUENCE.
    const auto ec = testing::base64Bytes(
        "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEH5DO96cJMxatVI3q4seSocp6V9Aq5lW4Th02sVLGEqdry"
        "m+UwaKGRaMpGfIBe5fLwB0t5Zq++f+RRzGLT2lL6w==");
    EXPECT_FALSE(bits(ec));
    auto truncated = testing::rsaSPKI(2048);
    // The byte removed belongs to the exponent, so the modulus is still whole. The key is refused
    // all the same because the outer lengths now exceed the data.
    truncated.pop_back();
    EXPECT_FALSE(bits(truncated));
}

} // namespace
} // namespace vantrel::zonechecks
