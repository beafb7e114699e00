/*
 * Shows the form and the results of one DNSLookupState and keeps both in step with it. An edit
 * goes to a setter of the state, and the state's signals lead back to renderForm and
 * renderSections, so the widgets only mirror what the state holds. Result sections are registered
 * once, in screen order, each with a presence test, a builder and a change test; a render rebuilds
 * just those whose values changed. Form and sections must exist before the first render, and the
 * advanced controls exist only for the advanced kind.
 */
#include "tools/lookup/ui/LookupView.h"

#include "core/QtText.h"
#include "core/ResolverCatalogue.h"
#include "core/WindowModel.h"
#include "look/Appearance.h"
#include "tools/lookup/ui/LookupSections.h"
#include "views/Cards.h"
#include "views/DNSCards.h"
#include "views/FormRows.h"
#include "views/ValueRow.h"
#include "views/ViewSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace vantrel::app {

namespace {

using dns::DNSRecordType;

constexpr int ednsFieldWidth = 56;
// Each click on an arrow changes the size by this much, kept within the two bounds below. 512
// bytes is the limit of DNS over UDP without EDNS.
constexpr int ednsStep = 128;
constexpr int ednsMinimum = 512;
constexpr int ednsMaximum = 4096;

const QString typeTip = QStringLiteral("The record type to ask for. An address in the Name field is looked "
                                       "up in reverse (PTR) whatever the type.");
const QString resolverTip = QStringLiteral(
    "System asks the servers in /etc/resolv.conf, directly, so the answer says which one replied. The host "
    "resolver asks the C library, as programs do: its own configuration applies (search domains, /etc/hosts, "
    "systemd-resolved), but it reports no server, flags or sections.");
const QString transportTip = QStringLiteral(
    "UDP with a TCP retry when the answer is truncated, TCP from the start, DNS over TLS (port 853, the "
    "certificate checked against the system roots) or DNS over HTTPS (a POST to the resolver's URL). The "
    "public "
    "resolvers know their own endpoints; for Other\u2026, type a host for TLS or an https:// URL for HTTPS.");
const QString classTip = QStringLiteral(
    "CH with a TXT query for id.server or hostname.bind makes a resolver name the node that answered \u2014 "
    "which "
    "anycast site you reached, or that something between you and it is answering in its place.");
const QString recursionTip = QStringLiteral("Off, the server is asked only for what it holds itself: the way "
                                            "to question an authoritative server directly.");
// Set on the EDNS row directly, because that row is put together by hand and does not go through
// formRow as the others do.
const QString ednsTip
    = QStringLiteral("The UDP payload size advertised in the OPT record. 1232 bytes never fragments; 4096 is "
                     "the old default and "
                     "the one dig 9.10 uses. Off sends no OPT record at all (dig +noedns).");

// The switches of the Advanced card's right column, in order, with the state's accessors.
struct OptionSwitch
{
    // Serves as the row's label and as the key in m_options.switches, so two switches must not
    // share a title. It is read as UTF-8, like the tip; the object name is read as Latin-1.
    const char* title;
    const char* objectName;
    const char* tip;
    // Pointers to the state's getter and setter let one loop build and refresh all these switches.
    // A new option needs an entry in the table and no code of its own.
    bool (DNSLookupState::*read)() const;
    void (DNSLookupState::*write)(bool);
};

// The position matters: buildAdvanced puts the first two entries above the EDNS row and the rest
// below it. An entry inserted at the front would push "Checking disabled" below that row.
const OptionSwitch rightSwitches[] = {
    { "DNSSEC records (DO)", "dnssecSwitch",
        "Ask for the signatures: RRSIG, NSEC and friends come with the answer. Whether the resolver "
        "validated "
        "them is its own AD flag.",
        &DNSLookupState::dnssec, &DNSLookupState::setDnssec },
    { "Checking disabled (CD)", "checkingDisabledSwitch",
        "Ask a validating resolver to answer even when validation fails \u2014 to see what a broken "
        "signature "
        "chain hides.",
        &DNSLookupState::checkingDisabled, &DNSLookupState::setCheckingDisabled },
    { "Ask for the server's NSID", "nsidSwitch",
        "The EDNS option that makes a server identify itself (RFC 5001). Public resolvers answer it with "
        "their "
        "node name.",
        &DNSLookupState::requestNSID, &DNSLookupState::setRequestNSID },
    { "Query the authoritative servers", "authoritativeSwitch",
        "Find the zone's nameservers and ask each one directly, with recursion off: one card per server.",
        &DNSLookupState::queryAuthoritative, &DNSLookupState::setQueryAuthoritative },
    { "Trace from the root", "traceSwitch",
        "Resolve the name yourself, as dig +trace does: ask a root server, follow its referral to the TLD, "
        "then to "
        "the zone, recursion off at every step. One row per hop, with the DS records that make the chain of "
        "trust "
        "visible.",
        &DNSLookupState::trace, &DNSLookupState::setTrace },
    { "Compare with the system resolver", "compareSwitch",
        "Send the same question to this computer's configured servers and say whether the answers agree.",
        &DNSLookupState::compareWithSystem, &DNSLookupState::setCompareWithSystem },
};

// The box has no text of its own; its title is a label in the row it is put in.
QCheckBox* newSwitch(const char* objectName)
{
    auto* toggle = new QCheckBox;
    toggle->setObjectName(QString::fromLatin1(objectName));
    toggle->setAccessibleName(QString());
    return toggle;
}

// What the authoritative section shows.
using AuthoritativeShown = std::tuple<std::optional<QString>, std::optional<dnsanalysis::ZoneDelegation>,
    std::vector<dns::DNSName>, QString, std::vector<LookupSections::Verdict>>;

// Makes a change test that remembers the last value it saw. The first call is always true, a
// second call with an equal value is false, and a different value is stored and gives true again.
// Since asking also updates the memory, a caller that ignores a true result will not get it again.
// T needs an equality operator.
template <class T> std::function<bool()> watch(std::function<T()> read)
{
    // Shared, because std::function may copy the closure and every copy has to see the same
    // memory. The outer optional tells "never asked" from a T that is itself an empty optional.
    auto shown = std::make_shared<std::optional<T>>();
    return [read = std::move(read), shown] {
        T now = read();
        if (*shown && **shown == now)
            return false;
        *shown = std::move(now);
        return true;
    };
}

// The handler keeps a reference to the state, so the state has to outlive the view.
DNSRunAction lookUpAction(DNSLookupState& state)
{
    return { QStringLiteral("Look Up"), QStringLiteral("toolbarLookUpButton"), QStringLiteral("lookUpButton"),
        QStringLiteral("lookupProgress"), QStringLiteral("Send the query") + keyHint("lookUp"),
        [&state] { state.start(); } };
}

} // namespace

// The base class and the action are given the parameter, not m_state, because the base is
// constructed before the members.
LookupView::LookupView(DNSLookupState& state, WindowModel& model, QWidget* parent)
    : DNSToolView(state, model, QStringLiteral("lookupContent"), lookUpAction(state), parent)
    , m_state(state)
    , m_advanced(state.kind() == DNSLookupState::Kind::advanced)
{
    setObjectName(m_advanced ? QStringLiteral("lookupAdvancedView") : QStringLiteral("lookupView"));

    // Comes before the sections so that the form stands above the results in the column.
    buildForm();
    if (m_advanced)
        buildAdvanced();

    // The record cards get this to look up a name they show. The builders below hold copies of it,
    // as they run long after the constructor has returned.
    const RecordLookup lookup = [this](const QString& name, DNSRecordType type) { lookUpRecord(name, type); };

    // The input problem.
    addSection([this] { return m_state.inputProblem().has_value(); },
        [this]() -> std::vector<QWidget*> { return { new DNSProblemLabel(*m_state.inputProblem()) }; },
        watch<std::optional<QString>>([this] { return m_state.inputProblem(); }));
    // The transport note.
    addSection([this] { return m_state.transportNote().has_value(); },
        [this]() -> std::vector<QWidget*> {
            // Created without a parent; the section's layout adopts it when renderSections adds
            // it.
            auto* note = new QWidget;
            note->setObjectName(QStringLiteral("transportNote"));
            auto* line = new QHBoxLayout(note);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            auto* text = new ColouredLabel(*m_state.transportNote(), secondaryColor, note);
            text->setObjectName(QStringLiteral("transportNoteText"));
            text->setFont(textFont(text->font(), TextStyle::callout));
            text->setWordWrap(true);
            // The symbol is as tall as a line of the text but at least 12 pixels: a font height of
            // 17 gives 17, one of 9 gives 12. Aligned to the top, it stays beside the first line
            // when the note wraps.
            line->addWidget(
                new SymbolView("info.circle", secondaryColor, qMax(12, text->fontMetrics().height()), note),
                0, Qt::AlignTop);
            line->addWidget(text, 1);
            return { note };
        },
        watch<std::optional<QString>>([this] { return m_state.transportNote(); }));
    // The failure.
    addSection([this] { return m_state.failure().has_value(); },
        [this]() -> std::vector<QWidget*> {
            auto* card = new Card(QStringLiteral("Result"), defaultCardInset);
            card->setObjectName(QStringLiteral("failureCard"));
            // The builder runs only after the presence test has succeeded in the same render,
            // which is why the optional is read here without a check. The other builders rely on
            // the same order.
            card->addRow(new FailureView(m_state.failure()->engineFailure()), true);
            return { card };
        },
        watch<std::optional<dns::DNSFailure>>([this] { return m_state.failure(); }));
    // The response and its sections.
    addSection([this] { return m_state.result().has_value(); },
        [this, lookup]() -> std::vector<QWidget*> {
            // The response cards also show the title of the resolver used, so the change test
            // below watches the title together with the result.
            std::vector<QWidget*> shown { new ResponseCards(*m_state.result(), m_state.resolverTitleUsed()) };
            for (QWidget* card : LookupSections::answerCards(*m_state.result(), lookup))
                shown.push_back(card);
            return shown;
        },
        watch<std::pair<std::optional<dns::DNSQueryResult>, std::optional<QString>>>(
            [this] { return std::make_pair(m_state.result(), m_state.resolverTitleUsed()); }));
    // The host resolver's path.
    addSection([this] { return m_state.hostResolverOutcome().has_value(); },
        [this, lookup] { return LookupSections::hostResolverCards(*m_state.hostResolverOutcome(), lookup); },
        watch<std::optional<dns::HostResolverQuery::Outcome>>([this] { return m_state.hostResolverOutcome(); }));
    // Registered last, so the advanced sections stand below the shared ones.
    if (m_advanced)
        addAdvancedSections();

    // The report carries the raw messages while the window shows them.
    m_state.setIncludesRaw(m_model.showRaw());
    // Showing or hiding the raw messages changes nothing in the state, so no signal of the state
    // would bring the section up to date. It is rendered from here instead.
    connect(&m_model, &WindowModel::showRawChanged, this, [this](bool show) {
        m_state.setIncludesRaw(show);
        renderSections();
    });
    // Takes the spare height below the last section. It has to be added after every holder, or
    // later sections would end up beneath the gap.
    m_column->addStretch(1);
    // The signals report later changes only, so the values the state already holds are drawn once
    // by hand.
    renderForm();
    renderSections();
    setWidget(content());
}

// The order of these calls is the order on screen. Each section appears as soon as its own part of
// the state is there, independently of the others.
void LookupView::addAdvancedSections()
{
    // Signatures.
    addSection([this] { return !m_state.signatureVerdicts().empty(); },
        [this]() -> std::vector<QWidget*> {
            // The state has its own verdict type, which is turned into the pair the card takes.
            // The change test compares the state's type, so nothing is converted unless the card
            // is built.
            std::vector<LookupSections::Verdict> verdicts;
            for (const SignatureVerdict& verdict : m_state.signatureVerdicts())
                verdicts.emplace_back(qtText(verdict.text), verdict.tone);
            return { LookupSections::signaturesCard(verdicts) };
        },
        watch<std::vector<SignatureVerdict>>([this] { return m_state.signatureVerdicts(); }));
    // The trace.
    addSection([this] { return m_state.traceResult().has_value(); },
        [this]() -> std::vector<QWidget*> { return { LookupSections::traceCard(*m_state.traceResult()) }; },
        watch<std::optional<dnsanalysis::DNSTrace>>([this] { return m_state.traceResult(); }));
    // The authoritative servers.
    addSection([this] { return m_state.authoritativeProblem() || m_state.delegation(); },
        [this]() -> std::vector<QWidget*> {
            // A problem and a delegation can be present together; the problem's card then comes
            // first.
            std::vector<QWidget*> shown;
            if (m_state.authoritativeProblem())
                shown.push_back(LookupSections::authoritativeProblemCard(*m_state.authoritativeProblem()));
            if (m_state.delegation()) {
                shown.push_back(LookupSections::authoritativeCard(*m_state.delegation(), m_state.aliasChain(),
                    m_state.name(), m_state.authoritativeAnswers()));
            }
            return shown;
        },
        // Authoritative answers have no equality of their own: they are compared by their verdicts.
        watch<AuthoritativeShown>([this] {
            // Makes the same verdicts the card shows, so an answer that arrives or turns out
            // differently counts as a change.
            std::vector<LookupSections::Verdict> answers;
            for (const auto& answer : m_state.authoritativeAnswers())
                answers.push_back(LookupSections::authoritativeVerdict(answer));
            // The name is part of the card only in its alias row. Without aliases an empty string
            // stands in for it, so typing in the name field does not rebuild the card at every
            // key; with aliases it does, because the row starts with that name.
            return AuthoritativeShown { m_state.authoritativeProblem(), m_state.delegation(),
                m_state.aliasChain(), m_state.aliasChain().empty() ? QString() : m_state.name(), answers };
        }));
    // The comparison with the system's servers.
    addSection(
        [this] {
            // Must agree with the cases in which comparisonCard returns a card. A looser test here
            // would let its null result reach the layout.
            return (m_state.systemComparison() && m_state.result()) || m_state.systemComparisonFailure();
        },
        [this]() -> std::vector<QWidget*> {
            return { LookupSections::comparisonCard(
                m_state.result(), m_state.systemComparison(), m_state.systemComparisonFailure()) };
        },
        watch<std::tuple<std::optional<dns::DNSQueryResult>, std::optional<dns::DNSQueryResult>,
            std::optional<dns::DNSFailure>>>([this] {
            // The main result is watched as well, because the verdict depends on both sides and
            // could change with either one.
            return std::make_tuple(
                m_state.result(), m_state.systemComparison(), m_state.systemComparisonFailure());
        }));
    // The raw messages.
    addSection([this] { return m_model.showRaw() && m_state.result(); },
        [this]() -> std::vector<QWidget*> { return { LookupSections::rawMessageCard(*m_state.result()) }; },
        watch<std::optional<dns::DNSQueryResult>>([this] { return m_state.result(); }));
}

// Finds a switch by the title on its row and gives null for an unknown title. buildAdvanced fills
// the map, so the basic view finds none.
QCheckBox* LookupView::optionSwitch(const QString& title) const
{
    const auto found = m_options.switches.find(title);
    return found == m_options.switches.end() ? nullptr : found->second;
}

// Lists the widgets now on show, from top to bottom by section.
std::vector<QWidget*> LookupView::sections() const
{
    std::vector<QWidget*> shown;
    for (const Section& section : m_sections) {
        // isHidden tells whether the widget itself was hidden. isVisible would also be false while
        // the window has not been shown.
        if (section.holder->isHidden())
            continue;
        // Only the holder's own children are cards or notes; a recursive search would also return
        // the labels and rows inside them.
        for (QWidget* child : section.holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Replaced cards stay children of the holder until their deferred deletion.
            // renderSections hides them first, so they are left out here.
            if (!child->isHidden())
                shown.push_back(child);
        }
    }
    return shown;
}

void LookupView::buildForm()
{
    // The form has two columns: name and type on the left, the resolver rows on the right. The
    // stretches keep both columns at the top when one is shorter.
    const Form form = openForm(QStringLiteral("Query"), QStringLiteral("queryCard"));
    m_name = connectedNameField(
        "nameField", QStringLiteral("example.com, 192.0.2.1 or https://www.example.com/path\u2026"), this, m_state);
    columnRow(form.left, formRow(QStringLiteral("Name"), m_name), false);

    m_type = connectedTypePicker(DNSRecordType::pickerTypes(), this, m_state);
    columnRow(form.left, formRow(QStringLiteral("Type"), m_type, typeTip), true);

    // The state always has a catalogue: the application's, or one of its own over the settings.
    m_catalogue = m_state.catalogue();
    m_resolvers = addResolverRows(form.right, m_state.resolver(), systemTitle(), *m_catalogue, resolverTip,
        QStringLiteral("192.0.2.53, [2001:db8::53]:5353 or dns.example.net"));
    connectResolverRows(m_resolvers, this, m_state);
    form.right->addStretch(1);
    form.left->addStretch(1);
    // A recent entry carries its name and type as text and goes to the state as one look-up, not
    // through the form fields.
    const auto pickRecent = [this](const std::string& name, const std::string& type) {
        m_state.lookUp(qtText(name), qtText(type));
    };
    closeForm(form, pickRecent, m_state.recentNames());

    // Starting from the state's present name keeps nameChanged from taking a name that was already
    // there for a paste.
    m_shownName = m_state.name();
    // nameChanged only queues a look-up, so the form and the sections are up to date before a run
    // can start.
    connect(&m_state, &DNSLookupState::inputsChanged, this, [this] {
        nameChanged();
        renderForm();
        renderSections();
    });
    // Results, problems and the running state leave the input fields alone, so only the sections
    // are drawn again. This is cheap when nothing they show has changed.
    connect(&m_state, &DNSLookupState::resultsChanged, this, &LookupView::renderSections);
    connect(&m_state, &DNSLookupState::inputProblemChanged, this, &LookupView::renderSections);
    connect(&m_state, &ToolState::runningChanged, this, &LookupView::renderSections);
}

// Connects each control in one of two ways. The pickers and text fields use signals that only the
// user can cause; the check boxes have toggled, which setChecked also emits, so their handlers
// compare with the state first.
void LookupView::buildAdvanced()
{
    const Form form = openForm(QStringLiteral("Advanced"), QStringLiteral("advancedCard"));
    m_options.card = form.card;
    QVBoxLayout* left = form.left;
    QVBoxLayout* right = form.right;

    m_options.transport = new QComboBox;
    m_options.transport->setObjectName(QStringLiteral("transportPicker"));
    // Each item carries its value as data, so renderForm finds it by value and the items can be
    // reordered freely.
    m_options.transport->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const TransportChoice transport : allTransportChoices)
        m_options.transport->addItem(qtText(title(transport)), int(transport));
    // activated is emitted for a choice by the user and not for setCurrentIndex, so renderForm
    // does not write back to the state.
    connect(m_options.transport, &QComboBox::activated, this, [this](int index) {
        m_state.setTransport(TransportChoice(m_options.transport->itemData(index).toInt()));
    });
    columnRow(left, formRow(QStringLiteral("Transport"), m_options.transport, transportTip), false);

    m_options.port = formField("portField", QStringLiteral("53"));
    // textEdited, unlike textChanged, stays silent when renderForm sets the text.
    connect(
        m_options.port, &QLineEdit::textEdited, this, [this](const QString& text) { m_state.setPort(text); });
    connect(m_options.port, &QLineEdit::returnPressed, this, [this] { m_state.start(); });
    columnRow(left, formRow(QStringLiteral("Port"), m_options.port), false);

    m_options.dnsClass = new QComboBox;
    m_options.dnsClass->setObjectName(QStringLiteral("classPicker"));
    m_options.dnsClass->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_options.dnsClass->addItem(QStringLiteral("IN (Internet)"), int(dns::DNSClass::internet.rawValue));
    m_options.dnsClass->addItem(QStringLiteral("CH (Chaos)"), int(dns::DNSClass::chaos.rawValue));
    connect(m_options.dnsClass, &QComboBox::activated, this, [this](int index) {
        // The item data is an int; the class is rebuilt from its 16-bit value.
        m_state.setDnsClass(dns::DNSClass(std::uint16_t(m_options.dnsClass->itemData(index).toInt())));
    });
    columnRow(left, formRow(QStringLiteral("Class"), m_options.dnsClass, classTip), false);

    QCheckBox* recursion = newSwitch("recursionSwitch");
    m_options.switches[QStringLiteral("Recursion desired (RD)")] = recursion;
    // renderForm also toggles this box. The comparison stops the echo: when the box only follows
    // the state, the two agree and nothing is written.
    connect(recursion, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_state.recursionDesired())
            m_state.setRecursionDesired(on);
    });
    columnRow(left, formRow(QStringLiteral("Recursion desired (RD)"), recursion, recursionTip), true);
    left->addStretch(1);

    // Builds one row from a table entry. The handler keeps its own copy of the entry, and the
    // comparison guards against renderForm as for the recursion switch.
    const auto addSwitch = [this, right](const OptionSwitch& option, bool isLast) {
        QCheckBox* toggle = newSwitch(option.objectName);
        const QString title = QString::fromUtf8(option.title);
        m_options.switches[title] = toggle;
        connect(toggle, &QCheckBox::toggled, this, [this, option](bool on) {
            if (on != (m_state.*option.read)())
                (m_state.*option.write)(on);
        });
        columnRow(right, formRow(title, toggle, QString::fromUtf8(option.tip)), isLast);
    };
    addSwitch(rightSwitches[0], false);
    addSwitch(rightSwitches[1], false);

    // The EDNS row: the size controls show only while EDNS is on.
    auto* edns = new QWidget;
    auto* line = new QHBoxLayout(edns);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(plainLabel(QStringLiteral("EDNS"), edns));
    line->addStretch(1);
    // Field, arrows and unit share one widget, so renderForm hides or shows them with a single
    // call.
    m_options.ednsControls = new QWidget(edns);
    m_options.ednsControls->setObjectName(QStringLiteral("ednsSizeControls"));
    auto* controls = new QHBoxLayout(m_options.ednsControls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(4);
    m_options.ednsSize = new QLineEdit(m_options.ednsControls);
    m_options.ednsSize->setObjectName(QStringLiteral("ednsSizeField"));
    m_options.ednsSize->setAlignment(Qt::AlignRight);
    m_options.ednsSize->setFixedWidth(ednsFieldWidth);
    // Restricts typing to whole numbers in the range of int. The bounds 512 and 4096 apply to the
    // arrows only; a typed number goes to the state as it is.
    m_options.ednsSize->setValidator(new QIntValidator(m_options.ednsSize));
    connect(m_options.ednsSize, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        // Read by the widget's locale, so a group separator is accepted: "1,232" is 1232 in an
        // English locale. Text that is not a number, such as an emptied field, leaves the state's
        // size as it was.
        const qlonglong size = locale().toLongLong(text, &ok);
        if (ok)
            m_state.setEdnsSize(size);
    });
    controls->addWidget(m_options.ednsSize);
    auto* stepper = new QWidget(m_options.ednsControls);
    auto* arrows = new QVBoxLayout(stepper);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    m_options.stepUp = new QToolButton(stepper);
    m_options.stepUp->setObjectName(QStringLiteral("ednsStepUp"));
    m_options.stepUp->setArrowType(Qt::UpArrow);
    m_options.stepUp->setFixedSize(16, 11);
    m_options.stepDown = new QToolButton(stepper);
    m_options.stepDown->setObjectName(QStringLiteral("ednsStepDown"));
    m_options.stepDown->setArrowType(Qt::DownArrow);
    m_options.stepDown->setFixedSize(16, 11);
    arrows->addWidget(m_options.stepUp);
    arrows->addWidget(m_options.stepDown);
    const auto step = [this](int by) {
        // From 1232 one step up gives 1360. Near the ends the result is clamped: 4000 + 128 = 4128
        // becomes 4096, and 600 - 128 = 472 becomes 512. A typed size outside the bounds comes
        // back inside them at the first click.
        const std::int64_t next = std::clamp<std::int64_t>(m_state.ednsSize() + by, ednsMinimum, ednsMaximum);
        m_state.setEdnsSize(next);
    };
    connect(m_options.stepUp, &QToolButton::clicked, this, [step] { step(ednsStep); });
    connect(m_options.stepDown, &QToolButton::clicked, this, [step] { step(-ednsStep); });
    controls->addWidget(stepper);
    controls->addWidget(new ColouredLabel(QStringLiteral("bytes"), secondaryColor, m_options.ednsControls));
    line->addWidget(m_options.ednsControls);
    QCheckBox* ednsSwitch = newSwitch("ednsSwitch");
    m_options.switches[QStringLiteral("EDNS")] = ednsSwitch;
    connect(ednsSwitch, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_state.ednsEnabled())
            m_state.setEdnsEnabled(on);
    });
    line->addWidget(ednsSwitch);
    // Set on the whole row, so the tip also shows over the label.
    edns->setToolTip(ednsTip);
    columnRow(right, edns, false);

    // Continues after the two switches placed above the EDNS row. With six entries the index runs
    // from 2 to 5, and 5 is marked as the last row.
    for (std::size_t index = 2; index < std::size(rightSwitches); ++index)
        addSwitch(rightSwitches[index], index + 1 == std::size(rightSwitches));
    right->addStretch(1);
    m_options.card->addContent(form.columns);
    padFormRows(*m_options.card);
}

// Registers a section without building anything. Its empty holder fixes the place in the column,
// so a section that appears late still lands between its neighbours.
void LookupView::addSection(std::function<bool()> present, std::function<std::vector<QWidget*>()> build,
    std::function<bool()> changed)
{
    auto* holder = new QWidget(content());
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    // A visible but empty holder would still take up the column's spacing.
    holder->hide();
    m_column->addWidget(holder);
    m_sections.push_back(Section { holder, std::move(present), std::move(build), std::move(changed) });
}

// Asked for anew at every render of the form, so the picker's entry follows a title that changes.
QString LookupView::systemTitle() const
{
    return m_state.resolverTitle(ResolverChoice { ResolverChoice::System {} });
}

// Copies the state into every control. It runs after each change of the inputs, including those
// the user is just typing, so it must neither disturb the field being edited nor write back to the
// state.
void LookupView::renderForm()
{
    // A plain setText would move the cursor to the end at every key typed in the middle of the
    // name.
    setTextKeepingCursor(*m_name, m_state.name());
    m_type->setCurrentIndex(m_type->findData(int(m_state.type().rawValue)));
    m_resolvers.show(systemTitle(), m_state.resolver(), m_state.otherAddress());

    if (m_advanced) {
        m_options.transport->setCurrentIndex(m_options.transport->findData(int(m_state.transport())));
        setTextKeepingCursor(*m_options.port, m_state.port());
        // findData gives -1 for a value that has no item, and the picker then shows no selection.
        m_options.dnsClass->setCurrentIndex(m_options.dnsClass->findData(int(m_state.dnsClass().rawValue)));
        m_options.switches.at(QStringLiteral("Recursion desired (RD)"))
            ->setChecked(m_state.recursionDesired());
        // The titles are the keys under which buildAdvanced stored the boxes. at() throws for a
        // missing key, so every entry of the table must have been given a row.
        for (const OptionSwitch& option : rightSwitches)
            m_options.switches.at(QString::fromUtf8(option.title))->setChecked((m_state.*option.read)());
        m_options.switches.at(QStringLiteral("EDNS"))->setChecked(m_state.ednsEnabled());
        m_options.ednsControls->setVisible(m_state.ednsEnabled());
        bool ok = false;
        const qlonglong typed = locale().toLongLong(m_options.ednsSize->text(), &ok);
        // The field is rewritten only when it does not already mean the state's size. Typing
        // "1232" or "1,232" is left as it stands once the state holds 1232; an empty field is
        // filled again at the next render.
        if (!ok || typed != m_state.ednsSize()) {
            QLocale plain = locale();
            // Without group separators 4096 reads "4096" and not "4,096".
            plain.setNumberOptions(QLocale::OmitGroupSeparator);
            m_options.ednsSize->setText(plain.toString(qlonglong(m_state.ednsSize())));
        }
    }
    m_run.setCanRun(m_state.canRun());
}

// Brings each section into one of three conditions: absent and empty, present and left as it is,
// or emptied and built afresh. Untouched sections keep their widgets, and with them what the user
// selected or opened there.
void LookupView::renderSections()
{
    for (Section& section : m_sections) {
        const bool present = section.present();
        auto* layout = static_cast<QVBoxLayout*>(section.holder->layout());
        // The layout itself tells whether the section is built, so no separate flag can fall out
        // of step with it.
        const bool built = layout->count() > 0;
        // changed() also remembers what is shown now, so it runs whenever the section is present.
        const bool stale = present && section.changed();
        if (built && (!present || stale)) {
            while (QLayoutItem* item = layout->takeAt(0)) {
                if (QWidget* old = item->widget()) {
                    // Hidden at once, since the deletion waits for the event loop. Deleting on the
                    // spot would be dangerous when this render was started by a click inside the
                    // very card being replaced.
                    old->hide();
                    old->deleteLater();
                }
                // takeAt hands over the layout item; deleting it does not delete the widget it
                // held.
                delete item;
            }
        }
        // A section that was absent and returns with the same value has an unchanged memory but no
        // widgets. Testing for built as well makes it appear again, for example when the raw
        // messages are switched off and on.
        if (present && (!built || stale)) {
            for (QWidget* shown : section.build())
                layout->addWidget(shown);
        }
        section.holder->setVisible(present);
    }
}

// Tells a paste or drop from typing by how much the name grew since the last change. "exam" to
// "examp" grows by 1 and is ignored; an empty field that becomes "example.com" grows by 11 and is
// looked up. Deleting gives a negative growth.
void LookupView::nameChanged()
{
    const QString now = m_state.name();
    const qsizetype growth = now.size() - m_shownName.size();
    // Stored before the early return, so that typing letter by letter is measured one step at a
    // time and does not add up to 2.
    m_shownName = now;
    if (growth < 2)
        return;
    // A paste or a drop: looked up once the change that brought it is complete, unless that change
    // started a run itself.
    QTimer::singleShot(0, this, [this] {
        // Asked when the timer fires and not when it is set, because a run may have started in
        // between. With the view as context, the call is dropped if the view is destroyed first.
        if (m_state.canRun())
            m_state.start();
    });
}

// Puts a record's name and type in the form, so the fields show what is being looked up. While a
// run is going on, no second one is started from here.
void LookupView::lookUpRecord(const QString& name, DNSRecordType type)
{
    m_state.setName(name);
    m_state.setType(type);
    if (!m_state.isRunning())
        m_state.start();
}

// The same view class serves both tools; its constructor reads the kind from the state it is
// given.
ToolViewFactory lookupToolView()
{
    return viewFor<DNSLookupState, LookupView>();
}

} // namespace vantrel::app
