/*
 * Checks that DSMatcher computes the digest a parent zone publishes for a DNSKEY and decides
 * whether a DS record fits a key. RFCKey holds one published key with its known digests and builds
 * DS data from them. The first two tests compare digest() with fixed values, and the third runs
 * matches() over a table whose rows mostly differ from a passing row in one detail.
 */
#include "dns-analysis/DSMatcher.h"

#include "LoopbackAuthorities.h"
#include "TestBytes.h"

#include <gtest/gtest.h>

namespace vantrel::dnsanalysis {
namespace {

using dns::DNSClass;
using dns::DNSRData;
using dns::DNSRecordType;
using dns::DNSResourceRecord;
using testing::hexBytes;
using testing::name;

// The key and digests of RFC 4034 section 5.4 and RFC 4509 section 2.3 (SHA-384 from ldns-key2ds -4).
struct RFCKey
{
    DNSResourceRecord key = DNSResourceRecord(
        name("dskey.example.com"), DNSRecordType::dnskey, DNSClass::internet, 86400,
        DNSRData::DNSKEY{256, 3, 5,
                         testing::base64Bytes("AQOeiiR0GOMYkDshWoSKz9XzfwJr1AYtsmx3TGkJaNXVbfi/2pHm822aJ5iI9BMzNXxeYCmZ"
                                              "DRD99WYwYqUSdjMmmAphXdvxegXd/M5+X7OrzKBaMbCVdFLUUh6DhweJBjEVv5f2wwjM9Xz"
                                              "cnOf+EPbtG9DMBmADjFDc2w/rljwvFw==")});
    Bytes sha1 = hexBytes("2bb183af5f22588179a53b0a98631fad1a292118");
    Bytes sha256 = hexBytes("d4b7d520e7bb5f0f67674a0cceb1e3e0614b93c4f9e99b8383f6a1e4469da50a");
    Bytes sha384 = hexBytes("ab64dbebe13c0b6bae558b78ccab93b836f8ada4cbed2d4484a8715a819de7b9e846315e70ea5d884b3773"
                            "94bdaf16a3");
    dns::DNSName zone = name("dskey.example.com");

    // The tag and algorithm default to the key's own, so a case names just the field it wants
    // wrong.
    DNSRData ds(std::uint8_t digestType, Bytes digest, std::uint16_t tag = 60485, std::uint8_t algorithm = 5) const
    {
        return DNSRData::DS{tag, algorithm, digestType, std::move(digest)};
    }
};

TEST(DSMatcher, DigestsOfThePublishedExample)
{
    RFCKey k;
    // Guards the digests below: if the key's raw data were encoded differently, the tag would no
    // longer be 60485 and the test would stop here.
    ASSERT_EQ(DNSRData::keyTag(k.key.rawRData), 60485);
    EXPECT_EQ(DSMatcher::digest(k.zone, k.key.rawRData, 1), k.sha1);
    EXPECT_EQ(DSMatcher::digest(k.zone, k.key.rawRData, 2), k.sha256);
    EXPECT_EQ(DSMatcher::digest(k.zone, k.key.rawRData, 4), k.sha384);
    // Digest types with no supported hash must give an empty result rather than some default
    // digest.
    for (std::uint8_t type : {0, 3, 5, 255})
        EXPECT_FALSE(DSMatcher::digest(k.zone, k.key.rawRData, type)) << int(type);
}

// The root's wire name is the single byte 00. The name "A" is hashed as 01 61 00, so the digest
// must use the lower-case form of the owner name.
TEST(DSMatcher, HashesTheZoneWireNameThenTheKeyData)
{
    const Bytes rdata{1, 1, 3, 8, 9, 9};
    // printf '\x00\x01\x01\x03\x08\x09\x09' | sha256sum
    EXPECT_EQ(DSMatcher::digest(dns::DNSName::root(), rdata, 2),
              hexBytes("e6a5f54124d573b63ff3745032fecc770fb03c91e06ab25d1316cf1fd12eba3a"));
    // printf '\x01a\x00\x01\x01\x03\x08\x09\x09' | sha1sum
    EXPECT_EQ(DSMatcher::digest(name("A"), rdata, 1), hexBytes("e1e63bd722514e36b0292152751e14f41511615a"));
}

TEST(DSMatcher, Matching)
{
    RFCKey k;
    auto longer = k.sha256;
    longer.push_back(0);
    auto shorter = k.sha256;
    shorter.pop_back();
    // Clearing the flags changes the hashed data, so the published digest and tag no longer apply.
    // The first 16-bit word drops from 256 to 0, which takes the tag from 60485 to 60229.
    const auto noZoneBit = DNSResourceRecord(k.key.name, DNSRecordType::dnskey, DNSClass::internet, 1,
                                  DNSRData::DNSKEY{0, 3, 5, k.key.rdata.as<DNSRData::DNSKEY>()->key});
    const auto noZoneTag = DNSRData::keyTag(noZoneBit.rawRData);
    auto elsewhere = k.key;
    elsewhere.name = name("somewhere.else");
    // Typed as a DNSKEY, but its two bytes are too short for the four that precede the key.
    const auto wrongCase = DNSResourceRecord::fromRawRData(k.key.name, DNSRecordType::dnskey, DNSClass::internet, 1,
                                                           Bytes{1, 2});

    struct Case
    {
        const char* name;
        DNSRData ds;
        DNSResourceRecord key;
        dns::DNSName zone;
        bool matches;
    };
    // The zone argument, not the record's owner, goes into the digest: a wrong zone fails while a
    // foreign owner still matches.
    const Case cases[] = {
        {"SHA-1", k.ds(1, k.sha1), k.key, k.zone, true},
        {"SHA-256", k.ds(2, k.sha256), k.key, k.zone, true},
        {"SHA-384", k.ds(4, k.sha384), k.key, k.zone, true},
        {"digest one byte longer", k.ds(2, longer), k.key, k.zone, false},
        {"digest one byte shorter", k.ds(2, shorter), k.key, k.zone, false},
        {"other algorithm", k.ds(2, k.sha256, 60485, 8), k.key, k.zone, false},
        {"other tag", k.ds(2, k.sha256, 60486), k.key, k.zone, false},
        {"digest type 3", k.ds(3, k.sha256), k.key, k.zone, false},
        {"digest type of another length", k.ds(1, k.sha256), k.key, k.zone, false},
        {"not DS data", k.key.rdata, k.key, k.zone, false},
        {"key data not DNSKEY", k.ds(2, k.sha256), wrongCase, k.zone, false},
        {"other zone", k.ds(2, k.sha256), k.key, name("example.com"), false},
        {"record under another owner", k.ds(2, k.sha256), elsewhere, k.zone, true},
        {"key without zone-key bit",
         k.ds(2, *DSMatcher::digest(k.zone, noZoneBit.rawRData, 2), noZoneTag), noZoneBit, k.zone, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DSMatcher::matches(c.ds, c.key, c.zone), c.matches);
    }
}

} // namespace
} // namespace vantrel::dnsanalysis
