// DNS message decoding: kit/dns's DNSMessage::decode next to libknot's knot_pkt_parse on the same
// answers, in one run. Each iteration decodes the whole message into its in-memory form and frees it
// again: a DNSMessage for kit/dns; for libknot a packet (knot_pkt_new without a memory pool, as its
// users do by default), knot_pkt_parse with its default flags (owner and data names decompressed
// and lower-cased) and knot_pkt_free.
//
// The answers are what a resolver sends: owner names and names inside the data compressed, an OPT
// record in the additional section.
//   A:      www.example.com A, five addresses
//   MX:     example.com MX, three exchanges under the zone (compressed)
//   DNSKEY: example.com DNSKEY with the DO bit, a KSK and a ZSK (RSA/SHA-256) and their RRSIG
//   MX + A: the three exchanges and, in the additional section, an address for each, owned by the
//           exchange's name inside the MX data
//
// Each side runs in the modes of Measure.h (warm, cold in a fresh process, each also on one core).
// Without libknot (Debian's libknot-dev) the program measures kit/dns alone. On a busy machine
// compare the medians of interleaved repetitions:
//   DNSDecodeBench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
#include "Measure.h"
#include "dns/DNSMessage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#ifdef VANTREL_HAVE_LIBKNOT
// libknot's headers declare C functions without saying so.
extern "C" {
#include <libknot/libknot.h>
}
#endif

namespace {

using vantrel::Bytes;
using vantrel::dns::DNSMessage;

// A tiny writer for hand-made answers, so that names can point where real servers point them.
class Wire
{
public:
    Bytes bytes;

    std::size_t offset() const { return bytes.size(); }
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v)
    {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    void u32(std::uint32_t v)
    {
        u16(static_cast<std::uint16_t>(v >> 16));
        u16(static_cast<std::uint16_t>(v));
    }
    // Labels of `dotted` (no trailing dot), then the root or a pointer to `pointer`.
    void name(std::string_view dotted, int pointer = -1)
    {
        while (!dotted.empty()) {
            const auto dot = dotted.find('.');
            const auto label = dotted.substr(0, dot);
            u8(static_cast<std::uint8_t>(label.size()));
            bytes.insert(bytes.end(), label.begin(), label.end());
            dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
        }
        if (pointer >= 0)
            u16(static_cast<std::uint16_t>(0xC000 | pointer));
        else
            u8(0);
    }
    void pointer(std::size_t target) { u16(static_cast<std::uint16_t>(0xC000 | target)); }
    void header(std::uint16_t answers, std::uint16_t additional)
    {
        u16(0x2A2A);
        u16(0x8180); // response, RD, RA
        u16(1);
        u16(answers);
        u16(0);
        u16(additional);
    }
    // The record head up to and including RDLENGTH; returns the length's offset.
    std::size_t recordHead(std::size_t ownerPointer, std::uint16_t type, std::uint32_t ttl)
    {
        pointer(ownerPointer);
        u16(type);
        u16(1);
        u32(ttl);
        const std::size_t at = offset();
        u16(0);
        return at;
    }
    void closeRData(std::size_t lengthAt)
    {
        const std::size_t length = offset() - lengthAt - 2;
        bytes[lengthAt] = static_cast<std::uint8_t>(length >> 8);
        bytes[lengthAt + 1] = static_cast<std::uint8_t>(length);
    }
    void opt(bool dnssecOK)
    {
        u8(0); // root owner
        u16(41);
        u16(1232);
        u32(dnssecOK ? 0x8000 : 0);
        u16(0);
    }
    void filler(std::size_t count, std::uint8_t seed)
    {
        for (std::size_t i = 0; i < count; ++i)
            u8(static_cast<std::uint8_t>(seed + i * 31));
    }
};

constexpr std::size_t questionName = 12;

Bytes fiveAddresses()
{
    Wire w;
    w.header(5, 1);
    w.name("www.example.com");
    w.u16(1);
    w.u16(1);
    for (std::uint8_t i = 1; i <= 5; ++i) {
        const auto at = w.recordHead(questionName, 1, 300);
        w.u8(192);
        w.u8(0);
        w.u8(2);
        w.u8(i);
        w.closeRData(at);
    }
    w.opt(false);
    return w.bytes;
}

// The MX question and its three exchanges in the answer; gives where each exchange's name starts.
std::array<std::size_t, 3> writeMailExchanges(Wire& w, std::uint16_t additionalCount)
{
    w.header(3, additionalCount);
    w.name("example.com");
    w.u16(15);
    w.u16(1);
    std::array<std::size_t, 3> exchanges{};
    for (std::uint16_t i = 1; i <= 3; ++i) {
        const auto at = w.recordHead(questionName, 15, 3600);
        w.u16(static_cast<std::uint16_t>(i * 10));
        exchanges[i - 1] = w.offset();
        w.name("mx" + std::to_string(i) + ".mail", questionName);
        w.closeRData(at);
    }
    return exchanges;
}

Bytes mailExchanges()
{
    Wire w;
    writeMailExchanges(w, 1);
    w.opt(false);
    return w.bytes;
}

// As a server answers MX: the exchanges in the answer, their addresses in the additional section,
// each owner a pointer to its exchange's name inside the MX data.
Bytes mailExchangesWithAddresses()
{
    Wire w;
    const auto exchanges = writeMailExchanges(w, 4);
    for (std::uint8_t i = 1; i <= 3; ++i) {
        const auto at = w.recordHead(exchanges[i - 1], 1, 3600);
        w.u8(192);
        w.u8(0);
        w.u8(2);
        w.u8(static_cast<std::uint8_t>(10 + i));
        w.closeRData(at);
    }
    w.opt(false);
    return w.bytes;
}

Bytes keysAndSignature()
{
    Wire w;
    w.header(3, 1);
    w.name("example.com");
    w.u16(48);
    w.u16(1);
    const std::pair<std::uint16_t, std::size_t> keys[] = {{257, 260}, {256, 132}}; // KSK 2048, ZSK 1024 bits
    for (const auto& [flags, length] : keys) {
        const auto at = w.recordHead(questionName, 48, 3600);
        w.u16(flags);
        w.u8(3);
        w.u8(8);
        w.filler(length, static_cast<std::uint8_t>(flags));
        w.closeRData(at);
    }
    const auto at = w.recordHead(questionName, 46, 3600);
    w.u16(48);
    w.u8(8);
    w.u8(2);
    w.u32(3600);
    w.u32(1767225600);
    w.u32(1764547200);
    w.u16(20326);
    w.name("example.com"); // RFC 4034 section 3.1.7: the signer is never compressed
    w.filler(256, 7);
    w.closeRData(at);
    w.opt(true);
    return w.bytes;
}

struct Answer
{
    const char* label;
    Bytes (*make)();
    std::size_t records; // in the answer section
};

const Answer answers[] = {
    {"A x5", fiveAddresses, 5},
    {"MX x3", mailExchanges, 3},
    {"DNSKEY x2 + RRSIG", keysAndSignature, 3},
    {"MX x3 + A x3", mailExchangesWithAddresses, 3},
};

// Arguments: answer, run mode (Measure.h); the cold rows are the first decode in a fresh process.
#define COMPARISON(name) \
    BENCHMARK(name)->ArgsProduct({ { 0, 1, 2, 3 }, vantrel::bench::warmModes })->UseManualTime(); \
    BENCHMARK(name)->ArgsProduct({ { 0, 1, 2, 3 }, vantrel::bench::coldModes })->UseManualTime()->Iterations(vantrel::bench::coldRuns)

void VantrelDecode(benchmark::State& state)
{
    const Answer& answer = answers[state.range(0)];
    const Bytes wire = answer.make();
    // Whether the answer reads whole is part of the run, so that a fresh process's first decode is
    // the one timed.
    vantrel::bench::measureRuns(state, state.range(1), "VantrelDecode", answer.label, [&wire, &answer] {
        return [&wire, &answer] {
            auto message = DNSMessage::decode(wire);
            benchmark::DoNotOptimize(message);
            return message.ok() && message->answers.size() == answer.records && message->edns;
        };
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}
COMPARISON(VantrelDecode);

#ifdef VANTREL_HAVE_LIBKNOT
void KnotDecode(benchmark::State& state)
{
    const Answer& answer = answers[state.range(0)];
    // libknot may rewrite the header of a message it parses (to strip TSIG): give it its own copy.
    Bytes wire = answer.make();
    vantrel::bench::measureRuns(state, state.range(1), "KnotDecode", answer.label, [&wire, &answer] {
        return [&wire, &answer] {
            knot_pkt_t* packet = knot_pkt_new(wire.data(), static_cast<std::uint16_t>(wire.size()), nullptr);
            const int result = knot_pkt_parse(packet, 0);
            benchmark::DoNotOptimize(result);
            benchmark::DoNotOptimize(packet->rr);
            const bool read
                = result == KNOT_EOK && knot_pkt_section(packet, KNOT_ANSWER)->count == answer.records && packet->opt_rr;
            knot_pkt_free(packet);
            return read;
        };
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}
COMPARISON(KnotDecode);
#endif

} // namespace
