#include "dns/EDNS.h"

#include "dns/ByteBuffer.h"
#include "dns/RData.h"

#include <arpa/inet.h>

#include <algorithm>
#include <stdexcept>

namespace vantrel::dns {

ClientSubnet::ClientSubnet(std::string address, std::optional<std::uint8_t> sourcePrefix, std::uint8_t scopePrefix)
    : address(std::move(address)), scopePrefix(scopePrefix)
{
    this->sourcePrefix = sourcePrefix ? *sourcePrefix : (this->address.find(':') != std::string::npos ? 56 : 24);
}

std::optional<Bytes> ClientSubnet::optionData() const
{
    std::uint8_t raw[16] = {};
    std::size_t addressLength = 0;
    std::uint8_t family = 0;
    if (inet_pton(AF_INET, address.c_str(), raw) == 1) {
        addressLength = 4;
        family = 1;
    } else if (inet_pton(AF_INET6, address.c_str(), raw) == 1) {
        addressLength = 16;
        family = 2;
    } else {
        return std::nullopt;
    }
    // RFC 7871 section 6: only the bytes the source prefix covers, bits beyond it cleared.
    std::size_t source = std::min<std::size_t>(sourcePrefix, addressLength * 8);
    std::size_t kept = (source + 7) / 8;
    if (source % 8 != 0)
        raw[kept - 1] &= static_cast<std::uint8_t>(0xFF << (8 - source % 8));
    Bytes data{0, family, static_cast<std::uint8_t>(source), scopePrefix};
    data.insert(data.end(), raw, raw + kept);
    return data;
}

std::optional<ClientSubnet> ClientSubnet::fromOptionData(std::span<const std::uint8_t> data)
{
    if (data.size() < 4)
        return std::nullopt;
    std::uint16_t family = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    std::size_t addressLength = family == 1 ? 4 : family == 2 ? 16 : 0;
    if (addressLength == 0)
        return std::nullopt;
    std::span<const std::uint8_t> addressBytes = data.subspan(4);
    if (addressBytes.size() > addressLength)
        return std::nullopt;
    std::uint8_t raw[16] = {};
    std::copy(addressBytes.begin(), addressBytes.end(), raw);
    // The address as RFC 5952 writes it (the C library prints ::/96 addresses dotted).
    const std::span<const std::uint8_t> address(raw, addressLength);
    ClientSubnet subnet;
    subnet.address = family == 1 ? DNSRData::ipv4Text(address) : DNSRData::ipv6Text(address);
    subnet.sourcePrefix = data[2];
    subnet.scopePrefix = data[3];
    return subnet;
}

EDNSInfo EDNSOptions::ednsInfo() const
{
    EDNSInfo info;
    info.udpPayloadSize = udpPayloadSize;
    info.version = 0;
    info.dnssecOK = dnssecOK;
    info.extendedRCode = 0;
    if (requestNSID)
        info.options.push_back({EDNSOption::nsidCode, {}});
    if (clientSubnet) {
        if (auto data = clientSubnet->optionData())
            info.options.push_back({EDNSOption::clientSubnetCode, std::move(*data)});
    }
    return info;
}

void EDNSInfo::appendOPTRecord(Bytes& buffer) const
{
    Bytes assembled;
    for (const auto& option : options) {
        std::size_t length = std::min<std::size_t>(option.data.size(), 65535);
        ByteBuffer::appendUInt16(assembled, option.code);
        ByteBuffer::appendUInt16(assembled, static_cast<std::uint32_t>(length));
        assembled.insert(assembled.end(), option.data.begin(),
                         option.data.begin() + static_cast<std::ptrdiff_t>(length));
    }
    if (assembled.size() > 65535)
        throw std::length_error("EDNS options exceed 65535 bytes");
    buffer.push_back(0);
    ByteBuffer::appendUInt16(buffer, 41);
    ByteBuffer::appendUInt16(buffer, udpPayloadSize);
    ByteBuffer::appendUInt16(buffer, static_cast<std::uint32_t>(extendedRCode) << 8 | version);
    ByteBuffer::appendUInt16(buffer, dnssecOK ? 0x8000 : 0);
    ByteBuffer::appendUInt16(buffer, static_cast<std::uint32_t>(assembled.size()));
    buffer.insert(buffer.end(), assembled.begin(), assembled.end());
}

EDNSInfo EDNSInfo::fromOPTRecord(std::uint16_t recordClass, std::uint32_t ttl, std::span<const std::uint8_t> rdata)
{
    EDNSInfo info;
    info.udpPayloadSize = recordClass;
    info.version = static_cast<std::uint8_t>((ttl >> 16) & 0xFF);
    info.dnssecOK = (ttl & 0x8000) != 0;
    info.extendedRCode = static_cast<std::uint8_t>(ttl >> 24);
    std::size_t offset = 0;
    while (rdata.size() - offset >= 4) {
        std::uint16_t code = static_cast<std::uint16_t>((rdata[offset] << 8) | rdata[offset + 1]);
        std::size_t length = static_cast<std::size_t>((rdata[offset + 2] << 8) | rdata[offset + 3]);
        offset += 4;
        if (length > rdata.size() - offset)
            break;
        auto data = rdata.subspan(offset, length);
        info.options.push_back({code, Bytes(data.begin(), data.end())});
        offset += length;
    }
    return info;
}

std::optional<Bytes> EDNSInfo::nsid() const
{
    for (const auto& option : options) {
        if (option.code == EDNSOption::nsidCode && !option.data.empty())
            return option.data;
    }
    return std::nullopt;
}

std::optional<std::string> EDNSInfo::nsidText() const
{
    auto bytes = nsid();
    if (!bytes)
        return std::nullopt;
    bool printable = std::all_of(bytes->begin(), bytes->end(), [](std::uint8_t b) { return b >= 0x20 && b <= 0x7E; });
    if (printable)
        return std::string(bytes->begin(), bytes->end());
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : *bytes) {
        text.push_back(hexDigits[b >> 4]);
        text.push_back(hexDigits[b & 0x0F]);
    }
    return text;
}

std::optional<ClientSubnet> EDNSInfo::clientSubnet() const
{
    for (const auto& option : options) {
        if (option.code == EDNSOption::clientSubnetCode)
            return ClientSubnet::fromOptionData(option.data);
    }
    return std::nullopt;
}

} // namespace vantrel::dns
