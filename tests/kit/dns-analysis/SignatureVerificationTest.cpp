/*
 * Checks, on bytes built in memory, how an RRSIG and its record set become the data that was
 * signed, and which DNSKEY records become candidates for verifying it. The signatures and keys are
 * filler bytes and no cryptographic verification runs; the tests compare the prepared requests.
 * One group of helpers builds records as input, another writes the expected signed bytes field by
 * field, and the two share fixed values for the original TTL and the validity times that must stay
 * in step. The later tests start from a key fixture and cover the time window, equality and
 * hashing of a prepared check.
 */
#include "dns-analysis/DNSSECKeys.h"
#include "dns-analysis/SignatureVerification.h"

#include "LoopbackAuthorities.h"
#include "TestBytes.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

namespace vantrel::dnsanalysis {
namespace {

using dns::DNSClass;
using dns::DNSRData;
using dns::DNSRecordType;
using dns::DNSResourceRecord;
using testing::concat;
using testing::hexBytes;
using testing::name;

// Inception comes before expiration in the parameters, but DNSRData::RRSIG takes expiration first,
// as on the wire. Both are 32-bit numbers, so the compiler would not notice a swap. The record's
// own TTL is 60 while the original TTL inside the data is 3600, which lets a test tell them apart.
DNSResourceRecord rrsigRecord(std::string_view owner, DNSRecordType covered, std::uint8_t algorithm,
                              std::uint8_t labels, std::uint16_t keyTag, std::string_view signer,
                              Bytes signature = Bytes(64, 0x33), std::uint32_t inception = 1000,
                              std::uint32_t expiration = 2000)
{
    return DNSResourceRecord(name(owner), DNSRecordType::rrsig, DNSClass::internet, 60,
                             DNSRData::RRSIG{covered, algorithm, labels, 3600, expiration, inception, keyTag,
                                             name(signer), std::move(signature)});
}

// Protocol comes last here so that it can default to 3, though it is the second field of the data.
// In the flags, 256 is the zone-key bit, so 257 and 256 both mark zone keys and 1 does not.
DNSResourceRecord dnskeyRecord(std::string_view owner, std::uint16_t flags, std::uint8_t algorithm, Bytes key,
                               std::uint8_t protocol = 3)
{
    return DNSResourceRecord(name(owner), DNSRecordType::dnskey, DNSClass::internet, 60,
                             DNSRData::DNSKEY{flags, protocol, algorithm, std::move(key)});
}

std::uint16_t tagOf(const DNSResourceRecord& key)
{
    // Computed from the encoded data, so flags, protocol, algorithm and key bytes all influence
    // the tag. Tests derive tags this way instead of writing numbers that a changed key would
    // invalidate.
    return DNSRData::keyTag(key.rawRData);
}

Bytes wire(std::string_view text)
{
    Bytes out;
    name(text).appendWireForm(out);
    return out;
}

// The RRSIG fields without the signature, as signed.
Bytes rrsigHeader(std::uint16_t covered, std::uint8_t algorithm, std::uint8_t labels, std::uint16_t keyTag,
                  std::string_view signer)
{
    // The hex holds the original TTL 3600 (0E10), the expiration 2000 (07D0) and the inception
    // 1000 (03E8). These repeat the defaults of rrsigRecord; changing one side alone breaks the
    // comparisons that use this header.
    return concat({{static_cast<std::uint8_t>(covered >> 8), static_cast<std::uint8_t>(covered), algorithm, labels},
                   hexBytes("00000E10 000007D0 000003E8"),
                   {static_cast<std::uint8_t>(keyTag >> 8), static_cast<std::uint8_t>(keyTag)},
                   wire(signer)});
}

// Lays out one record as it enters the signature: owner, type, class 1, the original TTL 3600 from
// the RRSIG, a two-byte length and the data. Four bytes of address give the length 00 04.
Bytes signedRecord(std::string_view owner, std::uint16_t type, const Bytes& data)
{
    return concat({wire(owner),
                   {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0x00, 0x01},
                   hexBytes("00000E10"),
                   {static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())},
                   data});
}

// Holds the data as plain bytes whatever the type. The TTL defaults to 5, unlike the signed 3600,
// so using the record's own TTL would show up in the result.
DNSResourceRecord opaque(std::string_view owner, DNSRecordType type, Bytes data, std::uint32_t ttl = 5)
{
    return DNSResourceRecord(name(owner), type, DNSClass::internet, ttl, DNSRData::Opaque{std::move(data)});
}

TEST(SignedData, CanonicalOrderWithoutDuplicatesAndWithTheOriginalTTL)
{
    // The signer is written "Example" and expected as "example", so its letter case must be folded
    // in the signed header.
    const auto sig = rrsigRecord("www.example", DNSRecordType(99), 13, 2, 4242, "Example");
    // Eight records go in and four come out. Those with another owner, type or class drop out, and
    // the two with data 01 02 count once although their TTLs are 3 and 9.
    const std::vector<DNSResourceRecord> rrset = {
        opaque("www.example", DNSRecordType(99), {0x01, 0x02, 0x00}, 1),
        opaque("www.example", DNSRecordType(99), {0x01}, 2),
        opaque("other.example", DNSRecordType(99), {0x00}),             // other owner
        opaque("www.example", DNSRecordType(98), {0x00}),               // other type
        DNSResourceRecord(name("www.example"), DNSRecordType(99), DNSClass::chaos, 5, DNSRData::Opaque{{0x00}}),
        opaque("www.example", DNSRecordType(99), {0x01, 0x02}, 3),
        opaque("www.example", DNSRecordType(99), {0x00, 0xFF}, 4),
        opaque("www.example", DNSRecordType(99), {0x01, 0x02}, 9),     // duplicate data
    };
    const auto data = DNSSECCanonical::signedData(sig, rrset);
    ASSERT_TRUE(data);
    // Data sort as unsigned bytes from the left, and a prefix comes before anything longer: 00 FF,
    // 01, 01 02, 01 02 00. Each is written with TTL 3600, whatever it carried.
    EXPECT_EQ(testing::hexText(*data),
              testing::hexText(concat({rrsigHeader(99, 13, 2, 4242, "example"),
                                       signedRecord("www.example", 99, {0x00, 0xFF}),
                                       signedRecord("www.example", 99, {0x01}),
                                       signedRecord("www.example", 99, {0x01, 0x02}),
                                       signedRecord("www.example", 99, {0x01, 0x02, 0x00})})));
}

TEST(SignedData, WildcardOwnerFromTheLabelCount)
{
    struct Case
    {
        std::uint8_t labels;
        const char* owner;
    };
    // The owner a.b.c.d has four labels. A smaller count keeps that many from the right behind an
    // asterisk, so 2 gives *.c.d and 0 gives the asterisk alone. An equal count leaves the name
    // whole, and so does 9, which is more than the name has.
    const Case cases[] = {{2, "*.c.d"}, {0, "*"}, {3, "*.b.c.d"}, {4, "a.b.c.d"}, {9, "a.b.c.d"}};
    const Bytes rdata{192, 0, 2, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.labels));
        const auto sig = rrsigRecord("a.b.c.d", DNSRecordType::a, 8, c.labels, 1, "c.d");
        const auto data = DNSSECCanonical::signedData(sig, {opaque("a.b.c.d", DNSRecordType::a, rdata)});
        ASSERT_TRUE(data);
        // The header repeats the label count of the RRSIG unchanged, even where it exceeds the
        // labels of the owner.
        const Bytes expected = concat({rrsigHeader(1, 8, c.labels, 1, "c.d"), signedRecord(c.owner, 1, rdata)});
        EXPECT_EQ(testing::hexText(*data), testing::hexText(expected));
    }
}

TEST(SignedData, NamesInsideDataAreWrittenUncompressed)
{
    // An MX record decoded from a message whose exchange was a compression pointer.
    auto query = dns::DNSMessage::query(7, dns::DNSQuestion{name("example"), DNSRecordType::mx}, false, false, {});
    auto message = dns::DNSMessage::response(
        query, {}, {}, {DNSResourceRecord(name("example"), DNSRecordType::mx, DNSClass::internet, 60,
                                          DNSRData::MX{10, name("mail.example")})},
        {}, {}, std::nullopt);
    // The trip through encode and decode is what brings in the pointer; a record used straight
    // from its constructor would never contain one.
    auto decoded = dns::DNSMessage::decode(message.encode());
    ASSERT_TRUE(decoded.ok());
    const auto sig = rrsigRecord("example", DNSRecordType::mx, 8, 1, 1, "example");
    const auto data = DNSSECCanonical::signedData(sig, decoded->answers);
    ASSERT_TRUE(data);
    // The exchange must appear in full, after the preference 10 (00 0A), because a pointer means
    // nothing outside its message.
    const Bytes expected = concat({rrsigHeader(15, 8, 1, 1, "example"),
                                   signedRecord("example", 15, concat({{0x00, 0x0A}, wire("mail.example")}))});
    EXPECT_EQ(testing::hexText(*data), testing::hexText(expected));
}

using ::vantrel::test::bytesOf;

// The wire form of a name exactly as written, letter case included.
Bytes rawName(std::string_view text)
{
    // Each label becomes a length byte and its characters, so "B.example" gives 01 B 07 example
    // 00. Empty text gives the root name, a single zero. Label lengths are not checked, so callers
    // must keep them within the 63 that DNS allows.
    Bytes out;
    while (!text.empty()) {
        // For the last label find returns npos, and the minimum turns that into the remaining
        // length. The same care below keeps remove_prefix from going past the end.
        const auto dot = std::min(text.find('.'), text.size());
        out.push_back(static_cast<std::uint8_t>(dot));
        out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(dot));
        text.remove_prefix(std::min(dot + 1, text.size()));
    }
    out.push_back(0);
    return out;
}

TEST(SignedData, RecordDataAsReceivedWithNamesFoldedOnlyWhereListed)
{
    struct Case
    {
        const char* name;
        std::uint16_t type;
        Bytes received;
        Bytes signedAs;
    };
    // A flags byte, the tag length 5, the tag and then a value ending in bytes that are not valid
    // UTF-8; passing it through a text type could alter it.
    const Bytes caa = concat({{0x00, 0x05}, bytesOf("issue"), {'c', 'a', 0xFF, 0xC3}});
    const Bytes txt{0x04, 0xFF, 0xFE, 'a', 0x80};
    // After the next name comes a type bitmap: window 0, one byte long, where 0x40 is the bit of
    // type 1 (A).
    const Bytes nsec = concat({rawName("B.example"), {0x00, 0x01, 0x40}});
    const Bytes svcb = concat({{0x00, 0x01}, rawName("Svc.example")});
    // Order 10, preference 20, then the strings "U" and "E2U+sip" with their length bytes and an
    // empty third string. The capitals in them must survive while the name that follows is folded.
    const Bytes naptrHead = concat({{0x00, 0x0A, 0x00, 0x14, 0x01, 'U'}, {0x07}, bytesOf("E2U+sip"), {0x00}});
    // Where received and signedAs are the same bytes, nothing may change. MX, DNAME, NAPTR and RP
    // have their names lowercased, but NSEC and SVCB do not. In the last case the length byte
    // promises five characters and one follows, so there is no name to fold and the capital A
    // stays.
    const Case cases[] = {
        {"CAA value that is not UTF-8", 257, caa, caa},
        {"TXT that is not UTF-8", 16, txt, txt},
        {"NSEC next name keeps its case", 47, nsec, nsec},
        {"SVCB target keeps its case", 64, svcb, svcb},
        {"MX exchange folded", 15, concat({{0x00, 0x0A}, rawName("Mail.Example")}),
         concat({{0x00, 0x0A}, rawName("mail.example")})},
        {"DNAME target folded", 39, rawName("Target.Example"), rawName("target.example")},
        {"NAPTR replacement folded, strings kept", 35, concat({naptrHead, rawName("Sip.Example")}),
         concat({naptrHead, rawName("sip.example")})},
        {"RP names folded", 17, concat({rawName("Admin.Example"), rawName("Info.Example")}),
         concat({rawName("admin.example"), rawName("info.example")})},
        {"DNAME cut short kept as received", 39, {0x05, 'A'}, {0x05, 'A'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built from raw bytes, as if read from a message, so that the record keeps exactly what
        // was received.
        const auto record = DNSResourceRecord::fromRawRData(name("www.example"), DNSRecordType(c.type),
                                                            DNSClass::internet, 60, c.received);
        const auto sig = rrsigRecord("www.example", DNSRecordType(c.type), 13, 2, 1, "example");
        const auto data = DNSSECCanonical::signedData(sig, {record});
        ASSERT_TRUE(data);
        const Bytes expected = concat({rrsigHeader(c.type, 13, 2, 1, "example"),
                                       signedRecord("www.example", c.type, c.signedAs)});
        EXPECT_EQ(testing::hexText(*data), testing::hexText(expected));
    }
}

TEST(SignedData, NoneWithoutRRSIGDataOrCoveredRecords)
{
    // The type says RRSIG but the data are opaque bytes, so there are no fields to build a header
    // from.
    const auto notSig = opaque("www.example", DNSRecordType::rrsig, {1, 2, 3});
    const auto a = opaque("www.example", DNSRecordType::a, {1, 2, 3, 4});
    EXPECT_FALSE(DNSSECCanonical::signedData(notSig, {a}));
    const auto sig = rrsigRecord("www.example", DNSRecordType::a, 8, 2, 1, "example");
    // A header with no records after it is not a usable result: an empty set and a set holding
    // only other types or owners both give nothing.
    EXPECT_FALSE(DNSSECCanonical::signedData(sig, {}));
    EXPECT_FALSE(DNSSECCanonical::signedData(sig, {opaque("www.example", DNSRecordType::aaaa, Bytes(16, 0)),
                                                   opaque("ftp.example", DNSRecordType::a, {1, 2, 3, 4})}));
}

// A key set around one usable P-256 key of "example".
struct KeyFixture
{
    // Must stay declared before good, which is initialised from it; members are initialised in
    // declaration order. A P-256 key in DNSKEY form is 64 bytes, two coordinates of 32.
    Bytes key = Bytes(64, 0x42);
    DNSResourceRecord good = dnskeyRecord("example", 257, 13, key);
    DNSResourceRecord covered = opaque("www.example", DNSRecordType::a, {192, 0, 2, 1});
    // Made anew at each call with the tag of the current key, so signature and key agree.
    DNSResourceRecord sig() const { return rrsigRecord("www.example", DNSRecordType::a, 13, 2, tagOf(good), "example"); }
};

// The one check of a signature whose signer publishes exactly one qualifying key.
SignatureVerification onlyCandidate(const DNSResourceRecord& rrsig, const std::vector<DNSResourceRecord>& rrset,
                                    const std::vector<DNSResourceRecord>& keys)
{
    auto found = SignatureVerification::candidates(rrsig, rrset, keys);
    // EXPECT is used since ASSERT cannot leave a function that returns a value. The empty case
    // therefore still goes on, and the default value below avoids front() on an empty vector.
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? SignatureVerification{} : found.front();
}

TEST(SignatureVerificationCandidates, FillsTheEngineRequest)
{
    KeyFixture f;
    const auto found = SignatureVerification::candidates(f.sig(), {f.covered}, {f.good});
    ASSERT_EQ(found.size(), 1u);
    const SignatureVerification& check = found.front();
    EXPECT_EQ(check.key, f.good);
    EXPECT_EQ(check.rrsig, f.sig());
    EXPECT_EQ(check.keyTag, tagOf(f.good));
    EXPECT_EQ(check.algorithm, 13);
    // The expected request parts come from the same conversion functions, so this test covers what
    // candidates passes on and not how the conversions encode it.
    EXPECT_EQ(check.request.publicKeyDER, *DNSSECKeys::subjectPublicKeyInfo(13, f.key));
    EXPECT_EQ(check.request.digest, std::optional<std::string>("sha256"));
    EXPECT_EQ(check.request.data, *DNSSECCanonical::signedData(f.sig(), {f.covered}));
    // The 64 bytes of 0x33 repeat the default signature of rrsigRecord.
    EXPECT_EQ(check.request.signature, *DNSSECKeys::librarySignature(13, Bytes(64, 0x33)));
}

TEST(SignatureVerificationCandidates, SkipsKeysThatDoNotQualify)
{
    KeyFixture f;
    const auto tag = tagOf(f.good);
    const auto noZoneBit = dnskeyRecord("example", 1, 13, f.key);
    // Same data as the good key and so the same tag; the owner alone sets it apart.
    const auto otherOwner = dnskeyRecord("other", 257, 13, f.key);
    const auto otherAlgorithm = dnskeyRecord("example", 257, 14, Bytes(96, 0x42));
    const auto otherTag = dnskeyRecord("example", 256, 13, Bytes(64, 0x43));
    // One byte short of a P-256 key, so no public key can be made from it.
    const auto shortKey = dnskeyRecord("example", 257, 13, Bytes(63, 0x42));
    // Owner, data and tag equal those of the good key, which leaves the record type as the
    // difference.
    const auto notDNSKEYType = DNSResourceRecord(name("example"), dns::DNSRecordType::cdnskey, DNSClass::internet, 60,
                                                 DNSRData::DNSKEY{257, 3, 13, f.key});
    // Guards the "other tag" case, which would prove nothing if both keys happened to share a tag.
    ASSERT_NE(tagOf(otherTag), tag);

    struct Case
    {
        const char* name;
        std::vector<DNSResourceRecord> keys;
        bool found;
    };
    // The last list also contains an address record, so the search must pass over records that are
    // not keys and go on after each mismatch until it reaches the good one.
    const Case cases[] = {
        {"empty key list", {}, false},
        {"without the zone-key bit", {noZoneBit}, false},
        {"other owner", {otherOwner}, false},
        {"other algorithm", {otherAlgorithm}, false},
        {"other tag", {otherTag}, false},
        {"malformed key", {shortKey}, false},
        {"CDNSKEY type", {notDNSKEYType}, false},
        {"good key after the others",
         {noZoneBit, otherOwner, otherAlgorithm, otherTag, f.covered, notDNSKEYType, f.good},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = SignatureVerification::candidates(f.sig(), {f.covered}, c.keys);
        ASSERT_EQ(found.size(), c.found ? 1u : 0u);
        if (!found.empty()) {
            EXPECT_EQ(found.front().key, f.good);
        }
    }
}

TEST(SignatureVerificationCandidates, ProtocolFieldIgnored)
{
    KeyFixture f;
    const auto oddProtocol = dnskeyRecord("example", 257, 13, f.key, 7);
    // The tag must come from this key and not from the fixture's: protocol is part of the summed
    // data, so 7 in place of 3 gives another tag.
    auto sig = rrsigRecord("www.example", DNSRecordType::a, 13, 2, tagOf(oddProtocol), "example");
    const auto found = SignatureVerification::candidates(sig, {f.covered}, {oddProtocol});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().key.rdata.as<DNSRData::DNSKEY>()->protocol, 7);
}

TEST(SignatureVerificationCandidates, EveryKeyWithTheTagIsACandidateInTheKeysOrder)
{
    KeyFixture f;
    auto first = dnskeyRecord("example", 257, 13, f.key);
    auto second = first;
    // The TTL is not part of the key data, so both records share one tag, and it serves as the
    // mark that tells them apart in the results.
    second.ttl = 999;
    const auto other = dnskeyRecord("example", 257, 8, f.key); // another algorithm
    const auto found = SignatureVerification::candidates(f.sig(), {f.covered}, {first, other, second});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].key.ttl, first.ttl);
    EXPECT_EQ(found[1].key.ttl, second.ttl);
    // Both checks ask the engine the same question but for their own key record.
    EXPECT_EQ(found[0].request, found[1].request);
    // Reversing the input reverses the result, which shows that the order comes from the list and
    // not from the TTLs.
    const auto reversed = SignatureVerification::candidates(f.sig(), {f.covered}, {second, other, first});
    ASSERT_EQ(reversed.size(), 2u);
    EXPECT_EQ(reversed[0].key.ttl, second.ttl);
    EXPECT_TRUE(SignatureVerification::candidates(f.sig(), {f.covered}, {other}).empty());
}

TEST(SignatureVerificationCandidates, NoneForUnusableSignatures)
{
    KeyFixture f;
    // Nothing covered, even with a good key.
    EXPECT_TRUE(SignatureVerification::candidates(f.sig(), {opaque("www.example", DNSRecordType::aaaa, Bytes(16, 0))},
                                                  {f.good})
                    .empty());
    // An ECDSA signature of the wrong length.
    auto shortSig = rrsigRecord("www.example", DNSRecordType::a, 13, 2, tagOf(f.good), "example", Bytes(63, 1));
    EXPECT_TRUE(SignatureVerification::candidates(shortSig, {f.covered}, {f.good}).empty());
    // An algorithm that is not verified, with a key of the same number.
    const auto dsa = dnskeyRecord("example", 257, 3, Bytes(64, 0x42));
    // Takes its tag and algorithm number from the key above, so the empty result is not due to a
    // mismatch between the two.
    auto dsaSig = rrsigRecord("www.example", DNSRecordType::a, 3, 2, tagOf(dsa), "example");
    EXPECT_TRUE(SignatureVerification::candidates(dsaSig, {f.covered}, {dsa}).empty());
    // RRSIG data that are not the RRSIG case.
    EXPECT_TRUE(SignatureVerification::candidates(opaque("www.example", DNSRecordType::rrsig, {1}), {f.covered},
                                                  {f.good})
                    .empty());
}

TEST(SignatureVerificationWindow, BoundsIncludedAndNoSerialArithmetic)
{
    KeyFixture f;
    auto prepared = onlyCandidate(f.sig(), {f.covered}, {f.good});
    // Copies the prepared check and replaces just the two times in its RRSIG. The request is left
    // as it was, because isCurrent goes by the record.
    auto window = [&](std::uint32_t inception, std::uint32_t expiration) {
        auto copy = prepared;
        auto data = *copy.rrsig.rdata.as<DNSRData::RRSIG>();
        data.inception = inception;
        data.expiration = expiration;
        copy.rrsig.rdata = data;
        return copy;
    };
    struct Case
    {
        const char* name;
        std::uint32_t inception;
        std::uint32_t expiration;
        double now;
        bool current;
    };
    // Both bounds belong to the window, and fractions are cut off, so 2000.9 still counts as 2000.
    // Times outside the 32-bit range move to its nearest end: -5000 becomes 0, within 0 to 10, and
    // 1e12 becomes 4294967295, which an expiration one lower no longer covers. Not-a-number has no
    // place on the scale and fails even the widest window.
    const Case cases[] = {
        {"at the inception", 1000, 2000, 1000, true},
        {"at the expiration", 1000, 2000, 2000, true},
        {"fraction truncated", 1000, 2000, 2000.9, true},
        {"one second before", 1000, 2000, 999, false},
        {"one second after", 1000, 2000, 2001, false},
        {"expiration below inception", 2000, 1000, 1500, false},
        {"before 1970, inception 0", 0, 10, -5000, true},
        {"before 1970, inception 1", 1, 10, -0.5, false},
        {"beyond 32 bits clamps", 1000, 4294967295u, 1e12, true},
        {"beyond 32 bits, earlier expiration", 1000, 4294967294u, 1e12, false},
        {"not a number", 0, 4294967295u, std::nan(""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(window(c.inception, c.expiration).isCurrent(Date{c.now}), c.current);
    }
    auto broken = prepared;
    // The time 1500 lies inside the fixture's window, so the refusal comes from the data no longer
    // being an RRSIG.
    broken.rrsig.rdata = DNSRData::Opaque{{1}};
    EXPECT_FALSE(broken.isCurrent(Date{1500}));
}

TEST(SignatureVerificationValue, EqualityAndHashFollowEveryField)
{
    KeyFixture f;
    const auto a = onlyCandidate(f.sig(), {f.covered}, {f.good});
    auto b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<SignatureVerification>{}(a), std::hash<SignatureVerification>{}(b));
    // The digest sits inside the nested request, so equality and hash must both look into it.
    // Unequal values may in general share a hash; the last check asks that these two do not.
    b.request.digest.reset();
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<SignatureVerification>{}(a), std::hash<SignatureVerification>{}(b));
}

} // namespace
} // namespace vantrel::dnsanalysis
