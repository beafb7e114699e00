/*
 * Feeds dnssecFindings hand-made DS, DNSKEY and RRSIG records at a fixed time and compares the
 * label, text and tone of the lines it returns. DS digests are computed here, apart from the code
 * under test, so an error there cannot confirm itself. For a signed zone the lines come in a set
 * order that the tests rely on when they index: the DNSKEY lines, the chain of trust, validation,
 * then signatures.
 */
#include "zone-checks/DNSSECFindings.h"

#include "Records.h"
#include "TestChain.h"
#include "reports/LocalDates.h"

#include <gtest/gtest.h>

namespace vantrel::zonechecks {
namespace {

using namespace testing;
using namespace ZoneChecks;

const auto zone = name("example.test");

// The 3 is the protocol field, which DNSKEY fixes at that value. Algorithm 13 is ECDSAP256SHA256
// and fits the keys from p256Key; passing another number changes the record's algorithm field and
// leaves the key bytes alone.
DNSResourceRecord dnskey(std::uint16_t flags, const Bytes& key, std::uint8_t algorithm = 13)
{
    return testing::record(
        "example.test", DNSRecordType::dnskey, DNSRData::DNSKEY { flags, 3, algorithm, key });
}

// A DS for `key` computed here: the digest over the zone's wire name and the key's RDATA.
DNSResourceRecord dsFor(const DNSResourceRecord& key, std::uint8_t digestType)
{
    Bytes data;
    zone.appendWireForm(data);
    data.insert(data.end(), key.rawRData.begin(), key.rawRData.end());
    // Digest types 3 and above 4 also end up with SHA-256 here, but md is not used for them: they
    // get 32 filler bytes below.
    const EVP_MD* md = digestType == 1 ? EVP_sha1() : digestType == 4 ? EVP_sha384() : EVP_sha256();
    // The argument has to be a DNSKEY record, since the pointer is used directly. The DS takes
    // over the key's algorithm, one of the fields that must agree for a match.
    const auto* k = key.rdata.as<DNSRData::DNSKEY>();
    return testing::record("example.test", DNSRecordType::ds,
        DNSRData::DS { DNSRData::keyTag(key.rawRData), k->algorithm, digestType,
            digestType == 3 || digestType > 4 ? Bytes(32, 1) : testing::digest(data, md) });
}

DNSResourceRecord rrsig(std::uint32_t expiration, const std::string& signer = "example.test",
    DNSRecordType covered = DNSRecordType::soa)
{
    // The signature is 64 equal bytes and would not verify; the findings are tested on the expiry,
    // the signer and the covered type.
    return testing::record("example.test", DNSRecordType::rrsig,
        DNSRData::RRSIG { covered, 13, 2, 300, expiration, 0, 1, testing::wireName(signer), Bytes(64, 7) });
}

// Public key bytes of a P-256 key made here, in DNSKEY form (x | y).
Bytes p256Key()
{
    const auto made = testing::makeCertificate("key", nullptr, 1);
    // The encoded public key ends with the byte 0x04, 32 bytes of x and 32 of y. Taking the last
    // 64 bytes drops the header and the 0x04, which a DNSKEY does not carry.
    return Bytes(made.spki.end() - 64, made.spki.end());
}

struct Keys
{
    DNSResourceRecord ksk = dnskey(257, p256Key());
    DNSResourceRecord zsk = dnskey(256, p256Key());
    // The tags read the RDATA of the keys, so they have to be declared after them: members are
    // initialised in declaration order.
    std::uint16_t kskTag = DNSRData::keyTag(ksk.rawRData);
    std::uint16_t zskTag = DNSRData::keyTag(zsk.rawRData);
};

const Date now { 1'700'000'000 };

std::vector<Line> judge(const std::vector<DNSResourceRecord>& ds, const std::vector<DNSResourceRecord>& keys,
    const std::vector<DNSResourceRecord>& sigs = {}, DNSSECQueryFailures failures = {})
{
    return lines(dnssecFindings(zone, ds, keys, sigs, false, "Resolver", now, failures));
}

TEST(DNSSECFindings, UnsignedZone)
{
    const std::vector<Line> unsignedZone = { { "DNSSEC",
        "The zone is not signed. Nothing is wrong; resolvers cannot verify its answers either.",
        Tone::neutral } };
    const auto cname
        = testing::record("example.test", DNSRecordType::cname, DNSRData::CNAME { name("other.test") });
    EXPECT_EQ(judge({}, {}, { rrsig(1'800'000'000) }), unsignedZone);
    EXPECT_EQ(judge({ cname }, { cname }), unsignedZone);
    // The first failure flag stands for the DS query, the second for the DNSKEY query. After a
    // failure the zone must not be called unsigned, because the missing records may be due to the
    // failed query.
    EXPECT_EQ(judge({}, {}, {}, { true, false }),
        (std::vector<Line> {
            { "DNSSEC", "DNSSEC could not be checked: the DNS query failed", Tone::warning } }));
}

TEST(DNSSECFindings, KeysAndChainOfTrust)
{
    const Keys k;
    const auto ksk = "KSK tag " + std::to_string(k.kskTag) + ", ECDSAP256SHA256";
    const auto zsk = "ZSK tag " + std::to_string(k.zskTag) + ", ECDSAP256SHA256";
    const auto validation = Line { "Validation",
        "Resolver did not set the AD flag: it does not validate, or validation failed", Tone::neutral };
    const auto tag = std::to_string(k.kskTag);
    auto wrongDigest = dsFor(k.ksk, 2);
    // Replaces the decoded form and leaves rawRData as it was, so the mismatch shows only to code
    // that reads rdata.
    wrongDigest.rdata = DNSRData::DS { k.kskTag, 13, 2, Bytes(32, 0) };
    // Tag and digest are right and algorithm 8 is one validators can use, but the key has 13. A DS
    // has to agree in algorithm too, so this one does not match.
    const auto wrongAlgorithm = testing::record("example.test", DNSRecordType::ds,
        DNSRData::DS { k.kskTag, 8, 2, dsFor(k.ksk, 2).rdata.as<DNSRData::DS>()->digest });

    // Same key tag and a digest over the right key, under an algorithm validators refuse.
    const auto algorithmDS = [&](std::uint8_t algorithm) {
        auto ds = dsFor(k.ksk, 2);
        ds.rdata = DNSRData::DS { k.kskTag, algorithm, 2, ds.rdata.as<DNSRData::DS>()->digest };
        return ds;
    };
    const auto md5Algorithm = algorithmDS(1), unassignedAlgorithm = algorithmDS(200);
    // Three bytes cover the key tag and the algorithm; the digest type and the digest are missing.
    const auto undecodable
        = testing::record("example.test", DNSRecordType::ds, DNSRData::Opaque { Bytes { 0x12, 0x34, 0x08 } });

    const Line broken { "Chain of trust",
        "No DS at the parent matches a DNSKEY in the zone: the chain of trust is broken and validating "
        "resolvers "
        "answer SERVFAIL. A key rollover gone wrong, or a stale DS at the registrar.",
        Tone::bad };

    // A usable DS that matches gives the good line, and the remaining records add a warning.
    // Usable records without a match mean a broken chain; a set with no usable record means a zone
    // treated as unsigned. So wrongDigest beside a type 3 DS is broken, while types 3 and 5 alone
    // bring a warning. SHA-1 still counts as usable.
    const struct
    {
        const char* name;
        std::vector<DNSResourceRecord> ds;
        std::vector<Line> chain;
    } cases[] = {
        { "two digests of one key", { dsFor(k.ksk, 2), dsFor(k.ksk, 4) },
            { { "Chain of trust",
                "The parent's DS matches a key in the zone (tag " + tag + ", ECDSAP256SHA256, SHA-256; tag "
                    + tag + ", ECDSAP256SHA256, SHA-384)",
                Tone::good } } },
        { "SHA-1 and a leftover", { wrongDigest, dsFor(k.ksk, 1) },
            { { "Chain of trust",
                  "The parent's DS matches a key in the zone (tag " + tag + ", ECDSAP256SHA256, SHA-1)",
                  Tone::good },
                { "Chain of trust", "1 DS record at the parent match no key: leftovers from an old key",
                    Tone::warning } } },
        { "no match", { wrongDigest, wrongAlgorithm }, { broken } },
        { "supported and unsupported digests, none matching", { wrongDigest, dsFor(k.ksk, 3) }, { broken } },
        // Only digest types or algorithms validators do not implement: insecure, not broken.
        { "only unsupported digests", { dsFor(k.ksk, 3), dsFor(k.zsk, 5) },
            { { "Chain of trust",
                "2 DS records at the parent, none that validators can use (digests GOST R 34.11-94, digest "
                "type 5): validating resolvers treat the zone as unsigned",
                Tone::warning } } },
        { "only algorithms validators cannot use, digests correct", { md5Algorithm, unassignedAlgorithm },
            { { "Chain of trust",
                "2 DS records at the parent, none that validators can use (algorithms RSAMD5, algorithm "
                "200): validating resolvers treat the zone as unsigned",
                Tone::warning } } },
        { "undecodable only", { undecodable },
            { { "Chain of trust",
                "1 DS record at the parent, none that validators can use (1 that cannot be decoded): "
                "validating resolvers treat the zone as unsigned",
                Tone::warning } } },
        // An RSAMD5 DS whose digest names the key does not carry the chain.
        { "RSAMD5 matching, usable DS not matching", { md5Algorithm, wrongDigest }, { broken } },
        { "match and an undecodable DS", { undecodable, dsFor(k.ksk, 2) },
            { { "Chain of trust",
                  "The parent's DS matches a key in the zone (tag " + tag + ", ECDSAP256SHA256, SHA-256)",
                  Tone::good },
                { "Chain of trust", "1 DS record at the parent cannot be decoded: validators ignore it",
                    Tone::warning } } },
        { "no DS", {},
            { { "Chain of trust",
                "The zone is signed but the parent holds no DS record: resolvers cannot validate it. The DS "
                "must be "
                "published at the registrar.",
                Tone::warning } } },
    };
    for (const auto& c : cases) {
        // The DNSKEY lines do not depend on the DS set, so the cases list the chain lines alone.
        // No signatures are passed, which makes validation the last line.
        std::vector<Line> expected = { { "DNSKEY", ksk, Tone::neutral }, { "DNSKEY", zsk, Tone::neutral } };
        expected.insert(expected.end(), c.chain.begin(), c.chain.end());
        expected.push_back(validation);
        EXPECT_EQ(judge(c.ds, { k.ksk, k.zsk }), expected) << c.name;
    }

    // A usable DS tells resolvers to expect a signed zone, so an answer without keys breaks the
    // chain. No DNSKEY line opens the list here.
    EXPECT_EQ(judge({ dsFor(k.ksk, 2) }, {}),
        (std::vector<Line> {
            { "Chain of trust",
                "The parent holds a DS record but the zone serves no DNSKEY: validating resolvers "
                "answer SERVFAIL for every name in it.",
                Tone::bad },
            validation }));
    // A DS validators cannot use, with an empty DNSKEY answer: insecure, not the broken chain.
    EXPECT_EQ(judge({ dsFor(k.ksk, 3) }, {}),
        (std::vector<Line> {
            { "Chain of trust",
                "1 DS record at the parent, none that validators can use (digests GOST R 34.11-94): "
                "validating resolvers treat the zone as unsigned",
                Tone::warning },
            validation }));
    // Index 1, because the DNSKEY line comes first. Without the failure flag, the same records
    // would bring the advice to publish a DS.
    EXPECT_EQ(judge({}, { k.ksk }, {}, { true, false })[1],
        (Line { "Chain of trust",
            "The chain of trust could not be checked: the DS query at the parent failed", Tone::warning }));
    // The same DS and empty key list as above, but the failed query replaces the SERVFAIL verdict:
    // keys that could not be fetched are not proven absent.
    EXPECT_EQ(judge({ dsFor(k.ksk, 2) }, {}, {}, { false, true })[0],
        (Line { "Chain of trust", "The chain of trust could not be checked: the zone's DNSKEY query failed",
            Tone::warning }));
}

TEST(DNSSECFindings, KeyKinds)
{
    const auto key = p256Key();
    // 256 is the zone key bit and 1 the secure entry point bit: 257 has both and is a KSK, 256
    // alone is a ZSK. With the zone key bit clear, as in 0 and 1, the line says just "key".
    const auto kinds = judge({}, { dnskey(257, key), dnskey(256, key), dnskey(0, key), dnskey(1, key, 8) });
    EXPECT_EQ(kinds[0].text.substr(0, 4), "KSK ");
    EXPECT_EQ(kinds[1].text.substr(0, 4), "ZSK ");
    EXPECT_EQ(kinds[2].text.substr(0, 4), "key ");
    EXPECT_EQ(kinds[3].text.substr(0, 4), "key ");
    EXPECT_TRUE(kinds[3].text.ends_with(", RSASHA256"));
}

TEST(DNSSECFindings, ValidationFlag)
{
    const Keys k;
    const auto findings = dnssecFindings(zone, { dsFor(k.ksk, 2) }, { k.ksk }, {}, true, "Quad9", now);
    EXPECT_EQ(
        lines(findings).back(), (Line { "Validation", "Validated by Quad9 (AD flag set)", Tone::good }));
}

TEST(DNSSECFindings, ResolverRefusesTheZone)
{
    const Keys k;
    DNSSECQueryFailures refused;
    // The DS and the key match here; the flag alone turns the neutral validation line into a bad
    // one.
    refused.refusedByResolver = true;
    const auto findings = dnssecFindings(zone, { dsFor(k.ksk, 2) }, { k.ksk }, {}, false, "Quad9", now, refused);
    EXPECT_EQ(lines(findings).back(),
        (Line { "Validation",
            "Quad9 refuses the zone: it answers SERVFAIL, as validating resolvers do when validation fails; "
            "these findings come from its answers with checking disabled",
            Tone::bad }));
}

// The zone's own records are judged: an apex alias brings its target's keys, which are not the
// zone's; the root has no parent to hold a DS.
TEST(DNSSECFindings, OnlyTheZonesOwnRecordsAndTheRoot)
{
    const auto key = p256Key();
    const auto targetKey
        = testing::record("target.test", DNSRecordType::dnskey, DNSRData::DNSKEY { 257, 3, 13, key });
    const auto alias
        = testing::record("example.test", DNSRecordType::cname, DNSRData::CNAME { name("target.test") });
    EXPECT_EQ(judge({}, { alias, targetKey }),
        (std::vector<Line> { { "DNSSEC",
            "The zone is not signed. Nothing is wrong; resolvers cannot verify its answers either.",
            Tone::neutral } }));

    const auto rootKey = testing::record(".", DNSRecordType::dnskey, DNSRData::DNSKEY { 257, 3, 13, key });
    const auto root = lines(dnssecFindings(dns::DNSName::root(), {}, { rootKey }, {}, false, "Resolver", now));
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root[1],
        (Line { "Chain of trust",
            "The root zone has no parent: validators trust its keys through their configured trust anchor",
            Tone::neutral }));
}

TEST(DNSSECFindings, EarliestSignatureExpiry)
{
    const Keys k;
    const auto at
        = [](double days) { return static_cast<std::uint32_t>(now.secondsSince1970 + days * 86400); };
    const auto utc = [](std::uint32_t e) { return Formatting::utc(Date { static_cast<double>(e) }); };
    // From seven days on the signatures count as valid. Below that, whole days are counted and the
    // rest dropped: 6.9 gives 6, 1.5 gives "1 day" in the singular and 0.2 gives 0. The last case
    // lies 1/86400 of a day, one second, before now and has expired.
    const struct
    {
        double days;
        Tone tone;
        std::string text;
    } cases[] = {
        { 7, Tone::good, "Valid; the earliest expires on " + utc(at(7)) },
        { 6.9, Tone::warning,
            "The earliest signature expires on " + utc(at(6.9))
                + ", in 6 days: re-signing had better be automatic" },
        { 1.5, Tone::warning,
            "The earliest signature expires on " + utc(at(1.5))
                + ", in 1 day: re-signing had better be automatic" },
        { 0.2, Tone::warning,
            "The earliest signature expires on " + utc(at(0.2))
                + ", in 0 days: re-signing had better be automatic" },
        { -1.0 / 86400, Tone::bad,
            "A signature expired on " + utc(at(-1.0 / 86400)) + ": validating resolvers refuse the zone" },
    };
    for (const auto& c : cases) {
        // The signature under test stands between one at 30 and one at 60 days, so taking the
        // first or the last instead of the earliest would fail.
        const auto findings
            = judge({ dsFor(k.ksk, 2) }, { k.ksk }, { rrsig(at(30)), rrsig(at(c.days)), rrsig(at(60)) });
        EXPECT_EQ(findings.back(), (Line { "Signatures", c.text, c.tone })) << c.days;
    }
    // The parent's signature over the DS does not count, whatever the letter case of the zone's own signer.
    const auto findings = judge({ dsFor(k.ksk, 2) }, { k.ksk },
        { rrsig(at(1), "test", DNSRecordType::ds), rrsig(at(20), "EXAMPLE.test") });
    // Counting the parent's signature, one day ahead, would give a warning here; the zone's own at
    // 20 days gives the good line.
    EXPECT_EQ(findings.back(),
        (Line { "Signatures", "Valid; the earliest expires on " + utc(at(20)), Tone::good }));
    // Only foreign signatures: no signature finding.
    EXPECT_EQ(judge({ dsFor(k.ksk, 2) }, { k.ksk }, { rrsig(at(1), "test", DNSRecordType::ds) }).back().label,
        "Validation");
}

} // namespace
} // namespace vantrel::zonechecks
