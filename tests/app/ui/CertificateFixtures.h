/*
 * Supplies fixed certificates, keys, extensions and names for the view tests. Small builders for
 * name components and extensions feed serverCertificate and rootCertificate, which return fresh
 * values that a test may alter freely. Dates are offsets from testNow, so a view given the same
 * testNow reports the same day counts on every run. Nothing is parsed or checked: flags, texts and
 * hashes are set by hand and have to be kept consistent by whoever edits them.
 */
#pragma once

// Hand-built certificate descriptions for the view tests, as the engine would report them.

#include "certificates/CertificateInfo.h"
#include "protocol/Inspect.h"

#include <string>
#include <vector>

namespace vantrel::app::testing {

// Seconds in a day as a double, so fractional offsets such as 30.2 * day work in date arithmetic.
inline constexpr double day = certificates::secondsPerDay;
// 2026-03-01T12:00:00Z, the moment the view tests judge validity at.
inline constexpr Date testNow { 1772366400.0 };

// Takes both name forms because the cards label rows with the long one; the remaining two members
// get the same filler for every component.
inline certificates::DNComponent component(std::string shortName, std::string longName, std::string value)
{
    return { "", std::move(shortName), std::move(longName), std::move(value), 0 };
}

// The one-line form is not derived from the components, so a caller changing one has to change the
// other. Views fall back to it when there is no common name.
inline certificates::DistinguishedName name(std::vector<certificates::DNComponent> components, std::string oneLine)
{
    return { std::move(components), std::move(oneLine) };
}

// The library text is the same whatever names are passed, and is written without the space that
// the row's own "DNS: " lines have. Tests use that difference to tell the two copy actions apart.
inline certificates::CertificateExtension sanExtension(std::vector<std::string> dnsNames)
{
    using certificates::GeneralName;
    std::vector<GeneralName> names;
    for (auto& dns : dnsNames)
        names.push_back({ GeneralName::Kind::dns, std::move(dns) });
    certificates::CertificateExtension extension;
    extension.oid = "2.5.29.17";
    extension.name = "X509v3 Subject Alternative Name";
    extension.value = certificates::ext::SubjectAltName { names };
    extension.text = "DNS:example.org";
    return extension;
}

// The only extension builder here that sets critical, so tests use it when they need the critical
// badge.
inline certificates::CertificateExtension basicConstraints(bool isCA)
{
    certificates::CertificateExtension extension;
    extension.oid = "2.5.29.19";
    extension.name = "X509v3 Basic Constraints";
    extension.critical = true;
    extension.value = certificates::ext::BasicConstraints { isCA, std::nullopt };
    extension.text = isCA ? "CA:TRUE" : "CA:FALSE";
    return extension;
}

// Eight bytes, the shortest run that the extension row tests expect to be treated as a hex line.
inline certificates::CertificateExtension keyIdentifier()
{
    certificates::CertificateExtension extension;
    extension.oid = "2.5.29.14";
    extension.name = "X509v3 Subject Key Identifier";
    extension.value = certificates::ext::SubjectKeyIdentifier { Bytes { 0x3a, 0xf1, 0x09, 0x77, 0xc4, 0x5e, 0x2b, 0xdd } };
    extension.text = "3A:F1:09:77:C4:5E:2B:DD";
    return extension;
}

// The identifier doubles as the name, as for an extension without a readable one.
inline certificates::CertificateExtension genericExtension(std::string oid, std::string text)
{
    certificates::CertificateExtension extension;
    extension.oid = oid;
    extension.name = oid;
    // Copies the text, so this has to come before the move on the next line.
    extension.value = certificates::ext::Generic { text };
    extension.text = std::move(text);
    return extension;
}

// Has a curve and no exponent; rsaKey is the reverse, so the two cover both optional key rows.
inline certificates::PublicKeyInfo ecKey()
{
    certificates::PublicKeyInfo key;
    key.algorithm = certificates::PublicKeyInfo::Algorithm::ec;
    key.algorithmName = "id-ecPublicKey";
    key.bits = 256;
    key.curve = "prime256v1";
    key.spkiSHA256 = Bytes(32, 0xab);
    key.text = "Public-Key: (256 bit)";
    return key;
}

inline certificates::PublicKeyInfo rsaKey()
{
    certificates::PublicKeyInfo key;
    key.algorithm = certificates::PublicKeyInfo::Algorithm::rsa;
    key.algorithmName = "rsaEncryption";
    key.bits = 2048;
    key.rsaExponent = "65537 (0x10001)";
    key.spkiSHA256 = Bytes(32, 0x5c);
    key.text = "Public-Key: (2048 bit)";
    return key;
}

// A server certificate for example.org, valid from 100 days before testNow to 300 days after it.
inline certificates::CertificateInfo serverCertificate()
{
    // The CA and self-signed flags stay at their defaults, which the card test expects to read as
    // an end-entity certificate.
    certificates::CertificateInfo cert;
    cert.version = 3;
    cert.serialHex = "0A:B3:C4";
    cert.subject = name({ component("CN", "commonName", "example.org"), component("O", "organizationName", "Example") },
                        "CN=example.org, O=Example");
    cert.issuer = name({ component("C", "countryName", "FR"), component("O", "organizationName", "Example Trust"),
                         component("CN", "commonName", "Example Issuing CA 1") },
                       "C=FR, O=Example Trust, CN=Example Issuing CA 1");
    cert.notBefore = Date { testNow.secondsSince1970 - 100 * day };
    cert.notAfter = Date { testNow.secondsSince1970 + 300 * day };
    cert.publicKey = ecKey();
    cert.signatureAlgorithm = { "1.2.840.10045.4.3.2", "ecdsa-with-SHA256" };
    // Three DNS names give the header's "3 names", and four extensions fill two rows in each card
    // column. The last one has empty text.
    cert.extensions = { sanExtension({ "example.org", "www.example.org", "mail.example.org" }), basicConstraints(false),
                        keyIdentifier(), genericExtension("1.3.6.1.4.1.11129.2.4.3", "") };
    // Each hash repeats a different byte, so a row showing the wrong hash fails its comparison.
    cert.fingerprintSHA1 = Bytes(20, 0x1f);
    cert.fingerprintSHA256 = Bytes(32, 0xe2);
    cert.text = "Certificate:\n    Data:\n        Version: 3 (0x2)\n";
    return cert;
}

// A self-signed root authority without extensions.
inline certificates::CertificateInfo rootCertificate()
{
    certificates::CertificateInfo cert;
    cert.serialHex = "1";
    cert.subject = name({ component("CN", "commonName", "Example Root") }, "CN=Example Root");
    cert.issuer = cert.subject;
    cert.notBefore = Date { testNow.secondsSince1970 - 1000 * day };
    // With 20 days left, this root counts as expiring soon, and its header row takes the warning
    // tone.
    cert.notAfter = Date { testNow.secondsSince1970 + 20 * day };
    cert.publicKey = rsaKey();
    // The empty name is deliberate input: the facts card has to show the identifier instead.
    cert.signatureAlgorithm = { "1.2.840.113549.1.1.11", "" };
    cert.isCA = true;
    cert.isSelfSigned = true;
    cert.fingerprintSHA1 = Bytes(20, 0x01);
    cert.fingerprintSHA256 = Bytes(32, 0x02);
    return cert;
}

// An inspected object of the case at `index` (0 certificate, 1 private key, 2 request, 3 public key).
template <std::size_t index, class Value>
protocol::InspectedObject inspected(Value value)
{
    // The alternative has to be made active first, since std::get throws for one that is not held.
    // Choosing it by index lets the caller name the kind, and `value` must be assignable from the
    // argument.
    protocol::InspectedObject object { std::in_place_index<index> };
    std::get<index>(object).value = std::move(value);
    return object;
}

} // namespace vantrel::app::testing
