// The verdict lines on an answer's signatures, and the records each signature covers.
#include "reports/SignatureVerdicts.h"

#include <gtest/gtest.h>

namespace vantrel::reports {
namespace {

using dns::DNSClass;
using dns::DNSRData;
using dns::DNSRecordType;
using dns::DNSResourceRecord;
using Kind = SignatureCheck::Kind;

// The text must be a valid DNS name: the parse result is dereferenced without a check.
dns::DNSName name(std::string_view text)
{
    return *dns::DNSName::parse(text);
}

// Builds an RRSIG valid for two hours, from 1699996400 to 1700003600, made with key tag 4711 of
// example.test. The 64 signature bytes are filler, since the verdict is worded from a
// SignatureCheck passed in by the test and nothing is verified here.
DNSResourceRecord signature(std::string_view owner, DNSRecordType covered, std::uint8_t algorithm = 13)
{
    return DNSResourceRecord(name(owner), DNSRecordType::rrsig, DNSClass::internet, 300,
        DNSRData::RRSIG { covered, algorithm, 2, 300, 1'700'003'600, 1'699'996'400, 4711, name("example.test"),
            Bytes(64, 0x33) });
}

DNSResourceRecord text(std::string_view owner, std::string value)
{
    // TXT data is a length byte followed by the characters, so "one" becomes 3, 'o', 'n', 'e'. The
    // value must not exceed 255 bytes, or the length would no longer fit its byte.
    Bytes raw { static_cast<std::uint8_t>(value.size()) };
    raw.insert(raw.end(), value.begin(), value.end());
    return DNSResourceRecord::fromRawRData(name(owner), DNSRecordType::txt, DNSClass::internet, 300, raw);
}

TEST(SignatureVerdict, SaysWhatEachCheckCameTo)
{
    struct Case
    {
        const char* name;
        std::uint8_t algorithm;
        // Holds the kind, the key tag, a text and a flag. The text is the engine's name when the
        // signature verified, and the error message when the engine failed.
        SignatureCheck check;
        SignatureVerdict verdict;
    };
    const std::string over = "RRSIG over TXT at www.example.test: ";
    // With no key, the check carries tag 0, and the 4711 in the sentence comes from the RRSIG
    // itself. The final flag matters for a verified signature: true gives a good tone, false adds
    // the remark about the unchained key and lowers the tone to neutral.
    const Case cases[] = {
        { "an algorithm not verified", 3, { Kind::unverifiableAlgorithm, 0, {}, false },
            { over + "DSA is not an algorithm the app verifies", Tone::warning } },
        { "no key", 13, { Kind::noKey, 0, {}, false },
            { over + "no DNSKEY with tag 4711 and ECDSAP256SHA256 at example.test \u2014 the signature cannot be checked",
                Tone::warning } },
        { "outside its window", 13, { Kind::outsideValidity, 4711, {}, false },
            { over + "the signature is right but outside its validity window", Tone::bad } },
        { "verified, validated by the resolver", 13, { Kind::verified, 4711, "OpenSSL 3.0.19", true },
            { over + "verified with DNSKEY tag 4711 (ECDSAP256SHA256) by OpenSSL 3.0.19", Tone::good } },
        { "verified, the key unchained", 13, { Kind::verified, 4711, "OpenSSL 3.0.19", false },
            { over + "verified with DNSKEY tag 4711 (ECDSAP256SHA256) by OpenSSL 3.0.19 \u2014 the key comes from "
                     "the same resolver and is not chained to the root",
                Tone::neutral } },
        { "the engine failed", 13, { Kind::engineProblem, 0, "The engine stopped.", false },
            { over + "The engine stopped.", Tone::warning } },
        { "does not verify", 13, { Kind::doesNotVerify, 4711, {}, false },
            { over + "does NOT verify with DNSKEY tag 4711 \u2014 the data or the signature is wrong",
                Tone::bad } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(signatureVerdict(signature("www.example.test", DNSRecordType::txt, c.algorithm), c.check), c.verdict);
    }
    // A record that is not an RRSIG has nothing to judge and gives an empty verdict, whatever the
    // check says.
    EXPECT_EQ(signatureVerdict(text("www.example.test", "v"), { Kind::noKey, 0, {}, false }), SignatureVerdict {});
}

TEST(SignatureVerdict, CoversTheRecordsOfItsOwnerAndType)
{
    dns::DNSMessage message;
    const DNSResourceRecord rrsig = signature("www.example.test", DNSRecordType::txt);
    // Next to the two matching TXT records stand one with another owner, one with another type,
    // and the signature itself. Owner and type must both match, and the RRSIG is not part of what
    // it covers.
    message.answers = { text("www.example.test", "one"), text("other.example.test", "elsewhere"),
        DNSResourceRecord::fromRawRData(
            name("www.example.test"), DNSRecordType::a, DNSClass::internet, 300, Bytes { 192, 0, 2, 1 }),
        rrsig, text("www.example.test", "two") };
    const auto covered = coveredRecords(message, rrsig);
    ASSERT_EQ(covered.size(), 2u);
    // Matches come back in the order of the answers, here positions 0 and 4, although other
    // records stand between them.
    EXPECT_EQ(covered[0], message.answers[0]);
    EXPECT_EQ(covered[1], message.answers[4]);
    // Asking with a TXT record instead of a signature gives an empty list.
    EXPECT_TRUE(coveredRecords(message, message.answers[0]).empty());
}

} // namespace
} // namespace vantrel::reports
