/*
 * Turns an inspected certificate, private key, signing request or public key into a column of
 * cards. ObjectCards::setObject first tries to update the content already shown in place, which
 * works for certificates and requests, and otherwise builds a new content widget and swaps it for
 * the old one. The key, request and public key columns share CardColumn, which lists the cards it
 * lays out so that a rebuild can delete them. A request is rebuilt in a fixed order: the expansion
 * of the old extension rows is read into m_expansion, the old cards are deleted, the new rows look
 * themselves up in the map, and the map is emptied.
 */
#include "views/ObjectCards.h"
#include "views/ViewSupport.h"

#include "views/Cards.h"
#include "views/CertificateCards.h"
#include "views/CertificateSections.h"
#include "core/QtText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vantrel::app {

namespace {

Card* headerCard(ObjectHeader* header)
{
    auto* card = named(new Card, "headerCard");
    // True marks the last row of a card; the header is the only row here.
    card->addRow(header, true);
    return card;
}

KeyValueCard* publicKeyCard(const certificates::PublicKeyInfo& key)
{
    // Shared by the three columns below, so a key's rows read the same whether it stands alone,
    // belongs to a private key or comes in a request.
    return named(new KeyValueCard(QStringLiteral("Public Key"), publicKeyRows(key), QStringLiteral("None")),
                 "publicKeyCard");
}

// The note under a decrypted key's header: a symbol and a sentence in the secondary colour.
QWidget* decryptedNote()
{
    auto* note = new QWidget;
    note->setObjectName(QStringLiteral("decryptedNote"));
    // Set before anything is measured or added: the symbol's size below comes from this font, and
    // the text label inherits it as a child of the note.
    note->setFont(textFont(note->font(), TextStyle::callout));
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The symbol is as tall as a line of text but at least 12: a line height of 17 gives 17, one
    // of 10 gives 12.
    auto* symbol = new SymbolView("lock.open", secondaryColor, qMax(12, note->fontMetrics().height()), note);
    symbol->setObjectName(QStringLiteral("decryptedSymbol"));
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* text = new QLabel(QStringLiteral("Was encrypted — decrypted in memory for this window only"), note);
    text->setObjectName(QStringLiteral("decryptedText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(text, 1, Qt::AlignVCenter);
    return note;
}

} // namespace

QString encodingText(certificates::KeyInfo::Encoding encoding)
{
    using Encoding = certificates::KeyInfo::Encoding;
    // Without a default case, a compiler that checks enum switches can point at an encoding added
    // later without a text. A value outside the enumeration ends at the empty string below.
    switch (encoding) {
    case Encoding::traditional:
        return QStringLiteral("Traditional PEM (PKCS#1 / SEC 1)");
    case Encoding::pkcs8:
        return QStringLiteral("PKCS#8 PEM");
    case Encoding::pkcs8Encrypted:
        return QStringLiteral("PKCS#8 PEM, encrypted");
    case Encoding::traditionalEncrypted:
        return QStringLiteral("Traditional PEM, encrypted");
    case Encoding::der:
        return QStringLiteral("DER");
    case Encoding::pkcs12:
        return QStringLiteral("From a PKCS#12 bundle");
    case Encoding::jks:
        return QStringLiteral("From a Java keystore (JKS)");
    }
    return QString();
}

// --- CardColumn ---

CardColumn::CardColumn(int spacing, QWidget* parent)
    : QWidget(parent)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(spacing);
}

void CardColumn::clearCards()
{
    // Deletes at once instead of with deleteLater(), so old and new cards never stand in the
    // column together. Pointers to the old cards and their rows dangle afterwards; whatever must
    // survive has to be read first.
    for (QWidget* card : m_cards) {
        m_column->removeWidget(card);
        delete card;
    }
    m_cards.clear();
}

void CardColumn::addCard(QWidget* card)
{
    // The order of calls is the order on screen. The list must hold the same widgets as the
    // layout, because clearCards() goes by the list alone.
    m_cards.push_back(card);
    m_column->addWidget(card);
}

// --- KeyCards ---

KeyCards::KeyCards(const certificates::KeyInfo& key, bool showRaw, protocol::EngineKind engine, int spacing,
                   QWidget* parent)
    : CardColumn(spacing, parent)
{
    setObjectName(QStringLiteral("keyCards"));
    const QString encoding = encodingText(key.encoding);
    // wasEncrypted decides both the note in the header and the Encrypted row below, so the two
    // cannot disagree.
    addCard(headerCard(new ObjectHeader("key.fill", qtText(key.publicKey.summary()) + QStringLiteral(" private key"),
                                        encoding, key.wasEncrypted ? decryptedNote() : nullptr)));
    auto* privateKey = named(new KeyValueCard(QStringLiteral("Private Key"),
                                              { KeyValue(QStringLiteral("Encoding"), encoding),
                                                KeyValue(QStringLiteral("Encrypted"),
                                                         key.wasEncrypted
                                                             ? QStringLiteral("Yes (decrypted for inspection)")
                                                             : QStringLiteral("No")) },
                                              QStringLiteral("None")),
                             "privateKeyCard");
    addCard(new TwoColumns(privateKey, publicKeyCard(key.publicKey)));
    if (showRaw)
        addCard(new LibraryOutputCard(qtText(key.text), engine));
}

// --- CSRCards ---

CSRCards::CSRCards(const certificates::CSRInfo& csr, bool showRaw, protocol::EngineKind engine, int spacing,
                   QWidget* parent)
    : CardColumn(spacing, parent)
{
    setObjectName(QStringLiteral("csrCards"));
    build(csr, showRaw, engine);
}

void CSRCards::setRequest(const certificates::CSRInfo& csr, bool showRaw, protocol::EngineKind engine)
{
    // Must run before build(), which deletes these rows. The search covers all descendants, since
    // an extension row sits in a card that is itself inside a TwoColumns entry of cards(). Rows
    // with the same OID share one map entry, so the one visited last decides for all of them.
    for (QWidget* card : cards()) {
        for (auto* row : card->findChildren<ExtensionRow*>())
            m_expansion[row->property("extensionOID").toString().toStdString()] = row->isExpanded();
    }
    build(csr, showRaw, engine);
}

void CSRCards::build(const certificates::CSRInfo& csr, bool showRaw, protocol::EngineKind engine)
{
    clearCards();

    auto* verdict = new VerdictRow(csr.signatureValid ? QStringLiteral("Signature verifies with the request's own key")
                                                      : QStringLiteral("Signature does NOT verify"),
                                   csr.signatureValid ? Tone::good : Tone::bad);
    verdict->setFont(textFont(verdict->font(), TextStyle::callout));
    addCard(headerCard(new ObjectHeader("doc.badge.plus", qtText(csr.displayName()),
                                        QStringLiteral("Certificate signing request · ") + qtText(csr.publicKey.summary()),
                                        verdict)));

    std::vector<KeyValue> subject;
    for (const auto& component : csr.subject.components)
        subject.emplace_back(qtText(component.longName), qtText(component.value));
    auto* subjectCard
        = named(new KeyValueCard(QStringLiteral("Subject"), subject, QStringLiteral("Empty subject")), "subjectCard");
    auto* request = named(new Card(QStringLiteral("Request")), "requestCard");
    request->addRow(new ValueRow(QStringLiteral("Version"), QString::number(csr.version)), false);
    request->addRow(new ValueRow(QStringLiteral("Signature Algorithm"), qtText(csr.signatureAlgorithm.displayName())),
                    false);
    // The signature row is the last one only when no attributes row follows. With two attributes
    // the flag is false here, and the single row that joins both names with a comma gets true.
    request->addRow(new VerdictRow(csr.signatureValid ? QStringLiteral("Verifies") : QStringLiteral("Does not verify"),
                                   csr.signatureValid ? Tone::good : Tone::bad,
                                   QStringLiteral("Signature")),
                    csr.attributes.empty());
    if (!csr.attributes.empty()) {
        QStringList names;
        for (const auto& attribute : csr.attributes)
            names << qtText(attribute.displayName());
        request->addRow(new ValueRow(QStringLiteral("Attributes"), names.join(QStringLiteral(", "))), true);
    }
    addCard(new TwoColumns(subjectCard, request));

    // Stays null when the request asks for no extensions, and TwoColumns then gets null as its
    // second card.
    Card* extensions = nullptr;
    if (!csr.requestedExtensions.empty()) {
        const auto count = csr.requestedExtensions.size();
        extensions = named(new Card(QStringLiteral("Requested Extensions (%1)").arg(count)), "requestedExtensionsCard");
        for (std::size_t i = 0; i < count; ++i) {
            const auto& extension = csr.requestedExtensions[i];
            const auto remembered = m_expansion.find(extension.oid);
            // An OID that is not in the map starts expanded, so on the first build, with an empty
            // map, every row is open. On a rebuild a row that was closed is found with false and
            // stays closed, while an extension new to the request opens.
            auto* row = new ExtensionRow(extension, remembered == m_expansion.end() || remembered->second);
            // setRequest() has only the widgets to go by when it collects their state, so the OID
            // travels on the row. The property name must be the same in both places.
            row->setProperty("extensionOID", qtText(extension.oid));
            extensions->addRow(row, i + 1 == count);
        }
    }
    // Emptied once the rows are built, so the state of an extension missing from this request is
    // not applied if a later request brings it back.
    m_expansion.clear();
    addCard(new TwoColumns(publicKeyCard(csr.publicKey), extensions));

    if (showRaw)
        addCard(new LibraryOutputCard(qtText(csr.text), engine));
}

// --- PublicKeyCards ---

PublicKeyCards::PublicKeyCards(const certificates::PublicKeyInfo& key, bool showRaw, protocol::EngineKind engine,
                               int spacing, QWidget* parent)
    : CardColumn(spacing, parent)
{
    setObjectName(QStringLiteral("publicKeyCards"));
    addCard(headerCard(
        new ObjectHeader("key", qtText(key.summary()) + QStringLiteral(" public key"), qtText(key.algorithmName))));
    addCard(publicKeyCard(key));
    if (showRaw)
        addCard(new LibraryOutputCard(qtText(key.text), engine));
}

// --- ObjectCards ---

ObjectCards::ObjectCards(const protocol::InspectedObject& object, bool showRaw, protocol::EngineKind engine,
                         std::optional<RootRelation> rootRelation, Date now, int spacing, QWidget* parent)
    : QWidget(parent)
    , m_spacing(spacing)
{
    setObjectName(QStringLiteral("objectCards"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Comes last because setObject() needs m_layout. With m_content still null both casts in it
    // fail, and the content is built from scratch.
    setObject(object, showRaw, engine, std::move(rootRelation), now);
}

void ObjectCards::setObject(const protocol::InspectedObject& object, bool showRaw, protocol::EngineKind engine,
                            std::optional<RootRelation> rootRelation, Date now)
{
    // The same certificate or request shown again keeps its extension rows' expansion.
    if (auto* certificates = qobject_cast<CertificateCards*>(m_content)) {
        if (const auto* certificate = std::get_if<0>(&object)) {
            // Starts from the fields in use and replaces four of them, so the rest of what the
            // cards hold in their fields is carried over.
            CertificateCardsFields fields = certificates->fields();
            fields.cert = certificate->value;
            fields.showRaw = showRaw;
            fields.engine = engine;
            fields.rootRelation = std::move(rootRelation);
            certificates->setFields(std::move(fields), now);
            return;
        }
    }
    if (auto* requests = qobject_cast<CSRCards*>(m_content)) {
        // The indices 0 and 2 depend on the order of the alternatives in InspectedObject, while
        // the visitor below goes by caseName. Reordering the variant means changing the indices.
        if (const auto* request = std::get_if<2>(&object)) {
            requests->setRequest(request->value, showRaw, engine);
            return;
        }
    }

    // The new content is complete before the old one is removed, so an exception while building
    // leaves the old cards in place. rootRelation is moved from at most once: the update above
    // returns, and the visitor runs a single branch.
    QWidget* content = std::visit(
        [&](const auto& item) -> QWidget* {
            using Case = std::decay_t<decltype(item)>;
            // Chosen at compile time for each alternative, so item.value has the type that the
            // constructor in that branch takes. The last branch receives whatever the three names
            // do not match.
            if constexpr (Case::caseName == "certificate") {
                CertificateCardsFields fields;
                fields.cert = item.value;
                fields.showRaw = showRaw;
                fields.engine = engine;
                fields.rootRelation = std::move(rootRelation);
                return new CertificateCards(std::move(fields), now, m_spacing);
            } else if constexpr (Case::caseName == "privateKey") {
                // Keys have no update in place: setting the same key again builds a new column.
                return new KeyCards(item.value, showRaw, engine, m_spacing);
            } else if constexpr (Case::caseName == "certificateRequest") {
                return new CSRCards(item.value, showRaw, engine, m_spacing);
            } else {
                return new PublicKeyCards(item.value, showRaw, engine, m_spacing);
            }
        },
        object);
    if (m_content) {
        m_layout->removeWidget(m_content);
        delete m_content;
    }
    m_content = content;
    m_layout->addWidget(m_content);
}

} // namespace vantrel::app
