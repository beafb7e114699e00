#include "dns/RData.h"

#include "dns/ByteBuffer.h"
#include "dns/HashCombine.h"
#include "dns/UnicodeText.h"

#include <map>

namespace vantrel::dns {

namespace {

// Reads a field or returns its failure from the enclosing function.
#define VANTREL_TRY(var, expr)                                                                                         \
    auto var##Result = (expr);                                                                                         \
    if (!var##Result)                                                                                                  \
        return var##Result.error();                                                                                    \
    auto var = std::move(*var##Result)

using Outcome = std::optional<DNSFailure>;

DNSResult<Bytes> readCharacterString(WireReader& reader)
{
    auto length = reader.readUInt8();
    if (!length)
        return Failure{length.error()};
    return reader.readBytes(*length);
}

// The bytes from the position to the end bound, copied once.
Bytes takeRemaining(WireReader& reader)
{
    const std::size_t count = reader.remaining();
    const std::uint8_t* at = reader.take(count);
    return at ? Bytes(at, at + count) : Bytes();
}

// The same bytes as a view of `held` (the bytes that end at the reader's end bound) where it holds
// them all; else a copy.
SharedBytes takeRemaining(WireReader& reader, const SharedBytes& held)
{
    const std::size_t count = reader.remaining();
    const std::uint8_t* at = reader.take(count);
    if (count > held.size())
        return at ? SharedBytes(std::span(at, count)) : SharedBytes();
    return held.last(count);
}

std::string textOf(const Bytes& bytes)
{
    return unicode::validUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Each case is made in place in `out` once all its fields are read; a failure leaves `out` as it was.
template <class C, class... Fields>
Outcome make(DNSRData& out, Fields&&... fields)
{
    out.value.emplace<C>(C{std::forward<Fields>(fields)...});
    return std::nullopt;
}

Outcome readSOA(WireReader& reader, DNSRData& out)
{
    VANTREL_TRY(mname, DNSName::read(reader));
    VANTREL_TRY(rname, DNSName::read(reader));
    VANTREL_TRY(serial, reader.readUInt32());
    VANTREL_TRY(refresh, reader.readUInt32());
    VANTREL_TRY(retry, reader.readUInt32());
    VANTREL_TRY(expire, reader.readUInt32());
    VANTREL_TRY(minimum, reader.readUInt32());
    return make<DNSRData::SOA>(out, std::move(mname), std::move(rname), serial, refresh, retry, expire, minimum);
}

std::uint16_t uint16At(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

std::uint32_t uint32At(const std::uint8_t* at)
{
    return (static_cast<std::uint32_t>(uint16At(at)) << 16) | uint16At(at + 2);
}

Outcome readRRSIG(WireReader& reader, DNSRData& out, const SharedBytes& held)
{
    // The fields before the signer at once: any of them cut short fails with the same text.
    const std::uint8_t* fields = reader.take(18);
    if (!fields)
        return WireReader::fieldPastEnd();
    VANTREL_TRY(signer, DNSName::read(reader));
    return make<DNSRData::RRSIG>(out, DNSRecordType(uint16At(fields)), fields[2], fields[3], uint32At(fields + 4),
                                 uint32At(fields + 8), uint32At(fields + 12), uint16At(fields + 16),
                                 std::move(signer), takeRemaining(reader, held));
}

Outcome readNSEC3(WireReader& reader, DNSRData& out)
{
    VANTREL_TRY(hashAlgorithm, reader.readUInt8());
    VANTREL_TRY(flags, reader.readUInt8());
    VANTREL_TRY(iterations, reader.readUInt16());
    VANTREL_TRY(salt, readCharacterString(reader));
    VANTREL_TRY(nextHashed, readCharacterString(reader));
    VANTREL_TRY(types, DNSRData::readTypeBitmap(reader));
    return make<DNSRData::NSEC3>(out, hashAlgorithm, flags, iterations, std::move(salt), std::move(nextHashed),
                                 std::move(types));
}

Outcome readSVCB(WireReader& reader, DNSRData& out)
{
    VANTREL_TRY(priority, reader.readUInt16());
    VANTREL_TRY(target, DNSName::read(reader));
    std::vector<DNSRData::SVCParam> params;
    while (reader.remaining() > 0) {
        VANTREL_TRY(key, reader.readUInt16());
        VANTREL_TRY(length, reader.readUInt16());
        VANTREL_TRY(value, reader.readBytes(length));
        params.push_back({key, std::move(value)});
    }
    return make<DNSRData::SVCB>(out, priority, std::move(target), std::move(params));
}

Outcome readFields(std::uint16_t type, WireReader& reader, DNSRData& out, const SharedBytes& held)
{
    switch (type) {
    case 1:
    case 28: {
        const std::size_t size = type == 1 ? 4 : 16;
        const std::uint8_t* address = reader.take(size);
        if (!address)
            return WireReader::fieldPastEnd();
        if (type == 1)
            return make<DNSRData::A>(out, Bytes(address, address + size));
        return make<DNSRData::AAAA>(out, Bytes(address, address + size));
    }
    case 2: {
        VANTREL_TRY(name, DNSName::read(reader));
        return make<DNSRData::NS>(out, std::move(name));
    }
    case 5: {
        VANTREL_TRY(name, DNSName::read(reader));
        return make<DNSRData::CNAME>(out, std::move(name));
    }
    case 12: {
        VANTREL_TRY(name, DNSName::read(reader));
        return make<DNSRData::PTR>(out, std::move(name));
    }
    case 6:
        return readSOA(reader, out);
    case 13: {
        VANTREL_TRY(cpu, readCharacterString(reader));
        VANTREL_TRY(os, readCharacterString(reader));
        return make<DNSRData::HINFO>(out, std::move(cpu), std::move(os));
    }
    case 15: {
        VANTREL_TRY(preference, reader.readUInt16());
        VANTREL_TRY(exchange, DNSName::read(reader));
        return make<DNSRData::MX>(out, preference, std::move(exchange));
    }
    case 16:
    case 99: {
        std::vector<Bytes> strings;
        while (reader.remaining() > 0) {
            VANTREL_TRY(string, readCharacterString(reader));
            strings.push_back(std::move(string));
        }
        return make<DNSRData::TXT>(out, std::move(strings));
    }
    case 33: {
        VANTREL_TRY(priority, reader.readUInt16());
        VANTREL_TRY(weight, reader.readUInt16());
        VANTREL_TRY(port, reader.readUInt16());
        VANTREL_TRY(target, DNSName::read(reader));
        return make<DNSRData::SRV>(out, priority, weight, port, std::move(target));
    }
    case 43:
    case 59: {
        VANTREL_TRY(keyTag, reader.readUInt16());
        VANTREL_TRY(algorithm, reader.readUInt8());
        VANTREL_TRY(digestType, reader.readUInt8());
        return make<DNSRData::DS>(out, keyTag, algorithm, digestType, takeRemaining(reader));
    }
    case 46:
        return readRRSIG(reader, out, held);
    case 47: {
        VANTREL_TRY(next, DNSName::read(reader));
        VANTREL_TRY(types, DNSRData::readTypeBitmap(reader));
        return make<DNSRData::NSEC>(out, std::move(next), std::move(types));
    }
    case 48:
    case 60: {
        // Flags, protocol and algorithm at once, as for RRSIG.
        const std::uint8_t* fields = reader.take(4);
        if (!fields)
            return WireReader::fieldPastEnd();
        return make<DNSRData::DNSKEY>(out, uint16At(fields), fields[2], fields[3], takeRemaining(reader, held));
    }
    case 50:
        return readNSEC3(reader, out);
    case 52: {
        VANTREL_TRY(usage, reader.readUInt8());
        VANTREL_TRY(selector, reader.readUInt8());
        VANTREL_TRY(matchingType, reader.readUInt8());
        return make<DNSRData::TLSA>(out, usage, selector, matchingType, takeRemaining(reader));
    }
    case 64:
    case 65:
        return readSVCB(reader, out);
    case 257: {
        VANTREL_TRY(flags, reader.readUInt8());
        VANTREL_TRY(tag, readCharacterString(reader));
        return make<DNSRData::CAA>(out, flags, textOf(tag), textOf(takeRemaining(reader)));
    }
    default:
        return make<DNSRData::Opaque>(out, takeRemaining(reader));
    }
}

#undef VANTREL_TRY

} // namespace

DNSResult<DNSRData> DNSRData::read(std::uint16_t type, WireReader& reader)
{
    DNSRData data;
    if (auto failure = readInto(type, reader, data))
        return Failure{std::move(*failure)};
    return data;
}

std::optional<DNSFailure> DNSRData::readInto(std::uint16_t type, WireReader& reader, DNSRData& out,
                                             const SharedBytes& held)
{
    return readFields(type, reader, out, held);
}

DNSResult<std::vector<DNSRecordType>> DNSRData::readTypeBitmap(WireReader& reader)
{
    std::vector<DNSRecordType> types;
    while (reader.remaining() > 0) {
        auto window = reader.readUInt8();
        if (!window)
            return Failure{window.error()};
        auto length = reader.readUInt8();
        if (!length)
            return Failure{length.error()};
        if (*length == 0 || *length > 32)
            return Failure{
                DNSFailure::malformed("an NSEC bitmap window of " + std::to_string(*length) + " bytes.")};
        auto bitmap = reader.readBytes(*length);
        if (!bitmap)
            return Failure{bitmap.error()};
        for (std::size_t j = 0; j < bitmap->size(); ++j) {
            for (int i = 0; i < 8; ++i) {
                if ((*bitmap)[j] & (0x80 >> i))
                    types.emplace_back(static_cast<std::uint16_t>(*window * 256 + j * 8 + static_cast<std::size_t>(i)));
            }
        }
    }
    return types;
}

void DNSRData::appendTypeBitmap(const std::vector<DNSRecordType>& types, Bytes& buffer)
{
    std::map<std::uint8_t, std::array<std::uint8_t, 32>> windows;
    for (auto type : types) {
        auto& bits = windows.try_emplace(static_cast<std::uint8_t>(type.rawValue >> 8)).first->second;
        std::uint8_t low = static_cast<std::uint8_t>(type.rawValue & 0xFF);
        bits[low / 8] |= static_cast<std::uint8_t>(0x80 >> (low % 8));
    }
    for (const auto& [window, bits] : windows) {
        std::size_t length = 32;
        while (length > 0 && bits[length - 1] == 0)
            --length;
        buffer.push_back(window);
        buffer.push_back(static_cast<std::uint8_t>(length));
        buffer.insert(buffer.end(), bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(length));
    }
}

void DNSRData::encodeWire(Bytes& buffer) const
{
    using namespace ByteBuffer;
    auto append = [&buffer](std::span<const std::uint8_t> bytes) {
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    };
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, A> || std::is_same_v<C, AAAA> || std::is_same_v<C, Opaque>) {
                append(c.value);
            } else if constexpr (std::is_same_v<C, CNAME> || std::is_same_v<C, NS> || std::is_same_v<C, PTR>) {
                c.value.appendWireForm(buffer);
            } else if constexpr (std::is_same_v<C, MX>) {
                appendUInt16(buffer, c.preference);
                c.exchange.appendWireForm(buffer);
            } else if constexpr (std::is_same_v<C, TXT>) {
                for (const auto& s : c.value)
                    appendCharacterString(buffer, s);
            } else if constexpr (std::is_same_v<C, HINFO>) {
                appendCharacterString(buffer, c.cpu);
                appendCharacterString(buffer, c.os);
            } else if constexpr (std::is_same_v<C, SOA>) {
                c.mname.appendWireForm(buffer);
                c.rname.appendWireForm(buffer);
                for (std::uint32_t v : {c.serial, c.refresh, c.retry, c.expire, c.minimum})
                    appendUInt32(buffer, v);
            } else if constexpr (std::is_same_v<C, SRV>) {
                appendUInt16(buffer, c.priority);
                appendUInt16(buffer, c.weight);
                appendUInt16(buffer, c.port);
                c.target.appendWireForm(buffer);
            } else if constexpr (std::is_same_v<C, CAA>) {
                buffer.push_back(c.flags);
                appendCharacterString(buffer, bytesOf(c.tag));
                append(bytesOf(c.value));
            } else if constexpr (std::is_same_v<C, TLSA>) {
                buffer.push_back(c.usage);
                buffer.push_back(c.selector);
                buffer.push_back(c.matchingType);
                append(c.data);
            } else if constexpr (std::is_same_v<C, DNSKEY>) {
                appendUInt16(buffer, c.flags);
                buffer.push_back(c.protocol);
                buffer.push_back(c.algorithm);
                append(c.key);
            } else if constexpr (std::is_same_v<C, DS>) {
                appendUInt16(buffer, c.keyTag);
                buffer.push_back(c.algorithm);
                buffer.push_back(c.digestType);
                append(c.digest);
            } else if constexpr (std::is_same_v<C, RRSIG>) {
                appendUInt16(buffer, c.typeCovered.rawValue);
                buffer.push_back(c.algorithm);
                buffer.push_back(c.labels);
                appendUInt32(buffer, c.originalTTL);
                appendUInt32(buffer, c.expiration);
                appendUInt32(buffer, c.inception);
                appendUInt16(buffer, c.keyTag);
                c.signer.appendWireForm(buffer);
                append(c.signature);
            } else if constexpr (std::is_same_v<C, NSEC>) {
                c.next.appendWireForm(buffer);
                appendTypeBitmap(c.types, buffer);
            } else if constexpr (std::is_same_v<C, NSEC3>) {
                buffer.push_back(c.hashAlgorithm);
                buffer.push_back(c.flags);
                appendUInt16(buffer, c.iterations);
                appendCharacterString(buffer, c.salt);
                appendCharacterString(buffer, c.nextHashed);
                appendTypeBitmap(c.types, buffer);
            } else if constexpr (std::is_same_v<C, SVCB>) {
                appendUInt16(buffer, c.priority);
                c.target.appendWireForm(buffer);
                for (const auto& p : c.params) {
                    std::size_t length = std::min<std::size_t>(p.value.size(), 65535);
                    appendUInt16(buffer, p.key);
                    appendUInt16(buffer, static_cast<std::uint32_t>(length));
                    buffer.insert(buffer.end(), p.value.begin(), p.value.begin() + static_cast<std::ptrdiff_t>(length));
                }
            }
        },
        value);
}

std::optional<DNSName> DNSRData::targetName() const
{
    if (auto c = as<CNAME>())
        return c->value;
    if (auto c = as<NS>())
        return c->value;
    if (auto c = as<PTR>())
        return c->value;
    if (auto c = as<MX>())
        return c->exchange;
    if (auto c = as<SRV>())
        return c->target;
    return std::nullopt;
}

std::optional<std::string> DNSRData::textValue() const
{
    auto txt = as<TXT>();
    if (!txt)
        return std::nullopt;
    std::string text;
    for (const auto& s : txt->value)
        text += textOf(s);
    return text;
}

std::uint16_t DNSRData::keyTag(std::span<const std::uint8_t> dnskeyRData)
{
    // RFC 4034 Appendix B.1: for RSA/MD5 (algorithm 1) the tag is the most significant 16 bits of
    // the least significant 24 bits of the modulus, which ends the key.
    constexpr std::size_t keyStart = 4;
    if (dnskeyRData.size() >= keyStart + 3 && dnskeyRData[3] == 1) {
        const std::size_t end = dnskeyRData.size();
        return static_cast<std::uint16_t>((dnskeyRData[end - 3] << 8) | dnskeyRData[end - 2]);
    }
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < dnskeyRData.size(); ++i)
        sum += (i % 2 == 0) ? static_cast<std::uint32_t>(dnskeyRData[i]) << 8 : dnskeyRData[i];
    sum += (sum >> 16) & 0xFFFF;
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

std::string DNSRData::SVCParam::keyName() const
{
    static constexpr std::array<std::string_view, 9> names = {
        "mandatory", "alpn", "no-default-alpn", "port", "ipv4hint", "ech", "ipv6hint", "dohpath", "ohttp",
    };
    if (key < names.size())
        return std::string(names[key]);
    return "key" + std::to_string(key);
}

std::size_t hashValue(const DNSRData& data)
{
    std::size_t seed = 0;
    detail::hashCombine(seed, data.value.index());
    auto name = [&seed](const DNSName& n) { detail::hashCombine(seed, hashValue(n)); };
    auto bytes = [&seed](std::span<const std::uint8_t> b) { detail::hashBytes(seed, b); };
    auto number = [&seed](std::uint32_t v) { detail::hashCombine(seed, v); };
    auto types = [&seed](const std::vector<DNSRecordType>& list) {
        detail::hashCombine(seed, list.size());
        for (auto t : list)
            detail::hashCombine(seed, t.rawValue);
    };
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, DNSRData::A> || std::is_same_v<C, DNSRData::AAAA>
                          || std::is_same_v<C, DNSRData::Opaque>) {
                bytes(c.value);
            } else if constexpr (std::is_same_v<C, DNSRData::CNAME> || std::is_same_v<C, DNSRData::NS>
                                 || std::is_same_v<C, DNSRData::PTR>) {
                name(c.value);
            } else if constexpr (std::is_same_v<C, DNSRData::MX>) {
                number(c.preference);
                name(c.exchange);
            } else if constexpr (std::is_same_v<C, DNSRData::TXT>) {
                detail::hashCombine(seed, c.value.size());
                for (const auto& s : c.value)
                    bytes(s);
            } else if constexpr (std::is_same_v<C, DNSRData::HINFO>) {
                bytes(c.cpu);
                bytes(c.os);
            } else if constexpr (std::is_same_v<C, DNSRData::SOA>) {
                name(c.mname);
                name(c.rname);
                for (std::uint32_t v : {c.serial, c.refresh, c.retry, c.expire, c.minimum})
                    number(v);
            } else if constexpr (std::is_same_v<C, DNSRData::SRV>) {
                number(c.priority);
                number(c.weight);
                number(c.port);
                name(c.target);
            } else if constexpr (std::is_same_v<C, DNSRData::CAA>) {
                number(c.flags);
                detail::hashCombine(seed, std::hash<std::string>{}(c.tag));
                detail::hashCombine(seed, std::hash<std::string>{}(c.value));
            } else if constexpr (std::is_same_v<C, DNSRData::TLSA>) {
                number(c.usage);
                number(c.selector);
                number(c.matchingType);
                bytes(c.data);
            } else if constexpr (std::is_same_v<C, DNSRData::DNSKEY>) {
                number(c.flags);
                number(c.protocol);
                number(c.algorithm);
                bytes(c.key);
            } else if constexpr (std::is_same_v<C, DNSRData::DS>) {
                number(c.keyTag);
                number(c.algorithm);
                number(c.digestType);
                bytes(c.digest);
            } else if constexpr (std::is_same_v<C, DNSRData::RRSIG>) {
                number(c.typeCovered.rawValue);
                number(c.algorithm);
                number(c.labels);
                number(c.originalTTL);
                number(c.expiration);
                number(c.inception);
                number(c.keyTag);
                name(c.signer);
                bytes(c.signature);
            } else if constexpr (std::is_same_v<C, DNSRData::NSEC>) {
                name(c.next);
                types(c.types);
            } else if constexpr (std::is_same_v<C, DNSRData::NSEC3>) {
                number(c.hashAlgorithm);
                number(c.flags);
                number(c.iterations);
                bytes(c.salt);
                bytes(c.nextHashed);
                types(c.types);
            } else if constexpr (std::is_same_v<C, DNSRData::SVCB>) {
                number(c.priority);
                name(c.target);
                detail::hashCombine(seed, c.params.size());
                for (const auto& p : c.params) {
                    number(p.key);
                    bytes(p.value);
                }
            }
        },
        data.value);
    return seed;
}

} // namespace vantrel::dns
