/*
 * Turns inspected certificates, private keys, certificate requests and public keys into report
 * documents. Each document overload fills a ReportBuilder from top to bottom, using shared helpers
 * for names, public keys and extensions, and ends by asking the builder for the result. The
 * overload for an inspected object picks the matching one by the alternative it holds, and the
 * render functions ask the finished document for its text. Nothing is kept between calls, so the
 * order of the builder calls inside a function is what shapes its report.
 */
#include "reports/CertificateReports.h"

#include "basics/Formatting.h"
#include "basics/TextRules.h"
#include "reports/ReportBuilder.h"

#include <string_view>
#include <type_traits>
#include <variant>

namespace vantrel::reports::TextReport {

namespace {

using namespace certificates;

std::string colonHex(const Bytes& bytes)
{
    return Formatting::hex(bytes, ":");
}

// Opens its own section, so callers must not open one first. Size, curve and exponent appear only
// when the key has them, while the algorithm and the SPKI hash are always given.
void appendPublicKeyRows(ReportBuilder& b, const PublicKeyInfo& key)
{
    b.section("Public Key");
    // An empty algorithm name falls back to the key's summary, so the row is not left blank for
    // lack of a name.
    b.row("Algorithm", key.algorithmName.empty() ? key.summary() : key.algorithmName);
    if (key.bits > 0)
        b.row("Size", std::to_string(key.bits) + " bits");
    if (key.curve)
        b.row("Curve", *key.curve);
    if (key.rsaExponent)
        b.row("Exponent", *key.rsaExponent);
    b.row("SPKI SHA-256", colonHex(key.spkiSHA256));
}

// Writes one row per component in stored order; a name with two components of the same type gets
// two rows with the same label.
void appendNameRows(ReportBuilder& b, const DistinguishedName& name)
{
    for (const auto& component : name.components)
        b.row(component.longName, component.value);
}

// Names are indented by two spaces and their details by six. An extension for which describe gives
// no lines still shows its name.
void appendExtensionLines(ReportBuilder& b, const std::vector<CertificateExtension>& extensions)
{
    for (const auto& extension : extensions) {
        b.line("  " + extension.name + (extension.critical ? " (critical)" : ""));
        for (const auto& line : describe(extension.value))
            b.line("      " + line);
    }
}

std::string_view encodingText(KeyInfo::Encoding encoding)
{
    // Has no default label, so compilers that check enum switches can point out a new enumerator.
    // The return after it covers a value outside the enumeration.
    switch (encoding) {
    case KeyInfo::Encoding::traditional:
        return "Traditional PEM (PKCS#1 / SEC 1)";
    case KeyInfo::Encoding::pkcs8:
        return "PKCS#8 PEM";
    case KeyInfo::Encoding::pkcs8Encrypted:
        return "PKCS#8 PEM, encrypted";
    case KeyInfo::Encoding::traditionalEncrypted:
        return "Traditional PEM, encrypted";
    case KeyInfo::Encoding::der:
        return "DER";
    case KeyInfo::Encoding::pkcs12:
        return "PKCS#12 bundle";
    case KeyInfo::Encoding::jks:
        return "Java keystore (JKS)";
    }
    return "DER";
}

std::string kindText(const CertificateInfo& certificate)
{
    // The combined case must come first: a self-signed CA would otherwise be caught by the plain
    // CA test and lose its root label.
    if (certificate.isCA && certificate.isSelfSigned)
        return "Root CA (self-signed)";
    if (certificate.isCA)
        return "CA";
    if (certificate.isSelfSigned)
        return "Self-signed end-entity";
    return "End-entity";
}

std::string sctLine(const SCTInfo& sct)
{
    // Shortens the log ID to its first 16 hex digits, which are 8 bytes as no separator is used;
    // the ellipsis in the line marks the cut.
    const std::string logID = Formatting::hex(sct.logID, "").substr(0, 16);
    // The encoded version counts from zero, so a stored 0 is shown as "v1".
    return "v" + std::to_string(sct.version + 1) + " log " + logID + "\u2026 at " + Formatting::gmt(sct.timestamp)
        + " (" + sct.signatureAlgorithm + ")";
}

} // namespace

// Expired and not yet valid share one tone. The final return gives an unexpected kind the bad tone
// as well, so it cannot pass for a good one.
Tone validityTone(const ValidityStatus& status)
{
    switch (status.kind) {
    case ValidityStatus::Kind::valid:
        return Tone::good;
    case ValidityStatus::Kind::expiringSoon:
        return Tone::warning;
    case ValidityStatus::Kind::expired:
    case ValidityStatus::Kind::notYetValid:
        return Tone::bad;
    }
    return Tone::bad;
}

// Selects a branch at compile time for the type the variant holds. Lines come back without the
// outer indent, which appendExtensionLines adds.
std::vector<std::string> describe(const ExtensionValue& value)
{
    std::vector<std::string> out;
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, ext::SubjectAltName> || std::is_same_v<V, ext::IssuerAltName>) {
                for (const auto& name : v.value)
                    out.push_back(name.displayText());
            } else if constexpr (std::is_same_v<V, ext::BasicConstraints>) {
                std::string line = v.isCA ? "CA: TRUE" : "CA: FALSE";
                // Asks whether a path length is present, not whether it is above zero: a CA
                // limited to 0 reads "CA: TRUE, path length 0".
                if (v.pathLength)
                    line += ", path length " + std::to_string(*v.pathLength);
                out.push_back(std::move(line));
            } else if constexpr (std::is_same_v<V, ext::KeyUsage>) {
                // All usages share one line, joined by commas, unlike the extended usages below,
                // which get a line each. An empty list still yields one empty line.
                std::string line;
                for (std::size_t i = 0; i < v.value.size(); ++i)
                    line += (i > 0 ? ", " : "") + v.value[i];
                out.push_back(std::move(line));
            } else if constexpr (std::is_same_v<V, ext::ExtendedKeyUsage>) {
                for (const auto& purpose : v.value)
                    out.push_back(purpose.displayName());
            } else if constexpr (std::is_same_v<V, ext::SubjectKeyIdentifier>) {
                out.push_back(colonHex(v.value));
            } else if constexpr (std::is_same_v<V, ext::AuthorityKeyIdentifier>) {
                // The three parts are independent: any of them may be absent, and an identifier
                // with none of them gives no lines.
                if (v.value.keyIdentifier)
                    out.push_back("Key ID: " + colonHex(*v.value.keyIdentifier));
                for (const auto& name : v.value.issuer)
                    out.push_back("Issuer: " + name.displayText());
                if (v.value.serialHex)
                    out.push_back("Serial: " + Formatting::serial(*v.value.serialHex));
            } else if constexpr (std::is_same_v<V, ext::CRLDistributionPoints>) {
                // Points follow each other without a divider; within each, the names come first,
                // then the reasons, then the CRL issuers.
                for (const auto& point : v.value) {
                    for (const auto& name : point.names)
                        out.push_back(name.displayText());
                    for (const auto& reason : point.reasons)
                        out.push_back("Reasons: " + reason);
                    for (const auto& name : point.crlIssuer)
                        out.push_back("CRL Issuer: " + name.displayText());
                }
            } else if constexpr (std::is_same_v<V, ext::AuthorityInfoAccess>) {
                for (const auto& access : v.value)
                    out.push_back(access.method.displayName() + ": " + access.location.value);
            } else if constexpr (std::is_same_v<V, ext::CertificatePolicies>) {
                for (const auto& policy : v.value) {
                    out.push_back(policy.policy.displayName());
                    // Two extra spaces set a qualifier under its policy, which makes eight in the
                    // finished report.
                    for (const auto& qualifier : policy.qualifiers)
                        out.push_back("  " + qualifier);
                }
            } else if constexpr (std::is_same_v<V, ext::SignedCertificateTimestamps>) {
                for (const auto& sct : v.value)
                    out.push_back(sctLine(sct));
            } else {
                // Makes the build fail when the variant gains a type that has no branch above,
                // instead of treating it as generic text.
                static_assert(std::is_same_v<V, ext::Generic>);
                // Splits the text at line feeds and drops pieces that are empty after trimming:
                // "a\n\nb\n" gives "a" and "b". The piece after the last line feed is handled
                // before the loop ends, so text without any line feed still yields its line.
                std::string_view rest = v.text;
                while (true) {
                    const auto end = rest.find('\n');
                    const std::string_view piece = text::trimmingBlanks(rest.substr(0, end));
                    if (!piece.empty())
                        out.emplace_back(piece);
                    if (end == std::string_view::npos)
                        break;
                    // Skips the line feed too. It was found inside `rest`, so end + 1 is at most
                    // the remaining size; after a final line feed `rest` is empty and the next
                    // pass ends the loop.
                    rest.remove_prefix(end + 1);
                }
            }
        },
        value);
    return out;
}

ReportDocument document(const CertificateInfo& c, Date now)
{
    ReportBuilder b("Certificate: " + c.displayName());
    // Worked out once, so that the status text and its tone come from the same judgement.
    const ValidityStatus status = c.validity(now, expiringSoonDays);

    b.section("Summary");
    b.row("Subject", c.subject.oneLine);
    b.row("Issuer", c.issuer.oneLine);
    b.row("Status", status.text(), validityTone(status));
    b.row("Public Key", c.publicKey.summary());
    b.row("Kind", kindText(c));

    b.section("Subject");
    appendNameRows(b, c.subject);
    b.section("Issuer");
    appendNameRows(b, c.issuer);

    b.section("Validity");
    b.row("Not Before", Formatting::gmt(c.notBefore));
    b.row("Not After", Formatting::gmt(c.notAfter));

    b.section("Details");
    b.row("Version", std::to_string(c.version));
    // Shows the same serial number in two notations, with the decimal one in parentheses.
    b.row("Serial Number", Formatting::serial(c.serialHex) + " (" + Formatting::serialDecimal(c.serialHex) + ")");
    b.row("Signature Algorithm", c.signatureAlgorithm.displayName());

    appendPublicKeyRows(b, c.publicKey);

    // The heading is added only when there is something to put under it.
    if (!c.extensions.empty()) {
        b.section("Extensions");
        appendExtensionLines(b, c.extensions);
    }

    b.section("Fingerprints");
    b.row("SHA-256", colonHex(c.fingerprintSHA256));
    b.row("SHA-1", colonHex(c.fingerprintSHA1));

    b.raw(c.text);
    b.verbatim(c.pem);
    return b.document();
}

// Describes the key through its public half, which also supplies the title. Unlike the other
// reports it makes no verbatim call; adding one for the PEM would put the private key into the
// output.
ReportDocument document(const KeyInfo& key, bool includeText)
{
    ReportBuilder b("Private Key: " + key.publicKey.summary());
    b.section("Summary");
    b.row("Encoding", std::string(encodingText(key.encoding)));
    // Tells how the key was stored, which is separate from the encoding row above.
    b.row("Encrypted", key.wasEncrypted ? "Yes (decrypted for inspection)" : "No");
    appendPublicKeyRows(b, key.publicKey);
    // The library's dump of a private key prints its secret components.
    if (includeText)
        b.raw(key.text);
    return b.document();
}

ReportDocument document(const CSRInfo& request)
{
    ReportBuilder b("Certificate Request: " + request.displayName());
    b.section("Subject");
    appendNameRows(b, request.subject);

    b.section("Details");
    b.row("Version", std::to_string(request.version));
    b.row("Signature Algorithm", request.signatureAlgorithm.displayName());
    // Only words a result already held in the request; the signature is not checked here.
    if (request.signatureValid)
        b.row("Signature", "Verifies with the request's public key", Tone::good);
    else
        b.row("Signature", "DOES NOT VERIFY", Tone::bad);

    appendPublicKeyRows(b, request.publicKey);

    if (!request.requestedExtensions.empty()) {
        b.section("Requested Extensions");
        appendExtensionLines(b, request.requestedExtensions);
    }
    if (!request.attributes.empty()) {
        b.section("Attributes");
        // Lists each attribute by name and OID; the contents of the attribute are not shown.
        for (const auto& attribute : request.attributes)
            b.row(attribute.displayName(), attribute.oid);
    }

    b.raw(request.text);
    b.verbatim(request.pem);
    return b.document();
}

ReportDocument document(const PublicKeyInfo& key)
{
    ReportBuilder b("Public Key: " + key.summary());
    appendPublicKeyRows(b, key);
    b.raw(key.text);
    b.verbatim(key.pem);
    return b.document();
}

// Certificates are judged at the moment of the call; a caller that needs a fixed time uses the
// overload that takes `now`. The flag matters only for a private key.
ReportDocument document(const protocol::InspectedObject& object, bool includePrivateKeyText)
{
    return std::visit(
        [&](const auto& o) {
            using O = std::decay_t<decltype(o)>;
            // Certificates and private keys need a second argument, so they are named here. Any
            // other alternative must have a document overload that takes its value alone, or the
            // build fails.
            if constexpr (std::is_same_v<O, coding::Case<"certificate", CertificateInfo>>)
                return document(o.value, Date::now());
            else if constexpr (std::is_same_v<O, coding::Case<"privateKey", KeyInfo>>)
                return document(o.value, includePrivateKeyText);
            else
                return document(o.value);
        },
        object);
}

// Builds the whole document and then its text, so both forms have the same content for the same
// arguments.
std::string render(const protocol::InspectedObject& object, bool includePrivateKeyText)
{
    return document(object, includePrivateKeyText).renderText();
}

std::string render(const CertificateInfo& certificate, Date now)
{
    return document(certificate, now).renderText();
}

std::string render(const KeyInfo& key, bool includeText)
{
    return document(key, includeText).renderText();
}

std::string render(const CSRInfo& request)
{
    return document(request).renderText();
}

std::string render(const PublicKeyInfo& key)
{
    return document(key).renderText();
}

} // namespace vantrel::reports::TextReport
