#include "tools/server/ui/ServerView.h"

#include "core/Clock.h"
#include "core/FilePanels.h"
#include "core/InputFiles.h"
#include "core/QtText.h"
#include "core/SafeFileName.h"
#include "core/Tasks.h"
#include "core/WindowModel.h"
#include "look/Icons.h"
#include "tools/server/ui/ServerResultCards.h"
#include "tools/server/ui/ServerViewTexts.h"
#include "views/Cards.h"
#include "views/CertificateCards.h"
#include "views/CertificateSections.h"
#include "views/DropZone.h"
#include "views/FavouritesMenu.h"
#include "views/FormRows.h"
#include "views/PassphraseSheet.h"
#include "views/ValueRow.h"
#include "views/ViewSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace vantrel::app {

namespace {

Date serverViewDate(const WindowModel& model)
{
    const auto& clock = model.services().clock;
    if (!clock)
        return Date::now();
    return Date { std::chrono::duration<double>(clock->now().time_since_epoch()).count() };
}

// A plain text field of the form: no frame and no fill of its own, text at the trailing edge.
QLineEdit* formField(const QString& placeholder, const char* name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setFrame(false);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setPlaceholderText(placeholder);
    field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    return field;
}

// A form row: the label at the leading edge, the control filling the rest.
QWidget* serverFormRow(const QString& label, QWidget* control, const QString& help = {})
{
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(plainLabel(label, row));
    layout->addWidget(control, 1);
    if (!help.isEmpty())
        row->setToolTip(help);
    return row;
}

// A problem under an input: the symbol and the sentence, in the secondary style.
QWidget* problemLine(const QString& text, SelectableText*& label, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new SymbolView("exclamationmark.circle", secondaryColor, 14, line), 0, Qt::AlignTop);
    label = new SelectableText(text, line);
    label->setObjectName(QStringLiteral("problemText"));
    label->setTextColor(secondaryColor);
    layout->addWidget(label, 1);
    return line;
}

void setServerFieldText(QLineEdit* field, const QString& text)
{
    if (field && field->text() != text)
        field->setText(text);
}

void checkServerBox(QCheckBox* box, bool checked)
{
    if (box && box->isChecked() != checked)
        box->setChecked(checked);
}

// What a drop gives an identity: files read whole, or text as one "Pasted text" input.
std::pair<DropZone::FilesHandler, DropZone::TextHandler> identityDrops(ServerState& state)
{
    QPointer<ServerState> target = &state;
    return { [target](QList<QUrl> files) {
                if (target)
                    target->dropIdentity(files);
            },
        [target](QString text) {
            if (target)
                target->startLoadingIdentity({ pastedTextInput(text) });
        } };
}

// What a drop gives the trust anchor: the first file, or the text.
std::pair<DropZone::FilesHandler, DropZone::TextHandler> anchorDrops(ServerState& state)
{
    QPointer<ServerState> target = &state;
    return { [target](QList<QUrl> files) {
                if (target)
                    AnchorRow::takeFiles(*target, files);
            },
        [target](QString text) {
            if (target)
                AnchorRow::takeText(*target, text);
        } };
}

QCoro::Task<> loadAnchorFile(QPointer<ServerState> state, QUrl file)
{
    // No temporaries in a co_await expression: the compiler may destroy them twice.
    auto job = [file] { return readInputFile(file); };
    auto reading = runBlocking(std::move(job));
    auto read = co_await std::move(reading);
    if (!state)
        co_return;
    if (!read.ok()) {
        state->setAnchorProblem(QStringLiteral("\u201C") + inputFileName(file) + QStringLiteral("\u201D could not be read."));
        co_return;
    }
    const SlotInput input = std::move(read).value();
    state->startLoadingAnchor(input.data, input.name);
}

QCoro::Task<> chooseAnchor(QPointer<ServerState> state, QPointer<WindowModel> model)
{
    if (!model || !model->services().panels)
        co_return;
    const auto panels = model->services().panels;
    auto choosing = panels->chooseFiles(false, QString(), model->hostWindow());
    const QList<QUrl> files = co_await std::move(choosing);
    if (!state || files.isEmpty())
        co_return;
    AnchorRow::takeFiles(*state, files);
}

} // namespace

// --- AnchorRow ---

AnchorRow::AnchorRow(ServerState& state, const QString& dropHint, WindowModel& model, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_model(model)
{
    setObjectName(QStringLiteral("anchorRow"));
    setAcceptDrops(true);
    setToolTip(QStringLiteral("Verify the server against this CA certificate only, for a private PKI. Drop the CA "
                              "certificate here.")
        + dropHint);
    auto* layout = new QHBoxLayout(this);
    // The highlight reaches 6 points beyond the content, which keeps its place in the row.
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(6);
    layout->addWidget(plainLabel(QStringLiteral("Trust anchor"), this));
    layout->addStretch(1);
    m_symbol = new SymbolView("building.columns.fill", accentColor, 14, this);
    layout->addWidget(m_symbol);
    m_value = new QLabel(this);
    m_value->setObjectName(QStringLiteral("anchorValue"));
    m_value->setTextFormat(Qt::PlainText);
    layout->addWidget(m_value);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("anchorButton"));
    m_button->setFont(textFont(font(), TextStyle::callout));
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_state.anchorInfo())
            m_state.clearAnchor();
        else
            choose();
    });
    refresh();
}

void AnchorRow::refresh()
{
    const auto& anchor = m_state.anchorInfo();
    m_symbol->setVisible(anchor.has_value());
    QPalette palette = m_value->palette();
    palette.setColor(QPalette::WindowText, anchor ? primaryColor(this->palette()) : secondaryColor(this->palette()));
    m_value->setPalette(palette);
    m_value->setText(anchor ? qtText(anchor->displayName()) : QStringLiteral("The system trust store"));
    m_button->setText(anchor ? QStringLiteral("Clear") : QStringLiteral("Choose\u2026"));
}

void AnchorRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The value's colour is the palette's secondary or primary text, which a new palette changes.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void AnchorRow::choose()
{
    chooseAnchor(&m_state, &m_model);
}

void AnchorRow::takeFiles(ServerState& state, const QList<QUrl>& files)
{
    if (!files.isEmpty())
        loadAnchorFile(&state, files.first());
}

void AnchorRow::takeText(ServerState& state, const QString& text)
{
    state.startLoadingAnchor(text.toUtf8(), pastedTextName);
}

void AnchorRow::dragEnterEvent(QDragEnterEvent* event)
{
    if (DropZone::take(event->mimeData(), true)) {
        event->acceptProposedAction();
        setTargeted(true);
    } else {
        event->ignore();
    }
}

void AnchorRow::dragLeaveEvent(QDragLeaveEvent* event)
{
    setTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void AnchorRow::dropEvent(QDropEvent* event)
{
    setTargeted(false);
    auto [onFiles, onText] = anchorDrops(m_state);
    const bool taken = DropZone::accept(event->mimeData(), std::move(onFiles), std::move(onText), this);
    if (taken)
        event->acceptProposedAction();
    else
        event->ignore();
}

void AnchorRow::setTargeted(bool targeted)
{
    if (targeted == m_targeted)
        return;
    m_targeted = targeted;
    update();
}

void AnchorRow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!m_targeted)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColor(palette());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(shape, withOpacity(accent, 0.15));
    QPen pen(accent, 1);
    pen.setDashPattern({ 4, 4 });
    painter.setPen(pen);
    painter.drawPath(shape);
}

// --- RecentHostsMenu ---

RecentHostsMenu::RecentHostsMenu(ServerState& state, std::shared_ptr<RecentHosts> recents, AppSettings settings,
    QWidget* parent)
    : QToolButton(parent)
    , m_state(state)
    , m_recents(std::move(recents))
    , m_settings(std::move(settings))
{
    setObjectName(QStringLiteral("recentMenu"));
    setText(QStringLiteral("Recent"));
    setIcon(symbolIcon("clock", palette().color(QPalette::ButtonText)));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setMenu(new QMenu(this));
    connect(menu(), &QMenu::aboutToShow, this, &RecentHostsMenu::rebuild);
    if (m_recents)
        connect(m_recents.get(), &RecentHosts::entriesChanged, this, &RecentHostsMenu::rebuild);
    rebuild();
}

void RecentHostsMenu::rebuild()
{
    QMenu* list = menu();
    list->clear();
    const std::vector<RecentHosts::Entry> entries = m_recents ? m_recents->entries() : std::vector<RecentHosts::Entry>();
    if (entries.empty()) {
        QAction* none = list->addAction(QStringLiteral("No recent servers"));
        none->setEnabled(false);
        return;
    }
    const std::size_t shown = std::min<std::size_t>(entries.size(), std::size_t(m_settings.recentServersLimit()));
    QPointer<ServerState> state = &m_state;
    for (std::size_t i = 0; i < shown; ++i) {
        const RecentHosts::Entry entry = entries[i];
        QAction* item = list->addAction(shownText(qtText(entry.title())));
        item->setData(qtText(entry.id()));
        connect(item, &QAction::triggered, this, [state, entry] {
            if (state)
                state->apply(entry);
        });
    }
    list->addSeparator();
    QAction* clear = list->addAction(QStringLiteral("Clear Recent Hosts"));
    clear->setObjectName(QStringLiteral("clearRecentHosts"));
    const std::weak_ptr<RecentHosts> recents = m_recents;
    connect(clear, &QAction::triggered, this, [recents] {
        if (const auto list = recents.lock())
            list->clear();
    });
}

// --- ServerView ---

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
    connect(m_toolbarConnect, &QToolButton::clicked, &m_state, [this] { m_state.connect(); });
    outer->addWidget(actionRow({ m_toolbarConnect }, this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("serverScroll"));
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
    m_column->addStretch(1);

    // Drops anywhere else: Server (advanced) takes a trust anchor, Client Auth an identity.
    if (m_state.kind() != ServerState::Kind::standard) {
        auto [onFiles, onText]
            = m_state.kind() == ServerState::Kind::advanced ? anchorDrops(m_state) : identityDrops(m_state);
        DropZone::acceptDropsOn(*m_scroll->viewport(), std::move(onFiles), std::move(onText), true);
    }

    // Return connects from anywhere in the view, Escape cancels a running check.
    auto* connectKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
    connectKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(connectKey, &QShortcut::activated, &m_state, [this] { m_state.connect(); });
    auto* enterKey = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    enterKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(enterKey, &QShortcut::activated, &m_state, [this] { m_state.connect(); });
    auto* cancelKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    cancelKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(cancelKey, &QShortcut::activated, &m_state, [this] {
        if (m_state.isRunning())
            m_state.cancel();
    });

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
    rebuildResults();
    m_sheet->show(m_state.passphrasePrompt());
}

ServerView::~ServerView()
{
    m_sheet.reset();
}

QWidget* ServerView::buildServerCard(QWidget* parent)
{
    auto* card = new Card(QStringLiteral("Server"), 0, nullptr, false, parent);
    card->setObjectName(QStringLiteral("serverCard"));
    auto* body = new QWidget();
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    auto* columns = new QHBoxLayout();
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    const auto column = [body](QWidget* first, QWidget* second) {
        auto* side = new QWidget(body);
        auto* layout = new QVBoxLayout(side);
        layout->setContentsMargins(defaultCardInset, 0, defaultCardInset, 0);
        layout->setSpacing(0);
        layout->addWidget(new CardRow(first, false));
        layout->addWidget(new CardRow(second, true));
        return side;
    };

    m_host = formField(QStringLiteral("example.com or https://host:port"), "hostField", body);
    boundToOneLine(*m_host, QStringLiteral("address"));
    connect(m_host, &QLineEdit::textEdited, this, &ServerView::takeHostEdit);
    m_port = formField(QStringLiteral("443"), "portField", body);
    connect(m_port, &QLineEdit::textEdited, &m_state, [this](const QString& text) { m_state.setPort(text); });
    m_serverName = formField(QStringLiteral("Same as host"), "serverNameField", body);
    boundToOneLine(*m_serverName, QStringLiteral("name"));
    connect(m_serverName, &QLineEdit::textEdited, &m_state,
        [this](const QString& text) { m_state.setServerName(text); });
    m_starttls = new QComboBox(body);
    m_starttls->setObjectName(QStringLiteral("starttlsPicker"));
    m_starttls->addItem(QStringLiteral("None (TLS from the start)"), QString());
    for (const protocol::STARTTLSProtocol protocol : protocol::allSTARTTLSProtocols) {
        m_starttls->addItem(QStringLiteral("%1 (port %2)").arg(qtText(protocol::displayName(protocol))).arg(
                                protocol::usualPort(protocol)),
            qtText(protocol::rawValue(protocol)));
    }
    m_starttls->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_starttls, &QComboBox::activated, &m_state, [this](int index) {
        const auto previous = m_state.starttls();
        const auto chosen = protocol::fromRawValue(
            m_starttls->itemData(index).toString().toStdString(), coding::Tag<protocol::STARTTLSProtocol>());
        m_state.setStarttls(chosen);
        m_state.starttlsChanged(previous);
    });

    auto* starttlsControl = new QWidget(body);
    auto* starttlsLayout = new QHBoxLayout(starttlsControl);
    starttlsLayout->setContentsMargins(0, 0, 0, 0);
    starttlsLayout->addStretch(1);
    starttlsLayout->addWidget(m_starttls);

    columns->addWidget(column(serverFormRow(QStringLiteral("Host"), m_host), serverFormRow(QStringLiteral("Port"), m_port)), 1);
    auto* dividerBox = new QVBoxLayout();
    dividerBox->setContentsMargins(0, 6, 0, 6);
    dividerBox->addWidget(new FormDivider(Qt::Vertical, body));
    columns->addLayout(dividerBox);
    columns->addWidget(column(serverFormRow(QStringLiteral("Server Name (SNI)"), m_serverName,
                                  QStringLiteral("Sent as the TLS server name and used for the hostname check. "
                                                 "Leave empty to use the host.")),
                           serverFormRow(QStringLiteral("STARTTLS"), starttlsControl)),
        1);
    rows->addLayout(columns);
    rows->addWidget(new FormDivider(Qt::Horizontal, body));

    auto* actions = new QWidget(body);
    auto* actionLayout = new QHBoxLayout(actions);
    actionLayout->setContentsMargins(defaultCardInset, 0, defaultCardInset, 0);
    actionLayout->setSpacing(8);
    actionLayout->addWidget(new FavouritesMenu(m_model, actions));
    m_recentMenu = new RecentHostsMenu(m_state, m_model.services().recentHosts, m_model.services().settings, actions);
    actionLayout->addWidget(m_recentMenu);
    m_revocation = new QCheckBox(QStringLiteral("Also check revocation"), actions);
    m_revocation->setObjectName(QStringLiteral("revocationBox"));
    m_revocation->setToolTip(QStringLiteral(
        "After the handshake, ask the certificate's OCSP responder and read its CRL \u2014 whichever it names \u2014 "
        "and verify the answers with the issuer, taken from the chain or fetched from its AIA URL."));
    connect(m_revocation, &QCheckBox::clicked, &m_state, [this](bool on) { m_state.setCheckRevocation(on); });
    actionLayout->addSpacing(8);
    actionLayout->addWidget(m_revocation);
    actionLayout->addStretch(1);
    m_progress = new QProgressBar(actions);
    m_progress->setObjectName(QStringLiteral("serverProgress"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(60, 8);
    actionLayout->addWidget(m_progress);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), actions);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancel, &QPushButton::clicked, &m_state, [this] { m_state.cancel(); });
    actionLayout->addWidget(m_cancel);
    m_connect = new QPushButton(QStringLiteral("Connect"), actions);
    m_connect->setObjectName(QStringLiteral("connectButton"));
    m_connect->setDefault(true);
    connect(m_connect, &QPushButton::clicked, &m_state, [this] { m_state.connect(); });
    actionLayout->addWidget(m_connect);
    rows->addWidget(new CardRow(actions, true));

    card->addContent(body);
    return card;
}

Card* ServerView::buildAdvancedCard(QWidget* parent)
{
    auto* card = new Card(QStringLiteral("Advanced"), defaultCardInset, nullptr, false, parent);
    card->setObjectName(QStringLiteral("advancedCard"));
    m_connectAddress = formField(QStringLiteral("The host's own address (IP or name)"), "connectAddressField", card);
    boundToOneLine(*m_connectAddress, QStringLiteral("address"));
    connect(m_connectAddress, &QLineEdit::textEdited, &m_state,
        [this](const QString& text) { m_state.setConnectAddress(text); });
    card->addRow(serverFormRow(QStringLiteral("Connect to"), m_connectAddress,
                     QStringLiteral("Open the connection to this address instead of resolving the host \u2014 a "
                                    "server not yet in DNS, or one node behind a load balancer. SNI and the hostname "
                                    "check still use the host.")),
        false);
    m_anchorRow = new AnchorRow(m_state, QStringLiteral(" Anywhere else in this tool works too."), m_model);
    m_anchorCardRow = card->addRow(m_anchorRow, false);
    m_anchorProblemRow = card->addRow(problemLine(QString(), m_anchorProblem, nullptr), false);
    m_anchorProblemRow->setObjectName(QStringLiteral("anchorProblemRow"));

    auto* compare = new QWidget();
    auto* layout = new QHBoxLayout(compare);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plainLabel(QStringLiteral("Also connect without a server name (SNI)"), compare));
    layout->addStretch(1);
    m_compare = new QCheckBox(compare);
    m_compare->setObjectName(QStringLiteral("compareBox"));
    m_compare->setAccessibleName(QStringLiteral("Also connect without a server name (SNI)"));
    connect(m_compare, &QCheckBox::clicked, &m_state, [this](bool on) { m_state.setCompareWithoutSNI(on); });
    layout->addWidget(m_compare);
    compare->setToolTip(QStringLiteral("A second connection without the server_name extension shows the certificate a "
                                       "client that sends no SNI gets: the server's default virtual host."));
    card->addRow(compare, true);
    return card;
}

Card* ServerView::buildOptionsCard(QWidget* parent)
{
    auto* card = new Card(QStringLiteral("Options"), defaultCardInset, nullptr, false, parent);
    card->setObjectName(QStringLiteral("optionsCard"));
    m_path = formField(QStringLiteral("Optional: /api/\u2026 \u2014 requested after the handshake"), "pathField", card);
    connect(m_path, &QLineEdit::textEdited, &m_state, [this](const QString& text) { m_state.setPath(text); });
    card->addRow(serverFormRow(QStringLiteral("Path"), m_path,
                     QStringLiteral("Many servers ask for the client certificate only for some paths, after the "
                                    "handshake. With a path, one GET is sent over HTTP/1.1 and the response headers "
                                    "are shown.")),
        false);
    m_anchorRow = new AnchorRow(m_state, QString(), m_model);
    m_anchorCardRow = card->addRow(m_anchorRow, true);
    m_anchorProblemRow = card->addRow(problemLine(QString(), m_anchorProblem, nullptr), true);
    m_anchorProblemRow->setObjectName(QStringLiteral("anchorProblemRow"));
    return card;
}

void ServerView::takeHostEdit(const QString& text)
{
    // A change that adds two characters or more at once is a paste: an address is split and checked.
    const bool pasted = text.size() >= m_hostText.size() + 2;
    m_hostText = text;
    m_state.setHost(text);
    if (pasted)
        m_state.splitHostField(true);
}

void ServerView::syncForm()
{
    m_hostText = m_state.host();
    setServerFieldText(m_host, m_hostText);
    setServerFieldText(m_port, m_state.port());
    setServerFieldText(m_serverName, m_state.serverName());
    m_serverName->setPlaceholderText(m_hostText.isEmpty() ? QStringLiteral("Same as host") : m_hostText);
    const auto starttls = m_state.starttls();
    const int index = starttls ? m_starttls->findData(qtText(protocol::rawValue(*starttls))) : 0;
    if (m_starttls->currentIndex() != index)
        m_starttls->setCurrentIndex(index);
    checkServerBox(m_revocation, m_state.checkRevocation());
    setServerFieldText(m_connectAddress, m_state.connectAddress());
    checkServerBox(m_compare, m_state.compareWithoutSNI());
    setServerFieldText(m_path, m_state.path());

    const bool running = m_state.isRunning();
    const bool canConnect = m_state.canConnect();
    m_progress->setVisible(running);
    m_cancel->setVisible(running);
    m_connect->setEnabled(canConnect);
    m_toolbarConnect->setEnabled(canConnect);
}

void ServerView::refreshAnchorProblem()
{
    if (!m_anchorRow)
        return;
    m_anchorRow->refresh();
    const auto& problem = m_state.anchorProblem();
    m_anchorProblem->setText(problem.value_or(QString()));
    m_anchorProblemRow->setVisible(problem.has_value());
    // In Server (advanced) the switch row ends the card; in Client Auth the last row shown does.
    if (m_state.kind() == ServerState::Kind::clientAuth)
        m_anchorCardRow->setLast(!problem);
}

void ServerView::refreshIdentity()
{
    if (!m_identityBlock)
        return;
    clearLayout(*m_identityLayout);
    const auto& identity = m_state.identity();
    const auto& problem = m_state.identityProblem();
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
        auto* issued = new SelectableText(
            serverview::identityIssuedBy(*certificate, identity->key, identity->certificates.size()), facts);
        issued->setObjectName(QStringLiteral("identityIssuedBy"));
        issued->setTextColor(secondaryColor);
        column->addWidget(issued);
        auto* status = new QHBoxLayout();
        status->setSpacing(12);
        auto* badge = new ValidityBadge(certificate->validity(serverViewDate(m_model), certificates::expiringSoonDays), facts);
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
        card->addRow(row, !problem);
        if (problem) {
            SelectableText* text = nullptr;
            card->addRow(problemLine(*problem, text, nullptr), true);
        }
        m_identityLayout->addWidget(card);
        return;
    }
    auto [onFiles, onText] = identityDrops(m_state);
    auto* zone = new DropZone(QStringLiteral("Drop the client identity"),
        QStringLiteral("A PKCS#12 or JKS bundle, or the certificate and its private key together (chain certificates "
                       "welcome). Without one, the check still tells whether the server asks for a certificate and "
                       "which issuers it accepts."),
        "person.badge.key.fill", true, std::nullopt, std::move(onFiles), std::move(onText), m_identityBlock);
    zone->setObjectName(QStringLiteral("identityDropZone"));
    m_identityLayout->setSpacing(8);
    m_identityLayout->addWidget(zone);
    if (problem) {
        SelectableText* text = nullptr;
        auto* line = problemLine(*problem, text, m_identityBlock);
        line->setObjectName(QStringLiteral("identityProblem"));
        text->setFont(textFont(font(), TextStyle::callout));
        line->setContentsMargins(4, 0, 0, 0);
        m_identityLayout->addWidget(line);
    }
}

void ServerView::scheduleResults()
{
    if (m_resultsPending)
        return;
    m_resultsPending = true;
    QTimer::singleShot(0, this, &ServerView::settle);
}

void ServerView::settle()
{
    if (m_resultsPending)
        rebuildResults();
}

void ServerView::rebuildResults()
{
    m_resultsPending = false;
    clearLayout(*m_resultsLayout);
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
        m_results->setVisible(m_state.failure().has_value());
        return;
    }
    if (report->clientAuth)
        m_resultsLayout->addWidget(serverview::clientAuthPair(*report->clientAuth, m_state, m_results));
    if (report->http)
        m_resultsLayout->addWidget(serverview::httpSection(*report->http, m_results));
    m_resultsLayout->addWidget(serverview::connectionSection(*report, m_results));
    const Date now = serverViewDate(m_model);
    auto* trust = new TwoColumns(serverview::trustCard(m_state, nullptr),
        serverview::chainCard(m_state, m_model, m_showSystemRoot, now, nullptr), m_results);
    trust->setObjectName(QStringLiteral("trustAndChain"));
    m_resultsLayout->addWidget(trust);
    if (m_state.kind() == ServerState::Kind::advanced && m_state.compareWithoutSNI())
        m_resultsLayout->addWidget(serverview::withoutSNICard(m_state, m_results));
    if (const auto selected = m_state.selectedCertificate()) {
        CertificateCardsFields fields;
        fields.cert = *selected;
        fields.showRaw = m_model.showRaw();
        fields.engine = report->engine.kind;
        if (const auto found = m_state.rootRelations().find(selected->fingerprintSHA256);
            found != m_state.rootRelations().end())
            fields.rootRelation = found->second;
        const auto& root = m_state.systemRoot();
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
    m_results->setVisible(true);
}

bool ServerView::event(QEvent* event)
{
    // The setting is read again when the window comes back, as after closing the settings.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::ActivationChange) {
        const bool show = m_model.services().settings.showSystemRoot();
        if (show != m_showSystemRoot) {
            m_showSystemRoot = show;
            scheduleResults();
        }
    }
    return QWidget::event(event);
}

} // namespace vantrel::app
