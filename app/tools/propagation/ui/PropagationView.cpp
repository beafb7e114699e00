/*
 * Draws the state of a propagation check and turns the user's input into calls on that state. The
 * fields, pickers and checkbox write to the DNSPropagationState, and its change signals lead back
 * to the render functions, which read every value afresh from it. The two result cards sit in
 * holder widgets that stay in the column while the cards come and go. The authoritative card is
 * replaced whole when its lines differ, whereas the resolvers card keeps its rows by id and
 * updates, moves or drops them. The widgets have to exist before the first render, because the
 * render functions use them without a null check. Row actions carry an id and find their row again
 * in the state when they are triggered.
 */
#include "tools/propagation/ui/PropagationView.h"

#include "core/QtText.h"
#include "core/WindowModel.h"
#include "tools/propagation/ui/PropagationRow.h"
#include "views/Cards.h"
#include "views/DNSCards.h"
#include "views/FormRows.h"
#include "views/ValueRow.h"
#include "views/ViewSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vantrel::app {

namespace {

using dns::DNSRecordType;
using Sort = DNSPropagationState::Sort;

const QString expectedTip = QStringLiteral(
    "What the record should say \u2014 the new address after a move, the ACME challenge token. Several "
    "values "
    "are separated by commas. Left empty, the answer of the zone's own servers is the reference.");
const QString autoRefreshTip
    = QStringLiteral("Repeat the check at the interval set in Settings \u25B8 DNS. Every "
                     "run sends the name to every resolver in the list.");

// The types the Type picker offers: the lookup's, without ANY.
std::vector<DNSRecordType> offeredTypes()
{
    std::vector<DNSRecordType> types;
    for (const DNSRecordType type : DNSRecordType::pickerTypes()) {
        if (type != DNSRecordType::any)
            types.push_back(type);
    }
    return types;
}

// The separator is decoded as UTF-8 for the sake of the arrow between alias names: its three bytes
// would turn into three characters if they were read as Latin-1.
QString joined(const QStringList& parts, const char* separator)
{
    return parts.join(QString::fromUtf8(separator));
}

// Takes the widget out of its parent at once (so no search finds it) and deletes it later.
void discard(QWidget* widget)
{
    // Leaving the parent also takes the widget out of the parent's layout, so callers need not
    // remove it there. The deletion waits for the event loop, so a widget whose own signal led to
    // this render is not destroyed while it is still on the call stack.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// The action keeps a reference, so the state has to outlive the view that is given the action.
// canRun() is asked when the action is triggered, not when it is made, so a trigger that comes
// while the check cannot run does nothing.
DNSRunAction checkAction(DNSPropagationState& state)
{
    return { QStringLiteral("Check"), QStringLiteral("toolbarCheckButton"), QStringLiteral("checkButton"),
        QStringLiteral("propagationProgress"),
        QStringLiteral("Ask every resolver") + keyHint("checkPropagation"), [&state] {
            if (state.canRun())
                state.start();
        } };
}

} // namespace

// The base class is built before m_state is bound, which is why checkAction() takes the parameter.
PropagationView::PropagationView(DNSPropagationState& state, WindowModel& model, QWidget* parent)
    : DNSToolView(state, model, QStringLiteral("propagationContent"), checkAction(state), parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("propagationView"));
    buildForm();

    m_problem = new DNSProblemLabel(QString(), content());
    m_problem->setObjectName(QStringLiteral("inputProblem"));
    m_problem->hide();
    m_column->addWidget(m_problem);

    // The holder keeps the card's place in the column: renderAuthoritative() can discard a card
    // and add a new one without knowing what stands above or below it.
    m_authoritativeHolder = new QWidget(content());
    m_authoritativeHolder->setObjectName(QStringLiteral("authoritativeSection"));
    auto* authoritative = new QVBoxLayout(m_authoritativeHolder);
    authoritative->setContentsMargins(0, 0, 0, 0);
    m_authoritativeHolder->hide();
    m_column->addWidget(m_authoritativeHolder);

    m_resolversHolder = new QWidget(content());
    m_resolversHolder->setObjectName(QStringLiteral("resolversSection"));
    auto* resolvers = new QVBoxLayout(m_resolversHolder);
    resolvers->setContentsMargins(0, 0, 0, 0);
    m_resolversHolder->hide();
    m_column->addWidget(m_resolversHolder);
    // The stretch takes up the spare height, so short content stays at the top.
    m_column->addStretch(1);
    setWidget(content());

    connect(&m_state, &DNSPropagationState::inputsChanged, this, [this] {
        renderForm();
        // The alias row starts with the Name field's text.
        renderAuthoritative();
    });
    connect(&m_state, &DNSPropagationState::autoRefreshChanged, this, &PropagationView::renderForm);
    // A new order, a new list and a change in one row share the same pass. renderResolvers()
    // compares by id with what is on screen, so a change in one row does not rebuild the others.
    connect(&m_state, &DNSPropagationState::sortChanged, this, &PropagationView::renderResolvers);
    connect(&m_state, &DNSPropagationState::rowsChanged, this, &PropagationView::renderResolvers);
    connect(&m_state, &DNSPropagationState::rowChanged, this, &PropagationView::renderResolvers);
    connect(&m_state, &DNSPropagationState::resultsChanged, this, [this] {
        renderAuthoritative();
        renderResolvers();
    });
    connect(&m_state, &DNSPropagationState::lastRunChanged, this, &PropagationView::renderLastRun);
    connect(&m_state, &DNSPropagationState::inputProblemChanged, this, &PropagationView::renderProblem);
    connect(&m_state, &ToolState::runningChanged, this, [this] {
        // "Asking the zone's servers…" and "Different, checking why…" last as long as the run.
        renderAuthoritative();
        renderResolvers();
    });

    // The signals tell of later changes only; these calls draw what the state already holds when
    // the view is made.
    renderForm();
    renderLastRun();
    renderProblem();
    renderAuthoritative();
    renderResolvers();
}

PropagationView::~PropagationView() = default;

QString PropagationView::sortTitle(Sort sort)
{
    // There is no default case, so a compiler that checks enum switches can point out a new Sort
    // value without a title. Such a value would get an empty entry in the picker.
    switch (sort) {
    case Sort::catalogue:
        return QStringLiteral("List order");
    case Sort::fastest:
        return QStringLiteral("Fastest first");
    case Sort::problemsFirst:
        return QStringLiteral("Problems first");
    }
    return QString();
}

void PropagationView::buildForm()
{
    const Form form = openForm(QStringLiteral("Propagation"), QStringLiteral("propagationForm"));
    m_name = connectedNameField(
        "nameField", QStringLiteral("example.com or _acme-challenge.example.com"), this, m_state);
    columnRow(form.left, formRow(QStringLiteral("Name"), m_name), false);

    m_type = connectedTypePicker(offeredTypes(), this, m_state);
    columnRow(form.left, formRow(QStringLiteral("Type"), m_type), true);
    form.left->addStretch(1);

    m_expected = formField("expectedField", QStringLiteral("Empty: the authoritative answer"));
    // textEdited is emitted for the user's typing but not for text set by code, so renderForm()
    // can write the field without calling setExpected() again.
    connect(
        m_expected, &QLineEdit::textEdited, this, [this](const QString& text) { m_state.setExpected(text); });
    connect(m_expected, &QLineEdit::returnPressed, this, [this] { m_state.start(); });
    columnRow(form.right, formRow(QStringLiteral("Expected value"), m_expected, expectedTip), true);
    form.right->addStretch(1);

    const auto pickRecent = [this](const std::string& name, const std::string& type) {
        m_state.lookUp(qtText(name), qtText(type));
    };
    // The automatic refresh and the time of the last run follow the recent names.
    const auto extras = [this](QWidget* row) -> std::vector<QWidget*> {
        // These two widgets are made inside the callback, so closeForm() has to call it before it
        // returns: the constructor's first renderForm() and renderLastRun() use both pointers.
        m_autoRefresh = new QCheckBox(row);
        m_autoRefresh->setObjectName(QStringLiteral("autoRefreshSwitch"));
        m_autoRefresh->setToolTip(autoRefreshTip);
        // clicked, unlike toggled, stays silent when renderForm() calls setChecked().
        connect(m_autoRefresh, &QCheckBox::clicked, this, [this](bool on) { m_state.setAutoRefresh(on); });
        m_lastRun = dimmedLabel(QString(), TextStyle::callout, row);
        m_lastRun->setObjectName(QStringLiteral("lastRunLabel"));
        return { m_autoRefresh, m_lastRun };
    };
    closeForm(form, pickRecent, m_state.recentNames(), extras);
}

bool PropagationView::event(QEvent* event)
{
    // The interval is a setting: read again whenever the view comes back into sight.
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)
        renderRefreshLabel();
    return DNSToolView::event(event);
}

void PropagationView::renderForm()
{
    // This can run in the middle of typing, when an edit comes back as inputsChanged. A plain
    // setText() would throw the cursor to the end of the field after each key.
    setTextKeepingCursor(*m_name, m_state.name());
    // The type is found by its item data, not by its position. A type the picker does not offer,
    // such as ANY, gives -1 and leaves nothing selected.
    m_type->setCurrentIndex(m_type->findData(int(m_state.type().rawValue)));
    setTextKeepingCursor(*m_expected, m_state.expected());
    m_autoRefresh->setChecked(m_state.autoRefresh());
    renderRefreshLabel();
    m_run.setCanRun(m_state.canRun());
}

void PropagationView::renderRefreshLabel()
{
    const QString text = QStringLiteral("Refresh every ") + QString::number(m_state.refreshInterval())
        + QStringLiteral(" s");
    // An interval of 60 reads "Refresh every 60 s". Equal text is not set again, since this runs
    // at each window activation and seldom finds a new interval.
    if (m_autoRefresh->text() != text)
        m_autoRefresh->setText(text);
}

void PropagationView::renderLastRun()
{
    // The time is converted to the local zone and shown without its date. With no run yet the
    // label is hidden and its text left alone.
    const auto& lastRun = m_state.lastRun();
    m_lastRun->setVisible(lastRun.has_value());
    if (lastRun)
        m_lastRun->setText(QStringLiteral("Last run ")
            + locale().toString(lastRun->toLocalTime().time(), QLocale::ShortFormat));
}

void PropagationView::renderProblem()
{
    const auto& problem = m_state.inputProblem();
    if (problem)
        m_problem->setText(*problem);
    m_problem->setVisible(problem.has_value());
}

DNSProblemLabel* PropagationView::inputProblemLabel() const
{
    // A cleared problem leaves its old text in the hidden label, so the hidden flag decides, not
    // the text. isHidden() is the label's own flag: unlike isVisible(), it gives the right answer
    // even while the whole view is off screen.
    return m_problem->isHidden() ? nullptr : m_problem;
}

// First lists the lines the state calls for, then touches widgets only if that list is new. A
// delegation gives Zone, Nameservers and Expected, after an Alias line if there is a chain. A
// delegation problem gives Zone as a warning, plus Expected when a set is known. With neither, the
// list is empty and the section is hidden.
void PropagationView::renderAuthoritative()
{
    const auto& delegation = m_state.delegation();
    const auto& problem = m_state.delegationProblem();
    const auto& expected = m_state.expectedSet();
    const QString reference = expected
        ? qtText(expected->displayText()) + QStringLiteral(" \u2014 from ") + m_state.expectedSource()
        : QString();

    std::vector<AuthoritativeLine> shown;
    if (delegation) {
        if (!m_state.aliasChain().empty()) {
            QStringList chain { m_state.name().trimmed() };
            for (const dns::DNSName& name : m_state.aliasChain())
                chain << qtText(name.unicode());
            shown.push_back({ QStringLiteral("Alias"), joined(chain, " \u2192 "), std::nullopt });
        }
        shown.push_back({ QStringLiteral("Zone"), qtText(delegation->zone.unicode()), std::nullopt });
        shown.push_back(
            { QStringLiteral("Nameservers"), qtText(delegation->nameserverNames()), std::nullopt });
        // A known reference wins over the running state, so it appears as soon as it is there,
        // even before the run ends.
        shown.push_back({ QStringLiteral("Expected"),
            expected ? reference
                : m_state.isRunning()
                ? QStringLiteral("Asking the zone's servers\u2026")
                : QStringLiteral("No authoritative answer to compare with; type the expected "
                                 "value to get verdicts."),
            Tone::neutral });
    } else if (problem) {
        shown.push_back({ QStringLiteral("Zone"), *problem, Tone::warning });
        if (expected)
            shown.push_back({ QStringLiteral("Expected"), reference, Tone::neutral });
    }
    // An unchanged list keeps the card and its widgets, since several signals lead here without
    // altering a line. The comparison counts only when there is a card to keep.
    if (m_authoritative && shown == m_authoritativeShown)
        return;
    m_authoritativeShown = shown;
    if (m_authoritative) {
        discard(m_authoritative);
        m_authoritative = nullptr;
    }
    m_authoritativeHolder->setVisible(!shown.empty());
    if (shown.empty())
        return;
    m_authoritative = new Card(QStringLiteral("Authoritative"), defaultCardInset);
    m_authoritative->setObjectName(QStringLiteral("authoritativeCard"));
    for (std::size_t index = 0; index < shown.size(); ++index) {
        const AuthoritativeLine& line = shown[index];
        const bool last = index + 1 == shown.size();
        // Any tone, even a neutral one, makes a VerdictRow; only a line without a tone becomes a
        // plain ValueRow.
        if (line.tone)
            m_authoritative->addRow(new VerdictRow(line.text, *line.tone, line.label), last);
        else
            m_authoritative->addRow(new ValueRow(line.label, line.text), last);
    }
    // The card was made without a parent; adding it to the layout makes the holder its owner.
    m_authoritativeHolder->layout()->addWidget(m_authoritative);
}

std::vector<PropagationRow*> PropagationView::rowWidgets() const
{
    // The map is keyed by id and says nothing about screen order, so the list follows
    // m_resolvers.order. Each id there must have an entry in rows, or at() throws;
    // renderResolvers() brings the two into step before it returns.
    std::vector<PropagationRow*> shown;
    for (const QString& id : m_resolvers.order)
        shown.push_back(m_resolvers.rows.at(id));
    return shown;
}

void PropagationView::dropResolversCard()
{
    if (m_resolvers.card)
        discard(m_resolvers.card);
    // The rows, picker and summary are descendants of the card and go with it, so all the pointers
    // to them are reset together, the map and the order included.
    m_resolvers = {};
}

// Builds the frame without resolver rows. Since the old rows went with the old card,
// renderResolvers() has to follow and make each row anew.
void PropagationView::buildResolversCard(std::size_t count)
{
    dropResolversCard();
    m_resolvers.sortPicker = new QComboBox;
    m_resolvers.sortPicker->setObjectName(QStringLiteral("sortPicker"));
    m_resolvers.sortPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_resolvers.sortPicker->setAccessibleName(QStringLiteral("Sort"));
    m_resolvers.sortPicker->setFont(textFont(font(), TextStyle::callout));
    for (const Sort sort : DNSPropagationState::allSorts)
        m_resolvers.sortPicker->addItem(sortTitle(sort), int(sort));
    // activated reports the user's choice only, so setCurrentIndex() in renderResolvers() does not
    // come back as a call to setSort(). The sort is read from the item's data, which frees it from
    // the order of the entries.
    connect(m_resolvers.sortPicker, &QComboBox::activated, this,
        [this](int index) { m_state.setSort(Sort(m_resolvers.sortPicker->itemData(index).toInt())); });

    m_resolvers.card = new Card(QStringLiteral("Resolvers (") + QString::number(count) + QStringLiteral(")"),
        0, m_resolvers.sortPicker, false);
    m_resolvers.card->setObjectName(QStringLiteral("resolversCard"));
    // The header gets the same inset as the resolver rows, so its columns stand exactly above
    // theirs.
    m_resolvers.card->addRow(new PropagationHeader, false)->setInset(defaultCardInset);
    // The resolver rows have a layout of their own between header and summary, so reordering them
    // needs no offset for the header and cannot move the summary.
    auto* lines = new QWidget;
    lines->setObjectName(QStringLiteral("resolverLines"));
    m_resolvers.lines = new QVBoxLayout(lines);
    m_resolvers.lines->setContentsMargins(0, 0, 0, 0);
    m_resolvers.lines->setSpacing(0);
    m_resolvers.card->addContent(lines);
    m_resolvers.summary = new VerdictRow(QString(), Tone::neutral);
    m_resolvers.summaryRow = m_resolvers.card->addRow(m_resolvers.summary, true);
    m_resolvers.summaryRow->setInset(defaultCardInset);
    m_resolversHolder->layout()->addWidget(m_resolvers.card);
}

PropagationRow* PropagationView::makeRow(const DNSPropagationState::Row& row)
{
    // The actions capture the id by value, because row belongs to a sorted list that is gone once
    // the render ends. They are children of the line and are deleted with it.
    const QString id = qtText(row.id);
    auto* line = new PropagationRow(id, PropagationLine::of(row, m_state.verdict(row)));
    const auto action = [line](const QString& title, auto act) {
        auto* item = new QAction(title, line);
        QObject::connect(item, &QAction::triggered, line, act);
        line->addAction(item);
    };
    action(QStringLiteral("Copy Answer"), [this, id] { copyAnswer(id); });
    action(QStringLiteral("Copy Row"), [this, id] { copyRow(id); });
    action(QStringLiteral("Look Up Here"), [this, id] { lookUpHere(id); });
    return line;
}

void PropagationView::renderResolvers()
{
    // One sorted list per drawing: the title's count and the lines use it.
    const std::vector<DNSPropagationState::Row> sorted = m_state.sortedRows();
    if (sorted.empty()) {
        dropResolversCard();
        m_resolversHolder->hide();
        return;
    }
    const QString title
        = QStringLiteral("Resolvers (") + QString::number(sorted.size()) + QStringLiteral(")");
    // The count is part of the title, so going from 12 to 13 resolvers replaces the card and all
    // its rows. An equal count keeps the card even when the ids differ; the steps below then add
    // and drop single rows.
    if (!m_resolvers.card || m_resolvers.card->title() != title)
        buildResolversCard(sorted.size());
    m_resolvers.sortPicker->setCurrentIndex(m_resolvers.sortPicker->findData(int(m_state.sort())));

    std::vector<QString> order;
    order.reserve(sorted.size());
    for (const DNSPropagationState::Row& row : sorted) {
        const QString id = qtText(row.id);
        order.push_back(id);
        auto found = m_resolvers.rows.find(id);
        // A new row has no place in the layout yet. Its id makes the order differ from the last
        // one, so the reordering below is sure to run and place it.
        if (found == m_resolvers.rows.end())
            m_resolvers.rows.emplace(id, makeRow(row));
        else
            found->second->setLine(PropagationLine::of(row, m_state.verdict(row)));
    }
    // Lines of rows that are gone go with their card rows.
    for (auto it = m_resolvers.rows.begin(); it != m_resolvers.rows.end();) {
        // A line that was placed sits in a CardRow, which has to go too or an empty row would
        // remain. erase() returns the next position, as the old iterator is no longer valid.
        if (std::find(order.begin(), order.end(), it->first) == order.end()) {
            if (auto* holder = qobject_cast<CardRow*>(it->second->parentWidget()))
                discard(holder);
            else
                discard(it->second);
            it = m_resolvers.rows.erase(it);
        } else {
            ++it;
        }
    }
    if (order != m_resolvers.order) {
        // The card rows move into the new order; a line's widgets stay as they are.
        for (std::size_t index = 0; index < order.size(); ++index) {
            PropagationRow* line = m_resolvers.rows.at(order[index]);
            auto* holder = qobject_cast<CardRow*>(line->parentWidget());
            if (!holder) {
                holder = new CardRow(line, false);
                holder->setInset(defaultCardInset);
            }
            // After each turn the places up to index are final. From A B C to C A B, the first
            // turn brings C to the front, and the next two take A and B out and put them back at 1
            // and 2. removeWidget() does not delete the holder, and for a new one it does nothing.
            m_resolvers.lines->removeWidget(holder);
            m_resolvers.lines->insertWidget(int(index), holder);
        }
        m_resolvers.order = std::move(order);
    }

    const Tone tone = m_state.summaryTone();
    const QString summary = m_state.summary();
    // The summary is replaced rather than changed in place. A fresh card starts with an empty
    // neutral one, so its first pass puts the real summary in here unless that is empty and
    // neutral too.
    if (m_resolvers.summary->text() != summary || m_resolvers.summary->tone() != tone) {
        // The summary stays the card's last row.
        discard(m_resolvers.summaryRow);
        m_resolvers.summary = new VerdictRow(summary, tone);
        m_resolvers.summaryRow = m_resolvers.card->addRow(m_resolvers.summary, true);
        m_resolvers.summaryRow->setInset(defaultCardInset);
    }
    m_resolversHolder->show();
}

// --- Row actions ---

const DNSPropagationState::Row* PropagationView::currentRow(const QString& id) const
{
    // The id is compared with the state's present rows, so a row that vanished while its menu was
    // open gives null and the action does nothing. The pointer leads into the state's list and is
    // meant for use at once, not for keeping.
    const std::string key = id.toStdString();
    for (const DNSPropagationState::Row& row : m_state.rows()) {
        if (row.id == key)
            return &row;
    }
    return nullptr;
}

void PropagationView::copyAnswer(const QString& id)
{
    if (const auto* row = currentRow(id))
        copyPlainText(m_state.verdict(*row).text);
}

void PropagationView::copyRow(const QString& id)
{
    if (const auto* row = currentRow(id)) {
        copyPlainText(row->locationText() + QStringLiteral(" \u2014 ") + row->resolverName() + u' '
            + row->addressText() + QStringLiteral(" \u2014 ") + m_state.verdict(*row).line());
    }
}

void PropagationView::lookUpHere(const QString& id)
{
    const auto* row = currentRow(id);
    if (!row)
        return;
    // The window's Lookup tool keeps every other input; the resolver becomes Other… with this row's
    // address, and the name and type are this check's.
    ToolState& lookup = m_model.state(ToolKind::dnsLookup);
    // The snapshot can hold the inputs of different tools. If it holds no Lookup inputs, the
    // defaults stand in for those not set below.
    const ToolInputs kept = lookup.snapshot();
    DNSWindowState::Lookup inputs;
    if (const auto* saved = std::get_if<DNSWindowState::Lookup>(&kept))
        inputs = *saved;
    inputs.resolver = ResolverChoice { ResolverChoice::Other {} }.storage();
    inputs.otherAddress = row->addressText().toStdString();
    inputs.name = m_state.name().toStdString();
    inputs.type = m_state.type().name();
    // The inputs go in before the tool is switched, so the Lookup tool comes up with this row's
    // resolver and name already set.
    lookup.restore(inputs);
    m_model.setTool(ToolKind::dnsLookup);
    if (lookup.isRunning())
        return;
    // Reached only when no lookup is under way, so a running one is not started a second time. A
    // blank name that cannot run ends here quietly, with the tool open and no message asked for.
    if (lookup.canRun())
        lookup.run();
    else if (!m_state.name().trimmed().isEmpty())
        // A name the lookup cannot ask: its text hook shows why under the Lookup's Name field.
        lookup.receiveText(m_state.name());
}

ToolViewFactory propagationToolView()
{
    return viewFor<DNSPropagationState, PropagationView>();
}

} // namespace vantrel::app
