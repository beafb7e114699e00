#include "views/DNSCards.h"

#include "core/QtText.h"
#include "core/RecentNames.h"
#include "core/ResolverCatalogue.h"
#include "core/SafeFileName.h"
#include "dns/Presentation.h"
#include "look/Icons.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace vantrel::app {

namespace {

using dns::DNSRecordType;

constexpr int recordColumnSpacing = 12;
constexpr int ownerMinWidth = 120;
constexpr int ownerMaxWidth = 240;
constexpr int ttlWidth = 128;
constexpr int typeWidth = 60;
constexpr int recordRowPadding = 14;
constexpr char choiceProperty[] = "resolverChoice";

QString joined(const std::vector<std::string>& parts, const QString& separator)
{
    QStringList texts;
    for (const std::string& part : parts)
        texts << qtText(part);
    return texts.join(separator);
}

// One line that elides in the middle to fit its width; the whole text stays in the tooltip's care.
class MiddleElidedLabel final : public QLabel
{
public:
    MiddleElidedLabel(const QString& text, QWidget* parent)
        : QLabel(parent)
        , m_full(text)
    {
        setTextFormat(Qt::PlainText);
        setContextMenuPolicy(Qt::NoContextMenu);
        elide();
    }

    QString fullText() const { return m_full; }

    QSize sizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height());
    }
    QSize minimumSizeHint() const override
    {
        return QSize(ownerMinWidth, QLabel::minimumSizeHint().height());
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            elide();
    }

private:
    void elide()
    {
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideMiddle, qMax(width(), ownerMinWidth));
        if (shown != text())
            setText(shown);
    }

    QString m_full;
};

QAction* addMenuItem(QWidget& owner, const QString& title, std::function<void()> act)
{
    auto* action = new QAction(title, &owner);
    QObject::connect(action, &QAction::triggered, &owner, std::move(act));
    owner.addAction(action);
    return action;
}

QWidget* valueRow(const QString& label, const QString& value, bool monospaced = false)
{
    return new ValueRow(label, value, monospaced);
}

} // namespace

QString hostResolverTitle()
{
    return QStringLiteral("Host resolver (libc)");
}

std::pair<QString, Tone> responseStatus(const dns::DNSQueryResult& result)
{
    const dns::DNSRCode code = result.rcode();
    if (code == dns::DNSRCode::noError && result.isNoData() && result.question.type != DNSRecordType::any) {
        return { QStringLiteral("NOERROR \u2014 no %1 record at %2")
                     .arg(qtText(result.question.type.name()), qtText(result.question.name.unicode())),
            Tone::warning };
    }
    const Tone tone = code == dns::DNSRCode::noError ? Tone::good
        : code == dns::DNSRCode::nxDomain                   ? Tone::bad
                                                            : Tone::warning;
    return { qtText(code.name()) + QStringLiteral(" \u2014 ") + qtText(code.explanation()), tone };
}

std::pair<QString, Tone> dnssecStatus(dns::DNSSECVerdict verdict)
{
    Tone tone = Tone::neutral;
    if (verdict == dns::DNSSECVerdict::validated)
        tone = Tone::good;
    else if (verdict == dns::DNSSECVerdict::signedNotValidated)
        tone = Tone::warning;
    return { qtText(dns::DNSPresentation::dnssecText(verdict)), tone };
}

QString flagsText(dns::DNSHeaderFlags flags)
{
    const auto names = flags.names();
    return names.empty() ? QStringLiteral("none") : joined(names, QStringLiteral(" "));
}

QString ednsText(const std::optional<dns::EDNSInfo>& edns)
{
    if (!edns)
        return QStringLiteral("not in the answer");
    QString text = QString::number(edns->udpPayloadSize) + QStringLiteral(" bytes");
    if (edns->dnssecOK)
        text += QStringLiteral(", DO");
    if (edns->version != 0)
        text += QStringLiteral(", version ") + QString::number(edns->version);
    return text;
}

QString flagsLegend()
{
    return QStringLiteral(
        "QR response \u00B7 AA authoritative answer \u00B7 TC truncated \u00B7 RD recursion "
        "desired \u00B7 RA recursion available \u00B7 AD validated by the resolver \u00B7 CD "
        "checking disabled");
}

// --- RecordRow ---

RecordRow::RecordRow(dns::DNSResourceRecord record, RecordLookup onLookup, QWidget* parent)
    : QWidget(parent)
    , m_record(std::move(record))
{
    setObjectName(QStringLiteral("recordRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(recordColumnSpacing);

    auto* owner = new MiddleElidedLabel(qtText(m_record.name.unicode()), this);
    owner->setObjectName(QStringLiteral("recordOwner"));
    owner->setToolTip(qtText(m_record.name.fqdn()));
    owner->setMinimumWidth(ownerMinWidth);
    owner->setMaximumWidth(ownerMaxWidth);
    owner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_owner = owner;

    m_ttl = new ColouredLabel(qtText(dns::DNSPresentation::ttlText(m_record.ttl)), secondaryColor, this);
    m_ttl->setObjectName(QStringLiteral("recordTTL"));
    m_ttl->setFixedWidth(ttlWidth);
    m_ttl->setAlignment(Qt::AlignRight | Qt::AlignTop);

    m_type = plainLabel(qtText(m_record.type.name()), this);
    m_type->setObjectName(QStringLiteral("recordType"));
    QFont typeFont = textFont(font(), TextStyle::callout);
    typeFont.setWeight(QFont::Medium);
    m_type->setFont(typeFont);
    m_type->setFixedWidth(typeWidth);

    m_data = new SelectableText(qtText(m_record.rdata.presentation()), this);
    m_data->setObjectName(QStringLiteral("recordData"));
    m_data->setFont(textFont(font(), TextStyle::body, true));

    row->addWidget(m_owner, 0, Qt::AlignTop);
    row->addWidget(m_ttl, 0, Qt::AlignTop);
    row->addWidget(m_type, 0, Qt::AlignTop);
    row->addWidget(m_data, 1, Qt::AlignTop);

    setContextMenuPolicy(Qt::ActionsContextMenu);
    const QString line = qtText(dns::DNSPresentation::line(m_record));
    const QString data = qtText(m_record.rdata.presentation());
    addMenuItem(*this, QStringLiteral("Copy Record"), [line] { copyPlainText(line); });
    addMenuItem(*this, QStringLiteral("Copy Data"), [data] { copyPlainText(data); });
    if (!onLookup)
        return;
    if (m_record.type == DNSRecordType::a || m_record.type == DNSRecordType::aaaa) {
        addMenuItem(*this, QStringLiteral("Look Up Reverse Name (PTR)"),
            [onLookup, data] { onLookup(data, DNSRecordType::ptr); });
    }
    // The host that the data names, for the types whose data is a host.
    std::optional<dns::DNSName> host;
    if (m_record.type == DNSRecordType::cname || m_record.type == DNSRecordType::ns
        || m_record.type == DNSRecordType::ptr || m_record.type == DNSRecordType::mx
        || m_record.type == DNSRecordType::srv)
        host = m_record.rdata.targetName();
    if (host && !host->isRoot()) {
        const QString hostText = qtText(host->unicode());
        addMenuItem(*this, QStringLiteral("Look Up \u201C%1\u201D").arg(hostText),
            [onLookup, hostText] { onLookup(hostText, DNSRecordType::a); });
    }
}

// --- RecordsCard ---

RecordsCard::RecordsCard(const QString& title, const std::vector<dns::DNSResourceRecord>& records,
    RecordLookup onLookup, QWidget* parent)
    : Card(title + QStringLiteral(" (") + QString::number(records.size()) + QStringLiteral(")"), 0, nullptr,
        false, parent)
{
    setObjectName(QStringLiteral("recordsCard"));
    for (std::size_t index = 0; index < records.size(); ++index) {
        auto* padded = new QWidget;
        auto* layout = new QHBoxLayout(padded);
        layout->setContentsMargins(recordRowPadding, 0, recordRowPadding, 0);
        layout->addWidget(new RecordRow(records[index], onLookup, padded));
        addRow(padded, index + 1 == records.size());
    }
}

QList<RecordRow*> RecordsCard::recordRows() const
{
    return panel()->findChildren<RecordRow*>();
}

// --- ResponseCards ---

ResponseCards::ResponseCards(
    const dns::DNSQueryResult& result, std::optional<QString> resolverTitle, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("responseCards"));
    m_left = new Card(QStringLiteral("Response"), defaultCardInset);
    m_left->setObjectName(QStringLiteral("responseCard"));
    const QString server = (resolverTitle ? *resolverTitle + QStringLiteral(" \u2014 ") : QString())
        + qtText(result.server.text());
    m_left->addRow(valueRow(QStringLiteral("Server"), server), false);
    const auto [statusText, statusTone] = responseStatus(result);
    m_left->addRow(new VerdictRow(statusText, statusTone, QStringLiteral("Status")), false);
    QWidget* flags = valueRow(QStringLiteral("Flags"), flagsText(result.message.header.flags));
    flags->setToolTip(flagsLegend());
    m_left->addRow(flags, false);
    m_left->addRow(valueRow(QStringLiteral("Question"), qtText(result.question.text())), true);

    m_right = new Card(QStringLiteral(" "), defaultCardInset);
    m_right->setObjectName(QStringLiteral("detailsCard"));
    const auto [dnssecText, dnssecTone] = dnssecStatus(result.dnssecVerdict());
    m_right->addRow(new VerdictRow(dnssecText, dnssecTone, QStringLiteral("DNSSEC")), false);
    m_right->addRow(valueRow(QStringLiteral("EDNS"), ednsText(result.message.edns)), false);
    m_right->addRow(valueRow(QStringLiteral("Time"), qtText(result.timingText())), false);
    const std::optional<std::string> nsid
        = result.message.edns ? result.message.edns->nsidText() : std::nullopt;
    m_right->addRow(valueRow(QStringLiteral("Size"),
                        QString::number(result.rawResponse.size()) + QStringLiteral(" bytes")),
        !nsid);
    if (nsid)
        m_right->addRow(valueRow(QStringLiteral("Server ID (NSID)"), qtText(*nsid), true), true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_columns = new TwoColumns(m_left, m_right, this);
    layout->addWidget(m_columns);
}

// --- DNSProblemLabel ---

DNSProblemLabel::DNSProblemLabel(const QString& text, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dnsProblemLabel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const auto red = [](const QPalette& palette) { return systemColor(SystemColor::red, palette); };
    m_text = new SelectableText(text, this);
    m_text->setObjectName(QStringLiteral("problemText"));
    m_text->setFont(textFont(font(), TextStyle::callout));
    m_text->setTextColor(red);
    const int side = qMax(12, QFontMetrics(m_text->font()).height());
    row->addWidget(new SymbolView("exclamationmark.circle.fill", red, side, this), 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
}

QString DNSProblemLabel::text() const
{
    return m_text->text();
}

void DNSProblemLabel::setText(const QString& text)
{
    m_text->setText(text);
}

// --- RecentNamesMenu ---

RecentNamesMenu::RecentNamesMenu(Action action, RecentNames& recents, AppSettings settings, QWidget* parent)
    : QToolButton(parent)
    , m_action(std::move(action))
    , m_recents(recents)
    , m_settings(std::move(settings))
{
    setObjectName(QStringLiteral("recentNamesMenu"));
    setText(QStringLiteral("Recent"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setIcon(symbolIcon("clock", palette().color(QPalette::ButtonText)));
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("recentNames"));
    setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &RecentNamesMenu::rebuild);
    connect(&m_recents, &RecentNames::entriesChanged, this, &RecentNamesMenu::rebuild);
    rebuild();
}

void RecentNamesMenu::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        setIcon(symbolIcon("clock", palette().color(QPalette::ButtonText)));
}

void RecentNamesMenu::rebuild()
{
    m_menu->clear();
    const auto& entries = m_recents.entries();
    if (entries.empty()) {
        QAction* none = m_menu->addAction(QStringLiteral("No recent names"));
        none->setEnabled(false);
        return;
    }
    const std::size_t limit = std::size_t(m_settings.recentServersLimit());
    for (std::size_t index = 0; index < entries.size() && index < limit; ++index) {
        const RecentNames::Entry entry = entries[index];
        QAction* item = m_menu->addAction(
            shownText(qtText(entry.name)) + QStringLiteral(" (") + qtText(entry.type) + QStringLiteral(")"));
        item->setData(qtText(entry.id()));
        connect(item, &QAction::triggered, this, [this, entry] {
            if (m_action)
                m_action(entry.name, entry.type);
        });
    }
    m_menu->addSeparator();
    // The store's clear() empties the list and removes the stored value.
    QAction* clear = m_menu->addAction(QStringLiteral("Clear Recent Names"));
    connect(clear, &QAction::triggered, this, [this] { m_recents.clear(); });
}

// --- ResolverPicker ---

QSize ResolverPicker::minimumSizeHint() const
{
    constexpr int shortestTitle = 12; // characters
    const QSize full = QComboBox::minimumSizeHint();
    int longest = 0;
    for (int i = 0; i < count(); ++i)
        longest = std::max(longest, fontMetrics().horizontalAdvance(itemText(i)));
    const int chrome = full.width() - longest;
    return { std::min(full.width(), chrome + fontMetrics().averageCharWidth() * shortestTitle), full.height() };
}

ResolverPicker::ResolverPicker(
    ResolverChoice choice, QString systemTitle, ResolverCatalogue& catalogue, QWidget* parent)
    : QComboBox(parent)
    , m_choice(std::move(choice))
    , m_systemTitle(std::move(systemTitle))
    , m_catalogue(catalogue)
{
    setObjectName(QStringLiteral("resolverPicker"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    rebuild();
    connect(&m_catalogue, &ResolverCatalogue::customChanged, this, &ResolverPicker::rebuild);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (m_building)
            return;
        if (auto chosen = choiceAt(index)) {
            m_choice = *chosen;
            emit choiceChosen(*chosen);
        }
    });
}

void ResolverPicker::setChoice(const ResolverChoice& choice)
{
    if (choice == m_choice)
        return;
    m_choice = choice;
    selectChoice();
}

void ResolverPicker::setSystemTitle(const QString& title)
{
    if (title == m_systemTitle)
        return;
    m_systemTitle = title;
    setItemText(0, title);
}

std::optional<ResolverChoice> ResolverPicker::choiceAt(int index) const
{
    const QVariant data = itemData(index, Qt::UserRole);
    if (!data.isValid())
        return std::nullopt;
    return ResolverChoice::fromStorage(data.toString().toStdString());
}

int ResolverPicker::separatorCount() const
{
    int separators = 0;
    for (int index = 0; index < count(); ++index) {
        if (!itemData(index, Qt::UserRole).isValid())
            ++separators;
    }
    return separators;
}

void ResolverPicker::rebuild()
{
    m_building = true;
    clear();
    const auto add = [this](const QString& title, const ResolverChoice& choice) {
        addItem(title, qtText(choice.storage()));
    };
    add(m_systemTitle, ResolverChoice { ResolverChoice::System {} });
    add(hostResolverTitle(), ResolverChoice { ResolverChoice::HostResolver {} });
    insertSeparator(count());
    for (const ResolverCatalogue::Entry& entry : m_catalogue.featured())
        add(qtText(entry.name + " (" + entry.ipv4 + ")"),
            ResolverChoice { ResolverChoice::BuiltIn { entry.id } });
    if (!m_catalogue.custom().empty()) {
        insertSeparator(count());
        for (const CustomResolver& custom : m_catalogue.custom())
            add(qtText(custom.name + " (" + custom.address + ")"),
                ResolverChoice { ResolverChoice::Custom { custom.id } });
    }
    insertSeparator(count());
    add(QStringLiteral("Other\u2026"), ResolverChoice { ResolverChoice::Other {} });
    selectChoice();
    m_building = false;
}

void ResolverPicker::selectChoice()
{
    const bool wasBuilding = m_building;
    m_building = true;
    setCurrentIndex(findData(qtText(m_choice.storage()), Qt::UserRole));
    m_building = wasBuilding;
}

// --- VerdictMark ---

VerdictMark::VerdictMark(Tone tone, QWidget* parent)
    : QWidget(parent)
    , m_tone(tone)
{
    setObjectName(QStringLiteral("verdictMark"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_symbol = new SymbolView(
        symbolName(tone), [tone](const QPalette& palette) { return toneColor(tone, palette); },
        qMax(14, fontMetrics().height()), this);
    layout->addWidget(m_symbol);
    setAccessibleName(spokenLabel(tone));
    m_symbol->setAccessibleName(spokenLabel(tone));
}

QString VerdictMark::spokenLabel(Tone tone)
{
    switch (tone) {
    case Tone::good:
        return QStringLiteral("agrees");
    case Tone::warning:
        return QStringLiteral("problem");
    case Tone::bad:
        return QStringLiteral("differs");
    case Tone::neutral:
        break;
    }
    return QStringLiteral("no comparison");
}

} // namespace vantrel::app
