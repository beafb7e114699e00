#include "tools/zone/ui/ZoneView.h"

#include "core/QtText.h"
#include "core/ResolverCatalogue.h"
#include "core/WindowModel.h"
#include "protocol/ServerAddress.h"
#include "tools/zone/ui/ZoneSections.h"
#include "views/Cards.h"
#include "views/DNSCards.h"
#include "views/FormRows.h"
#include "views/ViewSupport.h"

#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::app {

namespace {

const QString domainTip = QStringLiteral(
    "The zone is found from the name: a host name is fine, its zone's apex is what gets checked.");
const QString selectorTip = QStringLiteral(
    "The selector of a DKIM key to check (the s= tag of a signed message's DKIM-Signature header).");
const QString resolverTip = QStringLiteral(
    "The recursive resolver for the lookups that need one; the authoritative servers are asked directly. "
    "The host resolver cannot do this work, so it stands for System here.");

constexpr std::uint16_t smtpPort = 25;

// Takes the widget out of its layout at once (so the places of the others count right) and deletes
// it later: a render may run inside one of its signals.
void discard(QLayout& layout, QWidget* widget)
{
    if (!widget)
        return;
    layout.removeWidget(widget);
    widget->hide();
    widget->deleteLater();
}

// Shows the widget at once: a widget added to a shown parent would otherwise wait for a queued show
// and count as empty in the layouts until then.
void place(QVBoxLayout& layout, int index, QWidget* widget)
{
    layout.insertWidget(index, widget);
    widget->show();
}

DNSRunAction checkAction(DNSZoneState& state)
{
    return { QStringLiteral("Check"), QStringLiteral("toolbarCheckButton"), QStringLiteral("checkButton"),
        QStringLiteral("zoneProgress"), QStringLiteral("Check the zone") + keyHint("checkZone"),
        [&state] { state.start(); } };
}

} // namespace

ZoneView::ZoneView(DNSZoneState& state, WindowModel& model, QWidget* parent)
    : DNSToolView(state, model, QStringLiteral("zoneContent"), checkAction(state), parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("zoneView"));
    buildForm();

    m_problemHolder = new QWidget(content());
    m_problemHolder->setObjectName(QStringLiteral("problemHolder"));
    auto* problemLayout = new QVBoxLayout(m_problemHolder);
    problemLayout->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_problemHolder);

    m_results.holder = new QWidget(content());
    m_results.holder->setObjectName(QStringLiteral("zoneResults"));
    m_results.cards = new QVBoxLayout(m_results.holder);
    m_results.cards->setContentsMargins(0, 0, 0, 0);
    m_results.cards->setSpacing(20);
    m_column->addWidget(m_results.holder);
    m_column->addStretch(1);

    connect(&m_state, &DNSZoneState::inputsChanged, this, [this] {
        nameChanged();
        renderForm();
    });
    connect(&m_state, &DNSZoneState::inputProblemChanged, this, &ZoneView::renderProblem);
    connect(&m_state, &ToolState::runningChanged, this, &ZoneView::renderResults);
    connect(&m_state, &DNSZoneState::hasRunChanged, this, &ZoneView::renderResults);
    connect(&m_state, &DNSZoneState::failureChanged, this, &ZoneView::renderResults);
    connect(&m_state, &DNSZoneState::areasChanged, this, &ZoneView::renderResults);

    m_shownName = m_state.name();
    renderForm();
    renderProblem();
    renderResults();
    setWidget(content());
}

void ZoneView::buildForm()
{
    const Form form = openForm(QStringLiteral("Zone"), QStringLiteral("zoneFormCard"));
    m_domain = connectedNameField(
        "domainField", QStringLiteral("example.com or https://www.example.com"), this, m_state);
    columnRow(form.left, formRow(QStringLiteral("Domain"), m_domain, domainTip), false);

    m_selector = formField("selectorField", QStringLiteral("optional: google, selector1\u2026"));
    connect(m_selector, &QLineEdit::textEdited, this,
        [this](const QString& text) { m_state.setDkimSelector(text); });
    connect(m_selector, &QLineEdit::returnPressed, this, [this] { m_state.start(); });
    columnRow(form.left, formRow(QStringLiteral("DKIM selector"), m_selector, selectorTip), true);
    form.left->addStretch(1);

    // The state always has a catalogue: the application's, or one of its own over the settings.
    m_catalogue = m_state.catalogue();
    m_resolvers = addResolverRows(form.right, m_state.resolver(), QStringLiteral("System"), *m_catalogue,
        resolverTip, QStringLiteral("192.0.2.53 or dns.example.net"));
    connectResolverRows(m_resolvers, this, m_state);
    form.right->addStretch(1);

    // A recent name is checked as a zone whatever type it was asked with.
    const auto pickRecent = [this](const std::string& name, const std::string&) {
        m_state.setName(qtText(name));
        m_state.start();
    };
    closeForm(form, pickRecent, m_state.recentNames());
}

std::vector<Card*> ZoneView::areaCards() const
{
    std::vector<Card*> cards;
    for (const ShownArea& shown : m_results.areas)
        cards.push_back(shown.card);
    return cards;
}

void ZoneView::renderForm()
{
    setTextKeepingCursor(*m_domain, m_state.name());
    setTextKeepingCursor(*m_selector, m_state.dkimSelector());
    // The system's servers are read again on every render.
    m_resolvers.show(m_state.resolverTitle(ResolverChoice { ResolverChoice::System {} }), m_state.resolver(),
        m_state.otherAddress());
    m_run.setCanRun(m_state.canRun());
}

void ZoneView::renderProblem()
{
    const std::optional<QString>& problem = m_state.inputProblem();
    if (problem && m_problem) {
        m_problem->setText(*problem);
    } else if (problem) {
        m_problem = new DNSProblemLabel(*problem);
        place(*static_cast<QVBoxLayout*>(m_problemHolder->layout()), 0, m_problem);
    } else if (m_problem) {
        discard(*m_problemHolder->layout(), m_problem);
        m_problem = nullptr;
    }
    m_problemHolder->setVisible(problem.has_value());
}

void ZoneView::renderResults()
{
    if (!m_state.hasRun()) {
        discard(*m_results.cards, m_results.summary);
        m_results.summary = nullptr;
        for (ShownArea& shown : m_results.areas)
            discard(*m_results.cards, shown.card);
        m_results.areas.clear();
        m_results.holder->hide();
        return;
    }

    const QString statusLine = m_state.statusLine();
    const Tone tone = m_state.summaryTone();
    auto* summaryRow = m_results.summary
        ? qobject_cast<VerdictRow*>(m_results.summary->rows().front()->content())
        : nullptr;
    if (!summaryRow || summaryRow->text() != statusLine || summaryRow->tone() != tone) {
        Card* summary = ZoneSections::summaryCard(statusLine, tone);
        if (m_results.summary)
            discard(*m_results.cards, m_results.summary);
        m_results.summary = summary;
        place(*m_results.cards, 0, m_results.summary);
    }

    // A failed check shows its failure through the summary alone.
    const std::vector<DNSZoneState::Area> areas
        = m_state.failure() ? std::vector<DNSZoneState::Area>() : m_state.areas();
    const CheckSMTP checkSMTP = [this](const QString& host) { checkWithServer(host); };
    const bool cancelled = m_state.wasCancelled();
    for (std::size_t index = 0; index < areas.size(); ++index) {
        const DNSZoneState::Area& area = areas[index];
        if (index < m_results.areas.size() && m_results.areas[index].area == area
            && m_results.areas[index].cancelled == cancelled)
            continue;
        Card* card = ZoneSections::areaCard(qtText(area.title), area.findings, area.done, checkSMTP, cancelled);
        card->setProperty("areaId", qtText(area.id));
        if (index < m_results.areas.size()) {
            discard(*m_results.cards, m_results.areas[index].card);
            m_results.areas[index] = ShownArea { area, cancelled, card };
        } else {
            m_results.areas.push_back(ShownArea { area, cancelled, card });
        }
        place(*m_results.cards, int(index) + 1, card);
    }
    while (m_results.areas.size() > areas.size()) {
        discard(*m_results.cards, m_results.areas.back().card);
        m_results.areas.pop_back();
    }
    m_results.holder->show();
}

void ZoneView::nameChanged()
{
    const QString now = m_state.name();
    const qsizetype growth = now.size() - m_shownName.size();
    m_shownName = now;
    // A paste or a drop: checked once the change that brought it is complete, unless that change
    // started a check itself. A paste while a check runs is dropped, not kept for later.
    if (growth < 2 || !m_state.canRun())
        return;
    QTimer::singleShot(0, this, [this] {
        if (m_state.canRun())
            m_state.start();
    });
}

void ZoneView::checkWithServer(const QString& host)
{
    // The Server tool through its seam: cancel it, show it, then hand it the address, which fills
    // its form as a new target (no server name) and starts its check.
    ToolState& server = m_model.state(ToolKind::server);
    server.cancel();
    m_model.setTool(ToolKind::server);
    protocol::ServerAddress address;
    address.host = host.toStdString();
    address.port = smtpPort;
    address.starttls = protocol::STARTTLSProtocol::smtp;
    server.receiveServerAddress(address);
}

ToolViewFactory zoneToolView()
{
    return viewFor<DNSZoneState, ZoneView>();
}

} // namespace vantrel::app
