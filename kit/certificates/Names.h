#pragma once

#include "coding/Coding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::certificates {

// An object identifier and the name the TLS library gives it (empty when it has none). We keep
// no OID table of our own: every name comes from the engine.
struct OIDName
{
    std::string oid;
    std::string name;

    // The name, or the dotted OID when the name is empty.
    std::string displayName() const;

    friend bool operator==(const OIDName&, const OIDName&) = default;
};

// One attribute of a distinguished name. Attributes of one multi-valued RDN share rdnIndex.
struct DNComponent
{
    std::string oid;
    std::string shortName;
    std::string longName;
    std::string value;
    std::int64_t rdnIndex = 0;

    friend bool operator==(const DNComponent&, const DNComponent&) = default;
};

// A subject or issuer name. oneLine is the engine's print of the name; it is stored as received
// and never rebuilt from the components.
struct DistinguishedName
{
    std::vector<DNComponent> components;
    std::string oneLine;

    // The value of the first component whose short name is exactly "CN" (even when empty).
    std::optional<std::string> commonName() const;
    // The value of the first component whose short name is exactly "O".
    std::optional<std::string> organization() const;
    bool isEmpty() const { return components.empty(); }

    friend bool operator==(const DistinguishedName&, const DistinguishedName&) = default;
};

// One general name (RFC 5280, section 4.2.1.6). The kind's raw text is both its label and its
// coded form.
struct GeneralName
{
    enum class Kind { dns, ip, email, uri, directoryName, registeredID, otherName, other };

    Kind kind = Kind::other;
    std::string value;

    // "DNS: example.org", "IP Address: 192.0.2.1", ...
    std::string displayText() const;

    friend bool operator==(const GeneralName&, const GeneralName&) = default;
};

std::string_view rawValue(GeneralName::Kind kind);
std::optional<GeneralName::Kind> fromRawValue(std::string_view text, coding::Tag<GeneralName::Kind>);

// The decoded authority key identifier extension (RFC 5280, section 4.2.1.1).
struct AuthorityKeyIdentifier
{
    std::optional<Bytes> keyIdentifier;
    std::vector<GeneralName> issuer;
    std::optional<std::string> serialHex;

    friend bool operator==(const AuthorityKeyIdentifier&, const AuthorityKeyIdentifier&) = default;
};

constexpr auto codingFields(coding::Tag<OIDName>)
{
    return coding::fields(coding::field("oid", &OIDName::oid), coding::field("name", &OIDName::name));
}

constexpr auto codingFields(coding::Tag<DNComponent>)
{
    return coding::fields(coding::field("oid", &DNComponent::oid),
                          coding::field("shortName", &DNComponent::shortName),
                          coding::field("longName", &DNComponent::longName),
                          coding::field("value", &DNComponent::value),
                          coding::field("rdnIndex", &DNComponent::rdnIndex));
}

constexpr auto codingFields(coding::Tag<DistinguishedName>)
{
    return coding::fields(coding::field("components", &DistinguishedName::components),
                          coding::field("oneLine", &DistinguishedName::oneLine));
}

constexpr auto codingFields(coding::Tag<GeneralName>)
{
    return coding::fields(coding::field("kind", &GeneralName::kind),
                          coding::field("value", &GeneralName::value));
}

constexpr auto codingFields(coding::Tag<AuthorityKeyIdentifier>)
{
    return coding::fields(coding::field("keyIdentifier", &AuthorityKeyIdentifier::keyIdentifier),
                          coding::field("issuer", &AuthorityKeyIdentifier::issuer),
                          coding::field("serialHex", &AuthorityKeyIdentifier::serialHex));
}

} // namespace vantrel::certificates
