/*
 * Builds the form for the DNS settings and keeps its resolver picker in step with the resolver
 * catalogue. resolverChoices turns the catalogue into rows of title and tag, fillResolverPicker
 * puts them into the combo box and selects the stored tag, and a user's choice writes the row's
 * tag back to the settings. The picker is filled at construction, on each refresh and whenever the
 * custom resolvers change. The number fields and the resolver editor may hold uncommitted input,
 * which disappear commits.
 */
#include "settings/DNSSettingsPane.h"

#include "core/ResolverCatalogue.h"
#include "settings/ResolverEditor.h"
#include "settings/SettingsForm.h"

#include <QComboBox>
#include <QVBoxLayout>

namespace vantrel::app {

namespace {

const NumberSetting dnsTimeout { AppSettings::dnsTimeoutKey, 1, 30, 1, 5, true };
// The first 10 is the floor that the Propagation footer states in words; change the two together.
const NumberSetting propagationInterval { AppSettings::dnsPropagationIntervalKey, 10, 3600, 10, 30, false };

} // namespace

// Compares against the tags that resolverChoices gives its first two rows, so a tag renamed there
// must be renamed here. Other tags, the empty one of a separator included, fall through to an
// empty string.
QString resolverChoiceToolTip(const QString& tag)
{
    if (tag == QLatin1String("system"))
        return QStringLiteral("Asks the DNS servers this computer is configured with, from /etc/resolv.conf or "
                              "systemd-resolved.");
    if (tag == QLatin1String("macos"))
        return QStringLiteral("Asks through the C library\u2019s resolver (libc): the answer any program on this "
                              "computer gets, cache and search domains included.");
    return {};
}

QString customResolversFooter(const std::optional<std::string>& verifiedOn)
{
    // Both endings continue this sentence, so it stops in mid-sentence with a trailing space.
    const QString start = QStringLiteral(
        "Custom resolvers appear in every Resolver menu and as extra rows in Propagation: an IP "
        "address, an "
        "IPv6 address in brackets, or a host name; port 53 unless given. The built-in list of public "
        "resolvers ");
    // No date means that nobody has compared the list with what the operators publish.
    if (!verifiedOn)
        return start
            + QStringLiteral("has not been checked against the operators\u2019 published addresses: check an "
                             "entry with its operator before relying on it.");
    return start + QStringLiteral("was verified on ") + QString::fromStdString(*verifiedOn) + QLatin1Char('.');
}

// The catalogue is kept by reference and used after construction, so it must outlive the pane.
DNSSettingsPane::DNSSettingsPane(AppSettings settings, ResolverCatalogue& catalogue, QWidget* parent)
    : SettingsPane(parent)
    , m_settings(std::move(settings))
    , m_catalogue(catalogue)
{
    setObjectName(QStringLiteral("dnsPane"));

    auto* lookup = new FormSection(QString(), widget());
    m_resolver = new QComboBox(lookup);
    m_resolver->setObjectName(QString::fromLatin1(AppSettings::dnsDefaultResolverKey));
    // The rows change while the pane is open, so the box follows its contents instead of keeping
    // the width of its first filling.
    m_resolver->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    lookup->addLabeledRow(QStringLiteral("Default resolver"), m_resolver);
    m_timeout = new NumberControls(m_settings, dnsTimeout, true, QStringLiteral("seconds"), lookup);
    lookup->addLabeledRow(QStringLiteral("Timeout"), m_timeout);
    m_dnssec = new SettingToggle(m_settings, AppSettings::dnsDNSSECKey,
        QStringLiteral("Request DNSSEC records (DO) by default"), lookup);
    lookup->addRow(m_dnssec);
    lookup->setFooter(
        QStringLiteral("What Lookup starts with in a new window; each window can change it. The timeout "
                       "bounds every query, and "
                       "a UDP query is retried once before giving up. DO asks for the signatures in Lookup "
                       "(advanced); whether "
                       "the resolver validated them is the AD flag, which it sets on its own."));
    form()->addWidget(lookup);

    auto* server = new FormSection(QString(), widget());
    m_dnsInServer = new SettingToggle(m_settings, AppSettings::dnsInServerKey,
        QStringLiteral("Also check DANE and CAA in the Server tools"), server);
    server->addRow(m_dnsInServer);
    server->setFooter(QStringLiteral(
        "After the handshake, the TLSA record of the service (_443._tcp.<name>) is matched against the "
        "certificates the server sent, and the CAA policy of the name is read: two more rows in the Trust "
        "card, "
        "through this computer's resolvers. Off by default: two or three more queries per check."));
    form()->addWidget(server);

    auto* propagation = new FormSection(QString(), widget());
    m_interval
        = new NumberControls(m_settings, propagationInterval, true, QStringLiteral("seconds"), propagation);
    propagation->addLabeledRow(QStringLiteral("Propagation refresh"), m_interval);
    propagation->setFooter(QStringLiteral(
        "How often Propagation repeats the check while Auto-refresh is on. Every run sends the name to every "
        "resolver in the list, so the floor is 10 seconds."));
    form()->addWidget(propagation);

    auto* custom = new FormSection(QStringLiteral("Custom resolvers"), widget());
    m_editor = new CustomResolverEditor(m_catalogue, custom);
    custom->addRow(m_editor);
    form()->addWidget(custom);

    // This section has no rows: its panel is hidden and only the footer shows, as a note beneath
    // the custom resolvers.
    auto* note = new FormSection(QString(), widget());
    note->setPanelVisible(false);
    note->setFooter(customResolversFooter(m_catalogue.verifiedOn()));
    note->footer()->setObjectName(QStringLiteral("customResolversFooter"));
    form()->addWidget(note);
    finishForm();

    // activated is emitted when the user picks a row, not when code sets the index. Refilling the
    // picker therefore never overwrites the stored resolver, as a handler on currentIndexChanged
    // would.
    connect(m_resolver, &QComboBox::activated, this, [this](int index) {
        const QString tag = m_resolver->itemData(index).toString();
        // An empty tag marks a separator and must not be stored as a resolver.
        if (!tag.isEmpty())
            m_settings.setValue(AppSettings::dnsDefaultResolverKey, tag);
    });
    // The pane is the receiver, so Qt drops the connection when the pane is destroyed, even if the
    // catalogue lives on.
    connect(&m_catalogue, &ResolverCatalogue::customChanged, this, &DNSSettingsPane::fillResolverPicker);
    fillResolverPicker();
}

// The tag is what gets stored, and its prefix keeps the two sources apart: a featured entry with
// the id "x" becomes "builtin:x", a custom one "custom:" and its UUID. Renaming a resolver changes
// the title alone, so a stored choice survives it. Changing a tag's form would leave stored
// choices without a row.
std::vector<std::pair<QString, QString>> DNSSettingsPane::resolverChoices() const
{
    std::vector<std::pair<QString, QString>> rows;
    rows.emplace_back(QStringLiteral("System"), QStringLiteral("system"));
    rows.emplace_back(QStringLiteral("Host resolver"), QStringLiteral("macos"));
    rows.emplace_back(QString(), QString());
    for (const auto& entry : m_catalogue.featured())
        rows.emplace_back(QString::fromStdString(entry.name + " (" + entry.ipv4 + ")"),
            QString::fromStdString("builtin:" + entry.id));
    // The second separator is added only when custom rows follow, so the list never ends in one.
    if (!m_catalogue.custom().empty()) {
        rows.emplace_back(QString(), QString());
        for (const auto& resolver : m_catalogue.custom())
            rows.emplace_back(QString::fromStdString(resolver.name + " (" + resolver.address + ")"),
                QString::fromStdString("custom:" + uuidText(resolver.id)));
    }
    return rows;
}

void DNSSettingsPane::fillResolverPicker()
{
    m_resolver->clear();
    for (const auto& [title, tag] : resolverChoices()) {
        if (tag.isEmpty())
            m_resolver->insertSeparator(m_resolver->count());
        else
            m_resolver->addItem(title, tag);
        // count() - 1 is the row just added. For a separator the tip is empty, so nothing is set
        // on it.
        if (const QString tip = resolverChoiceToolTip(tag); !tip.isEmpty())
            m_resolver->setItemData(m_resolver->count() - 1, tip, Qt::ToolTipRole);
    }
    // A stored text that is no row's tag selects nothing.
    const QString stored
        = m_settings.textValue(AppSettings::dnsDefaultResolverKey).value_or(QStringLiteral("system"));
    // Stays at -1 when no row matches, for example after the chosen custom resolver was deleted.
    // The box then shows no selection, and the setting keeps its text.
    int selected = -1;
    for (int i = 0; i < m_resolver->count(); ++i) {
        // Separators count as rows and their data reads as an empty string. Without the second
        // test, an empty stored text would match the one at index 2, after System (0) and Host
        // resolver (1).
        if (m_resolver->itemData(i).toString() == stored && !stored.isEmpty()) {
            selected = i;
            break;
        }
    }
    m_resolver->setCurrentIndex(selected);
}

void DNSSettingsPane::refresh()
{
    // Fills the whole list again, which also selects the stored resolver anew.
    fillResolverPicker();
    m_timeout->refresh();
    m_dnssec->refresh();
    m_dnsInServer->refresh();
    m_interval->refresh();
}

void DNSSettingsPane::disappear()
{
    // The interval is committed before it is clamped at the end, so that a number just typed is
    // clamped too. The editor's pending entry is committed as well, so it is not left behind when
    // the pane closes.
    m_timeout->commit();
    m_interval->commit();
    m_editor->commitPending();
    clampNumber(m_settings, propagationInterval);
}

} // namespace vantrel::app
