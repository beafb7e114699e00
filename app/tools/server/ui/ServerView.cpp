/*
 * Lays out the form and result cards of the three server tools in one scrolling column and ties
 * them to the state by signals. The constructor builds the widgets for the state's kind, connects
 * the signals and then runs each refresh once, because signals tell only of later changes. User
 * actions go straight into the state, and what comes back arrives as signals. Those that touch
 * results pass through scheduleResults, which queues a single settle on the event loop, and
 * rebuildResults then makes the cards afresh. The raw display flag comes from the window model,
 * and the system root setting is cached here and compared when the window's activation changes.
 */
#include "tools/server/ui/ServerView.h"

#include "core/WindowModel.h"
#include "tools/server/ui/ServerFormParts.h"
#include "tools/server/ui/ServerResultCards.h"
#include "tools/server/ui/ServerViewTexts.h"
#include "views/Cards.h"
#include "views/CertificateCards.h"
#include "views/CertificateSections.h"
#include "views/DropZone.h"
#include "views/PassphraseSheet.h"
#include "views/ViewSupport.h"

#include <QFrame>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel::app {

// Widgets are added to m_column in the order they appear on screen. Everything the slots use has
// to exist before the first refresh calls at the end.
ServerView::ServerView(ServerState& state, WindowModel& model, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_model(model)
{
    setObjectName(QStringLiteral("serverView"));
    m_showSystemRoot = m_model.services().settings.showSystemRoot();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_toolbarConnect = new ActionButton(QStringLiteral("Connect"), "play.fill", QStringLiteral("toolbarConnectButton"),
        QStringLiteral("Connect and read the server's certificate") + keyHint("connect"));
    // The state is the context object, so the connection ends as soon as either the button or the
    // state is gone.
    connect(m_toolbarConnect, &QToolButton::clicked, &m_state, [this] { m_state.connect(); });
    outer->addWidget(actionRow({ m_toolbarConnect }, this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("serverScroll"));
    // Lets the content widget follow the width of the viewport; otherwise it would keep its own
    // size and the cards would not reflow with the window.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(m_scroll);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(20);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll, 1);

    m_column->addWidget(buildServerCard(content));
    switch (m_state.kind()) {
    case ServerState::Kind::standard:
        break;
    case ServerState::Kind::advanced:
        m_column->addWidget(buildAdvancedCard(content));
        break;
    // Only this kind creates the identity block. In the other two m_identityBlock and
    // m_identityLayout stay null, although refreshIdentity is called for them as well.
    case ServerState::Kind::clientAuth:
        m_identityBlock = new QWidget(content);
        m_identityBlock->setObjectName(QStringLiteral("identityBlock"));
        m_identityLayout = new QVBoxLayout(m_identityBlock);
        m_identityLayout->setContentsMargins(0, 0, 0, 0);
        m_column->addWidget(m_identityBlock);
        m_column->addWidget(buildOptionsCard(content));
        break;
    }
    m_results = new QWidget(content);
    m_results->setObjectName(QStringLiteral("serverResults"));
    m_resultsLayout = new QVBoxLayout(m_results);
    m_resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_resultsLayout->setSpacing(20);
    m_column->addWidget(m_results);
    // Takes up the spare height, so a short form stays at the top instead of being spread over the
    // window.
    m_column->addStretch(1);

    // Drops anywhere else: Server (advanced) takes a trust anchor, Client Auth an identity.
    if (m_state.kind() != ServerState::Kind::standard) {
        // Standard is already ruled out here, so a kind that is not advanced is Client Auth.
        auto [onFiles, onText]
            = m_state.kind() == ServerState::Kind::advanced ? serverview::anchorDrops(m_state) : serverview::identityDrops(m_state);
        DropZone::acceptDropsOn(*m_scroll->viewport(), std::move(onFiles), std::move(onText), true);
    }

    // Return connects from anywhere in the view, Escape cancels a running check.
    auto* connectKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
    // The shortcut works while the focus is in this view or one of its children, and leaves the
    // rest of the window alone.
    connectKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(connectKey, &QShortcut::activated, &m_state, [this] { m_state.connect(); });
    // Qt reports the keypad's Enter as a different key from Return, so each needs its own
    // shortcut.
    auto* enterKey = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    enterKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(enterKey, &QShortcut::activated, &m_state, [this] { m_state.connect(); });
    auto* cancelKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    cancelKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(cancelKey, &QShortcut::activated, &m_state, [this] {
        if (m_state.isRunning())
            m_state.cancel();
    });

    // Has to exist before the prompt is first shown at the end of the constructor. The answers go
    // to the state, and passphrasePromptChanged brings the next prompt back to the sheet.
    m_sheet = std::make_unique<PassphraseSheetBinding>(
        this, [this](QString passphrase) { m_state.submitIdentityPassphrase(passphrase); },
        [this] { m_state.cancelIdentityPassphrase(); });

    // The form follows the inputs; the results are built again after any field they read changed.
    for (auto signal : { &ServerState::hostChanged, &ServerState::portChanged, &ServerState::serverNameChanged,
             &ServerState::starttlsProtocolChanged, &ServerState::connectAddressChanged,
             &ServerState::checkRevocationChanged, &ServerState::compareWithoutSNIChanged, &ServerState::pathChanged })
        connect(&m_state, signal, this, &ServerView::syncForm);
    connect(&m_state, &ServerState::runningChanged, this, &ServerView::syncForm);
    for (auto signal : { &ServerState::anchorInfoChanged, &ServerState::anchorProblemChanged })
        connect(&m_state, signal, this, &ServerView::refreshAnchorProblem);
    for (auto signal : { &ServerState::identityChanged, &ServerState::identityProblemChanged })
        connect(&m_state, signal, this, &ServerView::refreshIdentity);
    // anchorInfoChanged, compareWithoutSNIChanged and pathChanged are also connected to a form
    // slot above, since both the form and the cards depend on them.
    for (auto signal : { &ServerState::revocationRequestedChanged, &ServerState::revocationsChanged,
             &ServerState::revocationProblemsChanged, &ServerState::isCheckingRevocationChanged,
             &ServerState::dnsRequestedChanged, &ServerState::isCheckingDNSChanged, &ServerState::daneChanged,
             &ServerState::caaChanged, &ServerState::dnsProblemChanged, &ServerState::caaProblemChanged, &ServerState::sessionReportChanged,
             &ServerState::systemTrustChanged, &ServerState::systemRootChanged, &ServerState::noSNIReportChanged,
             &ServerState::noSNIFailureChanged, &ServerState::lastRequestChanged, &ServerState::rootRelationsChanged,
             &ServerState::failureChanged, &ServerState::selectedFingerprintChanged, &ServerState::anchorInfoChanged,
             &ServerState::compareWithoutSNIChanged, &ServerState::pathChanged })
        connect(&m_state, signal, this, &ServerView::scheduleResults);
    connect(&m_state, &ServerState::runningChanged, this, &ServerView::scheduleResults);
    connect(&m_model, &WindowModel::showRawChanged, this, &ServerView::scheduleResults);
    connect(&m_state, &ServerState::passphrasePromptChanged, this,
        [this] { m_sheet->show(m_state.passphrasePrompt()); });

    syncForm();
    refreshAnchorProblem();
    refreshIdentity();
    // Called directly rather than scheduled, so a state that already holds a report shows its
    // cards from the start.
    rebuildResults();
    m_sheet->show(m_state.passphrasePrompt());
}

// Defined here because the header only forward declares PassphraseSheetBinding, and unique_ptr
// needs the complete type to delete it.
ServerView::~ServerView()
{
    // The sheet's callbacks capture this view and use m_state, so it goes before the other members
    // and the child widgets.
    m_sheet.reset();
}

// Merges a burst of changes: if a finished check emits five signals in one turn, the first queues
// a rebuild and the other four return at once. The delay also lets a click on a chain row finish
// before that row is cleared away.
void ServerView::scheduleResults()
{
    if (m_resultsPending)
        return;
    m_resultsPending = true;
    // With this view as context, Qt drops the queued call if the view is destroyed first.
    QTimer::singleShot(0, this, &ServerView::settle);
}

// May be called early to get the cards at once. The rebuild clears the flag, so the timer call
// that is still queued finds nothing to do.
void ServerView::settle()
{
    if (m_resultsPending)
        rebuildResults();
}

void ServerView::rebuildResults()
{
    // Cleared before the work starts, so a change signalled during the rebuild queues another one
    // instead of being lost.
    m_resultsPending = false;
    clearLayout(*m_resultsLayout);
    // A failure does not end the rebuild: if the state also holds a report, its cards follow
    // below.
    if (const auto& failure = m_state.failure()) {
        auto* result = new Card(QStringLiteral("Result"), defaultCardInset, nullptr, false, m_results);
        result->setObjectName(QStringLiteral("resultCard"));
        result->addRow(new FailureView(*failure), true);
        m_resultsLayout->addWidget(result);
        if (failure->clientAuth)
            m_resultsLayout->addWidget(serverview::clientAuthPair(*failure->clientAuth, m_state, m_results));
    }
    const auto& report = m_state.sessionReport();
    if (!report) {
        // An empty box would still take a place and spacing in the column, so it is hidden unless
        // a failure filled it.
        m_results->setVisible(m_state.failure().has_value());
        return;
    }
    if (report->clientAuth)
        m_resultsLayout->addWidget(serverview::clientAuthPair(*report->clientAuth, m_state, m_results));
    if (report->http)
        m_resultsLayout->addWidget(serverview::httpSection(*report->http, m_results));
    m_resultsLayout->addWidget(serverview::connectionSection(*report, m_results));
    // Read once, so the chain rows and the certificate cards judge validity at the same moment.
    const Date now = serverview::serverViewDate(m_model);
    auto* trust = new TwoColumns(serverview::trustCard(m_state, nullptr),
        serverview::chainCard(m_state, m_model, m_showSystemRoot, now, nullptr), m_results);
    trust->setObjectName(QStringLiteral("trustAndChain"));
    m_resultsLayout->addWidget(trust);
    // Here the option alone decides; whether a report without SNI has arrived is not asked.
    if (m_state.kind() == ServerState::Kind::advanced && m_state.compareWithoutSNI())
        m_resultsLayout->addWidget(serverview::withoutSNICard(m_state, m_results));
    if (const auto selected = m_state.selectedCertificate()) {
        CertificateCardsFields fields;
        fields.cert = *selected;
        fields.showRaw = m_model.showRaw();
        fields.engine = report->engine.kind;
        // Certificates without an entry under their SHA-256 fingerprint leave rootRelation unset.
        if (const auto found = m_state.rootRelations().find(selected->fingerprintSHA256);
            found != m_state.rootRelations().end())
            fields.rootRelation = found->second;
        const auto& root = m_state.systemRoot();
        // The special header needs the setting on, a known root and equal fingerprints. With the
        // setting off, the same certificate gets the ordinary header.
        if (m_showSystemRoot && root && root->fingerprintSHA256 == selected->fingerprintSHA256) {
            fields.headerSymbol = "checkmark.shield";
            fields.headerTint = serverview::systemRootTint;
            fields.headerNote = QStringLiteral("From ") + m_state.anchorDescription()
                + QStringLiteral(", not sent by the server");
        }
        fields.revokedNote = m_state.revocationNote(*selected);
        auto* cards = new CertificateCards(std::move(fields), now, 20, m_results);
        cards->setObjectName(QStringLiteral("certificateCards"));
        m_resultsLayout->addWidget(cards);
    }
    // An earlier rebuild without a report may have hidden the box.
    m_results->setVisible(true);
}

bool ServerView::event(QEvent* event)
{
    // The setting is read again when the window comes back, as after closing the settings.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::ActivationChange) {
        const bool show = m_model.services().settings.showSystemRoot();
        // One switch of windows can deliver both event types, and ActivationChange also comes on
        // leaving. Comparing with the cached value keeps these from rebuilding the cards for
        // nothing.
        if (show != m_showSystemRoot) {
            m_showSystemRoot = show;
            scheduleResults();
        }
    }
    // The event is passed on in every case, so the base class still does its own handling.
    return QWidget::event(event);
}

ToolViewFactory serverToolView()
{
    return viewFor<ServerState, ServerView>();
}

} // namespace vantrel::app
