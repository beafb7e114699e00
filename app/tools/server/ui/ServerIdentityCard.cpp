/*
 * Shows the client identity for Client Auth, either as a card with the loaded certificate or as a
 * drop zone asking for one. Nothing is updated in place: each refresh empties the block and builds
 * it again from the state's identity and identity problem. Drops and the Remove button change the
 * state, and a later refresh shows the outcome.
 */
#include "tools/server/ui/ServerView.h"

#include "core/QtText.h"
#include "core/WindowModel.h"
#include "tools/server/ui/ServerFormParts.h"
#include "tools/server/ui/ServerViewTexts.h"
#include "views/Cards.h"
#include "views/CertificateSections.h"
#include "views/DropZone.h"
#include "views/ValueRow.h"
#include "views/ViewSupport.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::app {

// Does nothing in a view that has no identity block. The widgets made here are not kept in
// members, because the next call replaces them.
void ServerView::refreshIdentity()
{
    if (!m_identityBlock)
        return;
    clearLayout(*m_identityLayout);
    const auto& identity = m_state.identity();
    const auto& problem = m_state.identityProblem();
    // An identity can be loaded and still have no certificate that matches its key. It then counts
    // as absent for the display, and the drop zone is shown again together with any problem.
    const auto certificate = identity ? identity->matchingCertificate() : std::nullopt;
    if (identity && certificate) {
        auto* card = new Card(QStringLiteral("Client identity"), defaultCardInset, nullptr, false, m_identityBlock);
        card->setObjectName(QStringLiteral("identityCard"));
        auto* row = new QWidget();
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        line->setAlignment(Qt::AlignTop);
        SymbolView* symbol = nullptr;
        line->addWidget(symbolColumn("person.badge.key.fill", accentColor, 22, 28, Qt::AlignTop, symbol, row));
        auto* facts = new QWidget(row);
        auto* column = new QVBoxLayout(facts);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        auto* name = new SelectableText(qtText(certificate->displayName()), facts);
        QFont semibold = name->font();
        semibold.setWeight(QFont::DemiBold);
        name->setFont(semibold);
        column->addWidget(name);
        // The count covers all certificates of the identity, including the matching one.
        auto* issued = new SelectableText(
            serverview::identityIssuedBy(*certificate, identity->key, identity->certificates.size()), facts);
        issued->setObjectName(QStringLiteral("identityIssuedBy"));
        issued->setTextColor(secondaryColor);
        column->addWidget(issued);
        auto* status = new QHBoxLayout();
        status->setSpacing(12);
        // Validity is judged at the window's clock where there is one, so the badge follows the
        // same time as code that uses serverViewDate.
        auto* badge = new ValidityBadge(certificate->validity(serverview::serverViewDate(m_model), certificates::expiringSoonDays), facts);
        badge->setFont(textFont(facts->font(), TextStyle::callout));
        status->addWidget(badge);
        auto* source = new SelectableText(identity->name, facts);
        source->setObjectName(QStringLiteral("identitySource"));
        source->setFont(textFont(facts->font(), TextStyle::callout));
        source->setTextColor(secondaryColor);
        status->addWidget(source, 1);
        column->addLayout(status);
        line->addWidget(facts, 1);
        auto* remove = new QPushButton(QStringLiteral("Remove"), row);
        remove->setObjectName(QStringLiteral("removeIdentityButton"));
        connect(remove, &QPushButton::clicked, &m_state, [this] { m_state.clearIdentity(); });
        line->addWidget(remove, 0, Qt::AlignTop);
        // The facts end the card unless a problem row follows. A problem can stand beside a usable
        // identity, for example when the state keeps the loaded one and reports trouble with
        // another input.
        card->addRow(row, !problem);
        if (problem) {
            SelectableText* text = nullptr;
            card->addRow(serverview::problemLine(*problem, text, nullptr), true);
        }
        m_identityLayout->addWidget(card);
        return;
    }
    // The two handlers hold the state through a QPointer and do nothing once it is gone. They are
    // moved into the zone and must not be used afterwards.
    auto [onFiles, onText] = serverview::identityDrops(m_state);
    auto* zone = new DropZone(QStringLiteral("Drop the client identity"),
        QStringLiteral("A PKCS#12 or JKS bundle, or the certificate and its private key together (chain certificates "
                       "welcome). Without one, the check still tells whether the server asks for a certificate and "
                       "which issuers it accepts."),
        "person.badge.key.fill", true, std::nullopt, std::move(onFiles), std::move(onText), m_identityBlock);
    zone->setObjectName(QStringLiteral("identityDropZone"));
    // Sets the gap between the zone and the problem line below it.
    m_identityLayout->setSpacing(8);
    m_identityLayout->addWidget(zone);
    if (problem) {
        SelectableText* text = nullptr;
        auto* line = serverview::problemLine(*problem, text, m_identityBlock);
        line->setObjectName(QStringLiteral("identityProblem"));
        // text is null until problemLine has set it through its reference parameter, so the font
        // can be chosen only after that call.
        text->setFont(textFont(font(), TextStyle::callout));
        line->setContentsMargins(4, 0, 0, 0);
        m_identityLayout->addWidget(line);
    }
}

} // namespace vantrel::app
