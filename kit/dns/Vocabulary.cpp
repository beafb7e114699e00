/*
 * Turns DNS protocol numbers and header flags into their mnemonics, and parses typed names back
 * into record types and classes. Numbers are looked up by scanning constant tables; one without a
 * row gets a generic name such as TYPE1234, so naming does not fail. Parsing trims and upper-cases
 * the text, tries the mnemonics and then the generic form through genericNumber. The tables are
 * read-only, so calls share no changing state.
 */
#include "dns/Vocabulary.h"

#include "dns/UnicodeText.h"

#include <array>
#include <charconv>
#include <unordered_map>

namespace vantrel::dns {

namespace {

struct Mnemonic
{
    std::uint16_t code;
    std::string_view name;
};

// The array size must equal the number of rows. A row too many fails to compile, but a row too few
// leaves an entry with code 0 and an empty name: type 0 would then print as nothing instead of
// TYPE0, and fromName would accept blank text as type 0.
constexpr std::array<Mnemonic, 35> recordTypes = {{
    {1, "A"},          {2, "NS"},       {5, "CNAME"},    {6, "SOA"},      {12, "PTR"},     {13, "HINFO"},
    {15, "MX"},        {16, "TXT"},     {28, "AAAA"},    {33, "SRV"},     {35, "NAPTR"},   {41, "OPT"},
    {43, "DS"},        {44, "SSHFP"},   {46, "RRSIG"},   {47, "NSEC"},    {48, "DNSKEY"},  {50, "NSEC3"},
    {51, "NSEC3PARAM"}, {52, "TLSA"},   {59, "CDS"},     {60, "CDNSKEY"}, {61, "OPENPGPKEY"}, {64, "SVCB"},
    {65, "HTTPS"},     {99, "SPF"},     {108, "EUI48"},  {109, "EUI64"},  {249, "TKEY"},   {250, "TSIG"},
    {251, "IXFR"},     {252, "AXFR"},   {255, "ANY"},    {256, "URI"},    {257, "CAA"},
}};

constexpr std::array<Mnemonic, 5> classes = {{
    {1, "IN"}, {3, "CH"}, {4, "HS"}, {254, "NONE"}, {255, "ANY"},
}};

constexpr std::array<Mnemonic, 5> opcodes = {{
    {0, "QUERY"}, {1, "IQUERY"}, {2, "STATUS"}, {4, "NOTIFY"}, {5, "UPDATE"},
}};

// Has a third column that Mnemonic lacks, so lookup does not take this table and the DNSRCode
// methods scan it themselves.
struct RCodeRow
{
    std::uint16_t code;
    std::string_view name;
    std::string_view explanation; // empty: the generic sentence
};

constexpr std::array<RCodeRow, 19> rcodes = {{
    {0, "NOERROR", "The server answered without error."},
    {1, "FORMERR", "The server could not parse the query."},
    {2, "SERVFAIL",
     "The server failed: often a DNSSEC validation failure, or no authoritative server could be reached."},
    {3, "NXDOMAIN", "The name does not exist."},
    {4, "NOTIMP", "The server does not implement this kind of query."},
    {5, "REFUSED", "The server refused the query: it does not recurse for outsiders, or a policy forbids it."},
    {6, "YXDOMAIN", ""},
    {7, "YXRRSET", ""},
    {8, "NXRRSET", ""},
    {9, "NOTAUTH", "The server is not authoritative for the zone."},
    {10, "NOTZONE", "The name is not within the zone."},
    {16, "BADVERS", "The server does not support this EDNS version."},
    {17, "BADKEY", ""},
    {18, "BADTIME", ""},
    {19, "BADMODE", ""},
    {20, "BADNAME", ""},
    {21, "BADALG", ""},
    {22, "BADTRUNC", ""},
    {23, "BADCOOKIE", "The server wants a DNS cookie it did not get."},
}};

// The first row with the code wins. The returned view points into a string literal, so it stays
// valid after the call.
template <std::size_t N>
std::optional<std::string_view> lookup(const std::array<Mnemonic, N>& table, std::uint16_t code)
{
    for (const auto& row : table) {
        if (row.code == code)
            return row.name;
    }
    return std::nullopt;
}

// "TYPE28" with prefix "TYPE": the decimal rest, 0-65535; at least one digit, nothing else.
std::optional<std::uint16_t> genericNumber(std::string_view text, std::string_view prefix)
{
    if (!text.starts_with(prefix) || text.size() == prefix.size())
        return std::nullopt;
    std::string_view rest = text.substr(prefix.size());
    unsigned value = 0;
    // from_chars takes no sign or white space for an unsigned value and reports overflow in ec.
    // The ptr test refuses trailing text such as "TYPE28X", and the last test refuses "TYPE65536".
    // Leading zeros pass: "TYPE0028" gives 28.
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc{} || ptr != rest.data() + rest.size() || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::string DNSRecordType::name() const
{
    // A linear scan over 35 rows is as quick as a map and needs no shared state.
    if (auto n = lookup(recordTypes, rawValue))
        return std::string(*n);
    return "TYPE" + std::to_string(rawValue);
}

std::optional<DNSRecordType> DNSRecordType::fromName(std::string_view text)
{
    // Upper-casing first lets "aaaa" match its row and "type28" match the prefix, which
    // genericNumber compares exactly.
    std::string upper = unicode::uppercased(unicode::trimmedBlanks(text));
    for (const auto& row : recordTypes) {
        if (row.name == upper)
            return DNSRecordType(row.code);
    }
    // Numbers that have a mnemonic are accepted in this form too: "TYPE28" gives the same value as
    // "AAAA".
    if (auto n = genericNumber(upper, "TYPE"))
        return DNSRecordType(*n);
    return std::nullopt;
}

const std::vector<DNSRecordType>& DNSRecordType::pickerTypes()
{
    static const std::vector<DNSRecordType> types = {a,   aaaa,  cname, mx,    ns,     txt, soa, ptr,
                                                     srv, caa, https, tlsa, dnskey, ds,  any};
    return types;
}

std::string DNSClass::name() const
{
    if (auto n = lookup(classes, rawValue))
        return std::string(*n);
    return "CLASS" + std::to_string(rawValue);
}

// Comparisons instead of a table scan allow a second spelling for two classes. The long forms do
// not survive a round trip: "chaos" parses to 3, whose name() is "CH". A class added to the table
// needs a branch here as well, or its mnemonic will not parse.
std::optional<DNSClass> DNSClass::fromName(std::string_view text)
{
    std::string upper = unicode::uppercased(unicode::trimmedBlanks(text));
    if (upper == "IN")
        return internet;
    if (upper == "CH" || upper == "CHAOS")
        return chaos;
    if (upper == "HS" || upper == "HESIOD")
        return hesiod;
    if (upper == "NONE")
        return none;
    if (upper == "ANY")
        return any;
    if (auto n = genericNumber(upper, "CLASS"))
        return DNSClass(*n);
    return std::nullopt;
}

std::string DNSOpcode::name() const
{
    if (auto n = lookup(opcodes, rawValue))
        return std::string(*n);
    return "OPCODE" + std::to_string(rawValue);
}

std::string DNSRCode::name() const
{
    for (const auto& row : rcodes) {
        if (row.code == rawValue)
            return std::string(row.name);
    }
    return "RCODE" + std::to_string(rawValue);
}

// A row with an empty explanation is passed over like a missing one, so both end in the generic
// sentence: 6 gives "The server answered with YXDOMAIN." and 11 gives "The server answered with
// RCODE11."
std::string DNSRCode::explanation() const
{
    for (const auto& row : rcodes) {
        if (row.code == rawValue && !row.explanation.empty())
            return std::string(row.explanation);
    }
    return "The server answered with " + name() + ".";
}

// Row order sets the output order. For 0x8180 the bits 0x8000, 0x0100 and 0x0080 match, giving QR,
// RD, RA.
std::vector<std::string> DNSHeaderFlags::names() const
{
    static constexpr std::array<std::pair<DNSHeaderFlags, std::string_view>, 7> rows = {{
        {qr, "QR"}, {aa, "AA"}, {tc, "TC"}, {rd, "RD"}, {ra, "RA"}, {ad, "AD"}, {cd, "CD"},
    }};
    std::vector<std::string> out;
    for (const auto& [flag, name] : rows) {
        if (contains(flag))
            out.emplace_back(name);
    }
    return out;
}

std::string DNSHeaderFlags::text() const
{
    std::string out;
    for (const auto& name : names()) {
        if (!out.empty())
            out.push_back(' ');
        out += name;
    }
    return out;
}

std::string DNSHeaderFlags::digText() const
{
    std::string out = text();
    // Adding 0x20 turns an ASCII capital into its small letter ('Q' 0x51 to 'q' 0x71); the range
    // test leaves the spaces alone.
    for (auto& c : out)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    return out;
}

namespace DNSSECAlgorithm {

std::string name(std::uint8_t algorithm)
{
    static constexpr std::array<Mnemonic, 12> names = {{
        {1, "RSAMD5"},
        {3, "DSA"},
        {5, "RSASHA1"},
        {6, "DSA-NSEC3-SHA1"},
        {7, "RSASHA1-NSEC3-SHA1"},
        {8, "RSASHA256"},
        {10, "RSASHA512"},
        {12, "ECC-GOST"},
        {13, "ECDSAP256SHA256"},
        {14, "ECDSAP384SHA384"},
        {15, "ED25519"},
        {16, "ED448"},
    }};
    if (auto n = lookup(names, algorithm))
        return std::string(*n);
    // The 8-bit value is promoted to int, so 200 prints as "algorithm 200" and not as a character.
    return "algorithm " + std::to_string(algorithm);
}

std::string digestName(std::uint8_t digestType)
{
    static constexpr std::array<Mnemonic, 4> names = {{
        {1, "SHA-1"},
        {2, "SHA-256"},
        {3, "GOST R 34.11-94"},
        {4, "SHA-384"},
    }};
    if (auto n = lookup(names, digestType))
        return std::string(*n);
    return "digest type " + std::to_string(digestType);
}

} // namespace DNSSECAlgorithm

} // namespace vantrel::dns
