/*
 * Wraps DNS header and record numbers in small value types, so that a record type, class, opcode
 * or response code is not mixed up with another or with a plain integer. The constructors from a
 * number are explicit and, for opcodes, response codes and flags, cut the value to the bits that
 * field may hold; comparison, hashing and naming then work on rawValue. Named constants are
 * declared inside each struct and defined after it. Numbers without a constant are still
 * representable and still get a name.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::dns {

// Record type (any 16-bit value; named or shown as TYPEnnn, RFC 3597).
struct DNSRecordType
{
    std::uint16_t rawValue = 0;

    constexpr DNSRecordType() = default;
    constexpr explicit DNSRecordType(std::uint16_t value) : rawValue(value) {}

    // Only declared here: the struct is still incomplete at this point, so constants of its own
    // type get their values after the closing brace. The name table also holds types without a
    // constant, such as TKEY and AXFR; build those from their number or with fromName.
    static const DNSRecordType a, ns, cname, soa, ptr, hinfo, mx, txt, aaaa, srv, naptr, opt, ds, sshfp,
        rrsig, nsec, dnskey, nsec3, nsec3param, tlsa, cds, cdnskey, svcb, https, spf, any, uri, caa;

    std::string name() const;
    std::string description() const { return name(); }
    // A mnemonic or TYPEnnn, blanks trimmed, any letter case.
    static std::optional<DNSRecordType> fromName(std::string_view text);
    // The types offered in record-type pickers.
    static const std::vector<DNSRecordType>& pickerTypes();

    friend constexpr bool operator==(DNSRecordType, DNSRecordType) = default;
    // Orders by number, which lets the type serve as a key in ordered containers.
    friend constexpr auto operator<=>(DNSRecordType, DNSRecordType) = default;
};

// inline allows several source files to include this header without duplicate definitions at link
// time. A new constant needs its declaration in the struct too, and a row in the name table if
// name() should not print TYPEnnn.
inline constexpr DNSRecordType DNSRecordType::a{1};
inline constexpr DNSRecordType DNSRecordType::ns{2};
inline constexpr DNSRecordType DNSRecordType::cname{5};
inline constexpr DNSRecordType DNSRecordType::soa{6};
inline constexpr DNSRecordType DNSRecordType::ptr{12};
inline constexpr DNSRecordType DNSRecordType::hinfo{13};
inline constexpr DNSRecordType DNSRecordType::mx{15};
inline constexpr DNSRecordType DNSRecordType::txt{16};
inline constexpr DNSRecordType DNSRecordType::aaaa{28};
inline constexpr DNSRecordType DNSRecordType::srv{33};
inline constexpr DNSRecordType DNSRecordType::naptr{35};
inline constexpr DNSRecordType DNSRecordType::opt{41};
inline constexpr DNSRecordType DNSRecordType::ds{43};
inline constexpr DNSRecordType DNSRecordType::sshfp{44};
inline constexpr DNSRecordType DNSRecordType::rrsig{46};
inline constexpr DNSRecordType DNSRecordType::nsec{47};
inline constexpr DNSRecordType DNSRecordType::dnskey{48};
inline constexpr DNSRecordType DNSRecordType::nsec3{50};
inline constexpr DNSRecordType DNSRecordType::nsec3param{51};
inline constexpr DNSRecordType DNSRecordType::tlsa{52};
inline constexpr DNSRecordType DNSRecordType::cds{59};
inline constexpr DNSRecordType DNSRecordType::cdnskey{60};
inline constexpr DNSRecordType DNSRecordType::svcb{64};
inline constexpr DNSRecordType DNSRecordType::https{65};
inline constexpr DNSRecordType DNSRecordType::spf{99};
inline constexpr DNSRecordType DNSRecordType::any{255};
inline constexpr DNSRecordType DNSRecordType::uri{256};
inline constexpr DNSRecordType DNSRecordType::caa{257};

// Record class (any 16-bit value; named or CLASSnnn).
struct DNSClass
{
    std::uint16_t rawValue = 0;

    constexpr DNSClass() = default;
    constexpr explicit DNSClass(std::uint16_t value) : rawValue(value) {}

    static const DNSClass internet, chaos, hesiod, none, any;

    std::string name() const;
    std::string description() const { return name(); }
    // Takes CHAOS and HESIOD besides the short mnemonics, and CLASSnnn; blanks are trimmed and
    // letter case is ignored.
    static std::optional<DNSClass> fromName(std::string_view text);

    friend constexpr bool operator==(DNSClass, DNSClass) = default;
    friend constexpr auto operator<=>(DNSClass, DNSClass) = default;
};

inline constexpr DNSClass DNSClass::internet{1};
inline constexpr DNSClass DNSClass::chaos{3};
inline constexpr DNSClass DNSClass::hesiod{4};
inline constexpr DNSClass DNSClass::none{254};
inline constexpr DNSClass DNSClass::any{255};

// Header opcode: only the low four bits are kept.
struct DNSOpcode
{
    // Assigning this directly bypasses the masking in the constructor, so a value written here
    // must already fit in four bits.
    std::uint8_t rawValue = 0;

    constexpr DNSOpcode() = default;
    // Higher bits are dropped silently, not rejected: 0x15 becomes 5, UPDATE.
    constexpr explicit DNSOpcode(std::uint8_t value) : rawValue(value & 0x0F) {}

    static const DNSOpcode query, inverseQuery, status, notify, update;

    std::string name() const;
    std::string description() const { return name(); }

    friend constexpr bool operator==(DNSOpcode, DNSOpcode) = default;
};

inline constexpr DNSOpcode DNSOpcode::query{0};
inline constexpr DNSOpcode DNSOpcode::inverseQuery{1};
inline constexpr DNSOpcode DNSOpcode::status{2};
inline constexpr DNSOpcode DNSOpcode::notify{4};
inline constexpr DNSOpcode DNSOpcode::update{5};

// Response code: the low 12 bits (4 header bits and 8 extended bits, RFC 6891 section 6.1.3).
struct DNSRCode
{
    std::uint16_t rawValue = 0;

    constexpr DNSRCode() = default;
    // The caller joins the two parts before construction: extended bits 1 and header bits 0 give 1
    // * 16 + 0 = 16, badVers. Bits above the twelfth are dropped, so 0x1003 becomes 3.
    constexpr explicit DNSRCode(std::uint16_t value) : rawValue(value & 0x0FFF) {}

    static const DNSRCode noError, formErr, servFail, nxDomain, notImp, refused, yxDomain, yxRRSet, nxRRSet,
        notAuth, notZone, badVers, badCookie;

    std::string name() const;
    std::string description() const { return name(); }
    // One plain-language sentence.
    std::string explanation() const;

    friend constexpr bool operator==(DNSRCode, DNSRCode) = default;
};

inline constexpr DNSRCode DNSRCode::noError{0};
inline constexpr DNSRCode DNSRCode::formErr{1};
inline constexpr DNSRCode DNSRCode::servFail{2};
inline constexpr DNSRCode DNSRCode::nxDomain{3};
inline constexpr DNSRCode DNSRCode::notImp{4};
inline constexpr DNSRCode DNSRCode::refused{5};
inline constexpr DNSRCode DNSRCode::yxDomain{6};
inline constexpr DNSRCode DNSRCode::yxRRSet{7};
inline constexpr DNSRCode DNSRCode::nxRRSet{8};
inline constexpr DNSRCode DNSRCode::notAuth{9};
inline constexpr DNSRCode DNSRCode::notZone{10};
inline constexpr DNSRCode DNSRCode::badVers{16};
inline constexpr DNSRCode DNSRCode::badCookie{23};

// The flag bits of the header's second word. Only the bits of 0x87B0 are ever kept: opcode,
// rcode and the reserved Z bit never enter.
struct DNSHeaderFlags
{
    // The union of the seven flag constants below. A flag added without widening this mask would
    // be built as zero; contains() would then be true for it on any set, and names() would list it
    // every time.
    static constexpr std::uint16_t mask = 0x87B0;

    // Code that writes this directly must keep to the mask: insert() and the list constructor do
    // not mask again.
    std::uint16_t rawValue = 0;

    constexpr DNSHeaderFlags() = default;
    constexpr explicit DNSHeaderFlags(std::uint16_t value) : rawValue(value & mask) {}
    // Builds the union: {qr, rd} gives 0x8000 | 0x0100 = 0x8100. Duplicates have no effect.
    constexpr DNSHeaderFlags(std::initializer_list<DNSHeaderFlags> flags)
    {
        for (auto f : flags)
            rawValue |= f.rawValue;
    }

    static const DNSHeaderFlags qr, aa, tc, rd, ra, ad, cd;

    constexpr bool isEmpty() const { return rawValue == 0; }
    // Asks for all bits of other, not just one: 0x8100 does not contain 0x8180. An empty other is
    // contained in any set.
    constexpr bool contains(DNSHeaderFlags other) const { return (rawValue & other.rawValue) == other.rawValue; }
    // ~ works on a promoted int and sets its high bits, but the 16-bit rawValue on the left clears
    // them again.
    constexpr bool isSubset(DNSHeaderFlags other) const { return (rawValue & ~other.rawValue) == 0; }
    constexpr bool isSuperset(DNSHeaderFlags other) const { return other.isSubset(*this); }
    constexpr bool isDisjoint(DNSHeaderFlags other) const { return (rawValue & other.rawValue) == 0; }
    constexpr void insert(DNSHeaderFlags other) { rawValue |= other.rawValue; }
    // Flags of other that are not set here make no difference. The cast cuts the promoted int back
    // to 16 bits.
    constexpr void remove(DNSHeaderFlags other) { rawValue &= static_cast<std::uint16_t>(~other.rawValue); }
    constexpr void update(DNSHeaderFlags other) { insert(other); }

    friend constexpr DNSHeaderFlags operator|(DNSHeaderFlags l, DNSHeaderFlags r)
    {
        return DNSHeaderFlags(static_cast<std::uint16_t>(l.rawValue | r.rawValue));
    }
    friend constexpr DNSHeaderFlags operator&(DNSHeaderFlags l, DNSHeaderFlags r)
    {
        return DNSHeaderFlags(static_cast<std::uint16_t>(l.rawValue & r.rawValue));
    }
    // Keeps the flags found in exactly one operand: 0x8100 ^ 0x0180 = 0x8080, so RD cancels out
    // and QR and RA remain.
    friend constexpr DNSHeaderFlags operator^(DNSHeaderFlags l, DNSHeaderFlags r)
    {
        return DNSHeaderFlags(static_cast<std::uint16_t>(l.rawValue ^ r.rawValue));
    }
    // Subtraction: the flags of l that are not in r.
    friend constexpr DNSHeaderFlags operator-(DNSHeaderFlags l, DNSHeaderFlags r)
    {
        return DNSHeaderFlags(static_cast<std::uint16_t>(l.rawValue & ~r.rawValue));
    }

    // Names of the flags held, in the order QR AA TC RD RA AD CD.
    std::vector<std::string> names() const;
    std::string text() const;    // "QR RD RA"
    std::string digText() const; // "qr rd ra"

    friend constexpr bool operator==(DNSHeaderFlags, DNSHeaderFlags) = default;
};

inline constexpr DNSHeaderFlags DNSHeaderFlags::qr(std::uint16_t{0x8000});
inline constexpr DNSHeaderFlags DNSHeaderFlags::aa(std::uint16_t{0x0400});
inline constexpr DNSHeaderFlags DNSHeaderFlags::tc(std::uint16_t{0x0200});
inline constexpr DNSHeaderFlags DNSHeaderFlags::rd(std::uint16_t{0x0100});
inline constexpr DNSHeaderFlags DNSHeaderFlags::ra(std::uint16_t{0x0080});
inline constexpr DNSHeaderFlags DNSHeaderFlags::ad(std::uint16_t{0x0020});
inline constexpr DNSHeaderFlags DNSHeaderFlags::cd(std::uint16_t{0x0010});

// Names of DNSSEC algorithm numbers and DS digest types.
namespace DNSSECAlgorithm {
// A number without a name gives text such as "algorithm 200", so the result is not empty.
std::string name(std::uint8_t algorithm);
std::string digestName(std::uint8_t digestType);
} // namespace DNSSECAlgorithm

} // namespace vantrel::dns

// Allows use as a key in unordered containers. The number itself is the hash, so values that
// compare equal also hash equally, as those containers require.
template <>
struct std::hash<vantrel::dns::DNSRecordType>
{
    std::size_t operator()(vantrel::dns::DNSRecordType v) const { return v.rawValue; }
};
template <>
struct std::hash<vantrel::dns::DNSClass>
{
    std::size_t operator()(vantrel::dns::DNSClass v) const { return v.rawValue; }
};
template <>
struct std::hash<vantrel::dns::DNSRCode>
{
    std::size_t operator()(vantrel::dns::DNSRCode v) const { return v.rawValue; }
};
