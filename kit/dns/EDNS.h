#pragma once

#include "basics/Bytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// EDNS (RFC 6891): the OPT pseudo-record, the server identifier (RFC 5001) and the client subnet
// (RFC 7871).
namespace vantrel::dns {

struct EDNSOption
{
    static constexpr std::uint16_t nsidCode = 3;
    static constexpr std::uint16_t clientSubnetCode = 8;

    std::uint16_t code = 0;
    Bytes data;

    friend bool operator==(const EDNSOption&, const EDNSOption&) = default;
};

struct ClientSubnet
{
    std::string address;
    std::uint8_t sourcePrefix = 0;
    std::uint8_t scopePrefix = 0;

    ClientSubnet() = default;
    // Without a source prefix: 56 when the address text holds ":", else 24. Nothing is clamped here.
    ClientSubnet(std::string address, std::optional<std::uint8_t> sourcePrefix, std::uint8_t scopePrefix);

    // The option data for a query; none when `address` is no IP address.
    std::optional<Bytes> optionData() const;
    // The subnet of an answer's option data; none when it cannot be read.
    static std::optional<ClientSubnet> fromOptionData(std::span<const std::uint8_t> data);

    friend bool operator==(const ClientSubnet&, const ClientSubnet&) = default;
};

struct EDNSInfo;

// What a query asks through EDNS.
struct EDNSOptions
{
    std::uint16_t udpPayloadSize = 0;
    bool dnssecOK = false;
    bool requestNSID = false;
    std::optional<ClientSubnet> clientSubnet;

    // Version 0, extended rcode 0, options NSID then client subnet.
    EDNSInfo ednsInfo() const;

    friend bool operator==(const EDNSOptions&, const EDNSOptions&) = default;
};

// The content of one OPT record.
struct EDNSInfo
{
    std::uint16_t udpPayloadSize = 0;
    std::uint8_t version = 0;
    bool dnssecOK = false;
    std::uint8_t extendedRCode = 0;
    std::vector<EDNSOption> options;

    // Appends the whole OPT record (root owner, type 41). Throws std::length_error when the options
    // do not fit in 65535 bytes; no query the system builds comes near that.
    void appendOPTRecord(Bytes& buffer) const;
    // From an OPT record's class, TTL and RDATA. Never fails: an option that runs past the end ends
    // the list.
    static EDNSInfo fromOPTRecord(std::uint16_t recordClass, std::uint32_t ttl, std::span<const std::uint8_t> rdata);

    std::optional<Bytes> nsid() const;
    std::optional<std::string> nsidText() const;
    std::optional<ClientSubnet> clientSubnet() const;

    friend bool operator==(const EDNSInfo&, const EDNSInfo&) = default;
};

} // namespace vantrel::dns
