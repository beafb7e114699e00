#pragma once

#include "dns/DNSFailure.h"
#include "dns/DNSName.h"
#include "dns/SharedBytes.h"
#include "dns/Vocabulary.h"
#include "dns/WireReader.h"
#include "coding/Coding.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace vantrel::dns {

// The decoded data (RDATA) of one resource record. Data that does not decode for its type is kept
// as the opaque case holding the received bytes; the record's own type tells apart the types that
// share a case (CDS and DS, HTTPS and SVCB, SPF and TXT, CDNSKEY and DNSKEY).
struct DNSRData
{
    // One SVCB/HTTPS service parameter (RFC 9460), value undecoded.
    struct SVCParam
    {
        std::uint16_t key = 0;
        Bytes value;

        // "alpn", "port", ... or "key" + the number.
        std::string keyName() const;
        // Zone-file text of the parameter.
        std::string presentation() const;

        friend bool operator==(const SVCParam&, const SVCParam&) = default;
    };

    using A = coding::Case<"a", Bytes>;
    using AAAA = coding::Case<"aaaa", Bytes>;
    using CNAME = coding::Case<"cname", DNSName>;
    using NS = coding::Case<"ns", DNSName>;
    using PTR = coding::Case<"ptr", DNSName>;
    struct MX
    {
        static constexpr std::string_view caseName = "mx";
        std::uint16_t preference = 0;
        DNSName exchange;
        friend bool operator==(const MX&, const MX&) = default;
    };
    using TXT = coding::Case<"txt", std::vector<Bytes>>;
    struct HINFO
    {
        static constexpr std::string_view caseName = "hinfo";
        Bytes cpu;
        Bytes os;
        friend bool operator==(const HINFO&, const HINFO&) = default;
    };
    struct SOA
    {
        static constexpr std::string_view caseName = "soa";
        DNSName mname;
        DNSName rname;
        std::uint32_t serial = 0;
        std::uint32_t refresh = 0;
        std::uint32_t retry = 0;
        std::uint32_t expire = 0;
        std::uint32_t minimum = 0;
        friend bool operator==(const SOA&, const SOA&) = default;
    };
    struct SRV
    {
        static constexpr std::string_view caseName = "srv";
        std::uint16_t priority = 0;
        std::uint16_t weight = 0;
        std::uint16_t port = 0;
        DNSName target;
        friend bool operator==(const SRV&, const SRV&) = default;
    };
    struct CAA
    {
        static constexpr std::string_view caseName = "caa";
        std::uint8_t flags = 0;
        std::string tag;
        std::string value;
        friend bool operator==(const CAA&, const CAA&) = default;
    };
    struct TLSA
    {
        static constexpr std::string_view caseName = "tlsa";
        std::uint8_t usage = 0;
        std::uint8_t selector = 0;
        std::uint8_t matchingType = 0;
        Bytes data;
        friend bool operator==(const TLSA&, const TLSA&) = default;
    };
    struct DNSKEY
    {
        static constexpr std::string_view caseName = "dnskey";
        std::uint16_t flags = 0;
        std::uint8_t protocol = 0;
        std::uint8_t algorithm = 0;
        SharedBytes key; // decoded from a message: the tail of the record's rawRData, shared
        friend bool operator==(const DNSKEY&, const DNSKEY&) = default;
    };
    struct DS
    {
        static constexpr std::string_view caseName = "ds";
        std::uint16_t keyTag = 0;
        std::uint8_t algorithm = 0;
        std::uint8_t digestType = 0;
        Bytes digest;
        friend bool operator==(const DS&, const DS&) = default;
    };
    struct RRSIG
    {
        static constexpr std::string_view caseName = "rrsig";
        DNSRecordType typeCovered;
        std::uint8_t algorithm = 0;
        std::uint8_t labels = 0;
        std::uint32_t originalTTL = 0;
        std::uint32_t expiration = 0; // seconds since 1970, as on the wire
        std::uint32_t inception = 0;
        std::uint16_t keyTag = 0;
        DNSName signer;
        SharedBytes signature; // decoded from a message: the tail of the record's rawRData, shared
        friend bool operator==(const RRSIG&, const RRSIG&) = default;
    };
    struct NSEC
    {
        static constexpr std::string_view caseName = "nsec";
        DNSName next;
        std::vector<DNSRecordType> types;
        friend bool operator==(const NSEC&, const NSEC&) = default;
    };
    struct NSEC3
    {
        static constexpr std::string_view caseName = "nsec3";
        std::uint8_t hashAlgorithm = 0;
        std::uint8_t flags = 0;
        std::uint16_t iterations = 0;
        Bytes salt;
        Bytes nextHashed;
        std::vector<DNSRecordType> types;
        friend bool operator==(const NSEC3&, const NSEC3&) = default;
    };
    struct SVCB
    {
        static constexpr std::string_view caseName = "svcb";
        std::uint16_t priority = 0;
        DNSName target;
        std::vector<SVCParam> params;
        friend bool operator==(const SVCB&, const SVCB&) = default;
    };
    using Opaque = coding::Case<"opaque", Bytes>;

    // In this order (the order feeds hashing).
    using Value = std::variant<A, AAAA, CNAME, NS, PTR, MX, TXT, HINFO, SOA, SRV, CAA, TLSA, DNSKEY, DS, RRSIG,
                               NSEC, NSEC3, SVCB, Opaque>;

    Value value = Opaque{};

    DNSRData() = default;
    template <class C>
        requires std::is_constructible_v<Value, C&&> && (!std::is_same_v<std::decay_t<C>, DNSRData>)
    DNSRData(C&& c) : value(std::forward<C>(c))
    {
    }

    template <class C>
    bool is() const
    {
        return std::holds_alternative<C>(value);
    }
    template <class C>
    const C* as() const
    {
        return std::get_if<C>(&value);
    }

    // Decodes one RDATA of the given type from the reader's position up to its end bound, leaving the
    // position where the last field ended. Fails with kind malformed; callers turn a failure, or bytes
    // left unread, into the opaque case.
    [[nodiscard]] static DNSResult<DNSRData> read(std::uint16_t type, WireReader& reader);
    // The same, made in place in `out`; the failure, or none. On failure `out` is left as it was.
    // `held`, where given, holds the bytes that end at the reader's end bound (the record's data):
    // the DNSKEY key and the RRSIG signature then share it rather than copy.
    [[nodiscard]] static std::optional<DNSFailure> readInto(std::uint16_t type, WireReader& reader, DNSRData& out,
                                                            const SharedBytes& held = {});
    // Appends the RDATA in uncompressed wire form.
    void encodeWire(Bytes& buffer) const;

    // NSEC/NSEC3 type bitmaps (RFC 4034 section 4.1.2).
    [[nodiscard]] static DNSResult<std::vector<DNSRecordType>> readTypeBitmap(WireReader& reader);
    static void appendTypeBitmap(const std::vector<DNSRecordType>& types, Bytes& buffer);

    // The name of CNAME, NS, PTR, the exchange of MX, the target of SRV; none otherwise.
    std::optional<DNSName> targetName() const;
    // TXT strings as UTF-8 (invalid sequences replaced), concatenated; none for other cases.
    std::optional<std::string> textValue() const;
    // RFC 4034 Appendix B over the DNSKEY RDATA as received.
    static std::uint16_t keyTag(std::span<const std::uint8_t> dnskeyRData);

    // Zone-file text of the data (without owner, TTL, class and type).
    std::string presentation() const;
    static std::string escapeCharacterString(std::span<const std::uint8_t> bytes);
    static std::string base32Hex(std::span<const std::uint8_t> bytes);
    static std::string ipv4Text(std::span<const std::uint8_t> bytes);
    static std::string ipv6Text(std::span<const std::uint8_t> bytes);

    friend bool operator==(const DNSRData&, const DNSRData&) = default;
};

std::size_t hashValue(const DNSRData& data);

} // namespace vantrel::dns

template <>
struct std::hash<vantrel::dns::DNSRData>
{
    std::size_t operator()(const vantrel::dns::DNSRData& v) const { return vantrel::dns::hashValue(v); }
};
