/*
 * Checks how TLSA records are judged against a certificate chain made for the tests. The cases
 * compute association data from a certificate, wrap it in a record and pass it to evaluate with
 * the presented chain and the DNSSEC state; the verdict gives an overall kind, an entry for each
 * TLSA record and the consequence for a client. Expected positions follow the order of the chain:
 * leaf 0, intermediate 1, root 2. The last test reads a public key from PEM text.
 */
#include "zone-checks/DANECheck.h"

#include "Records.h"
#include "TestChain.h"
#include "certificates/Base64Codec.h"

#include <gtest/gtest.h>

namespace vantrel::zonechecks {
namespace {

using namespace testing;
using namespace DANECheck;
using Kind = Verdict::Kind;

dns::DNSResourceRecord tlsa(std::uint8_t usage, std::uint8_t selector, std::uint8_t matching, Bytes data)
{
    return testing::record("_443._tcp.www.example.test", DNSRecordType::tlsa,
        DNSRData::TLSA { usage, selector, matching, std::move(data) });
}

const testing::MadeChain& chain()
{
    // Built on first use and then shared: the association data and the presented chain must come
    // from the same keys, or no record could match.
    static const testing::MadeChain made;
    return made;
}

// Without keys, selector 1 has nothing to compare with, while the certificate bytes needed for
// selector 0 are still there.
std::vector<ChainCertificate> presented(bool withKeys = true)
{
    std::vector<ChainCertificate> out;
    for (const auto* c : chain().presented())
        out.push_back({ c->der, withKeys ? std::optional<Bytes>(c->spki) : std::nullopt });
    return out;
}

// The association data of a certificate for a selector and matching type.
Bytes association(const testing::MadeCertificate& c, std::uint8_t selector, std::uint8_t matching)
{
    // Selector 0 takes the whole certificate, other values the public key. Matching type 0 keeps
    // those bytes as they are, 1 hashes them with SHA-256 and other values with SHA-512.
    const Bytes& bytes = selector == 0 ? c.der : c.spki;
    return matching == 0 ? bytes : testing::digest(bytes, matching == 1 ? EVP_sha256() : EVP_sha512());
}

TEST(DANECheck, EveryUsageSelectorAndMatchingType)
{
    const auto& made = chain();
    const struct
    {
        std::uint8_t usage;
        const testing::MadeCertificate* named;
        // Position expected in the presented chain. Usages 1 and 3 look at the leaf alone, so
        // naming the intermediate or the root gives none, while usage 2 with the intermediate
        // gives 1.
        std::optional<int> index;
    } usages[] = {
        { 0, &made.root, 2 },
        { 0, &made.leaf, 0 }, // PKIX-TA may name the leaf as well
        { 1, &made.leaf, 0 },
        { 1, &made.intermediate, std::nullopt },
        { 2, &made.intermediate, 1 },
        { 2, &made.root, 2 },
        { 3, &made.leaf, 0 },
        { 3, &made.root, std::nullopt },
        { 7, &made.intermediate, std::nullopt }, // unassigned: ignored, whatever it names
    };
    for (const auto& u : usages) {
        for (std::uint8_t selector : { 0, 1 }) {
            for (std::uint8_t matching : { 0, 1, 2 }) {
                // The data fits the record's own selector and matching type, so the usage decides
                // whether it matches. Nine rows, two selectors and three matching types make 54
                // verdicts.
                const auto verdict = evaluate(
                    { tlsa(u.usage, selector, matching, association(*u.named, selector, matching)) },
                    presented(), true);
                const auto trace = std::to_string(u.usage) + " " + std::to_string(selector) + " "
                    + std::to_string(matching);
                ASSERT_EQ(verdict.matches.size(), 1u) << trace;
                const Kind expected = u.usage > 3 ? Kind::unusable : u.index ? Kind::matched : Kind::unmatched;
                EXPECT_EQ(verdict.kind, expected) << trace;
                EXPECT_EQ(verdict.matches[0].matchedIndex, u.index) << trace;
            }
        }
    }
}

TEST(DANECheck, RecordsThatNeverMatch)
{
    const auto& made = chain();
    const auto leafKey = association(made.leaf, 1, 1);
    // Selector 1 without key bytes, selector 2, matching type 3, a digest one byte short.
    auto shorter = leafKey;
    shorter.pop_back();
    // The first and the last record have assigned parameters and count as usable, which makes the
    // kind unmatched instead of unusable.
    const auto verdict = evaluate(
        { tlsa(3, 1, 1, leafKey), tlsa(3, 2, 1, leafKey), tlsa(3, 1, 3, leafKey), tlsa(3, 1, 1, shorter) },
        presented(false), true);
    EXPECT_EQ(verdict.kind, Kind::unmatched);
    ASSERT_EQ(verdict.matches.size(), 4u);
    for (const auto& m : verdict.matches)
        EXPECT_FALSE(m.matchedIndex) << m.summary();
    EXPECT_EQ(verdict.clientConsequence(),
        "DANE clients refuse this server: no TLSA record matches the presented chain");
}

// Records with an unassigned usage, selector or matching type are unusable: they never match, and
// a set of only such records is no reason for a DANE client to refuse the server.
TEST(DANECheck, UnassignedParametersAreIgnored)
{
    const auto& made = chain();
    const auto leafKey = association(made.leaf, 1, 1);
    const struct
    {
        const char* name;
        std::vector<dns::DNSResourceRecord> records;
        Kind kind;
        // Number of records whose three parameters are all assigned. At zero the kind is unusable;
        // one usable record is enough for its own comparison to decide, so a mismatch beside an
        // unassigned record stays unmatched.
        std::size_t usable;
    } cases[] = {
        { "only unassigned", { tlsa(4, 1, 1, leafKey), tlsa(3, 2, 1, leafKey), tlsa(3, 1, 3, leafKey) },
          Kind::unusable, 0 },
        { "unassigned beside a match", { tlsa(255, 1, 1, leafKey), tlsa(3, 1, 1, leafKey) }, Kind::matched, 1 },
        { "unassigned beside a mismatch", { tlsa(3, 1, 9, leafKey), tlsa(3, 1, 1, Bytes(32, 0)) }, Kind::unmatched,
          1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto verdict = evaluate(c.records, presented(), true);
        EXPECT_EQ(verdict.kind, c.kind);
        EXPECT_EQ(verdict.matches.size(), c.records.size());
        EXPECT_EQ(verdict.usableCount(), c.usable);
        for (const auto& m : verdict.matches)
            if (!m.isUsable()) {
                EXPECT_FALSE(m.matchedIndex) << m.summary();
            }
        if (c.kind == Kind::unusable) {
            EXPECT_EQ(verdict.message, "No usable TLSA record: every record uses an unassigned usage, selector or "
                                       "matching type, and DANE clients ignore such records.");
            EXPECT_FALSE(verdict.clientConsequence());
        }
    }
}

// Only DANE-EE stands on its own; a PKIX usage or a trust anchor match still needs the chain to
// validate.
TEST(DANECheck, ConsequenceOfAMatchDependsOnItsUsage)
{
    const auto& made = chain();
    // In the last case the PKIX-EE record comes first and the DANE-EE record second, yet the text
    // is the unconditional one: a DANE-EE match outweighs one that needs validation even when it
    // comes later.
    const struct
    {
        std::vector<dns::DNSResourceRecord> records;
        const char* consequence;
    } cases[] = {
        { { tlsa(3, 1, 1, association(made.leaf, 1, 1)) }, "DANE clients accept the presented chain" },
        { { tlsa(2, 1, 1, association(made.intermediate, 1, 1)) },
          "DANE clients accept the presented chain if it validates up to the matched trust anchor" },
        { { tlsa(1, 1, 1, association(made.leaf, 1, 1)) },
          "DANE clients accept the presented chain only if it also validates to a trusted root" },
        { { tlsa(0, 0, 1, association(made.root, 0, 1)) },
          "DANE clients accept the presented chain only if it also validates to a trusted root" },
        { { tlsa(1, 1, 1, association(made.leaf, 1, 1)), tlsa(3, 1, 1, association(made.leaf, 1, 1)) },
          "DANE clients accept the presented chain" },
    };
    for (const auto& c : cases) {
        const auto verdict = evaluate(c.records, presented(), true);
        SCOPED_TRACE(verdict.matches.front().summary());
        EXPECT_EQ(verdict.kind, Kind::matched);
        EXPECT_EQ(verdict.clientConsequence(), c.consequence);
    }
}

TEST(DANECheck, MixedRecordsAndUnusableInput)
{
    const auto& made = chain();
    const auto matching = tlsa(3, 1, 1, association(made.leaf, 1, 1));
    // Usage 3 compares with the leaf, so the root's key gives a well-formed record that does not
    // match.
    const auto other = tlsa(3, 1, 1, association(made.root, 1, 1));
    const auto cname = testing::record("_443._tcp.www.example.test", DNSRecordType::cname,
        DNSRData::CNAME { testing::name("elsewhere.example") });

    // The CNAME gets no entry, so entry 0 is the second record passed in. The miss there does not
    // end the search: entry 1 still matches and decides the verdict.
    const auto both = evaluate({ cname, other, matching }, presented(), true);
    EXPECT_EQ(both.kind, Kind::matched);
    ASSERT_EQ(both.matches.size(), 2u);
    EXPECT_EQ(both.matches[0].record, other);
    EXPECT_FALSE(both.matches[0].matchedIndex);
    EXPECT_EQ(both.matches[1].matchedIndex, 0);
    EXPECT_EQ(both.clientConsequence(), "DANE clients accept the presented chain");

    EXPECT_EQ(evaluate({ cname }, presented(), true).kind, Kind::noRecords);
    EXPECT_FALSE(evaluate({ cname }, presented(), true).clientConsequence());
    // With no certificate there is nothing to compare, so even a good record yields unusable;
    // unmatched would put the blame on the record.
    const auto empty = evaluate({ matching }, {}, true);
    EXPECT_EQ(empty.kind, Kind::unusable);
    EXPECT_EQ(empty.message, "The server sent no certificate.");

    // Two bytes of RDATA hold the usage and the selector but no matching type. The record still
    // counts as present, so the verdict is unusable and not noRecords.
    const auto undecodable = dns::DNSResourceRecord::fromRawRData(testing::name("_443._tcp.example.test"),
        DNSRecordType::tlsa, dns::DNSClass::internet, 60, Bytes { 3, 1 });
    const auto unreadable = evaluate({ undecodable }, presented(), true);
    EXPECT_EQ(unreadable.kind, Kind::unusable);
    EXPECT_EQ(unreadable.message, "The TLSA records could not be read.");
}

TEST(DANECheck, UnvalidatedAnswersAreIgnoredByDANEClients)
{
    const auto& made = chain();
    // One record matches and the other does not, yet the consequence is the same: without
    // validation the comparison no longer matters to the client.
    for (const auto& record : { tlsa(3, 1, 1, association(made.leaf, 1, 1)), tlsa(3, 1, 1, Bytes(32, 0)) }) {
        const auto verdict = evaluate({ record }, presented(), false);
        EXPECT_FALSE(verdict.dnssecValidated);
        EXPECT_EQ(verdict.clientConsequence(),
            "The TLSA answer was not DNSSEC-validated: DANE clients ignore these records");
    }
    EXPECT_TRUE(evaluate({ tlsa(3, 1, 1, Bytes(32, 0)) }, presented(), true).dnssecValidated);
}

TEST(DANECheck, Names)
{
    // The fields after the record are usage, selector, matching type and matched position.
    // Unassigned numbers have no name and are printed as they are, as in "usage 9".
    Match m { tlsa(3, 1, 1, {}), 3, 1, 1, 0 };
    EXPECT_EQ(m.summary(), "3 1 1 — domain-issued certificate (DANE-EE), public key, SHA-256");
    m = Match { tlsa(0, 0, 0, {}), 0, 0, 0, std::nullopt };
    EXPECT_EQ(m.summary(), "0 0 0 — CA constraint (PKIX-TA), full certificate, exact");
    m = Match { tlsa(1, 0, 2, {}), 1, 0, 2, std::nullopt };
    EXPECT_EQ(m.summary(), "1 0 2 — service certificate constraint (PKIX-EE), full certificate, SHA-512");
    m = Match { tlsa(2, 0, 0, {}), 2, 0, 0, std::nullopt };
    EXPECT_EQ(m.usageName(), "trust anchor assertion (DANE-TA)");
    m = Match { tlsa(9, 4, 5, {}), 9, 4, 5, std::nullopt };
    EXPECT_EQ(m.summary(), "9 4 5 — usage 9, selector 4, matching type 5");
}

TEST(DANECheck, SPKIFromPEM)
{
    const auto& key = chain().leaf.spki;
    const auto body = certificates::Base64Codec::encode(key, certificates::Base64Codec::Wrap::pem);
    const auto unix = "-----BEGIN PUBLIC KEY-----\n" + body + "\n-----END PUBLIC KEY-----\n";
    std::string windows;
    for (char c : unix) {
        if (c == '\n')
            windows += '\r';
        windows += c;
    }
    EXPECT_EQ(spki(unix), key);
    EXPECT_EQ(spki(windows), key);
    EXPECT_EQ(spki("\n\n" + unix + "\n\n"), key);
    EXPECT_EQ(spki("-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n"), Bytes {});
    // The joined body has five characters. One left over after a group of four carries six bits,
    // less than a byte, so the text gives no value, unlike the empty body above, which gives a
    // value of no bytes.
    EXPECT_FALSE(spki("-----BEGIN X-----\nQUJD\nR\n-----END X-----"));
}

} // namespace
} // namespace vantrel::zonechecks
