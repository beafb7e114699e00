#include "dns/Presentation.h"

#include "dns/UnicodeText.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace vantrel::dns {

namespace {

std::string hex(std::span<const std::uint8_t> bytes, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

// RFC 3597 section 5, always with the blank after the count.
std::string generic(std::span<const std::uint8_t> bytes)
{
    return "\\# " + std::to_string(bytes.size()) + " " + hex(bytes, false);
}

std::string base64(const Bytes& bytes)
{
    return coding::base64Encode(bytes);
}

std::string quotedEscaped(std::span<const std::uint8_t> bytes)
{
    return "\"" + DNSRData::escapeCharacterString(bytes) + "\"";
}

std::string signatureTime(std::uint32_t seconds)
{
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S", &tm);
    return buffer;
}

std::string typeList(const std::vector<DNSRecordType>& types)
{
    std::string text;
    for (auto t : types)
        text += " " + t.name();
    return text;
}

std::string padded(std::string text, std::size_t width)
{
    std::size_t characters = unicode::scalars(text).size();
    if (characters < width)
        text.append(width - characters, ' ');
    return text;
}

} // namespace

std::string DNSRData::escapeCharacterString(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (std::uint8_t b : bytes) {
        if (b == '\\') {
            text += "\\\\";
        } else if (b == '"') {
            text += "\\\"";
        } else if (b >= 0x20 && b <= 0x7E) {
            text.push_back(static_cast<char>(b));
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03d", b);
            text += buffer;
        }
    }
    return text;
}

std::string DNSRData::base32Hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    std::string text;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::uint8_t b : bytes) {
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 5) {
            text.push_back(alphabet[(buffer >> (bits - 5)) & 0x1F]);
            bits -= 5;
        }
    }
    if (bits > 0)
        text.push_back(alphabet[(buffer << (5 - bits)) & 0x1F]);
    return text;
}

std::string DNSRData::ipv4Text(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() != 4)
        return generic(bytes);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "."
           + std::to_string(bytes[3]);
}

// RFC 5952: lower-case hex without leading zeros, the first longest run of two or more zero groups
// as "::". The last 32 bits are dotted only under the well-known IPv4-embedding prefixes of section 5
// (IPv4-mapped ::ffff:0:0/96 and IPv4-translated ::ffff:0:0:0/96); the deprecated IPv4-compatible
// form ::/96 is hex like any other address.
std::string DNSRData::ipv6Text(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() != 16)
        return generic(bytes);
    std::array<std::uint16_t, 8> groups{};
    for (std::size_t i = 0; i < 8; ++i)
        groups[i] = static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    const bool zeroTop64 = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0;
    const bool mapped = zeroTop64 && groups[4] == 0 && groups[5] == 0xFFFF;
    const bool translated = zeroTop64 && groups[4] == 0xFFFF && groups[5] == 0;
    const std::size_t hexGroups = mapped || translated ? 6 : 8;

    std::size_t runStart = hexGroups;
    std::size_t runLength = 0;
    for (std::size_t i = 0; i < hexGroups;) {
        std::size_t j = i;
        while (j < hexGroups && groups[j] == 0)
            ++j;
        if (j - i > runLength && j - i >= 2) {
            runStart = i;
            runLength = j - i;
        }
        i = j == i ? i + 1 : j;
    }

    std::string text;
    for (std::size_t i = 0; i < hexGroups; ++i) {
        if (i == runStart) {
            text += "::";
            i += runLength - 1;
            continue;
        }
        if (!text.empty() && text.back() != ':')
            text += ':';
        char group[5];
        std::snprintf(group, sizeof group, "%x", groups[i]);
        text += group;
    }
    if (hexGroups == 6) {
        if (text.back() != ':')
            text += ':';
        text += ipv4Text(bytes.subspan(12));
    }
    return text;
}

std::string DNSRData::SVCParam::presentation() const
{
    const std::size_t n = value.size();
    switch (key) {
    case 0: {
        std::string text = "mandatory=";
        for (std::size_t i = 0; i + 1 < n; i += 2) {
            if (i > 0)
                text += ",";
            text += SVCParam{static_cast<std::uint16_t>((value[i] << 8) | value[i + 1]), {}}.keyName();
        }
        return text;
    }
    case 1: {
        std::string ids;
        std::size_t i = 0;
        bool first = true;
        while (i < n) {
            std::size_t length = value[i];
            if (length > n - i - 1)
                break;
            if (!first)
                ids += ",";
            first = false;
            ids += unicode::validUTF8(std::string_view(reinterpret_cast<const char*>(value.data() + i + 1), length));
            i += 1 + length;
        }
        return "alpn=\"" + ids + "\"";
    }
    case 2:
        return "no-default-alpn";
    case 3:
        if (n < 2)
            return "port=?";
        return "port=" + std::to_string((value[0] << 8) | value[1]);
    case 4: {
        std::string text = "ipv4hint=";
        for (std::size_t i = 0; i + 4 <= n; i += 4) {
            if (i > 0)
                text += ",";
            text += ipv4Text(std::span(value).subspan(i, 4));
        }
        return text;
    }
    case 5:
        return "ech=" + base64(value);
    case 6: {
        std::string text = "ipv6hint=";
        for (std::size_t i = 0; i + 16 <= n; i += 16) {
            if (i > 0)
                text += ",";
            text += ipv6Text(std::span(value).subspan(i, 16));
        }
        return text;
    }
    case 7:
        return "dohpath=" + quotedEscaped(value);
    default:
        if (value.empty())
            return keyName();
        return keyName() + "=\"" + hex(value, false) + "\"";
    }
}

std::string DNSRData::presentation() const
{
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, A>) {
                return ipv4Text(c.value);
            } else if constexpr (std::is_same_v<C, AAAA>) {
                return ipv6Text(c.value);
            } else if constexpr (std::is_same_v<C, CNAME> || std::is_same_v<C, NS> || std::is_same_v<C, PTR>) {
                return c.value.fqdn();
            } else if constexpr (std::is_same_v<C, MX>) {
                return std::to_string(c.preference) + " " + c.exchange.fqdn();
            } else if constexpr (std::is_same_v<C, TXT>) {
                std::string text;
                for (const auto& s : c.value) {
                    if (!text.empty())
                        text += " ";
                    text += quotedEscaped(s);
                }
                return text;
            } else if constexpr (std::is_same_v<C, HINFO>) {
                return quotedEscaped(c.cpu) + " " + quotedEscaped(c.os);
            } else if constexpr (std::is_same_v<C, SOA>) {
                return c.mname.fqdn() + " " + c.rname.fqdn() + " " + std::to_string(c.serial) + " "
                       + std::to_string(c.refresh) + " " + std::to_string(c.retry) + " " + std::to_string(c.expire)
                       + " " + std::to_string(c.minimum);
            } else if constexpr (std::is_same_v<C, SRV>) {
                return std::to_string(c.priority) + " " + std::to_string(c.weight) + " " + std::to_string(c.port) + " "
                       + c.target.fqdn();
            } else if constexpr (std::is_same_v<C, CAA>) {
                return std::to_string(c.flags) + " " + c.tag + " \"" + c.value + "\"";
            } else if constexpr (std::is_same_v<C, TLSA>) {
                return std::to_string(c.usage) + " " + std::to_string(c.selector) + " "
                       + std::to_string(c.matchingType) + " " + hex(c.data, false);
            } else if constexpr (std::is_same_v<C, DNSKEY>) {
                return std::to_string(c.flags) + " " + std::to_string(c.protocol) + " " + std::to_string(c.algorithm)
                       + " " + base64(c.key);
            } else if constexpr (std::is_same_v<C, DS>) {
                return std::to_string(c.keyTag) + " " + std::to_string(c.algorithm) + " "
                       + std::to_string(c.digestType) + " " + hex(c.digest, true);
            } else if constexpr (std::is_same_v<C, RRSIG>) {
                return c.typeCovered.name() + " " + std::to_string(c.algorithm) + " " + std::to_string(c.labels) + " "
                       + std::to_string(c.originalTTL) + " " + signatureTime(c.expiration) + " "
                       + signatureTime(c.inception) + " " + std::to_string(c.keyTag) + " " + c.signer.fqdn() + " "
                       + base64(c.signature);
            } else if constexpr (std::is_same_v<C, NSEC>) {
                return c.next.fqdn() + typeList(c.types);
            } else if constexpr (std::is_same_v<C, NSEC3>) {
                return std::to_string(c.hashAlgorithm) + " " + std::to_string(c.flags) + " "
                       + std::to_string(c.iterations) + " " + (c.salt.empty() ? std::string("-") : hex(c.salt, true))
                       + " " + base32Hex(c.nextHashed) + typeList(c.types);
            } else if constexpr (std::is_same_v<C, SVCB>) {
                std::string text = std::to_string(c.priority) + " " + c.target.fqdn();
                for (const auto& p : c.params)
                    text += " " + p.presentation();
                return text;
            } else {
                static_assert(std::is_same_v<C, Opaque>);
                if (c.value.empty())
                    return "\\# 0";
                return generic(c.value);
            }
        },
        value);
}

namespace DNSPresentation {

std::string line(const DNSResourceRecord& record)
{
    return record.name.fqdn() + "\t" + std::to_string(record.ttl) + "\t" + record.dnsClass.name() + "\t"
           + record.type.name() + "\t" + record.rdata.presentation();
}

std::string paddedLine(const DNSResourceRecord& record)
{
    return padded(record.name.fqdn(), 28) + " " + padded(std::to_string(record.ttl), 8) + " " + record.dnsClass.name()
           + " " + padded(record.type.name(), 8) + " " + record.rdata.presentation();
}

std::string ttlText(std::uint32_t seconds)
{
    if (seconds < 60)
        return std::to_string(seconds) + " s";
    return std::to_string(seconds) + " (" + duration(seconds) + ")";
}

std::string duration(std::uint32_t seconds)
{
    static constexpr std::pair<std::uint32_t, std::string_view> units[] = {
        {86400, "d"}, {3600, "h"}, {60, "min"}, {1, "s"}};
    std::string text;
    int parts = 0;
    std::uint32_t remaining = seconds;
    for (const auto& [size, unit] : units) {
        if (remaining >= size && parts < 2) {
            if (parts > 0)
                text += " ";
            text += std::to_string(remaining / size) + " " + std::string(unit);
            remaining %= size;
            ++parts;
        }
    }
    return parts == 0 ? "0 s" : text;
}

std::string hexDump(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (std::size_t offset = 0; offset < bytes.size(); offset += 16) {
        auto chunk = bytes.subspan(offset, std::min<std::size_t>(16, bytes.size() - offset));
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "%04zx", offset);
        std::string hexPart;
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02x", chunk[i]);
            if (i > 0)
                hexPart += " ";
            hexPart += byte;
        }
        hexPart.resize(47, ' ');
        std::string characters;
        for (std::uint8_t b : chunk)
            characters.push_back(b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.');
        if (offset > 0)
            text += "\n";
        text += std::string(prefix) + "  " + hexPart + "  " + characters;
    }
    return text;
}

std::string flagsText(const DNSMessage& message)
{
    return message.header.flags.text();
}

std::string dnssecText(DNSSECVerdict verdict)
{
    switch (verdict) {
    case DNSSECVerdict::validated:
        return "Validated by the resolver (AD)";
    case DNSSECVerdict::signedNotValidated:
        return "Signed (RRSIG present), not validated by this resolver";
    case DNSSECVerdict::notRequested:
        return "Not requested \u2014 turn on DNSSEC in Lookup (advanced) to ask";
    case DNSSECVerdict::unsigned_:
        return "No signatures in the answer: the zone is not signed, or the server strips them";
    }
    return {};
}

} // namespace DNSPresentation

} // namespace vantrel::dns
