#pragma once

#include "dns/DNSFailure.h"
#include "dns/DNSName.h"
#include "dns/EDNS.h"
#include "dns/RData.h"
#include "dns/SharedBytes.h"
#include "dns/Vocabulary.h"
#include "dns/WireReader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// DNS messages (RFC 1035 section 4) with the EDNS OPT record (RFC 6891).
namespace vantrel::dns {

struct DNSHeader
{
    std::uint16_t id = 0;
    DNSHeaderFlags flags;
    DNSOpcode opcode;
    DNSRCode rcode; // in a header: the low four bits (the rest travels in the OPT record)
    std::uint16_t questionCount = 0;
    std::uint16_t answerCount = 0;
    std::uint16_t authorityCount = 0;
    std::uint16_t additionalCount = 0;

    DNSHeader() = default;
    // Keeps only the low four bits of rcode.
    DNSHeader(std::uint16_t id, DNSHeaderFlags flags, DNSOpcode opcode, DNSRCode rcode, std::uint16_t questionCount,
              std::uint16_t answerCount, std::uint16_t authorityCount, std::uint16_t additionalCount);

    [[nodiscard]] static DNSResult<DNSHeader> read(WireReader& reader);

    friend bool operator==(const DNSHeader&, const DNSHeader&) = default;
};

struct DNSQuestion
{
    DNSName name;
    DNSRecordType type;
    DNSClass dnsClass = DNSClass::internet;

    // "example.com. IN A"
    std::string text() const;
    [[nodiscard]] static DNSResult<DNSQuestion> read(WireReader& reader);

    friend bool operator==(const DNSQuestion&, const DNSQuestion&) = default;
};

struct DNSResourceRecord
{
    DNSName name;
    DNSRecordType type;
    DNSClass dnsClass = DNSClass::internet;
    std::uint32_t ttl = 0;
    DNSRData rdata;
    // As received (may hold compression pointers into the message it came from), or the uncompressed
    // wire form of `rdata` for a record built in code. A DNSKEY key or RRSIG signature decoded from
    // these bytes shares them.
    SharedBytes rawRData;

    DNSResourceRecord() = default;
    // rawRData is the wire form of rdata.
    DNSResourceRecord(DNSName name, DNSRecordType type, DNSClass dnsClass, std::uint32_t ttl, DNSRData rdata);
    // rdata is decoded from the bytes alone (pointers resolve within them); never fails.
    static DNSResourceRecord fromRawRData(DNSName name, DNSRecordType type, DNSClass dnsClass, std::uint32_t ttl,
                                          SharedBytes rawRData);

    // Owner ascii | type number | RDATA as upper-case hex, e.g. "a|1|C0000201".
    std::string id() const;
    [[nodiscard]] static DNSResult<DNSResourceRecord> read(WireReader& reader);

    friend bool operator==(const DNSResourceRecord&, const DNSResourceRecord&) = default;
};

struct DNSMessage
{
    DNSHeader header;
    std::vector<DNSQuestion> questions;
    std::vector<DNSResourceRecord> answers;
    std::vector<DNSResourceRecord> authority;
    std::vector<DNSResourceRecord> additional; // never the OPT record lifted into edns
    std::optional<EDNSInfo> edns;

    static DNSMessage query(std::uint16_t id, DNSQuestion question, bool recursionDesired, bool checkingDisabled,
                            const std::optional<EDNSOptions>& edns);
    static DNSMessage response(const DNSMessage& query, DNSHeaderFlags flags, DNSRCode rcode,
                               std::vector<DNSResourceRecord> answers, std::vector<DNSResourceRecord> authority,
                               std::vector<DNSResourceRecord> additional, std::optional<EDNSInfo> edns);

    // Wire bytes with question and owner names compressed; record data is copied as held, except
    // data decoded from another message whose names use compression pointers, which is written
    // uncompressed. Throws std::length_error beyond the format's limits (65535 entries per
    // section, 65535 bytes of RDATA or OPT options).
    Bytes encode() const;
    Bytes encodedData() const { return encode(); }

    // What to do with bytes after the last counted record.
    enum class TrailingBytes { ignore, refuse };

    // Fails with kind malformed. Trailing bytes are ignored unless asked to refuse them, which fails
    // with "The answer is not a valid DNS message: N bytes after the last record.".
    [[nodiscard]] static DNSResult<DNSMessage> decode(std::span<const std::uint8_t> bytes,
                                                      TrailingBytes trailing = TrailingBytes::ignore);
    [[nodiscard]] static DNSResult<DNSMessage> decodeBody(std::span<const std::uint8_t> bytes,
                                                          TrailingBytes trailing = TrailingBytes::ignore);

    bool isTruncated() const { return header.flags.contains(DNSHeaderFlags::tc); }
    // The full 12-bit response code: extended bits from the OPT record, low bits from the header.
    DNSRCode rcode() const;
    std::vector<DNSResourceRecord> allRecords() const;

    friend bool operator==(const DNSMessage&, const DNSMessage&) = default;
};

std::size_t hashValue(const DNSQuestion& question);
std::size_t hashValue(const DNSResourceRecord& record);

} // namespace vantrel::dns

template <>
struct std::hash<vantrel::dns::DNSQuestion>
{
    std::size_t operator()(const vantrel::dns::DNSQuestion& v) const { return vantrel::dns::hashValue(v); }
};
template <>
struct std::hash<vantrel::dns::DNSResourceRecord>
{
    std::size_t operator()(const vantrel::dns::DNSResourceRecord& v) const { return vantrel::dns::hashValue(v); }
};
