/*
 * Turns the result of one TLS probe into a ReportDocument, and its client certificate part also
 * into plain sentences. The session document is fed to a ReportBuilder from top to bottom, so the
 * order of the calls is the order of the sections; small helpers add the stapling row, the HTTP
 * section and the client authentication rows. Optional parts of the probe result either leave out
 * their row or section or show a fixed text. The text rendering goes through the same document,
 * and no state is kept between calls.
 */
#include "reports/SessionReports.h"

#include "basics/Formatting.h"
#include "basics/TextRules.h"
#include "reports/CertificateReports.h"
#include "reports/ReportBuilder.h"

#include <string_view>

namespace vantrel::reports::TextReport {

namespace {

using namespace protocol;

// The views point at string literals, so they stay valid after the call. The switch has no
// default, which lets a compiler that checks enum switches point out a protocol added later.
std::string_view starttlsTitle(STARTTLSProtocol protocol)
{
    switch (protocol) {
    case STARTTLSProtocol::smtp:
        return "SMTP";
    case STARTTLSProtocol::lmtp:
        return "LMTP";
    case STARTTLSProtocol::imap:
        return "IMAP";
    case STARTTLSProtocol::pop3:
        return "POP3";
    case STARTTLSProtocol::ftp:
        return "FTP";
    case STARTTLSProtocol::nntp:
        return "NNTP";
    case STARTTLSProtocol::xmpp:
        return "XMPP";
    case STARTTLSProtocol::irc:
        return "IRC";
    case STARTTLSProtocol::sieve:
        return "Sieve";
    }
    // Reached only by a value outside the cases above; without it the function could run off its
    // end.
    return "SMTP";
}

// substr cuts the count to the text's length, so a text shorter than the prefix compares unequal
// instead of reading past its end.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

void appendStapling(ReportBuilder& b, const OCSPStapleStatus& stapling)
{
    // get_if gives null for any other alternative of the variant, and those share one row without
    // a tone.
    const auto* stapled = std::get_if<coding::Case<"stapled", OCSPStapleInfo>>(&stapling);
    if (!stapled) {
        b.row("OCSP Stapling", "No response stapled");
        return;
    }
    const OCSPStapleInfo& info = stapled->value;
    // The status comes first and each date is added only when present, so a response without a
    // next update still reads as a clean comma-separated list.
    std::vector<std::string> parts{info.status};
    if (info.thisUpdate)
        parts.push_back("this update " + Formatting::gmt(*info.thisUpdate));
    if (info.nextUpdate)
        parts.push_back("next update " + Formatting::gmt(*info.nextUpdate));
    // Warning is the fallback for a status that is neither of the two below. "good" must match
    // exactly, while "REVOKED" is matched as a prefix, so further text after it still gives bad;
    // both comparisons are case-sensitive.
    Tone tone = Tone::warning;
    if (info.status == "good")
        tone = Tone::good;
    else if (startsWith(info.status, "REVOKED"))
        tone = Tone::bad;
    b.row("OCSP Stapling", text::joined(parts, ", "), tone);
}

void appendHTTP(ReportBuilder& b, const HTTPExchange& http)
{
    b.section("HTTP Response");
    b.row("Request", http.requestLine);
    // The text comes from the status line but the tone from the separately stored number: a line
    // without a number is shown as bad.
    if (http.statusLine)
        b.row("Status", *http.statusLine, httpStatusTone(http.status));
    for (const auto& header : http.headers)
        b.row(header.name, header.value);
    if (http.problem)
        b.row("Problem", *http.problem, Tone::bad);
    // A body held as text is printed; a missing one with a byte count above zero is only
    // mentioned, and with a count of zero nothing is said. The size shown is bodyBytes, not the
    // length of the printed text.
    if (http.body) {
        b.line("Body (" + std::to_string(http.bodyBytes) + " bytes" + (http.bodyTruncated ? ", truncated" : "")
               + "):");
        b.verbatim(*http.body);
    } else if (http.bodyBytes > 0) {
        b.row("Body", std::to_string(http.bodyBytes) + " bytes, not text");
    }
}

// The pointer leads into the caller's map, so it must not outlive the notes; null means the
// certificate has no note.
const ReportRow* noteFor(const CertificateNotes& notes, const certificates::CertificateInfo& certificate)
{
    const auto it = notes.find(certificate.fingerprintSHA256);
    return it == notes.end() ? nullptr : &it->second;
}

std::string orQuestionMark(const std::optional<std::string>& text)
{
    return text ? *text : "?";
}

std::string requestSentence(const ClientAuthReport& report)
{
    // The post-handshake case must be tested first, since requested is true there as well and the
    // next test would catch it.
    if (report.requested && report.requestedDuringRequest)
        return "The server asked for a client certificate while the path was requested (post-handshake).";
    if (report.requested)
        return "The server asked for a client certificate.";
    return "The server did not ask for a client certificate.";
}

} // namespace

std::vector<ReportRow> clientAuthRows(const ClientAuthReport& report)
{
    std::vector<ReportRow> rows;
    rows.push_back({"Request", requestSentence(report), Tone::neutral});

    // A non-empty list is shown whether or not a request was recorded. An empty one means "any CA"
    // only after a request; otherwise no row is added.
    if (!report.acceptableIssuers.empty()) {
        rows.push_back({"Acceptable issuers (" + std::to_string(report.acceptableIssuers.size()) + ")",
                        text::joined(report.acceptableIssuers, "; "), std::nullopt});
    } else if (report.requested) {
        rows.push_back({"Acceptable issuers", "none listed (any CA)", std::nullopt});
    }

    if (report.identityOffered && report.requested) {
        std::string text = "Offered: " + orQuestionMark(report.identitySubject) + " \u2014 issued by "
            + orQuestionMark(report.identityIssuer);
        // issuerAccepted has three states: an empty optional equals neither true nor false, so an
        // unknown answer adds no sentence and leaves the tone good. Only an explicit false turns
        // the row into a warning.
        if (report.issuerAccepted == true)
            text += ". Its issuer is in the server's list.";
        else if (report.issuerAccepted == false)
            text += ". Its issuer is NOT in the server's list.";
        rows.push_back({"Identity", text, report.issuerAccepted == false ? Tone::warning : Tone::good});
    } else if (report.requested) {
        rows.push_back({"Identity", "No identity was offered.", Tone::warning});
    } else if (report.identityOffered) {
        rows.push_back({"Identity",
                        "Ready but not sent (the server did not ask): " + orQuestionMark(report.identitySubject),
                        Tone::neutral});
    }

    if (report.alertAfterHandshake)
        rows.push_back({"After the handshake", "The server sent: " + *report.alertAfterHandshake, Tone::bad});
    return rows;
}

// Follows the same branches as clientAuthRows, but as sentences without tones and with one line
// per issuer; a change to the cases in one belongs in the other too.
std::vector<std::string> describe(const ClientAuthReport& report)
{
    std::vector<std::string> out{requestSentence(report)};

    if (!report.acceptableIssuers.empty()) {
        out.push_back("Acceptable issuers (" + std::to_string(report.acceptableIssuers.size()) + "):");
        for (const auto& issuer : report.acceptableIssuers)
            out.push_back("  - " + issuer);
    } else if (report.requested) {
        out.push_back("The server listed no acceptable issuers (any CA).");
    }

    if (report.identityOffered && report.requested) {
        out.push_back("Identity offered: " + orQuestionMark(report.identitySubject) + " \u2014 issued by "
                      + orQuestionMark(report.identityIssuer));
        if (report.issuerAccepted == true)
            out.push_back("Its issuer is in the server's list.");
        else if (report.issuerAccepted == false)
            out.push_back("Its issuer is NOT in the server's list.");
    } else if (report.requested) {
        out.push_back("No identity was offered.");
    } else if (report.identityOffered) {
        out.push_back("Identity ready but not sent (the server did not ask): "
                      + orQuestionMark(report.identitySubject));
    }

    if (report.alertAfterHandshake)
        out.push_back("Right after the handshake the server sent: " + *report.alertAfterHandshake);
    return out;
}

ReportDocument document(const TLSSessionReport& report, const std::optional<std::string>& systemTrust,
                        std::optional<bool> systemTrusted, const CertificateNotes& notes, Date now,
                        TrustAnchors anchors)
{
    const TLSProbeRequest& request = report.request;
    const std::string port = std::to_string(request.port);
    const std::string serverName = request.effectiveServerName();
    ReportBuilder b("TLS Check: " + request.host + ":" + port);

    b.section("Connection");
    b.row("Host", request.host);
    b.row("Port", port);
    // Shown only when the connection went to a different host than the one asked about.
    if (const std::string dialHost = request.dialHost(); dialHost != request.host)
        b.row("Connected To", dialHost);
    b.row("Address", report.resolvedAddress);
    b.row("Server Name (SNI)", request.indicatedServerName().value_or("not sent"));
    if (request.starttls)
        b.row("STARTTLS", std::string(starttlsTitle(*request.starttls)));
    b.row("Engine", report.engine.shortText());
    b.row("Protocol", report.protocolVersion);
    // The strength is added from 1 bit up: 256 gives " (256 bits)", while 0 leaves the suite name
    // alone.
    b.row("Cipher Suite",
          report.cipherSuite + (report.cipherBits >= 1 ? " (" + std::to_string(report.cipherBits) + " bits)" : ""));
    b.row("Key Exchange", displayText(report.keyExchangeGroup));
    if (report.peerSignature) {
        const PeerSignature& signature = *report.peerSignature;
        b.row("Server Signature", signature.algorithm + (signature.digest.empty() ? "" : " with " + signature.digest));
    }
    b.row("ALPN", report.alpn ? *report.alpn : "none");
    b.row("Session Resumed", report.sessionResumed ? "Yes" : "No");
    appendStapling(b, report.ocspStapling);
    b.row("Connect Time", Formatting::milliseconds(report.connectMilliseconds));
    b.row("Handshake Time", Formatting::milliseconds(report.handshakeMilliseconds));

    const bool given = anchors == TrustAnchors::given;
    b.section("Trust");
    // The outcome only colours the text, so without systemTrust no row appears even if
    // systemTrusted is set. The inner test asks whether an outcome exists; its value then picks
    // good or bad, and without one the row has no tone.
    if (systemTrust) {
        std::optional<Tone> tone;
        if (systemTrusted)
            tone = *systemTrusted ? Tone::good : Tone::bad;
        b.row(given ? "Anchor" : "System", *systemTrust, tone);
    }
    // The engine verified against request.anchorsDER; say which anchors those were.
    const std::string engineLabel(displayName(report.engine.kind));
    if (report.engineVerify.code == 0) {
        b.row(engineLabel,
              given ? "Chain verifies against the given anchor" : "Chain verifies against the system anchors",
              Tone::good);
    } else {
        b.row(engineLabel, report.engineVerify.message, Tone::bad);
    }
    if (report.hostnameMatches)
        b.row("Hostname", "Matches " + serverName, Tone::good);
    else
        b.row("Hostname", "Does NOT match " + serverName, Tone::bad);
    // front() needs a non-empty chain. Only the first certificate is checked for the server
    // purpose, not the issuers after it.
    if (!report.peerChain.empty()) {
        if (auto problem = report.peerChain.front().tlsServerPurposeProblem())
            b.row("Purpose", *problem, Tone::bad);
    }

    if (report.clientAuth) {
        b.section("Client Authentication");
        // clientAuthRows returns a fresh vector that lives as long as the loop, so its strings can
        // be moved out without touching the report.
        for (auto& row : clientAuthRows(*report.clientAuth))
            b.row(std::move(row.label), std::move(row.value), row.tone);
    }

    if (report.http)
        appendHTTP(b, *report.http);

    if (!report.preTLSTranscript.empty()) {
        b.section("STARTTLS Dialogue");
        b.lines(report.preTLSTranscript);
    }

    const auto& chain = report.peerChain;
    const std::string count = std::to_string(chain.size());
    b.section("Certificate Chain (" + count + ")");
    std::vector<ReportTableRow> rows;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const auto& certificate = chain[i];
        const ReportRow* note = noteFor(notes, certificate);
        const auto status = certificate.validity(now, certificates::expiringSoonDays);
        std::string name = certificate.displayName();
        if (note)
            name += " \u2014 " + note->value;
        // The six cells must stay in the order of the headings passed to b.table below. A note's
        // own tone wins over the validity tone; a note without a tone changes the name cell only.
        rows.push_back({{std::to_string(i + 1), std::move(name), certificate.issuer.oneLine,
                         Formatting::gmt(certificate.notBefore) + " \u2013 " + Formatting::gmt(certificate.notAfter)
                             + " (" + status.text() + ")",
                         certificate.publicKey.summary(), Formatting::hex(certificate.fingerprintSHA256, ":")},
                        note && note->tone ? note->tone : validityTone(status)});
    }
    b.table({"#", "Certificate", "Issuer", "Valid", "Key", "SHA-256"}, std::move(rows));

    for (std::size_t i = 0; i < chain.size(); ++i) {
        const auto& certificate = chain[i];
        b.part("Certificate " + std::to_string(i + 1) + " of " + count + ": " + certificate.displayName());
        if (const ReportRow* note = noteFor(notes, certificate))
            b.row(note->label, note->value, note->tone);
        // Only the blocks of the single-certificate document are taken; its title is dropped
        // because the part heading above already names the certificate.
        b.append(document(certificate, now).blocks);
    }
    return b.document();
}

std::string render(const TLSSessionReport& report, const std::optional<std::string>& systemTrust, Date now,
                   TrustAnchors anchors)
{
    // Without an outcome the trust row keeps its text and loses its tone, which plain text does
    // not print for rows anyway.
    return document(report, systemTrust, std::nullopt, {}, now, anchors).renderText();
}

Tone httpStatusTone(std::optional<std::int64_t> status)
{
    if (!status)
        return Tone::bad;
    // The order matters: 302 ends here as good, 401 and 403 are picked out next, and what remains,
    // such as 404 or 500, is bad.
    if (*status < 400)
        return Tone::good;
    if (*status == 401 || *status == 403)
        return Tone::warning;
    return Tone::bad;
}

} // namespace vantrel::reports::TextReport
