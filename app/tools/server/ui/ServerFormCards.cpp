/*
 * Builds the input cards of the server view and keeps them in step with the server state. Each
 * user edit goes straight into the state through a setter; syncForm carries the state's values
 * back into the widgets, and refreshAnchorProblem does the same for the trust anchor. The
 * connections use textEdited, clicked and activated, which Qt emits for user actions and not for
 * setText, setChecked or setCurrentIndex, so writing the state back does not come round again as
 * an edit. The cards must be built before the two refreshing methods use the widgets.
 */
#include "tools/server/ui/ServerView.h"

#include "core/QtText.h"
#include "core/WindowModel.h"
#include "tools/server/ui/ServerFormParts.h"
#include "views/Cards.h"
#include "views/FavouritesMenu.h"
#include "views/FormRows.h"
#include "views/ValueRow.h"
#include "views/ViewSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::app {

// Lays out two columns of two form rows, a horizontal divider and a row of actions. The card
// itself gets an inset of 0 so that the dividers can reach its edges; the columns and the action
// row bring their own side margins of defaultCardInset instead.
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
    // Stacks two rows into one side of the card. The flag given to CardRow marks the last row of a
    // stack, so it is false for the upper row and true for the lower one.
    const auto column = [body](QWidget* first, QWidget* second) {
        auto* side = new QWidget(body);
        auto* layout = new QVBoxLayout(side);
        layout->setContentsMargins(defaultCardInset, 0, defaultCardInset, 0);
        layout->setSpacing(0);
        layout->addWidget(new CardRow(first, false));
        layout->addWidget(new CardRow(second, true));
        return side;
    };

    m_host = serverview::formField(QStringLiteral("example.com or https://host:port"), "hostField", body);
    boundToOneLine(*m_host, QStringLiteral("address"));
    connect(m_host, &QLineEdit::textEdited, this, &ServerView::takeHostEdit);
    m_port = serverview::formField(QStringLiteral("443"), "portField", body);
    // The state is the context object, so Qt drops the connection when either the field or the
    // state is destroyed.
    connect(m_port, &QLineEdit::textEdited, &m_state, [this](const QString& text) { m_state.setPort(text); });
    m_serverName = serverview::formField(QStringLiteral("Same as host"), "serverNameField", body);
    boundToOneLine(*m_serverName, QStringLiteral("name"));
    connect(m_serverName, &QLineEdit::textEdited, &m_state,
        [this](const QString& text) { m_state.setServerName(text); });
    m_starttls = new QComboBox(body);
    m_starttls->setObjectName(QStringLiteral("starttlsPicker"));
    // This entry must stay at index 0, because syncForm selects that index when the state has no
    // STARTTLS protocol. The others carry the protocol's raw value as item data, which is what
    // both the handler below and syncForm look up, so the visible text can change freely.
    m_starttls->addItem(QStringLiteral("None (TLS from the start)"), QString());
    for (const protocol::STARTTLSProtocol protocol : protocol::allSTARTTLSProtocols) {
        m_starttls->addItem(QStringLiteral("%1 (port %2)").arg(qtText(protocol::displayName(protocol))).arg(
                                protocol::usualPort(protocol)),
            qtText(protocol::rawValue(protocol)));
    }
    m_starttls->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_starttls, &QComboBox::activated, &m_state, [this](int index) {
        // Read before the setter overwrites it: starttlsChanged needs the earlier choice, while
        // the state already holds the new one by the time it runs.
        const auto previous = m_state.starttls();
        const auto chosen = protocol::fromRawValue(
            m_starttls->itemData(index).toString().toStdString(), coding::Tag<protocol::STARTTLSProtocol>());
        m_state.setStarttls(chosen);
        m_state.starttlsChanged(previous);
    });

    auto* starttlsControl = new QWidget(body);
    auto* starttlsLayout = new QHBoxLayout(starttlsControl);
    starttlsLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the spare width and pushes the picker to the trailing edge, in line with
    // the right-aligned text of the fields.
    starttlsLayout->addStretch(1);
    starttlsLayout->addWidget(m_starttls);

    // Both columns get a stretch of 1 and so share the width equally; the divider between them has
    // no stretch and keeps its own width.
    columns->addWidget(column(serverview::serverFormRow(QStringLiteral("Host"), m_host), serverview::serverFormRow(QStringLiteral("Port"), m_port)), 1);
    auto* dividerBox = new QVBoxLayout();
    dividerBox->setContentsMargins(0, 6, 0, 6);
    dividerBox->addWidget(new FormDivider(Qt::Vertical, body));
    columns->addLayout(dividerBox);
    columns->addWidget(column(serverview::serverFormRow(QStringLiteral("Server Name (SNI)"), m_serverName,
                                  QStringLiteral("Sent as the TLS server name and used for the hostname check. "
                                                 "Leave empty to use the host.")),
                           serverview::serverFormRow(QStringLiteral("STARTTLS"), starttlsControl)),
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
    // An equal minimum and maximum of 0 turns the bar into a busy indicator, as the length of a
    // connection attempt is not known. syncForm shows it while the state is running.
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

// Shares m_anchorRow, m_anchorCardRow, m_anchorProblem and m_anchorProblemRow with
// buildOptionsCard. A view needs at most one of the two cards, since the one built later takes
// over these pointers and refreshAnchorProblem would no longer reach the earlier row.
Card* ServerView::buildAdvancedCard(QWidget* parent)
{
    auto* card = new Card(QStringLiteral("Advanced"), defaultCardInset, nullptr, false, parent);
    card->setObjectName(QStringLiteral("advancedCard"));
    m_connectAddress = serverview::formField(QStringLiteral("The host's own address (IP or name)"), "connectAddressField", card);
    boundToOneLine(*m_connectAddress, QStringLiteral("address"));
    connect(m_connectAddress, &QLineEdit::textEdited, &m_state,
        [this](const QString& text) { m_state.setConnectAddress(text); });
    card->addRow(serverview::serverFormRow(QStringLiteral("Connect to"), m_connectAddress,
                     QStringLiteral("Open the connection to this address instead of resolving the host \u2014 a "
                                    "server not yet in DNS, or one node behind a load balancer. SNI and the hostname "
                                    "check still use the host.")),
        false);
    m_anchorRow = new AnchorRow(m_state, QStringLiteral(" Anywhere else in this tool works too."), m_model);
    m_anchorCardRow = card->addRow(m_anchorRow, false);
    // problemLine stores its new label in m_anchorProblem through the reference parameter. The row
    // starts with no text; refreshAnchorProblem fills it and decides whether it is visible.
    m_anchorProblemRow = card->addRow(serverview::problemLine(QString(), m_anchorProblem, nullptr), false);
    m_anchorProblemRow->setObjectName(QStringLiteral("anchorProblemRow"));

    auto* compare = new QWidget();
    auto* layout = new QHBoxLayout(compare);
    layout->setContentsMargins(0, 0, 0, 0);
    // The label is separate from the box so that it can stand at the leading edge with the box at
    // the trailing one. The box therefore has no text of its own and needs the accessible name set
    // below.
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
    m_path = serverview::formField(QStringLiteral("Optional: /api/\u2026 \u2014 requested after the handshake"), "pathField", card);
    connect(m_path, &QLineEdit::textEdited, &m_state, [this](const QString& text) { m_state.setPath(text); });
    card->addRow(serverview::serverFormRow(QStringLiteral("Path"), m_path,
                     QStringLiteral("Many servers ask for the client certificate only for some paths, after the "
                                    "handshake. With a path, one GET is sent over HTTP/1.1 and the response headers "
                                    "are shown.")),
        false);
    m_anchorRow = new AnchorRow(m_state, QString(), m_model);
    // Both this row and the problem row are added as last, because either can end the card.
    // refreshAnchorProblem takes the mark off this one while a problem is shown beneath it.
    m_anchorCardRow = card->addRow(m_anchorRow, true);
    m_anchorProblemRow = card->addRow(serverview::problemLine(QString(), m_anchorProblem, nullptr), true);
    m_anchorProblemRow->setObjectName(QStringLiteral("anchorProblemRow"));
    return card;
}

// Compares the new text with the length remembered from the previous edit or sync. Going from 5 to
// 6 characters is typing, as 6 is less than 7; going from 0 to 15 counts as a paste. Text pasted
// over a selection of about the same length does not grow the field and is handled like typing.
void ServerView::takeHostEdit(const QString& text)
{
    // A change that adds two characters or more at once is a paste: an address is split and checked.
    const bool pasted = text.size() >= m_hostText.size() + 2;
    // Updated after the comparison, which needs the old length, and before the state is told, so
    // that a sync set off by the setter finds the current text here.
    m_hostText = text;
    m_state.setHost(text);
    if (pasted)
        m_state.splitHostField(true);
}

// Copies the state into the widgets. The helpers write a value only where it differs, which keeps
// the cursor and selection of a field the user is typing in, and they skip null widgets, so fields
// of a card that was not built need no test here.
void ServerView::syncForm()
{
    // Also remembered for hosts set from elsewhere, such as a recent entry; otherwise the next
    // keystroke would be measured against an outdated length and could pass for a paste.
    m_hostText = m_state.host();
    serverview::setServerFieldText(m_host, m_hostText);
    serverview::setServerFieldText(m_port, m_state.port());
    serverview::setServerFieldText(m_serverName, m_state.serverName());
    // An empty server name means the host is used, so the placeholder shows the actual host once
    // there is one.
    m_serverName->setPlaceholderText(m_hostText.isEmpty() ? QStringLiteral("Same as host") : m_hostText);
    const auto starttls = m_state.starttls();
    const int index = starttls ? m_starttls->findData(qtText(protocol::rawValue(*starttls))) : 0;
    if (m_starttls->currentIndex() != index)
        m_starttls->setCurrentIndex(index);
    serverview::checkServerBox(m_revocation, m_state.checkRevocation());
    serverview::setServerFieldText(m_connectAddress, m_state.connectAddress());
    serverview::checkServerBox(m_compare, m_state.compareWithoutSNI());
    serverview::setServerFieldText(m_path, m_state.path());

    const bool running = m_state.isRunning();
    const bool canConnect = m_state.canConnect();
    m_progress->setVisible(running);
    m_cancel->setVisible(running);
    m_connect->setEnabled(canConnect);
    // The toolbar button is not made by the card builders here and is used without a null test, so
    // it must exist before the first sync.
    m_toolbarConnect->setEnabled(canConnect);
}

// Shows the current anchor and its problem, if any. A view without an anchor row has no problem
// row either, so testing the first pointer covers them all.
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

} // namespace vantrel::app
