/*
 * Turns the protocol reports and certificate data into the strings, label and value rows and toned
 * verdict lines that the cards display. The functions keep nothing between calls and can be called
 * in any order; besides their arguments, only the date text depends on the system's time zone and
 * the default locale. Optional fields decide whether a line is left out, replaced by a fallback or
 * given a milder tone. The tone is chosen together with the wording, so a change to a case has to
 * keep the two in step.
 */
#include "tools/server/ui/ServerViewTexts.h"

#include "basics/Formatting.h"
#include "core/QtText.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

namespace vantrel::app::serverview {

namespace {

QString quoted(const QString& text)
{
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

QString localDateAndTime(Date date)
{
    // Seconds become whole milliseconds and the cast drops the rest: 1.2345 seconds gives 1234.
    const QDateTime moment
        = QDateTime::fromMSecsSinceEpoch(qint64(date.secondsSince1970 * 1000.0), QTimeZone::systemTimeZone());
    const QLocale locale;
    // The abbreviated month ("17 Dec 2026") in the locale's order of day and month, then the short time.
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // Each run of M becomes the short month name, whatever its length: "M/d/yy" turns into
    // "MMM/d/yy", and the next step makes the year four digits. Separators and order stay those of
    // the locale.
    format.replace(QRegularExpression(QStringLiteral("M+")), QStringLiteral("MMM"));
    format.replace(QRegularExpression(QStringLiteral("y+")), QStringLiteral("yyyy"));
    return locale.toString(moment.date(), format) + QStringLiteral(", ")
        + locale.toString(moment.time(), QLocale::ShortFormat);
}

} // namespace

// The first four rows are present in every result; the signature row is added only when the report
// has one.
std::vector<KeyValue> connectionRows(const protocol::TLSSessionReport& report)
{
    QString cipher = qtText(report.cipherSuite);
    // A count below 1 is left out rather than shown as "(0 bits)"; 256 adds " (256 bits)".
    if (report.cipherBits >= 1)
        cipher += QStringLiteral(" (%1 bits)").arg(report.cipherBits);
    std::vector<KeyValue> rows {
        KeyValue(QStringLiteral("Address"), qtText(report.resolvedAddress)),
        KeyValue(QStringLiteral("Protocol"), qtText(report.protocolVersion)),
        KeyValue(QStringLiteral("Cipher Suite"), cipher),
        KeyValue(QStringLiteral("Key Exchange"), qtText(protocol::displayText(report.keyExchangeGroup))),
    };
    if (const auto& signature = report.peerSignature) {
        QString text = qtText(signature->algorithm);
        // Without a digest the algorithm stands alone, so the text never ends in a dangling
        // "with".
        if (!signature->digest.empty())
            text += QStringLiteral(" with ") + qtText(signature->digest);
        rows.emplace_back(QStringLiteral("Server Signature"), text);
    }
    return rows;
}

QString timingText(const protocol::TLSSessionReport& report)
{
    return QStringLiteral("connect ") + qtText(Formatting::milliseconds(report.connectMilliseconds))
        + QStringLiteral(", handshake ") + qtText(Formatting::milliseconds(report.handshakeMilliseconds));
}

QString alpnText(const protocol::TLSSessionReport& report)
{
    return report.alpn ? qtText(*report.alpn) : QStringLiteral("None negotiated");
}

// The next update is optional in a staple; without it the text ends after the status.
QString stapledSummary(const protocol::OCSPStapleInfo& staple)
{
    QString text = QStringLiteral("Stapled \u2014 ") + qtText(staple.status);
    if (staple.nextUpdate)
        text += QStringLiteral(", next update ") + localDateAndTime(*staple.nextUpdate);
    return text;
}

// The comparison is case-sensitive: "good" must match exactly, while "REVOKED" may be followed by
// more text. Every other status, including an empty one, gets the warning tone.
Tone stapleTone(const std::string& status)
{
    if (status == "good")
        return Tone::good;
    if (status.starts_with("REVOKED"))
        return Tone::bad;
    return Tone::warning;
}

// The order here is the order on the card: trust, engine and hostname are present every time, then
// come the optional checks, and the purpose line only if there is a problem.
std::vector<VerdictLine> trustLines(const protocol::TLSSessionReport& report, const TrustInputs& inputs)
{
    std::vector<VerdictLine> lines;
    const QString trustLabel = inputs.anchored ? QStringLiteral("Anchor") : QStringLiteral("System");
    // No verdict yet means the evaluation is still going on, which must not look like a failure,
    // hence the neutral tone.
    if (const auto& verdict = inputs.systemTrust)
        lines.push_back({ trustLabel, qtText(verdict->message), verdict->isTrusted ? Tone::good : Tone::bad });
    else
        lines.push_back({ trustLabel, QStringLiteral("Evaluating\u2026"), Tone::neutral });

    const auto& verify = report.engineVerify;
    // Starts as the case of a positive code: the engine's own message in the bad tone. Code 0
    // replaces both text and tone, and a negative code keeps the message but softens it to a
    // warning.
    VerdictLine engine { qtText(protocol::displayName(report.engine.kind)), qtText(verify.message), Tone::bad };
    if (verify.code == 0) {
        engine.text = inputs.anchored ? QStringLiteral("Chain verifies against the given anchor")
                                      : QStringLiteral("Chain verifies against the system anchors");
        engine.tone = Tone::good;
    } else if (verify.code < 0) {
        engine.tone = Tone::warning;
    }
    lines.push_back(engine);

    const QString name = quoted(qtText(report.request.effectiveServerName()));
    if (report.hostnameMatches)
        lines.push_back({ QStringLiteral("Hostname"), QStringLiteral("Certificate matches ") + name, Tone::good });
    else
        lines.push_back({ QStringLiteral("Hostname"), QStringLiteral("Certificate does NOT match ") + name, Tone::bad });

    // Pointers to the optionals keep the three checks in a fixed order without copying them. A
    // check that has no result leaves no line.
    const std::pair<const char*, const std::optional<TonedText>*> optional[] = {
        { "Revocation", &inputs.revocation },
        { "DANE", &inputs.dane },
        { "CAA", &inputs.caa },
    };
    for (const auto& [label, line] : optional) {
        if (*line)
            lines.push_back({ QString::fromLatin1(label), qtText((*line)->text), (*line)->tone });
    }
    // The server's own certificate is the first in the chain. The test comes first because front()
    // on an empty vector is undefined.
    if (!report.peerChain.empty()) {
        if (const auto problem = report.peerChain.front().tlsServerPurposeProblem())
            lines.push_back({ QStringLiteral("Purpose"), qtText(*problem), Tone::bad });
    }
    return lines;
}

QString acceptableIssuersTitle(const protocol::ClientAuthReport& auth)
{
    return QStringLiteral("Acceptable issuers (%1)").arg(auth.acceptableIssuers.size());
}

// Does not look at the list itself, so it is meant for when that is empty. A server that asks
// without naming issuers takes any CA, while one that never asked gets just a dash.
QString noAcceptableIssuersText(const protocol::ClientAuthReport& auth)
{
    return auth.requested ? QStringLiteral("None listed (any CA)") : QStringLiteral("\u2014");
}

VerdictLine requestedLine(const protocol::ClientAuthReport& auth, bool hasPath)
{
    const QString label = QStringLiteral("Requested");
    // Must come before the plain test below, which would match this case too and lose the
    // post-handshake detail.
    if (auth.requested && auth.requestedDuringRequest) {
        return { label,
            QStringLiteral("The server asked for a client certificate while the path was requested (post-handshake)."),
            Tone::good };
    }
    if (auth.requested)
        return { label, QStringLiteral("The server asked for a client certificate."), Tone::good };
    // The path is mentioned only if one was requested; otherwise the sentence would speak of
    // something the user did not enter.
    return { label,
        QStringLiteral("The server did not ask for a client certificate")
            + (hasPath ? QStringLiteral(", not even for the path") : QString()) + QStringLiteral("."),
        Tone::neutral };
}

// Goes from what is missing to what is known: no identity, an identity nobody asked for, and then
// the three states of issuerAccepted.
VerdictLine identityLine(const protocol::ClientAuthReport& auth)
{
    const QString label = QStringLiteral("Identity");
    const QString subject = qtText(auth.identitySubject.value_or(std::string()));
    const QString issuer = qtText(auth.identityIssuer.value_or(std::string()));
    if (!auth.identityOffered) {
        // A missing identity is worth a warning only when the server asked for one.
        if (auth.requested)
            return { label, QStringLiteral("None offered: drop a client identity above to test it."), Tone::warning };
        return { label, QStringLiteral("None offered."), Tone::neutral };
    }
    // identityOffered alone means the identity was ready; without a request it was not sent.
    if (!auth.requested) {
        return { label, quoted(subject) + QStringLiteral(" was ready but not sent: a client only presents its certificate when asked."),
            Tone::neutral };
    }
    // Tests whether the optional holds a value, not whether that value is true. Unset means no
    // judgement on the issuer, so the line only names it; the dereference below relies on this
    // return.
    if (!auth.issuerAccepted) {
        return { label, QStringLiteral("Offered ") + quoted(subject) + QStringLiteral(" (issued by ") + issuer + QStringLiteral(")."),
            Tone::good };
    }
    if (*auth.issuerAccepted) {
        return { label, QStringLiteral("Offered ") + quoted(subject) + QStringLiteral("; its issuer is in the server's list."),
            Tone::good };
    }
    return { label,
        QStringLiteral("Offered ") + quoted(subject) + QStringLiteral(", but its issuer ") + quoted(issuer)
            + QStringLiteral(" is not in the server's list."),
        Tone::warning };
}

std::optional<VerdictLine> outcomeLine(const protocol::ClientAuthReport& auth, bool handshakeSucceeded)
{
    const QString label = QStringLiteral("Outcome");
    // Comes before the success case because in TLS 1.3 the client can finish its handshake before
    // the server has checked the certificate. A rejection then arrives as an alert on a connection
    // that seemed to succeed.
    if (const auto& alert = auth.alertAfterHandshake) {
        return VerdictLine { label,
            QStringLiteral("Right after the handshake the server sent: ") + qtText(*alert) + QStringLiteral(". ")
                + (auth.identityOffered ? QStringLiteral("It rejected the identity.")
                                        : QStringLiteral("It requires a client certificate.")),
            Tone::bad };
    }
    // Acceptance is claimed only if the handshake succeeded, the server asked and an identity was
    // offered. In the remaining cases, such as a failed handshake without an alert, there is no
    // outcome line.
    if (handshakeSucceeded && auth.requested && auth.identityOffered) {
        return VerdictLine { label, QStringLiteral("The server accepted the identity: the connection stayed open."),
            Tone::good };
    }
    return std::nullopt;
}

// Splits the headers so that both columns get about the same number of rows, counting those
// already above the headers on the left. With a status line, no problem and 10 headers, above is 2
// and half is 6, so 4 go left and 6 right. With 11 headers the rounding gives the left column the
// extra row.
std::size_t leftHeaderCount(const protocol::HTTPExchange& exchange)
{
    const std::size_t above = 1 + (exchange.statusLine ? 1 : 0) + (exchange.problem ? 1 : 0);
    const std::size_t half = (above + exchange.headers.size() + 1) / 2;
    // The sizes are unsigned, so half - above would wrap to a huge number when the upper rows
    // already fill the left half. With 3 rows above and 1 header, half is 2 and the result is 0.
    return std::min(exchange.headers.size(), half > above ? half - above : 0);
}

QString shownBody(const QString& body)
{
    // Characters as the user counts them: a surrogate pair is one.
    qsizetype characters = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        // Tested before the next character is counted, so a body of exactly the limit comes back
        // whole. With a limit of 3, "abc" is unchanged and "abcd" becomes "abc", a line break and
        // an ellipsis.
        if (characters == shownBodyCharacters)
            return body.left(i) + QStringLiteral("\n\u2026");
        // Steps over the second half of a pair, so the cut cannot fall inside one. A lone
        // surrogate counts as one character, and the size test keeps at(i + 1) within the text.
        if (body.at(i).isHighSurrogate() && i + 1 < body.size() && body.at(i + 1).isLowSurrogate())
            ++i;
        ++characters;
    }
    return body;
}

// Both the size and the truncated mark come from the exchange; the cut that shownBody makes for
// display changes neither.
QString bodyTitle(const protocol::HTTPExchange& exchange)
{
    return QStringLiteral("Response Body (%1 bytes%2)")
        .arg(exchange.bodyBytes)
        .arg(exchange.bodyTruncated ? QStringLiteral(", truncated") : QString());
}

// An issuer without a common name is shown by its one-line form.
QString issuerName(const certificates::CertificateInfo& certificate)
{
    return qtText(certificate.issuer.commonName().value_or(certificate.issuer.oneLine));
}

QString withoutSNICertificateText(const protocol::TLSSessionReport& report)
{
    if (report.peerChain.empty())
        return QStringLiteral("none");
    const auto& leaf = report.peerChain.front();
    return qtText(leaf.displayName()) + QStringLiteral(" \u2014 issued by ") + issuerName(leaf);
}

QString chainRowSubtitle(const certificates::CertificateInfo& certificate, Date now,
    const std::optional<RootRelation>& relation, bool revoked)
{
    // What sets the certificate apart comes first, so a row cut short still shows it.
    const QString dot = QStringLiteral(" \u00B7 ");
    QString text;
    if (revoked)
        text += QStringLiteral("revoked") + dot;
    if (relation) {
        // Any relation other than SystemRoot is labelled cross-signed, so a further alternative in
        // the variant would need a branch of its own here.
        text += (std::holds_alternative<RootRelation::SystemRoot>(relation->value) ? QStringLiteral("system trusted root")
                                                                                 : QStringLiteral("cross-signed root"))
            + dot;
    }
    return text + QStringLiteral("Issued by ") + issuerName(certificate) + dot
        + qtText(certificate.publicKey.summary()) + dot
        + qtText(certificate.validity(now, certificates::expiringSoonDays).text());
}

QString identityIssuedBy(const certificates::CertificateInfo& certificate, const certificates::KeyInfo& key,
    std::size_t certificateCount)
{
    QString text = QStringLiteral("Issued by ") + issuerName(certificate) + QStringLiteral(" \u00B7 ")
        + qtText(key.publicKey.summary());
    // The count includes the identity's own certificate: 3 gives "2 chain certificates", 2 gives
    // "1 chain certificate", and 0 or 1 adds nothing. The test also keeps the unsigned subtraction
    // from wrapping at 0.
    if (certificateCount >= 2) {
        const std::size_t others = certificateCount - 1;
        text += QStringLiteral(" \u00B7 %1 chain certificate").arg(others);
        if (others != 1)
            text += QLatin1Char('s');
    }
    return text;
}

} // namespace vantrel::app::serverview
