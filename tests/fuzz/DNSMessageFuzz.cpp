// Feeds arbitrary bytes to the DNS message decoder and to everything that reads what it returns.
// Names typed as text have their own target, DNSNameFuzz.cpp.
#include "dns/DNSMessage.h"
#include "dns/Presentation.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

using namespace vantrel;
using namespace vantrel::dns;

namespace {

void exercise(const DNSResourceRecord& record)
{
    (void)DNSPresentation::line(record);
    (void)DNSPresentation::paddedLine(record);
    (void)record.id();
    (void)record.name.unicode();
    (void)record.rdata.targetName();
    (void)record.rdata.textValue();
    Bytes written;
    record.rdata.encodeWire(written);
    // Raw data decoded on its own: pointers can only resolve within the bytes.
    auto alone = DNSResourceRecord::fromRawRData(record.name, record.type, record.dnsClass, record.ttl, record.rawRData);
    (void)alone.rdata.presentation();
    if (record.type == DNSRecordType::dnskey)
        (void)DNSRData::keyTag(record.rawRData);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::span<const std::uint8_t> bytes(data, size);
    auto strict = DNSMessage::decode(bytes, DNSMessage::TrailingBytes::refuse);
    auto message = DNSMessage::decode(bytes);
    if (strict.ok() && !message.ok())
        __builtin_trap();
    if (message.ok()) {
        for (const auto& record : message->allRecords())
            exercise(record);
        if (message->edns) {
            (void)message->edns->nsidText();
            (void)message->edns->clientSubnet();
        }
        (void)DNSPresentation::flagsText(*message);
        for (const auto& question : message->questions)
            (void)question.text();
        // Written again, a decoded message must read back: names are rewritten where their
        // compression pointers would refer to the old message.
        try {
            Bytes again = message->encode();
            (void)DNSPresentation::hexDump(again);
            if (!DNSMessage::decode(again).ok())
                __builtin_trap();
        } catch (const std::length_error&) {
            // Uncompressed names pushed one RDATA past 65535 bytes: refused, as it should be.
        }
    }
    return 0;
}
