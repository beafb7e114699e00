#include "dns/DNSMessage.h"

#include "dns/ByteBuffer.h"
#include "dns/HashCombine.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace vantrel::dns {

namespace {

constexpr std::uint16_t optType = 41;

DNSFailure rdataPastEnd()
{
    return DNSFailure::malformed("RDATA runs past the end of the message.");
}

// RFC 1035 section 4.1.4: a name, or a suffix of it, already written at an offset below 0x4000
// becomes a pointer to that offset.
class CompressingWriter
{
public:
    explicit CompressingWriter(Bytes& buffer) : m_buffer(buffer) {}

    void write(const DNSName& name)
    {
        std::size_t first = 0;
        for (DNSLabel label : name.labels) {
            DNSName suffix{name.labels.from(first)};
            auto found = m_table.find(suffix);
            if (found != m_table.end()) {
                ByteBuffer::appendUInt16(m_buffer, 0xC000 | found->second);
                return;
            }
            if (m_buffer.size() <= 0x3FFF)
                m_table.emplace(std::move(suffix), static_cast<std::uint16_t>(m_buffer.size()));
            m_buffer.push_back(static_cast<std::uint8_t>(label.size()));
            m_buffer.insert(m_buffer.end(), label.begin(), label.end());
            ++first;
        }
        m_buffer.push_back(0);
    }

private:
    Bytes& m_buffer;
    std::unordered_map<DNSName, std::uint16_t> m_table;
};

bool holdsNames(const DNSRData& data)
{
    return data.is<DNSRData::CNAME>() || data.is<DNSRData::NS>() || data.is<DNSRData::PTR>() || data.is<DNSRData::MX>()
           || data.is<DNSRData::SOA>() || data.is<DNSRData::SRV>() || data.is<DNSRData::RRSIG>()
           || data.is<DNSRData::NSEC>() || data.is<DNSRData::SVCB>();
}

// The RDATA to write for a record. A record decoded from a message may hold compression pointers
// into that message; copied into another message they would point at unrelated bytes. Such data
// is written uncompressed from its decoded value; self-contained bytes are copied unchanged.
std::span<const std::uint8_t> rdataToWrite(const DNSResourceRecord& record, Bytes& rewritten)
{
    if (!holdsNames(record.rdata))
        return record.rawRData;
    auto alone = DNSResourceRecord::fromRawRData(record.name, record.type, record.dnsClass, record.ttl,
                                                 record.rawRData);
    if (alone.rdata == record.rdata)
        return record.rawRData;
    record.rdata.encodeWire(rewritten);
    return rewritten;
}

// The owner name last read through a compression pointer. Owners of one answer mostly point at the
// same name (the question's); a pointer to the same place gives the same name again, since owner
// names are read up to the message's end and the chain from there is the same.
struct OwnerCache
{
    std::size_t target = SIZE_MAX;
    DNSName name;
};

// Reads an owner name, from the cache where it holds the name a pointer leads to.
std::optional<DNSFailure> readOwner(WireReader& reader, DNSName& name, OwnerCache& cache)
{
    const auto bytes = reader.bytes();
    const std::size_t at = reader.position();
    // The root (the OPT record's owner) needs no reading.
    if (at < reader.end() && bytes[at] == 0) {
        name = DNSName();
        reader.setPosition(at + 1);
        return std::nullopt;
    }
    std::size_t target = SIZE_MAX;
    if (at < reader.end() && reader.end() - at >= 2 && bytes[at] >= 0xC0) {
        target = (static_cast<std::size_t>(bytes[at] & 0x3F) << 8) | bytes[at + 1];
        if (target == cache.target && target < at) {
            name = cache.name;
            reader.setPosition(at + 2);
            return std::nullopt;
        }
    }
    auto owner = DNSName::read(reader);
    if (!owner)
        return owner.error();
    name = std::move(*owner);
    if (target != SIZE_MAX) {
        cache.target = target;
        cache.name = name;
    }
    return std::nullopt;
}

// Reads one record into `record`, in place; its failure, or none. The header after the owner name
// is read at once (every field short of the end fails with the same text as reading it alone), the
// data is held in rawRData (a slice of `message`, the reader's bytes held once for every record,
// or a copy of its own without it) and decoded from the message, where its names may point; the
// byte fields that run to the data's end share rawRData.
std::optional<DNSFailure> readRecord(WireReader& reader, DNSResourceRecord& record, OwnerCache& owners,
                                     const SharedBytes* message = nullptr)
{
    if (auto failure = readOwner(reader, record.name, owners))
        return failure;
    const auto bytes = reader.bytes();
    const std::size_t end = reader.end();
    const std::size_t at = reader.position();
    // Type, class, TTL and data length.
    if (at > end || end - at < 10)
        return WireReader::fieldPastEnd();
    const std::uint8_t* head = bytes.data() + at;
    auto word = [head](std::size_t i) { return static_cast<std::uint16_t>((head[i] << 8) | head[i + 1]); };
    record.type = DNSRecordType(word(0));
    record.dnsClass = DNSClass(word(2));
    record.ttl = (static_cast<std::uint32_t>(word(4)) << 16) | word(6);
    const std::size_t length = word(8);
    const std::size_t start = at + 10;
    if (length > end - start)
        return rdataPastEnd();
    const std::size_t stop = start + length;
    record.rawRData = message ? message->slice(start, length) : SharedBytes(bytes.subspan(start, length));

    // Names inside the data may point anywhere earlier in the message, but no read passes the data.
    WireReader inner(bytes, start, stop);
    if (DNSRData::readInto(record.type.rawValue, inner, record.rdata, record.rawRData) || inner.position() != stop)
        record.rdata = DNSRData::Opaque{Bytes(record.rawRData)};
    reader.setPosition(stop);
    return std::nullopt;
}

void checkCount(std::size_t count)
{
    if (count > 65535)
        throw std::length_error("a DNS message section holds at most 65535 entries");
}

} // namespace

DNSHeader::DNSHeader(std::uint16_t id, DNSHeaderFlags flags, DNSOpcode opcode, DNSRCode rcode,
                     std::uint16_t questionCount, std::uint16_t answerCount, std::uint16_t authorityCount,
                     std::uint16_t additionalCount)
    : id(id),
      flags(flags),
      opcode(opcode),
      rcode(static_cast<std::uint16_t>(rcode.rawValue & 0x0F)),
      questionCount(questionCount),
      answerCount(answerCount),
      authorityCount(authorityCount),
      additionalCount(additionalCount)
{
}

DNSResult<DNSHeader> DNSHeader::read(WireReader& reader)
{
    const std::uint8_t* b = reader.take(12);
    if (!b)
        return Failure{WireReader::fieldPastEnd()};
    auto word = [&b](int i) { return static_cast<std::uint16_t>((b[i] << 8) | b[i + 1]); };
    DNSHeader header;
    header.id = word(0);
    header.flags = DNSHeaderFlags(word(2));
    header.opcode = DNSOpcode(static_cast<std::uint8_t>((b[2] >> 3) & 0x0F));
    header.rcode = DNSRCode(static_cast<std::uint16_t>(b[3] & 0x0F));
    header.questionCount = word(4);
    header.answerCount = word(6);
    header.authorityCount = word(8);
    header.additionalCount = word(10);
    return header;
}

std::string DNSQuestion::text() const
{
    return name.fqdn() + " " + dnsClass.name() + " " + type.name();
}

DNSResult<DNSQuestion> DNSQuestion::read(WireReader& reader)
{
    auto name = DNSName::read(reader);
    if (!name)
        return Failure{name.error()};
    auto type = reader.readUInt16();
    if (!type)
        return Failure{type.error()};
    auto dnsClass = reader.readUInt16();
    if (!dnsClass)
        return Failure{dnsClass.error()};
    return DNSQuestion{std::move(*name), DNSRecordType(*type), DNSClass(*dnsClass)};
}

DNSResourceRecord::DNSResourceRecord(DNSName name, DNSRecordType type, DNSClass dnsClass, std::uint32_t ttl,
                                     DNSRData rdata)
    : name(std::move(name)), type(type), dnsClass(dnsClass), ttl(ttl), rdata(std::move(rdata))
{
    Bytes wire;
    this->rdata.encodeWire(wire);
    rawRData = SharedBytes(wire);
}

DNSResourceRecord DNSResourceRecord::fromRawRData(DNSName name, DNSRecordType type, DNSClass dnsClass,
                                                  std::uint32_t ttl, SharedBytes rawRData)
{
    DNSResourceRecord record;
    record.name = std::move(name);
    record.type = type;
    record.dnsClass = dnsClass;
    record.ttl = ttl;
    WireReader reader(rawRData);
    if (DNSRData::readInto(type.rawValue, reader, record.rdata, rawRData) || reader.position() != reader.end())
        record.rdata = DNSRData::Opaque{Bytes(rawRData)};
    record.rawRData = std::move(rawRData);
    return record;
}

std::string DNSResourceRecord::id() const
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string text = name.ascii() + "|" + std::to_string(type.rawValue) + "|";
    for (std::uint8_t b : rawRData) {
        text.push_back(hexDigits[b >> 4]);
        text.push_back(hexDigits[b & 0x0F]);
    }
    return text;
}

DNSResult<DNSResourceRecord> DNSResourceRecord::read(WireReader& reader)
{
    DNSResourceRecord record;
    OwnerCache owners;
    if (auto failure = readRecord(reader, record, owners))
        return Failure{std::move(*failure)};
    return record;
}

DNSMessage DNSMessage::query(std::uint16_t id, DNSQuestion question, bool recursionDesired, bool checkingDisabled,
                             const std::optional<EDNSOptions>& edns)
{
    DNSHeaderFlags flags;
    if (recursionDesired)
        flags.insert(DNSHeaderFlags::rd);
    if (checkingDisabled)
        flags.insert(DNSHeaderFlags::cd);
    DNSMessage message;
    message.header = DNSHeader(id, flags, DNSOpcode::query, DNSRCode::noError, 1, 0, 0, edns ? 1 : 0);
    message.questions.push_back(std::move(question));
    if (edns)
        message.edns = edns->ednsInfo();
    return message;
}

DNSMessage DNSMessage::response(const DNSMessage& query, DNSHeaderFlags flags, DNSRCode rcode,
                                std::vector<DNSResourceRecord> answers, std::vector<DNSResourceRecord> authority,
                                std::vector<DNSResourceRecord> additional, std::optional<EDNSInfo> edns)
{
    DNSMessage message;
    auto responseFlags = DNSHeaderFlags(static_cast<std::uint16_t>((flags.rawValue & 0x07B0) | 0x8000));
    message.header = DNSHeader(query.header.id, responseFlags, DNSOpcode::query, rcode, 0, 0, 0, 0);
    message.questions = query.questions;
    message.answers = std::move(answers);
    message.authority = std::move(authority);
    message.additional = std::move(additional);
    message.edns = std::move(edns);
    return message;
}

Bytes DNSMessage::encode() const
{
    checkCount(questions.size());
    checkCount(answers.size());
    checkCount(authority.size());
    checkCount(additional.size() + (edns ? 1 : 0));

    Bytes buffer;
    buffer.reserve(512);
    ByteBuffer::appendUInt16(buffer, header.id);
    std::uint32_t flagWord = header.flags.rawValue | (static_cast<std::uint32_t>(header.opcode.rawValue) << 11)
                             | (header.rcode.rawValue & 0x0F);
    ByteBuffer::appendUInt16(buffer, flagWord);
    ByteBuffer::appendUInt16(buffer, static_cast<std::uint32_t>(questions.size()));
    ByteBuffer::appendUInt16(buffer, static_cast<std::uint32_t>(answers.size()));
    ByteBuffer::appendUInt16(buffer, static_cast<std::uint32_t>(authority.size()));
    ByteBuffer::appendUInt16(buffer, static_cast<std::uint32_t>(additional.size() + (edns ? 1 : 0)));

    CompressingWriter names(buffer);
    for (const auto& question : questions) {
        names.write(question.name);
        ByteBuffer::appendUInt16(buffer, question.type.rawValue);
        ByteBuffer::appendUInt16(buffer, question.dnsClass.rawValue);
    }
    for (const auto* section : {&answers, &authority, &additional}) {
        for (const auto& record : *section) {
            Bytes rewritten;
            const auto rdata = rdataToWrite(record, rewritten);
            if (rdata.size() > 65535)
                throw std::length_error("RDATA holds at most 65535 bytes");
            names.write(record.name);
            ByteBuffer::appendUInt16(buffer, record.type.rawValue);
            ByteBuffer::appendUInt16(buffer, record.dnsClass.rawValue);
            ByteBuffer::appendUInt32(buffer, record.ttl);
            std::size_t lengthOffset = buffer.size();
            ByteBuffer::appendUInt16(buffer, 0);
            buffer.insert(buffer.end(), rdata.begin(), rdata.end());
            ByteBuffer::setUInt16(buffer, static_cast<std::uint16_t>(rdata.size()), lengthOffset);
        }
    }
    if (edns)
        edns->appendOPTRecord(buffer);
    return buffer;
}

DNSResult<DNSMessage> DNSMessage::decode(std::span<const std::uint8_t> bytes, TrailingBytes trailing)
{
    return decodeBody(bytes, trailing);
}

DNSResult<DNSMessage> DNSMessage::decodeBody(std::span<const std::uint8_t> bytes, TrailingBytes trailing)
{
    if (bytes.size() < 12)
        return Failure{DNSFailure::malformed("shorter than a header.")};
    WireReader reader(bytes);
    auto header = DNSHeader::read(reader);
    if (!header)
        return Failure{header.error()};

    DNSMessage message;
    message.header = *header;
    // Counts are not trusted for reservation: each entry needs at least 5 (question) or 11 (record)
    // bytes, so nothing is reserved beyond what the bytes can hold.
    auto cap = [&](std::size_t count, std::size_t minimum) { return std::min(count, reader.remaining() / minimum); };
    message.questions.reserve(cap(header->questionCount, 5));
    for (std::uint16_t i = 0; i < header->questionCount; ++i) {
        auto question = DNSQuestion::read(reader);
        if (!question)
            return Failure{question.error()};
        message.questions.push_back(std::move(*question));
    }
    OwnerCache owners;
    // The records' data are slices of one copy of the message, made once.
    const bool records = header->answerCount + header->authorityCount + header->additionalCount > 0;
    const SharedBytes wire = records ? SharedBytes(bytes) : SharedBytes();
    for (auto [section, count] : {std::pair{&message.answers, header->answerCount},
                                  std::pair{&message.authority, header->authorityCount}}) {
        section->reserve(cap(count, 11));
        for (std::uint16_t i = 0; i < count; ++i) {
            if (auto failure = readRecord(reader, section->emplace_back(), owners, &wire))
                return Failure{std::move(*failure)};
        }
    }
    // Most answers' additional section holds the OPT record alone, which is lifted out: no room is
    // made for one record.
    if (header->additionalCount > 1)
        message.additional.reserve(cap(header->additionalCount, 11));
    DNSResourceRecord record;
    for (std::uint16_t i = 0; i < header->additionalCount; ++i) {
        if (auto failure = readRecord(reader, record, owners, &wire))
            return Failure{std::move(*failure)};
        // RFC 6891 section 6.1.1: the first OPT record is the message's EDNS; a further one is kept
        // as an ordinary record.
        if (record.type.rawValue == optType && !message.edns) {
            message.edns = EDNSInfo::fromOPTRecord(record.dnsClass.rawValue, record.ttl, record.rawRData);
            continue;
        }
        message.additional.push_back(std::move(record));
    }
    if (trailing == TrailingBytes::refuse && reader.remaining() > 0)
        return Failure{DNSFailure::malformed(std::to_string(reader.remaining()) + " bytes after the last record.")};
    return message;
}

DNSRCode DNSMessage::rcode() const
{
    std::uint16_t extended = edns ? static_cast<std::uint16_t>(edns->extendedRCode << 4) : 0;
    return DNSRCode(static_cast<std::uint16_t>(extended | (header.rcode.rawValue & 0x0FFF)));
}

std::vector<DNSResourceRecord> DNSMessage::allRecords() const
{
    std::vector<DNSResourceRecord> records;
    records.reserve(answers.size() + authority.size() + additional.size());
    records.insert(records.end(), answers.begin(), answers.end());
    records.insert(records.end(), authority.begin(), authority.end());
    records.insert(records.end(), additional.begin(), additional.end());
    return records;
}

std::size_t hashValue(const DNSQuestion& question)
{
    std::size_t seed = hashValue(question.name);
    detail::hashCombine(seed, question.type.rawValue);
    detail::hashCombine(seed, question.dnsClass.rawValue);
    return seed;
}

std::size_t hashValue(const DNSResourceRecord& record)
{
    std::size_t seed = hashValue(record.name);
    detail::hashCombine(seed, record.type.rawValue);
    detail::hashCombine(seed, record.dnsClass.rawValue);
    detail::hashCombine(seed, record.ttl);
    detail::hashCombine(seed, hashValue(record.rdata));
    detail::hashBytes(seed, record.rawRData);
    return seed;
}

} // namespace vantrel::dns
