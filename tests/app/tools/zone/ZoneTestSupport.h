#pragma once

// Names and builders the zone check's tests share: scripted DNS servers on loopback addresses, the
// replies they send, and keys made at test time.

#include "kit/dns-analysis/LoopbackAuthorities.h"
#include "tools/zone/ZoneQueries.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <vector>

namespace vantrel::app::zone::zonetest {

using namespace std::chrono_literals;
using dns::DNSHeaderFlags;
using dns::DNSRCode;
using dns::DNSRData;
using dns::DNSRecordType;
using dns::DNSResourceRecord;
using dnsanalysis::testing::LoopbackAuthorities;
using dnsanalysis::testing::name;
using dnsanalysis::testing::record;
using dnsanalysis::testing::respond;
using dnsanalysis::testing::Sections;

// How the key-set finding names the engine in these tests.
inline std::string zoneEngineText()
{
    return "ostrel";
}

// The resolver the areas ask; nameservers sit on 127.0.0.2 and up, on the same port.
constexpr const char* zoneResolver = "127.0.0.9";

// A reply with these answer records.
inline dnsanalysis::testing::Reply zoneAnswer(
    const dns::DNSMessage& q, std::vector<DNSResourceRecord> answers, DNSHeaderFlags flags = {})
{
    return respond(q, Sections { std::move(answers), {}, {} }, flags);
}

// Public key bytes of a P-256 key made here, in DNSKEY form (x | y).
inline Bytes zoneP256Key()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Bytes spki(static_cast<std::size_t>(i2d_PUBKEY(key, nullptr)));
    auto* out = spki.data();
    i2d_PUBKEY(key, &out);
    EVP_PKEY_free(key);
    return Bytes(spki.end() - 64, spki.end());
}

} // namespace vantrel::app::zone::zonetest
