/*
 * Checks DNS message decoding and encoding against bytes written out by hand. The helpers build
 * hex text for a header and one question, and records follow at offsets that compression pointers
 * rely on, so a question of another length would shift the targets behind it. Decode tests look at
 * results, exact failure messages and who owns the decoded data. Encode tests compare raw bytes or
 * decode the output again, often with trailing bytes refused so that a wrong count or length
 * shows. Encoding takes section counts from the lists, and an OPT record is held apart as an EDNS
 * value.
 */
#include "dns/DNSMessage.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace vantrel::dns {
namespace {

using test::hexBytes;
using test::hexText;

// Shared start of the decode failure messages. The tests compare whole strings, so a change of
// wording breaks them.
const std::string invalid = "The answer is not a valid DNS message: ";

// Header: id 0x1234, QR RD RA, counts as given.
std::string header(int qd, int an, int ns, int ar, std::string flags = "8180")
{
    char buffer[64];
    // Counts up to 65535 fill exactly four hex digits, so the header stays at twelve bytes. The
    // default flags 8180 are 0x8000 + 0x0100 + 0x0080, which read back as QR RD RA.
    std::snprintf(buffer, sizeof buffer, "1234 %s %04x %04x %04x %04x ", flags.c_str(), qd, an, ns, ar);
    return buffer;
}

// Question a.example. IN A at offset 12 (13 bytes of name).
const std::string questionHex = "01 61 07 6578616d706c65 00 0001 0001 ";

// A typical answer: one question, a CNAME with a compressed target, an A, an NS in authority, and
// an OPT with NSID and client subnet in the additional section.
Bytes typicalAnswer()
{
    // The question starts at 12 and the first record at 27. Its pointer and fixed fields take
    // twelve bytes, which puts the CNAME data at 39, or 0x27. The pointer c0 0e leads to 14, the
    // label example inside the question name. The OPT data length 0x0012 is 18 bytes: 7 for the
    // NSID option and 11 for the client subnet. Changing any length here means working out the
    // later pointers again.
    return hexBytes(header(1, 2, 1, 1) + questionHex
                    // a.example. CNAME b.a.example. (01 62 c0 0c)
                    + "c0 0c 0005 0001 00000e10 0004 01 62 c0 0c"
                    // b.a.example. A 192.0.2.1, owner is a pointer to the CNAME's target at 39
                    + "c0 27 0001 0001 0000003c 0004 c0000201"
                    // example. NS ns.example.
                    + "c0 0e 0002 0001 00015180 0005 02 6e73 c0 0e"
                    // OPT: 1232, DO, NSID "ns1", client subnet 192.0.2.0/24 scope 24
                    + "00 0029 04d0 0000 8000 0012 0003 0003 6e7331 0008 0007 0001 18 18 c00002");
}

TEST(DNSMessageDecode, ReadsATypicalAnswer)
{
    auto message = DNSMessage::decode(typicalAnswer());
    ASSERT_TRUE(message.ok()) << message.error().message;
    EXPECT_EQ(message->header.id, 0x1234);
    EXPECT_EQ(message->header.flags.text(), "QR RD RA");
    EXPECT_EQ(message->header.additionalCount, 1);
    ASSERT_EQ(message->questions.size(), 1u);
    EXPECT_EQ(message->questions[0].text(), "a.example. IN A");
    ASSERT_EQ(message->answers.size(), 2u);
    EXPECT_EQ(message->answers[0].rdata, DNSRData(DNSRData::CNAME{*DNSName::parse("b.a.example")}));
    // The parsed data holds the resolved name, while the raw bytes stay as they were on the wire,
    // pointer included.
    EXPECT_EQ(message->answers[0].rawRData, hexBytes("01 62 c0 0c"));
    // This owner is a pointer into the previous record's data, which ends in a pointer itself, so
    // two hops are needed to read it.
    EXPECT_EQ(message->answers[1].name, *DNSName::parse("b.a.example"));
    EXPECT_EQ(message->answers[1].ttl, 60u);
    // The id joins the owner, the type number and the data in upper-case hex.
    EXPECT_EQ(message->answers[1].id(), "b.a.example|1|C0000201");
    ASSERT_EQ(message->authority.size(), 1u);
    EXPECT_EQ(message->authority[0].rdata.targetName(), DNSName::parse("ns.example").value());
    // The OPT record has left this list and become the EDNS value, while the header count checked
    // above still includes it.
    EXPECT_TRUE(message->additional.empty());
    ASSERT_TRUE(message->edns.has_value());
    EXPECT_EQ(message->edns->udpPayloadSize, 1232);
    EXPECT_TRUE(message->edns->dnssecOK);
    EXPECT_EQ(message->edns->nsidText(), "ns1");
    ASSERT_TRUE(message->edns->clientSubnet().has_value());
    EXPECT_EQ(message->edns->clientSubnet()->address, "192.0.2.0");
    EXPECT_EQ(message->edns->clientSubnet()->scopePrefix, 24);
    EXPECT_EQ(message->rcode(), DNSRCode::noError);
    // Two answers and one authority record; the OPT is not among them.
    EXPECT_EQ(message->allRecords().size(), 3u);
}

// Owners that point at one name, at a name inside an earlier record's data, and at another name
// again: each is read as DNSResourceRecord::read reads it alone, letter case folded.
TEST(DNSMessageDecode, OwnersThatShareAPointerReadAsAlone)
{
    const Bytes bytes = hexBytes(
        "0001 8180 0001 0003 0000 0001"
        "03 575757 07 4578616d706c65 03 434f4d 00 0001 0001" // WWW.Example.COM at 12
        "c00c 0005 0001 0000003c 0006 03 43646e c010"         // CNAME Cdn.Example.COM, its data at 45
        "c02d 0001 0001 0000003c 0004 c0000201"               // cdn.example.com A
        "c02d 0001 0001 0000003c 0004 c0000202"               // the same owner again
        "c00c 0010 0001 0000003c 0003 02 6869");              // www.example.com TXT "hi"
    auto message = DNSMessage::decode(bytes, DNSMessage::TrailingBytes::refuse);
    ASSERT_TRUE(message.ok()) << message.error().message;
    ASSERT_EQ(message->answers.size(), 3u);
    ASSERT_EQ(message->additional.size(), 1u);
    EXPECT_EQ(message->answers[0].name, *DNSName::parse("www.example.com"));
    EXPECT_EQ(message->answers[0].rdata, DNSRData(DNSRData::CNAME{*DNSName::parse("cdn.example.com")}));
    EXPECT_EQ(message->answers[1].name, *DNSName::parse("cdn.example.com"));
    EXPECT_EQ(message->answers[2].name, *DNSName::parse("cdn.example.com"));
    EXPECT_EQ(message->answers[2].rdata, DNSRData(DNSRData::A{hexBytes("c0000202")}));
    EXPECT_EQ(message->additional[0].name, *DNSName::parse("www.example.com"));

    // 33 is the first byte after the question. One reader runs through all four records in wire
    // order, across the section boundary, so each read has to leave it at the start of the next
    // record.
    WireReader reader(bytes, 33, bytes.size());
    for (const auto* record : {&message->answers[0], &message->answers[1], &message->answers[2],
                               &message->additional[0]}) {
        auto alone = DNSResourceRecord::read(reader);
        ASSERT_TRUE(alone.ok()) << alone.error().message;
        EXPECT_EQ(*alone, *record);
    }
    EXPECT_EQ(reader.position(), bytes.size());
}

// A record whose owner is a good pointer but whose fixed fields are cut short fails as reading
// each field alone would, after an earlier owner with the same pointer was read.
TEST(DNSMessageDecode, ARecordCutAfterASharedOwnerFails)
{
    // The complete record ends at byte 35, where the tails begin. They stop right after the owner,
    // inside the TTL and inside the data length.
    const std::string head = "0001 8180 0001 0002 0000 0000 01 61 00 0001 0001 c00c 0001 0001 0000003c 0004 c0000201";
    for (const std::string& tail : {std::string("c00c"), std::string("c00c 0001 0001 0000"),
                                    std::string("c00c 0001 0001 0000003c 00")}) {
        SCOPED_TRACE(tail);
        auto message = DNSMessage::decode(hexBytes(head + tail));
        ASSERT_FALSE(message.ok());
        EXPECT_EQ(message.error().message, "The answer is not a valid DNS message: a field runs past the end.");
    }
    // All fixed fields are present this time, but the length says 4 and two bytes are left, so the
    // message is about the data and not about a field.
    auto cutData = DNSMessage::decode(hexBytes(head + "c00c 0001 0001 0000003c 0004 c000"));
    ASSERT_FALSE(cutData.ok());
    EXPECT_EQ(cutData.error().message, "The answer is not a valid DNS message: RDATA runs past the end of the message.");
}

struct DecodeCase
{
    const char* name;
    std::string hex;
    std::string message; // empty: decodes
};

TEST(DNSMessageDecode, RefusesMalformedMessages)
{
    // The message tells which check fired, so each row depends on the order of reading. A count
    // without bytes fails at the name, because the name comes first. With 65535 answers announced,
    // the first one reads well, with the root as owner and no data, and the second finds nothing
    // left: a large count is no failure by itself.
    const DecodeCase cases[] = {
        {"eleven bytes", "1234 8180 0000 0000 0000 00", invalid + "shorter than a header."},
        {"empty", "", invalid + "shorter than a header."},
        {"question count without question", header(1, 0, 0, 0),
         invalid + "a name runs past the end of the message."},
        {"question name ends at the end", header(1, 0, 0, 0) + "01 61 00", invalid + "a field runs past the end."},
        {"question class cut", header(1, 0, 0, 0) + "01 61 00 0001 00", invalid + "a field runs past the end."},
        {"record TTL cut", header(1, 1, 0, 0) + questionHex + "c0 0c 0001 0001 0000",
         invalid + "a field runs past the end."},
        {"RDLENGTH one more than left", header(1, 1, 0, 0) + questionHex + "c0 0c 0001 0001 00000001 0005 c0000201",
         invalid + "RDATA runs past the end of the message."},
        {"owner pointer forwards", header(1, 1, 0, 0) + questionHex + "c0 30 0001 0001 00000001 0000",
         invalid + "a compression pointer does not point backwards."},
        {"owner with label type 0x80", header(0, 1, 0, 0) + "80", invalid + "an unsupported label type."},
        {"counts larger than the bytes", header(0, 65535, 0, 0) + "00 0001 0001 00000001 0000",
         invalid + "a name runs past the end of the message."},
        {"all counts zero", header(0, 0, 0, 0), ""},
        {"trailing bytes ignored", header(0, 0, 0, 0) + "deadbeef", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = DNSMessage::decode(hexBytes(c.hex));
        if (c.message.empty()) {
            EXPECT_TRUE(decoded.ok());
        } else {
            ASSERT_FALSE(decoded.ok());
            EXPECT_EQ(decoded.error().kind, DNSFailure::Kind::malformed);
            EXPECT_EQ(decoded.error().message, c.message);
            // The whole explanation is in the message, so the detail is absent and not an empty
            // string.
            EXPECT_FALSE(decoded.error().detail.has_value());
        }
    }
}

TEST(DNSMessageDecode, TrailingBytesAreADistinctErrorWhenRefused)
{
    // The same bytes pass with refusal on before the two zeros are added, so the failure comes
    // from the extra bytes alone. The message counts them, and a decode without the second
    // argument ignores them.
    Bytes bytes = typicalAnswer();
    EXPECT_TRUE(DNSMessage::decode(bytes, DNSMessage::TrailingBytes::refuse).ok());
    bytes.push_back(0);
    bytes.push_back(0);
    auto decoded = DNSMessage::decode(bytes, DNSMessage::TrailingBytes::refuse);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message, invalid + "2 bytes after the last record.");
    EXPECT_TRUE(DNSMessage::decode(bytes).ok());
}

TEST(DNSMessageDecode, CutAtEveryLengthFailsCleanly)
{
    const Bytes whole = typicalAnswer();
    // The whole answer is 105 bytes and its counts promise four records and a question, so each
    // prefix from 0 to 104 bytes lacks something and has to be refused.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        // A copy of exactly this length, so a sanitizer sees any read past it.
        Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        auto decoded = DNSMessage::decode(cut);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error().kind, DNSFailure::Kind::malformed);
        EXPECT_TRUE(decoded.error().message.starts_with(invalid)) << decoded.error().message;
    }
}

TEST(DNSMessageDecode, HeaderFieldsAndFlags)
{
    auto message = DNSMessage::decode(hexBytes("0000 ffff 0000 0000 0000 0000"));
    ASSERT_TRUE(message.ok());
    // Of the sixteen bits, 0x7800 go to the opcode, 0x000F to the response code, and 0x0040 is
    // dropped. 0xFFFF without 0x784F leaves 0x87B0, and both four-bit fields read 15.
    EXPECT_EQ(message->header.flags.rawValue, 0x87B0);
    EXPECT_EQ(message->header.opcode.rawValue, 15);
    EXPECT_EQ(message->header.rcode.rawValue, 15);
    EXPECT_TRUE(message->isTruncated());
}

TEST(DNSMessageDecode, UndecodableRecordDataStaysOpaque)
{
    // A with RDLENGTH 3, then A with RDLENGTH 5, then a good A: the message decodes and the third
    // record is read from after the fifth byte of the second.
    auto bytes = hexBytes(header(1, 3, 0, 0) + questionHex + "c0 0c 0001 0001 00000001 0003 c00002"
                          + "c0 0c 0001 0001 00000001 0005 c000020102" + "c0 0c 0001 0001 00000001 0004 c0000209");
    // A wrong data length concerns one record only. The reader moves on by the stated length, not
    // by the four bytes an A record needs, or the third record would be read from the wrong place.
    auto message = DNSMessage::decode(bytes);
    ASSERT_TRUE(message.ok()) << message.error().message;
    ASSERT_EQ(message->answers.size(), 3u);
    EXPECT_EQ(message->answers[0].rdata, DNSRData(DNSRData::Opaque{hexBytes("c00002")}));
    EXPECT_EQ(message->answers[1].rdata, DNSRData(DNSRData::Opaque{hexBytes("c000020102")}));
    EXPECT_EQ(message->answers[2].rdata, DNSRData(DNSRData::A{hexBytes("c0000209")}));
}

TEST(DNSMessageDecode, OnlyTheFirstOPTIsLifted)
{
    // An OPT record carries the payload size in its class field: 0x0200 is 512 in the first,
    // 0x1000 is 4096 in the last. The different sizes show which of the two was lifted.
    std::string opt = "00 0029 0200 0000 0000 0000 ";
    auto bytes = hexBytes(header(0, 0, 0, 3) + opt + "01 61 00 0001 0001 00000001 0004 c0000201 "
                          + "00 0029 1000 0000 0000 0000");
    auto message = DNSMessage::decode(bytes);
    ASSERT_TRUE(message.ok());
    ASSERT_TRUE(message->edns.has_value());
    EXPECT_EQ(message->edns->udpPayloadSize, 512);
    ASSERT_EQ(message->additional.size(), 2u);
    EXPECT_EQ(message->additional[0].type, DNSRecordType::a);
    EXPECT_EQ(message->additional[1].type, DNSRecordType::opt);
    // The header keeps the count from the wire, so it may be larger than the list that remains.
    EXPECT_EQ(message->header.additionalCount, 3);
}

TEST(DNSMessageDecode, KeysAndSignaturesOutliveTheMessageAndTheRecordsTheyCameFrom)
{
    // A DNSKEY and its RRSIG in the answer; in the additional section another DNSKEY, then an A
    // record read into the same place.
    const std::string signature = "11223344556677";
    // The data lengths have to be exact for the next record to be found. 0x0022 is 34 bytes for
    // the RRSIG: 18 fixed, 9 for the signer name and 7 for the signature.
    Bytes wire = hexBytes(header(1, 2, 0, 2) + questionHex + "c0 0c 0030 0001 00000e10 0008 0101 0308 aabbccdd"
                          + "c0 0c 002e 0001 00000e10 0022 0030 08 02 00000e10 69557000 692d0000 4f66"
                          + " 07 6578616d706c65 00 " + signature + "c0 0c 0030 0001 00000e10 0006 0100 0308 eeff"
                          + "c0 0c 0001 0001 00000001 0004 c0000201");
    std::optional<DNSResourceRecord> key, sig, otherKey;
    {
        auto message = DNSMessage::decode(wire);
        ASSERT_TRUE(message.ok()) << message.error().message;
        ASSERT_EQ(message->additional.size(), 2u);
        // The records leave the message in three ways: through a copy of a copy, by a move, and by
        // a plain copy from the other section.
        const DNSResourceRecord copied = message->answers[0];
        key = copied;
        sig = std::move(message->answers[1]);
        otherKey = message->additional[0];
        // A record that still viewed the input would now show 0xEE. The end of the block destroys
        // the message too, so a view into its storage would be left dangling.
        std::fill(wire.begin(), wire.end(), 0xEE);
    }
    ASSERT_TRUE(key->rdata.is<DNSRData::DNSKEY>() && sig->rdata.is<DNSRData::RRSIG>());
    EXPECT_EQ(key->rdata.as<DNSRData::DNSKEY>()->key, hexBytes("aabbccdd"));
    EXPECT_EQ(key->rawRData, hexBytes("0101 0308 aabbccdd"));
    EXPECT_EQ(sig->rdata.as<DNSRData::RRSIG>()->signature, hexBytes(signature));
    EXPECT_EQ(sig->rdata.as<DNSRData::RRSIG>()->signer, *DNSName::parse("example"));
    EXPECT_EQ(otherKey->rdata.as<DNSRData::DNSKEY>()->key, hexBytes("eeff"));

    // Assigning over one copy leaves the other whole; so does decoding again from the record's bytes.
    DNSResourceRecord replaced = *key;
    replaced = *sig;
    // Decoded from bytes that belong to key, which is destroyed on the next line, so the new
    // record needs bytes of its own.
    const auto again = DNSResourceRecord::fromRawRData(key->name, key->type, key->dnsClass, key->ttl, key->rawRData);
    key.reset();
    EXPECT_EQ(again.rdata.as<DNSRData::DNSKEY>()->key, hexBytes("aabbccdd"));
    EXPECT_EQ(replaced.rdata.as<DNSRData::RRSIG>()->signature, hexBytes(signature));
}

TEST(DNSMessageDecode, ExtendedResponseCode)
{
    // The OPT's TTL field begins with 01, the upper eight bits of the response code. Joined with
    // the four header bits this gives 1 * 16 + 0 = 16. Without an OPT the header bits stand alone,
    // 3 in 8183.
    auto withOPT = DNSMessage::decode(hexBytes(header(0, 0, 0, 1, "8180") + "00 0029 0200 0100 0000 0000"));
    ASSERT_TRUE(withOPT.ok());
    EXPECT_EQ(withOPT->rcode(), DNSRCode::badVers);
    EXPECT_EQ(withOPT->rcode().name(), "BADVERS");
    auto without = DNSMessage::decode(hexBytes(header(0, 0, 0, 0, "8183")));
    ASSERT_TRUE(without.ok());
    EXPECT_EQ(without->rcode(), DNSRCode::nxDomain);
}

TEST(DNSMessageEncode, BuildsAQuery)
{
    auto name = *DNSName::parse("a.example");
    // The two booleans set 0x0100 and 0x0010 in the flags: true, false gives 0100 here, and false,
    // true gives 0010 in the second query.
    auto query = DNSMessage::query(0xBEEF, {name, DNSRecordType::a, DNSClass::internet}, true, false,
                                   EDNSOptions{1232, false, false, std::nullopt});
    // The EDNS value already counts as one additional record, since encoding writes it as an OPT
    // with 1232, or 04d0, in the class field.
    EXPECT_EQ(query.header.additionalCount, 1);
    EXPECT_EQ(hexText(query.encode()),
              hexText(hexBytes("beef 0100 0001 0000 0000 0001 " + questionHex + "00 0029 04d0 0000 0000 0000")));

    auto cd = DNSMessage::query(1, {name, DNSRecordType::a, DNSClass::internet}, false, true, std::nullopt);
    EXPECT_EQ(hexText(cd.encode()), hexText(hexBytes("0001 0010 0001 0000 0000 0000 " + questionHex)));
    EXPECT_FALSE(cd.edns.has_value());
}

TEST(DNSMessageEncode, CompressesRepeatedNames)
{
    auto name = *DNSName::parse("a.example");
    DNSMessage message = DNSMessage::query(7, {name, DNSRecordType::a, DNSClass::internet}, false, false, std::nullopt);
    message.questions.push_back({name, DNSRecordType::aaaa, DNSClass::internet});
    message.questions.push_back({*DNSName::parse("b.example"), DNSRecordType::a, DNSClass::internet});
    // The second question repeats the name at 12 and shrinks to a pointer. The third shares only
    // the suffix, so its first label is written and a pointer to 14 follows. The count is 3
    // although two questions were added after the query was built.
    EXPECT_EQ(hexText(message.encode()), hexText(hexBytes("0007 0000 0003 0000 0000 0000 " + questionHex
                                                          + "c0 0c 001c 0001" + "01 62 c0 0e 0001 0001")));
}

TEST(DNSMessageEncode, NeverPointsAtOrBeyond0x4000)
{
    // One answer with RDATA big enough to push the next owner name past offset 0x4000.
    auto name = *DNSName::parse("far.example");
    DNSMessage message;
    // A pointer has fourteen bits for its offset, so 0x3FFF is the furthest it can reach. This
    // record takes 3 + 10 + 16384 bytes after the header, which puts the next owner name at 16409.
    message.answers.push_back(DNSResourceRecord(*DNSName::parse("x"), DNSRecordType(65000), DNSClass::internet, 0,
                                                DNSRData(DNSRData::Opaque{Bytes(0x4000, 0)})));
    message.answers.push_back(DNSResourceRecord(name, DNSRecordType::a, DNSClass::internet, 0,
                                                DNSRData(DNSRData::A{hexBytes("c0000201")})));
    message.answers.push_back(DNSResourceRecord(name, DNSRecordType::a, DNSClass::internet, 0,
                                                DNSRData(DNSRData::A{hexBytes("c0000202")})));
    Bytes wire = message.encode();
    // An offset that overflowed its fourteen bits could still decode to some other name, so the
    // name is checked as well as the size.
    auto decoded = DNSMessage::decode(wire, DNSMessage::TrailingBytes::refuse);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    ASSERT_EQ(decoded->answers.size(), 3u);
    EXPECT_EQ(decoded->answers[2].name, name);
    // Both far names are written in full: 13 bytes of name each.
    EXPECT_EQ(wire.size(), 12u + (3 + 10 + 0x4000) + 2 * (13 + 10 + 4));
}

TEST(DNSMessageEncode, CountsComeFromTheLists)
{
    auto query = DNSMessage::query(9, {*DNSName::parse("a.example"), DNSRecordType::a, DNSClass::internet}, true,
                                   false, std::nullopt);
    auto a = DNSResourceRecord(*DNSName::parse("a.example"), DNSRecordType::a, DNSClass::internet, 300,
                               DNSRData(DNSRData::A{hexBytes("c0000201")}));
    // Flags and code are wider than the header can hold: 0xFFFF is cut to the flag bits, and of
    // 0x13 only the low four bits, 3, stay. The same answer is passed twice and both copies are
    // kept.
    auto response = DNSMessage::response(query, DNSHeaderFlags(std::uint16_t{0xFFFF}), DNSRCode(0x13), {a, a}, {}, {},
                                         std::nullopt);
    // The count in a built message does not follow its lists. Encoding counts the records, so only
    // the decoded copy says 2.
    EXPECT_EQ(response.header.answerCount, 0);
    EXPECT_EQ(response.header.flags.rawValue, 0x87B0);
    EXPECT_EQ(response.header.rcode.rawValue, 3);
    auto decoded = DNSMessage::decode(response.encode());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->header.answerCount, 2);
    EXPECT_EQ(decoded->header.id, 9);
    EXPECT_EQ(decoded->rcode(), DNSRCode::nxDomain);
    EXPECT_EQ(decoded->answers[0], a);
}

TEST(DNSMessageEncode, RoundTripsAMessageBuiltInCode)
{
    auto owner = *DNSName::parse("alpha.example");
    auto query = DNSMessage::query(42, {owner, DNSRecordType::mx, DNSClass::internet}, true, false,
                                   EDNSOptions{4096, true, true, ClientSubnet("2001:db8::1", 48, 0)});
    auto mx = DNSResourceRecord(owner, DNSRecordType::mx, DNSClass::internet, 3600,
                                DNSRData(DNSRData::MX{10, *DNSName::parse("mail.alpha.example")}));
    auto response = DNSMessage::response(query, DNSHeaderFlags{DNSHeaderFlags::rd, DNSHeaderFlags::ra},
                                         DNSRCode::noError, {mx}, {}, {}, query.edns);
    // Refusing trailing bytes also checks that the counts and data lengths cover the whole output.
    auto decoded = DNSMessage::decode(response.encode(), DNSMessage::TrailingBytes::refuse);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->answers, response.answers);
    EXPECT_EQ(decoded->questions, response.questions);
    EXPECT_EQ(decoded->edns, response.edns);
    // The address was given as 2001:db8::1 with a 48-bit prefix; the final 1 lies beyond the
    // prefix and comes back as zero.
    EXPECT_EQ(decoded->edns->clientSubnet()->address, "2001:db8::");
}

TEST(DNSMessageEncode, DecodedRecordsKeepTheirNamesInANewMessage)
{
    // The CNAME's data points into the answer it came from (offset 12). Copied as it stood into a
    // message with another question, the pointer would name something else.
    auto decoded = DNSMessage::decode(typicalAnswer());
    ASSERT_TRUE(decoded.ok());
    auto query = DNSMessage::query(5, {*DNSName::parse("other.test"), DNSRecordType::cname, DNSClass::internet}, true,
                                   false, std::nullopt);
    // In the new message offset 12 holds other.test, so the old bytes 01 62 c0 0c would come to
    // mean b.other.test. The name has to be written out anew.
    auto forwarded = DNSMessage::response(query, {}, DNSRCode::noError, decoded->answers, decoded->authority, {},
                                          std::nullopt);
    auto again = DNSMessage::decode(forwarded.encode(), DNSMessage::TrailingBytes::refuse);
    ASSERT_TRUE(again.ok()) << again.error().message;
    ASSERT_EQ(again->answers.size(), 2u);
    EXPECT_EQ(again->answers[0].rdata, decoded->answers[0].rdata);
    // This is b.a.example in full. Without a pointer the data means the same in whatever message
    // it stands.
    EXPECT_EQ(again->answers[0].rawRData, hexBytes("01 62 01 61 07 6578616d706c65 00"));
    EXPECT_EQ(again->authority[0].rdata, decoded->authority[0].rdata);
    // Self-contained data is copied byte for byte.
    EXPECT_EQ(again->answers[1].rawRData, decoded->answers[1].rawRData);
}

TEST(DNSQuestion, TextOfTheRoot)
{
    // The root has no labels, so its text is a single dot and not an empty string before the
    // class.
    DNSQuestion q{DNSName::root(), DNSRecordType::ns, DNSClass::internet};
    EXPECT_EQ(q.text(), ". IN NS");
}

TEST(DNSResourceRecord, FromRawRDataResolvesPointersWithinTheBytesOnly)
{
    // Only two bytes are given, so offset 12 lies outside them and the name can't be resolved. The
    // record keeps the bytes as opaque data, with no failure to check for.
    auto cname = DNSResourceRecord::fromRawRData(*DNSName::parse("a"), DNSRecordType::cname, DNSClass::internet, 1,
                                                 hexBytes("c00c"));
    EXPECT_EQ(cname.rdata, DNSRData(DNSRData::Opaque{hexBytes("c00c")}));
    auto a = DNSResourceRecord::fromRawRData(*DNSName::parse("a"), DNSRecordType::a, DNSClass::internet, 1,
                                             hexBytes("c0000201"));
    EXPECT_EQ(a.id(), "a|1|C0000201");
    EXPECT_EQ(a.rdata, DNSRData(DNSRData::A{hexBytes("c0000201")}));
}

TEST(DNSHeader, MemberwiseInitializerKeepsFourRCodeBits)
{
    // The constructor cuts the code to the width of the wire field: 0x13 & 0x0F = 3.
    DNSHeader h(1, DNSHeaderFlags::qr, DNSOpcode::query, DNSRCode(0x13), 0, 0, 0, 0);
    EXPECT_EQ(h.rcode.rawValue, 3);
    // Assigning the member directly skips that cut, so the wider value stays.
    h.rcode = DNSRCode(0x13);
    EXPECT_EQ(h.rcode.rawValue, 0x13);
}

} // namespace
} // namespace vantrel::dns
