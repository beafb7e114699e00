#pragma once

#include "dns/DNSMessage.h"
#include "dns/Resolver.h"

#include <cstdint>
#include <span>
#include <string>

// Texts users see, copy and compare: record lines, TTLs, durations, hex dumps, header flags and
// DNSSEC verdicts.
namespace vantrel::dns::DNSPresentation {

// Owner, TTL, class, type and data joined by tabs.
std::string line(const DNSResourceRecord& record);
// The same fields in blank-padded columns (owner 28, TTL 8, type 8 characters).
std::string paddedLine(const DNSResourceRecord& record);
// "59 s", "3600 (1 h)".
std::string ttlText(std::uint32_t seconds);
// At most two units: "1 d 1 h", "1 h 1 min", "0 s".
std::string duration(std::uint32_t seconds);
// 16 bytes a line: offset, hex bytes, printable characters.
std::string hexDump(std::span<const std::uint8_t> bytes);
// The header flags of the message, "QR RD RA".
std::string flagsText(const DNSMessage& message);
// What an answer says about DNSSEC, as one sentence without a final full stop.
std::string dnssecText(DNSSECVerdict verdict);

} // namespace vantrel::dns::DNSPresentation
