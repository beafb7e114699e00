#include "tools/revocation/ui/RevocationResultCards.h"

#include "core/QtText.h"
#include "reports/LocalDates.h"
#include "reports/RevocationReports.h"
#include "views/Cards.h"
#include "views/ValueRow.h"

#include <QStringList>

namespace vantrel::app {

namespace {

using protocol::RevocationStatus;

QString dateText(Date date)
{
    return qtText(Formatting::utc(date));
}

// The fields both answers share.
struct Answer
{
    const std::string& url;
    const std::optional<RevocationStatus>& status;
    const std::optional<Date>& revokedAt;
    const std::optional<std::string>& reason;
    bool signatureVerified;
    const std::optional<std::string>& signatureNote;
    const std::optional<std::string>& problem;
    bool isCurrent;
};

// A good answer vouches for the certificate only when verified and current (RFC 5280 §6.3.3).
Tone statusTone(RevocationStatus status, bool signatureVerified, bool isCurrent)
{
    switch (status) {
    case RevocationStatus::good:
        return signatureVerified && isCurrent ? Tone::good : Tone::warning;
    case RevocationStatus::revoked:
        return Tone::bad;
    case RevocationStatus::unknown:
        break;
    }
    return Tone::warning;
}

// The address row and the answer's problem; true when status rows follow.
bool addHead(Card& card, const QString& addressLabel, const Answer& answer)
{
    // The address alone is the card's last row.
    const bool alone = !answer.problem && !answer.status;
    card.addRow(new ValueRow(addressLabel, answer.url.empty() ? QStringLiteral("\u2014") : qtText(answer.url)), alone);
    if (answer.problem)
        card.addRow(new VerdictRow(qtText(*answer.problem), Tone::warning, QStringLiteral("Answer")), true);
    if (!answer.status)
        return false;
    const std::string status = reports::TextReport::statusText(
        *answer.status, answer.revokedAt, answer.reason, [](Date date) { return Formatting::utc(date); });
    card.addRow(new VerdictRow(qtText(status), statusTone(*answer.status, answer.signatureVerified, answer.isCurrent),
                    QStringLiteral("Status")),
        false);
    if (answer.signatureVerified) {
        card.addRow(
            new VerdictRow(QStringLiteral("Verified against the issuer"), Tone::good, QStringLiteral("Signature")),
            false);
    } else {
        QString text = QStringLiteral("NOT verified");
        if (answer.signatureNote)
            text += QStringLiteral(": ") + qtText(*answer.signatureNote);
        card.addRow(new VerdictRow(text, Tone::bad, QStringLiteral("Signature")), false);
    }
    return true;
}

// The answer's dates; a warning when it is not current.
QWidget* validityRow(
    const std::optional<Date>& first, const char* firstWord, const std::optional<Date>& nextUpdate, bool isCurrent)
{
    const QString text = revocationValidityText(first, firstWord, nextUpdate, isCurrent);
    if (isCurrent)
        return new ValueRow(QStringLiteral("Validity"), text);
    return new VerdictRow(text, Tone::warning, QStringLiteral("Validity"));
}

Card* ocspCard(const protocol::OCSPResult& ocsp, QWidget* parent)
{
    auto* card = new Card(QStringLiteral("OCSP"), defaultCardInset, nullptr, false, parent);
    card->setObjectName(QStringLiteral("ocspCard"));
    if (!addHead(*card, QStringLiteral("Responder"),
            { ocsp.url, ocsp.status, ocsp.revokedAt, ocsp.reason, ocsp.signatureVerified, ocsp.signatureNote,
                ocsp.problem, ocsp.isCurrent }))
        return card;
    card->addRow(validityRow(ocsp.thisUpdate, "this update", ocsp.nextUpdate, ocsp.isCurrent), false);
    if (ocsp.producedAt)
        card->addRow(new ValueRow(QStringLiteral("Produced At"), dateText(*ocsp.producedAt)), false);
    if (!ocsp.nonceMatched) {
        card->addRow(new VerdictRow(QStringLiteral("No nonce in the answer: it may be a pre-produced (cached) response, "
                                                   "which is common."),
                         Tone::neutral, QStringLiteral("Freshness")),
            true);
    } else if (*ocsp.nonceMatched) {
        card->addRow(new VerdictRow(QStringLiteral("The responder echoed our nonce: a fresh answer."), Tone::good,
                         QStringLiteral("Freshness")),
            true);
    } else {
        card->addRow(new VerdictRow(QStringLiteral("The responder sent a different nonce."), Tone::bad,
                         QStringLiteral("Freshness")),
            true);
    }
    return card;
}

Card* crlCard(const protocol::CRLResult& crl, QWidget* parent)
{
    auto* card = new Card(QStringLiteral("CRL"), defaultCardInset, nullptr, false, parent);
    card->setObjectName(QStringLiteral("crlCard"));
    if (!addHead(*card, QStringLiteral("Distribution Point"),
            { crl.url, crl.status, crl.revokedAt, crl.reason, crl.signatureVerified, crl.signatureNote, crl.problem,
                crl.isCurrent }))
        return card;
    card->addRow(new ValueRow(QStringLiteral("Issued By"), qtText(crl.issuerName)), false);
    card->addRow(validityRow(crl.lastUpdate, "last update", crl.nextUpdate, crl.isCurrent), false);
    card->addRow(new ValueRow(QStringLiteral("Entries"), revocationEntriesText(crl.entryCount, crl.byteCount)), true);
    return card;
}

} // namespace

QString revocationValidityText(
    const std::optional<Date>& first, const char* firstWord, const std::optional<Date>& nextUpdate, bool isCurrent)
{
    QStringList parts;
    if (first)
        parts << QString::fromUtf8(firstWord) + QLatin1Char(' ') + dateText(*first);
    if (nextUpdate)
        parts << QStringLiteral("next update ") + dateText(*nextUpdate);
    QString text = parts.join(QStringLiteral(", "));
    if (!isCurrent)
        text += QStringLiteral(" \u2014 not current");
    return text;
}

QString revocationEntriesText(std::int64_t entryCount, std::int64_t byteCount)
{
    return QString::number(entryCount) + QStringLiteral(" revoked certificate")
        + (entryCount == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" \u00b7 ") + QString::number(byteCount)
        + QStringLiteral(" bytes");
}

std::vector<Card*> revocationResultCards(const protocol::RevocationResult& result, QWidget* parent)
{
    std::vector<Card*> cards;
    if (!result.issuerMatches) {
        auto* warning = new Card(std::nullopt, defaultCardInset, nullptr, false, parent);
        warning->setObjectName(QStringLiteral("issuerWarningCard"));
        warning->addRow(new VerdictRow(QStringLiteral("\u201c") + qtText(result.issuer.displayName())
                                + QStringLiteral("\u201d did not issue this certificate: the verdicts below cannot be "
                                                 "verified."),
                            Tone::bad),
            true);
        cards.push_back(warning);
    }
    if (result.ocsp)
        cards.push_back(ocspCard(*result.ocsp, parent));
    if (result.crl)
        cards.push_back(crlCard(*result.crl, parent));
    return cards;
}

} // namespace vantrel::app
