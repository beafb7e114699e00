/*
 * Lays out one certificate as a column of cards, words its key, dates and kind, and hands
 * certificates over to other tools of the window. Cards are not updated in place: each build
 * deletes the old ones and makes new ones from m_fields, judging validity at the moment passed in.
 * That destroys the extension rows too, so setFields first saves in m_expansion which of them were
 * open, then replaces m_fields, then builds. build reads the saved states once and clears them.
 */
#include "views/CertificateCards.h"
#include "views/ViewSupport.h"

#include "basics/Formatting.h"
#include "reports/CertificateReports.h"
#include "reports/LocalDates.h"
#include "views/CertificateSections.h"
#include "core/QtText.h"
#include "core/WindowModel.h"

#include <QVBoxLayout>

namespace vantrel::app {

namespace {

// Keeps the order of the components and gives a repeated one a row of its own. Without components
// the result is empty, and the card shows its empty text instead.
std::vector<KeyValue> nameRows(const certificates::DistinguishedName& name)
{
    std::vector<KeyValue> rows;
    for (const auto& component : name.components)
        rows.emplace_back(qtText(component.longName), qtText(component.value));
    return rows;
}

} // namespace

// The algorithm and digest rows are there for each key; size, curve and exponent appear only where
// the key has them, so callers cannot rely on a row's index. A bits value of 0 counts as no size.
std::vector<KeyValue> publicKeyRows(const certificates::PublicKeyInfo& key)
{
    std::vector<KeyValue> rows;
    rows.emplace_back(QStringLiteral("Algorithm"), qtText(key.algorithmName.empty() ? key.summary() : key.algorithmName));
    if (key.bits > 0)
        rows.emplace_back(QStringLiteral("Size"), QString::number(key.bits) + QStringLiteral(" bits"));
    if (key.curve)
        rows.emplace_back(QStringLiteral("Curve"), qtText(*key.curve));
    if (key.rsaExponent)
        rows.emplace_back(QStringLiteral("Exponent"), qtText(*key.rsaExponent));
    rows.emplace_back(QStringLiteral("SPKI SHA-256"), qtText(Formatting::hex(key.spkiSHA256, ":")), true);
    return rows;
}

QString localAndUTC(Date date)
{
    return qtText(Formatting::local(date)) + QStringLiteral("  (") + qtText(Formatting::utc(date)) + QLatin1Char(')');
}

// The order of the tests decides the answer. The cross-signed relation comes first because such a
// copy carries another authority's signature: with isCA true and isSelfSigned false it would
// otherwise be called intermediate. Failing that, the two flags choose among the other four texts.
QString CertificateCards::kindText(const certificates::CertificateInfo& cert,
                                   const std::optional<RootRelation>& relation)
{
    if (relation && std::holds_alternative<RootRelation::CrossSignedRoot>(relation->value))
        return QStringLiteral("Root certificate authority (cross-signed copy)");
    if (cert.isCA && cert.isSelfSigned)
        return QStringLiteral("Root certificate authority (self-signed)");
    if (cert.isCA)
        return QStringLiteral("Intermediate certificate authority");
    if (cert.isSelfSigned)
        return QStringLiteral("Self-signed end-entity certificate");
    return QStringLiteral("End-entity certificate");
}

CertificateCards::CertificateCards(CertificateCardsFields fields, Date now, int spacing, QWidget* parent)
    : QWidget(parent)
    , m_fields(std::move(fields))
{
    setObjectName(QStringLiteral("certificateCards"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(spacing);
    build(now);
}

void CertificateCards::setFields(CertificateCardsFields fields, Date now)
{
    // Must run before build, which deletes these rows. An entry of m_cards can be a TwoColumns
    // with the extension cards inside it, so the rows are searched for at any depth below it.
    for (QWidget* card : m_cards) {
        for (auto* row : card->findChildren<ExtensionRow*>()) {
            const QVariant place = row->property("extensionPlace");
            if (place.isValid())
                m_expansion[{ place.toPoint().x(), place.toPoint().y() }] = row->isExpanded();
        }
    }
    m_fields = std::move(fields);
    build(now);
}

void CertificateCards::build(Date now)
{
    // Taking a card out of the layout does not destroy it, so it is deleted as well, along with
    // the rows inside it. On the first build there is nothing to remove.
    for (QWidget* card : m_cards) {
        m_column->removeWidget(card);
        delete card;
    }
    m_cards.clear();
    const certificates::CertificateInfo& cert = m_fields.cert;
    const auto add = [this](QWidget* card) {
        m_cards.push_back(card);
        m_column->addWidget(card);
    };

    // Header: the certificate, then a revoked note, then a header note or the root relation.
    auto* header = named(new Card, "headerCard");
    std::optional<QString> goodNote = m_fields.headerNote;
    if (!goodNote && m_fields.rootRelation)
        goodNote = qtText(m_fields.rootRelation->explanation());
    // The last row has no divider, so each row must know whether a note follows it. With both
    // notes the flags are false, false, true; with one note false, true; with none the header row
    // itself gets true.
    header->addRow(new CertificateHeader(cert, m_fields.headerSymbol, m_fields.headerTint, now),
                   !m_fields.revokedNote && !goodNote);
    if (m_fields.revokedNote)
        header->addRow(new VerdictRow(*m_fields.revokedNote, Tone::bad), !goodNote);
    if (goodNote)
        header->addRow(new VerdictRow(*goodNote, Tone::good), true);
    add(header);

    add(new TwoColumns(named(new KeyValueCard(QStringLiteral("Subject"), nameRows(cert.subject),
                                              QStringLiteral("Empty subject")),
                             "subjectCard"),
                       named(new KeyValueCard(QStringLiteral("Issuer"), nameRows(cert.issuer),
                                              QStringLiteral("Empty issuer")),
                             "issuerCard")));

    const certificates::ValidityStatus status = cert.validity(now, certificates::expiringSoonDays);
    // The last argument tints the whole panel, so the tone of the status row also colours the two
    // date rows above it.
    auto* validity = named(new Card(QStringLiteral("Validity"), defaultCardInset, nullptr, true), "validityCard");
    validity->addRow(new ValueRow(QStringLiteral("Not Before"), localAndUTC(cert.notBefore)), false);
    validity->addRow(new ValueRow(QStringLiteral("Not After"), localAndUTC(cert.notAfter)), false);
    validity->addRow(new VerdictRow(qtText(status.text()), reports::TextReport::validityTone(status), QStringLiteral("Status")), true);
    auto* facts = named(new KeyValueCard(QStringLiteral("Certificate"),
                                         { KeyValue(QStringLiteral("Version"), QString::number(cert.version)),
                                           KeyValue(QStringLiteral("Serial Number"),
                                                    qtText(Formatting::serial(cert.serialHex)), true),
                                           KeyValue(QStringLiteral("Signature Algorithm"),
                                                    qtText(cert.signatureAlgorithm.displayName())),
                                           KeyValue(QStringLiteral("Kind"), kindText(cert, m_fields.rootRelation)) },
                                         QStringLiteral("None")),
                        "certificateCard");
    add(new TwoColumns(validity, facts));

    auto* key = named(new KeyValueCard(QStringLiteral("Public Key"), publicKeyRows(cert.publicKey),
                                       QStringLiteral("None")),
                      "publicKeyCard");
    auto* fingerprints = named(
        new KeyValueCard(QStringLiteral("Fingerprints"),
                         { KeyValue(QStringLiteral("SHA-256"), qtText(Formatting::hex(cert.fingerprintSHA256, ":")), true),
                           KeyValue(QStringLiteral("SHA-1"), qtText(Formatting::hex(cert.fingerprintSHA1, ":")), true) },
                         QStringLiteral("None")),
        "fingerprintsCard");
    add(new TwoColumns(key, fingerprints));

    if (!cert.extensions.empty()) {
        const std::size_t count = cert.extensions.size();
        // Rounds up, so an odd count puts the extra row on the left: 5 extensions give 3 and 2. A
        // single one gives 1 and 0, and no right card is made.
        const std::size_t leftCount = (count + 1) / 2;
        const auto half = [&](Card* card, int column, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                const int position = int(i - from);
                // A place with no saved state starts expanded, as on the first build. The key is
                // the place, not the extension, so a different extension at column 1, position 0
                // takes over the state saved there.
                const auto remembered = m_expansion.find({ column, position });
                const bool expanded = remembered == m_expansion.end() || remembered->second;
                auto* row = new ExtensionRow(cert.extensions[i], expanded);
                row->setProperty("extensionPlace", QPoint(column, position));
                card->addRow(row, i + 1 == to);
            }
        };
        auto* left = named(new Card(QStringLiteral("Extensions (%1)").arg(count)), "extensionsCard");
        half(left, 0, 0, leftCount);
        Card* right = nullptr;
        if (leftCount < count) {
            // A heading of one space keeps both panels at the same height.
            right = named(new Card(QStringLiteral(" ")), "moreExtensionsCard");
            half(right, 1, leftCount, count);
        }
        add(new TwoColumns(left, right));
    }
    m_expansion.clear();

    if (m_fields.showRaw)
        add(new LibraryOutputCard(qtText(cert.text), m_fields.engine));
}

void openInInspect(WindowModel& window, const certificates::CertificateInfo& certificate)
{
    window.handOver(ToolKind::inspect, certificate);
}

// The fingerprint test leaves out the certificate itself, which, when self-signed, would match its
// own issuer name. The first other certificate in chain order with the right subject is taken;
// when none matches, the issuer is handed over empty.
void checkRevocation(WindowModel& window, const certificates::CertificateInfo& certificate,
    const std::vector<certificates::CertificateInfo>& chain)
{
    std::optional<certificates::CertificateInfo> issuer;
    for (const auto& candidate : chain) {
        if (candidate.fingerprintSHA256 != certificate.fingerprintSHA256 && candidate.subject == certificate.issuer) {
            issuer = candidate;
            break;
        }
    }
    window.handOver(ToolKind::revocation, certificate, issuer);
}

} // namespace vantrel::app
