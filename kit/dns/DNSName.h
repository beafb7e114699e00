#pragma once

#include "dns/DNSFailure.h"
#include "dns/WireReader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::dns {

// A domain name held as its wire labels, leftmost first; the root has none. Internationalised
// labels are held as A-labels and ASCII letters in lower case, so equality is byte-exact.
struct DNSName
{
    std::vector<Bytes> labels;

    DNSName() = default;
    // Stores the labels unchanged; tests nothing.
    explicit DNSName(std::vector<Bytes> labels) : labels(std::move(labels)) {}

    // A typed name: trims, lower-cases, NFC, IDNA A-labels. Fails with kind invalidName.
    [[nodiscard]] static DNSResult<DNSName> parse(std::string_view text);
    static const DNSName& root();

    bool isRoot() const { return labels.empty(); }
    std::size_t labelCount() const { return labels.size(); }
    std::optional<DNSName> parent() const;
    bool isSubdomain(const DNSName& other) const;
    // The labels parsed from `text` put in front of this name.
    [[nodiscard]] DNSResult<DNSName> prefixed(std::string_view text) const;

    // Escaped presentation text without the trailing dot ("." for the root).
    std::string ascii() const;
    // As ascii, with A-labels shown as Unicode where they decode.
    std::string unicode() const;
    // Absolute form: ascii followed by "." ("." for the root).
    std::string fqdn() const;
    std::string description() const { return fqdn(); }
    std::size_t wireLength() const;

    static DNSName reverse(const std::array<std::uint8_t, 4>& ipv4);
    static DNSName reverse(const std::array<std::uint8_t, 16>& ipv6);
    // The reverse name of an IPv4 or IPv6 address text; none for anything else.
    static std::optional<DNSName> reverse(std::string_view address);
    static bool isAddress(std::string_view text);

    // Uncompressed wire form, exactly as held.
    void appendWireForm(Bytes& buffer) const;
    // Reads a possibly compressed name at the reader's position (RFC 1035 section 4.1.4).
    // On failure (kind malformed) the reader's position is left unchanged.
    [[nodiscard]] static DNSResult<DNSName> read(WireReader& reader);

    friend bool operator==(const DNSName&, const DNSName&) = default;
};

std::size_t hashValue(const DNSName& name);

// The escaped text of one label: "\\" and "." escaped, bytes outside 0x21-0x7E as "\DDD".
std::string escapeLabel(std::span<const std::uint8_t> label);

} // namespace vantrel::dns

template <>
struct std::hash<vantrel::dns::DNSName>
{
    std::size_t operator()(const vantrel::dns::DNSName& v) const { return vantrel::dns::hashValue(v); }
};
