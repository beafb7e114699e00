/*
 * Builds the tabs of a settings window as scrolling forms whose controls are bound to stored
 * settings. Showing a pane reads the settings into its controls, and hiding it runs a hook in
 * which panes with text fields commit what is still being typed and clamp a number. The custom
 * resolver editor works in a circle: a row reports an edit, the editor hands the changed list to
 * the resolver catalogue, and the catalogue's change signal brings the list back to the rows and
 * to the picker of default resolvers. That circle ends because the code listens to signals for
 * user input, which setting a text or an index from code does not send.
 */
#include "settings/SettingsPanes.h"

#include "FreshetUI/UpdateSettingsSection.h"
#include "core/CustomResolverCheck.h"
#include "core/EngineStatus.h"
#include "core/QtText.h"
#include "core/ResolverCatalogue.h"
#include "look/Appearance.h"
#include "look/Icons.h"
#include "settings/SettingsForm.h"
#include "views/FormRows.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vantrel::app {

using protocol::EngineKind;

namespace {

// A setting's field and its stepper are built from the same constant, so the two cannot disagree
// about its key or its numbers.
const NumberSetting connectionTimeout { AppSettings::connectionTimeoutKey, 1, 120, 1, 10, true };
const NumberSetting defaultPort { AppSettings::defaultPortKey, 1, 65535, 1, 443, false };
const NumberSetting recentLimit { AppSettings::recentServersLimitKey, 1, 100, 1, 10, false };
const NumberSetting dnsTimeout { AppSettings::dnsTimeoutKey, 1, 30, 1, 5, true };
// The footer of the DNS pane tells the user that the floor is 10 seconds, so that text and these
// numbers have to change together.
const NumberSetting propagationInterval { AppSettings::dnsPropagationIntervalKey, 10, 3600, 10, 30, false };

// The field, its stepper and the unit side by side, 6 points apart; each shows what the other stored.
QWidget* numberControls(NumberField* field, Stepper* stepper, const QString& unit, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    // The callers create field and stepper without naming a parent; from here on the box owns them
    // and they are deleted with the pane.
    field->setParent(box);
    line->addWidget(field, 0, Qt::AlignVCenter);
    // The default port comes without a stepper, so a null one is allowed here and the field then
    // stands alone.
    if (stepper) {
        stepper->setParent(box);
        line->addWidget(stepper, 0, Qt::AlignVCenter);
        // The two refresh each other, so a refresh() that reported a stored value every time would
        // send them round without end.
        QObject::connect(field, &NumberField::valueStored, stepper, &Stepper::refresh);
        QObject::connect(stepper, &Stepper::valueStored, field, &NumberField::refresh);
    }
    if (!unit.isEmpty()) {
        auto* label = new QLabel(unit, box);
        label->setTextFormat(Qt::PlainText);
        // A palette role instead of a fixed colour keeps the unit dimmed and lets it follow a
        // change between light and dark.
        label->setForegroundRole(QPalette::PlaceholderText);
        line->addWidget(label, 0, Qt::AlignVCenter);
    }
    return box;
}

QString engineTitle(EngineKind kind, const EngineStatus* status)
{
    // The plain name is the fallback, both without a status and while the status has no version
    // for this engine.
    const QString name = qtText(protocol::displayName(kind));
    if (!status)
        return name;
    const auto found = status->versions().find(kind);
    if (found == status->versions().end())
        return name;
    // Both engines run on the same library here, so the second one's version alone would read
    // like the first: its name tells them apart.
    const QString version = QString::fromStdString(found->second.shortText());
    // A version text that already holds the engine's name stands alone. With the version "Alpha
    // 1.0", an engine named "Alpha" reads "Alpha 1.0" and one named "Beta" reads "Alpha 1.0
    // (Beta)". The comparison is case-sensitive.
    return version.contains(name) ? version : version + QStringLiteral(" (") + name + QLatin1Char(')');
}

QColor problemColor(const QPalette& palette)
{
    // A lighter red on dark backgrounds and a darker one on light backgrounds keep the text
    // readable. The result is a fixed colour, so whoever uses it has to ask again when the palette
    // changes.
    return isDarkPalette(palette) ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc4, 0x1e, 0x3a);
}

} // namespace

// --- SettingsPane ----------------------------------------------------------------------------

SettingsPane::SettingsPane(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, so long footers can wrap. With the horizontal
    // bar off, content that cannot shrink that far is cut off instead of scrolled.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("settingsForm"));
    m_form = new QVBoxLayout(content);
    m_form->setContentsMargins(24, 20, 24, 20);
    m_form->setSpacing(18);
    // The layout has to be on the content before this call, or the scroll area would not show the
    // content properly. The panes use widget() as the parent of their sections, so it must be set
    // by the time this constructor ends.
    setWidget(content);
}

void SettingsPane::finishForm()
{
    // The stretch takes the spare height and keeps the sections at the top. A section added after
    // this call would land below the empty space, so a pane calls finishForm() once its last
    // section is in.
    m_form->addStretch(1);
}

void SettingsPane::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored, and do not count as opening the pane. The flag pairs each refresh() with one later
    // disappear(). As refresh() is pure virtual, it cannot be called from the base constructor;
    // the first show does it for panes that do not call it themselves.
    if (!event->spontaneous() && !m_shown) {
        m_shown = true;
        refresh();
    }
}

void SettingsPane::hideEvent(QHideEvent* event)
{
    QScrollArea::hideEvent(event);
    // Minimising the window is spontaneous too, so it leaves half-typed text alone. The flag also
    // keeps a pane that was never shown from committing anything.
    if (!event->spontaneous() && m_shown) {
        m_shown = false;
        disappear();
    }
}

// --- General ---------------------------------------------------------------------------------

GeneralSettingsPane::GeneralSettingsPane(
    AppSettings settings, EngineStatus* status, QWidget* parent, freshet::UpdateChecker* updates)
    : SettingsPane(parent)
    , m_settings(std::move(settings))
    , m_status(status)
{
    setObjectName(QStringLiteral("generalPane"));

    auto* looks = new FormSection(QString(), widget());
    auto* segments = new QWidget(looks);
    auto* segmentLine = new QHBoxLayout(segments);
    segmentLine->setContentsMargins(0, 0, 0, 0);
    segmentLine->setSpacing(0);
    // A button group is exclusive by default: checking one button unchecks the others. It does not
    // own the buttons, which belong to the widget they are laid out in.
    m_appearance = new QButtonGroup(this);
    const std::pair<Appearance, QString> appearances[] = { { Appearance::system, QStringLiteral("System") },
        { Appearance::light, QStringLiteral("Light") }, { Appearance::dark, QStringLiteral("Dark") } };
    // Indexed by the enum's number, as is the table in chooseAppearance(), so both need system,
    // light and dark to be 0, 1 and 2. A new appearance needs an entry in both tables and in the
    // list of titles.
    const char* names[] = { "system", "light", "dark" };
    for (const auto& [value, title] : appearances) {
        auto* button = new QPushButton(title, segments);
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("appearance.") + QLatin1String(names[int(value)]));
        // The enum's number becomes the button's id. The click handler receives it and refresh()
        // looks the button up by it.
        m_appearance->addButton(button, int(value));
        segmentLine->addWidget(button);
    }
    looks->addLabeledRow(QStringLiteral("Appearance:"), segments);
    looks->addRow(secondaryText(
        QStringLiteral(
            "\u201CSystem\u201D follows the light or dark appearance your desktop had when the app started."),
        looks));
    form()->addWidget(looks);

    auto* engines = new FormSection(QString(), widget());
    auto* choices = new QWidget(engines);
    auto* choiceColumn = new QVBoxLayout(choices);
    choiceColumn->setContentsMargins(0, 0, 0, 0);
    m_engine = new QButtonGroup(this);
    for (EngineKind kind : protocol::allEngineKinds) {
        // The radio button starts without a text; showEngineTitles() fills it in below and again
        // whenever the engine status changes.
        auto* radio = new QRadioButton(choices);
        radio->setObjectName(QStringLiteral("engine.") + qtText(protocol::rawValue(kind)));
        m_engine->addButton(radio, int(kind));
        choiceColumn->addWidget(radio);
    }
    engines->addLabeledRow(QStringLiteral("Engine:"), choices);
    engines->setFooter(QStringLiteral(
        "Both engines are built into the app, each in its own helper process. The choice applies to the next "
        "operation. The LibreSSL rules engine cannot name hybrid post-quantum key-exchange groups; see "
        "Connection."));
    form()->addWidget(engines);

    // Made even when there is no update checker, so updateSection() returns a widget either way
    // and the form keeps its place for it.
    m_updateSection = new QWidget(widget());
    m_updateSection->setObjectName(QStringLiteral("updateSection"));
    auto* updateColumn = new QVBoxLayout(m_updateSection);
    updateColumn->setContentsMargins(0, 0, 0, 0);
    if (updates) {
        auto* section = new FormSection(freshet::UpdateSettingsSection::headerText(), m_updateSection);
        auto* rows = new freshet::UpdateSettingsSection(*updates, freshet::desktopUrlOpener(), section);
        section->addRow(rows);
        // The footer's first text is fetched here because the signal below reports later changes
        // only.
        section->setFooter(rows->footerText());
        connect(rows, &freshet::UpdateSettingsSection::footerChanged, section, &FormSection::setFooter);
        updateColumn->addWidget(section);
    }
    form()->addWidget(m_updateSection);
    finishForm();

    // idClicked is sent for clicks, not for setChecked(), so refresh() can set the buttons without
    // writing the settings back.
    connect(m_appearance, &QButtonGroup::idClicked, this, &GeneralSettingsPane::chooseAppearance);
    connect(m_engine, &QButtonGroup::idClicked, this, &GeneralSettingsPane::chooseEngine);
    if (m_status)
        connect(m_status, &EngineStatus::changed, this, &GeneralSettingsPane::showEngineTitles);
    showEngineTitles();
    // Run here as well as on the first show, so the buttons carry the stored choices from the
    // start.
    refresh();
}

void GeneralSettingsPane::refresh()
{
    // button() returns null for an id no button was given, so both settings have to read as a
    // value that got its button in the constructor. Checking the right button is enough, as the
    // group unchecks the previous one.
    m_appearance->button(int(m_settings.appearance()))->setChecked(true);
    m_engine->button(int(m_settings.preferredEngine()))->setChecked(true);
}

void GeneralSettingsPane::chooseAppearance(int id)
{
    static const char* values[] = { "system", "light", "dark" };
    // The id is used as an index below, so numbers outside the table are dropped before anything
    // is stored.
    if (id < 0 || id > 2)
        return;
    // Stored before it is applied: applyAppearance() is given the settings and not the id, so it
    // would otherwise work from the old choice.
    m_settings.setValue(AppSettings::appearanceKey, QString::fromLatin1(values[id]));
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyAppearance(*application, m_settings);
}

void GeneralSettingsPane::chooseEngine(int id)
{
    // The id is the engine's number from the constructor, so the cast only undoes the one made
    // there. What gets stored is the engine's raw text, which does not depend on the order of the
    // enum.
    const auto kind = static_cast<EngineKind>(id);
    m_settings.setValue(AppSettings::engineKey, qtText(protocol::rawValue(kind)));
    // The status hears of the choice after the new value is in the settings, not before.
    if (m_status)
        m_status->noticeEngineSetting();
}

void GeneralSettingsPane::showEngineTitles()
{
    // Relies on every engine kind having a button, which the constructor ensures by walking the
    // same list.
    for (EngineKind kind : protocol::allEngineKinds)
        m_engine->button(int(kind))->setText(engineTitle(kind, m_status));
}

// --- Connection ------------------------------------------------------------------------------

ConnectionSettingsPane::ConnectionSettingsPane(AppSettings settings, QWidget* parent)
    : SettingsPane(parent)
    , m_settings(std::move(settings))
{
    setObjectName(QStringLiteral("connectionPane"));

    auto* numbers = new FormSection(QString(), widget());
    m_timeout = new NumberField(m_settings, connectionTimeout);
    m_timeoutStepper = new Stepper(m_settings, connectionTimeout);
    numbers->addLabeledRow(QStringLiteral("Timeout"),
        numberControls(m_timeout, m_timeoutStepper, QStringLiteral("seconds"), numbers));
    // The port gets neither a stepper nor a unit, which is why refresh() has no stepper to update
    // for it.
    m_defaultPort = new NumberField(m_settings, defaultPort);
    numbers->addLabeledRow(
        QStringLiteral("Default port"), numberControls(m_defaultPort, nullptr, {}, numbers));
    m_recentLimit = new NumberField(m_settings, recentLimit);
    m_recentStepper = new Stepper(m_settings, recentLimit);
    numbers->addLabeledRow(QStringLiteral("Keep in Recent"),
        numberControls(m_recentLimit, m_recentStepper, QStringLiteral("servers"), numbers));
    numbers->setFooter(QStringLiteral("The timeout bounds each step of a check: resolving, connecting, "
                                      "STARTTLS and the handshake. The Recent "
                                      "menus \u2014 servers in the Server tools, names in the DNS tools "
                                      "\u2014 list the newest entries up to "
                                      "this count."));
    form()->addWidget(numbers);

    auto* groups = new FormSection(QString(), widget());
    m_classicalGroupsOnly = new SettingToggle(m_settings, AppSettings::classicalGroupsOnlyKey,
        QStringLiteral("Offer classical key-exchange groups only"), groups);
    groups->addRow(m_classicalGroupsOnly);
    groups->setFooter(QStringLiteral(
        "Restricts key exchange to X25519, P-256, P-384 and P-521. Servers then negotiate a group both "
        "engines "
        "can name; without it, modern servers pick a hybrid post-quantum group that OpenSSL reports and the "
        "LibreSSL rules engine cannot."));
    form()->addWidget(groups);

    auto* root = new FormSection(QString(), widget());
    m_showSystemRoot = new SettingToggle(m_settings, AppSettings::showSystemRootKey,
        QStringLiteral("Show the trust root in the certificate chain"), root);
    root->addRow(m_showSystemRoot);
    root->setFooter(QStringLiteral(
        "Adds a purple row after the certificates the server sent: the root the system (or the given anchor) "
        "trusted the chain through, which the server did not send and a client must already have. Select it "
        "to read it, or copy and save it for a client that lacks it."));
    form()->addWidget(root);
    finishForm();
}

void ConnectionSettingsPane::refresh()
{
    for (NumberField* f : { m_timeout, m_defaultPort, m_recentLimit })
        f->refresh();
    m_timeoutStepper->refresh();
    m_recentStepper->refresh();
    m_classicalGroupsOnly->refresh();
    m_showSystemRoot->refresh();
}

void ConnectionSettingsPane::disappear()
{
    // Commit comes before the clamp: in the other order, a number still being typed would reach
    // the settings after the clamp had run.
    for (NumberField* f : { m_timeout, m_defaultPort, m_recentLimit })
        f->commit();
    clampNumber(m_settings, recentLimit);
}

// --- Conversion ------------------------------------------------------------------------------

ConversionSettingsPane::ConversionSettingsPane(AppSettings settings, QWidget* parent)
    : SettingsPane(parent)
{
    setObjectName(QStringLiteral("conversionPane"));

    auto* pkcs12 = new FormSection(QString(), widget());
    m_pkcs12Legacy = new SettingToggle(settings, AppSettings::pkcs12LegacyKey,
        QStringLiteral("Create PKCS#12 files in legacy format by default"), pkcs12);
    pkcs12->addRow(m_pkcs12Legacy);
    pkcs12->setFooter(QStringLiteral(
        "Legacy uses RC2-40 and 3DES with a SHA-1 MAC, which very old Windows and Java versions require. The "
        "default is AES-256 with PBKDF2 and a SHA-256 MAC."));
    form()->addWidget(pkcs12);

    auto* pem = new FormSection(QString(), widget());
    m_encryptPEMKeys = new SettingToggle(settings, AppSettings::encryptPEMKeysKey,
        QStringLiteral("Propose a passphrase for PEM private keys by default"), pem);
    pem->addRow(m_encryptPEMKeys);
    pem->setFooter(QStringLiteral("Encrypted keys are written as PKCS#8 with AES-256-CBC. These are the "
                                  "defaults for a new window; each "
                                  "conversion can change them."));
    form()->addWidget(pem);
    finishForm();
}

void ConversionSettingsPane::refresh()
{
    // Two toggles are all there is to read. With no text field there is nothing half-typed to
    // commit, so this pane leaves disappear() at its empty default.
    m_pkcs12Legacy->refresh();
    m_encryptPEMKeys->refresh();
}

// --- Custom resolvers ------------------------------------------------------------------------

CustomResolverRow::CustomResolverRow(CustomResolver resolver, bool fresh, QWidget* parent)
    : QWidget(parent)
    , m_resolver(std::move(resolver))
    , m_fresh(fresh)
{
    setObjectName(QStringLiteral("customResolverRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    column->addLayout(line);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setFixedWidth(130);
    boundToOneLine(*m_name, QStringLiteral("name"));
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setPlaceholderText(QStringLiteral("Address or host name"));
    m_address->setAccessibleName(QStringLiteral("Address or host name"));
    m_address->setInputMethodHints(
        Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhUrlCharactersOnly);
    boundToOneLine(*m_address, QStringLiteral("address"));
    m_port = new QLineEdit(this);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setPlaceholderText(QStringLiteral("Port"));
    m_port->setAccessibleName(QStringLiteral("Port"));
    m_port->setFixedWidth(56);
    m_port->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("remove"));
    remove->setAutoRaise(true);
    remove->setIcon(symbolIcon("minus.circle", palette().color(QPalette::WindowText)));
    // Without the icon the button would be blank, so a minus sign stands in for it.
    if (remove->icon().isNull())
        remove->setText(QStringLiteral("\u2212"));
    remove->setToolTip(QStringLiteral("Remove this resolver"));
    remove->setAccessibleName(QStringLiteral("Remove this resolver"));
    line->addWidget(m_name, 0, Qt::AlignVCenter);
    line->addWidget(m_address, 1, Qt::AlignVCenter);
    line->addWidget(m_port, 0, Qt::AlignVCenter);
    line->addWidget(remove, 0, Qt::AlignVCenter);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    QFont small = m_problem->font();
    // The message is set smaller than the fields: a 10 point font becomes 8.8 points.
    small.setPointSizeF(small.pointSizeF() * 0.88);
    m_problem->setFont(small);
    column->addWidget(m_problem);

    // textEdited reports typing but not setText(). This lets showResolver() and the end of this
    // constructor fill the fields without sending an edit back to the editor.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_resolver.name = text.toStdString();
        emit edited(m_resolver);
    });
    connect(m_address, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_resolver.address = text.toStdString();
        // Ends the fresh state before the problems are worked out, so an address typed and then
        // deleted is judged as empty. It also tells the editor before the edit goes out, so a row
        // rebuilt because of that edit would not start as fresh again.
        touchAddress();
        showProblems();
        emit edited(m_resolver);
    });
    // Leaving the field without typing also ends the fresh state, and textEdited says nothing of
    // that, so the focus event is watched.
    m_address->installEventFilter(this);
    connect(m_port, &QLineEdit::textEdited, this, [this] {
        // A message about text rejected earlier no longer fits what is being typed. The new port
        // is judged on screen but not sent to the editor until it is committed.
        m_portTextProblem.reset();
        showProblems();
    });
    // editingFinished comes with Return and again when the field loses the focus. The second call
    // finds the field unmodified and does nothing.
    connect(m_port, &QLineEdit::editingFinished, this, &CustomResolverRow::commitPort);
    connect(remove, &QToolButton::clicked, this, [this] { emit removeRequested(m_resolver.id); });

    // Filled after the connections are made, which is harmless as setText() is not typing. It also
    // leaves the port field marked as unmodified, the state commitPort() and showProblems() take
    // to mean that nothing is pending.
    m_name->setText(QString::fromStdString(m_resolver.name));
    m_address->setText(QString::fromStdString(m_resolver.address));
    m_port->setText(QString::number(m_resolver.port));
    showProblems();
}

void CustomResolverRow::showResolver(const CustomResolver& resolver)
{
    // Taken whole, even when the port field is left alone below: the row's resolver holds the
    // stored port while the field holds the one being typed.
    m_resolver = resolver;
    // setText() moves the cursor to the end. When an edit comes back from the catalogue the field
    // already holds that text, and skipping it keeps the cursor where the user is typing.
    const auto put = [](QLineEdit* field, const QString& text) {
        if (field->text() != text)
            field->setText(text);
    };
    put(m_name, QString::fromStdString(resolver.name));
    put(m_address, QString::fromStdString(resolver.address));
    // A port still being typed is not stored yet, so writing the stored one here would wipe it,
    // for example when the list changes elsewhere.
    if (!m_port->isModified())
        put(m_port, QString::number(resolver.port));
    showProblems();
}

void CustomResolverRow::commitPort()
{
    // The modified flag is set by typing and cleared by setText(), so it tells whether a port is
    // waiting. This makes repeated calls harmless.
    if (!m_port->isModified())
        return;
    // Read before the field is rewritten below, as the message for a rejected text needs what the
    // user typed.
    const QString typed = m_port->text();
    const auto port = parsePortText(typed.toStdString());
    // Text that is not a port keeps the previous port; the row says why.
    m_port->setText(QString::number(port.value_or(m_resolver.port)));
    if (!port) {
        // Kept in a member so that the message outlives the text it is about. With port 53 stored
        // and a text that does not parse, the field goes back to 53 and the message stays until
        // the user types in the field again or a port is accepted.
        m_portTextProblem = portTextProblem(typed.toStdString());
        showProblems();
        return;
    }
    m_portTextProblem.reset();
    // Typing the port that is already stored ends the edit without a write to the catalogue.
    if (*port != m_resolver.port) {
        m_resolver.port = *port;
        showProblems();
        emit edited(m_resolver);
    } else {
        showProblems();
    }
}

void CustomResolverRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The problem colour follows a change between light and dark.
    if (event->type() == QEvent::PaletteChange)
        showProblems();
}

bool CustomResolverRow::eventFilter(QObject* watched, QEvent* event)
{
    // Once the row is no longer fresh there is nothing left to do on leaving the field. The event
    // is passed on in either case, so the line edit still handles its own loss of focus.
    if (watched == m_address && event->type() == QEvent::FocusOut && m_fresh) {
        touchAddress();
        showProblems();
    }
    return QWidget::eventFilter(watched, event);
}

void CustomResolverRow::touchAddress()
{
    if (!m_fresh)
        return;
    // One way and once per row: nothing sets the flag again, so the signal is sent a single time
    // at most.
    m_fresh = false;
    emit addressTouched(m_resolver.id);
}

QString CustomResolverRow::problemText() const
{
    return m_problem->text();
}

void CustomResolverRow::showProblems()
{
    if (!m_problem)
        return; // a palette change while the row is being made
    QStringList lines;
    // Only the pair of fresh and empty is silent. A fresh row that already has an address is
    // judged like the others.
    if (!m_fresh || !m_resolver.address.empty()) {
        if (auto problem = addressProblem(m_resolver.address))
            lines << QString::fromStdString(*problem);
    }
    // Text being typed that reads as a port is judged as that port; other text waits for the commit.
    std::optional<std::uint16_t> port = m_resolver.port;
    // While typing, a text that does not parse leaves no port at all, so nothing is said about it
    // yet. Without this line the message would be about the stored port and not the one in the
    // field.
    if (m_port->isModified())
        port = parsePortText(m_port->text().toStdString());
    // The message about rejected text goes first and hides one about the port, since the field has
    // by then gone back to the previous port.
    if (m_portTextProblem)
        lines << QString::fromStdString(*m_portTextProblem);
    else if (auto problem = port ? portProblem(*port) : std::nullopt)
        lines << QString::fromStdString(*problem);
    m_problem->setText(lines.join(QLatin1Char('\n')));
    // A hidden label takes no room in the layout, so rows without a problem stay one line high.
    m_problem->setVisible(!lines.isEmpty());
    QPalette p = m_problem->palette();
    // The colour is chosen from the row's palette, because the label's own has had its text colour
    // replaced by an earlier call.
    p.setColor(QPalette::WindowText, problemColor(palette()));
    m_problem->setPalette(p);
}

CustomResolverEditor::CustomResolverEditor(ResolverCatalogue& catalogue, QWidget* parent)
    : QWidget(parent)
    , m_catalogue(catalogue)
{
    setObjectName(QStringLiteral("customResolverEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The rows have a layout of their own above the button, so rows added later still appear over
    // Add Resolver.
    m_list = new QVBoxLayout;
    m_list->setSpacing(8);
    column->addLayout(m_list);
    auto* add = new QPushButton(QStringLiteral("Add Resolver"), this);
    add->setObjectName(QStringLiteral("addResolver"));
    column->addWidget(add, 0, Qt::AlignLeft);
    connect(add, &QPushButton::clicked, this, &CustomResolverEditor::addResolver);
    connect(&m_catalogue, &ResolverCatalogue::customChanged, this, &CustomResolverEditor::sync);
    sync();
}

void CustomResolverEditor::addResolver()
{
    const QUuid id = QUuid::createUuid();
    // The id goes in before the catalogue changes, because sync() looks it up while it builds the
    // new row. The other way round, the row would complain about its empty address the moment it
    // appeared.
    m_fresh.insert(id);
    m_catalogue.add(CustomResolver { id, "My resolver", "", 53 });
}

void CustomResolverEditor::commitPending()
{
    // A committed port can lead back into sync() during this loop. A new port changes neither ids
    // nor their order, so sync() updates the rows in place and leaves m_rows as it is; code that
    // changed the ids here would rebuild the vector being walked.
    for (CustomResolverRow* row : m_rows)
        row->commitPort();
}

void CustomResolverEditor::sync()
{
    const auto& list = m_catalogue.custom();
    // The rows can stay when the same ids stand in the same order. Adding, removing or reordering
    // rebuilds all of them: with ids A, B, C and B removed, the sizes 2 and 3 already differ.
    bool sameRows = list.size() == m_rows.size();
    for (std::size_t i = 0; sameRows && i < list.size(); ++i)
        sameRows = list[i].id == m_rows[i]->resolver().id;
    if (sameRows) {
        // An edit of one row: rebuilding would take the focus from the field being typed in.
        for (std::size_t i = 0; i < list.size(); ++i)
            m_rows[i]->showResolver(list[i]);
        return;
    }
    for (CustomResolverRow* row : m_rows) {
        m_list->removeWidget(row);
        // deleteLater() waits for the event loop, so the old row is hidden now to keep it from
        // showing alongside the new ones.
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    // Ids of removed resolvers would otherwise stay in the set for as long as the editor lives.
    std::erase_if(m_fresh, [&list](const QUuid& id) {
        return std::none_of(list.begin(), list.end(), [&id](const CustomResolver& r) { return r.id == id; });
    });
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto* row = new CustomResolverRow(list[i], m_fresh.contains(list[i].id), this);
        // The editor has to forget the id as well, or the next rebuild would make the row fresh
        // again and silence its message.
        connect(row, &CustomResolverRow::addressTouched, this, [this](const QUuid& id) { m_fresh.erase(id); });
        connect(row, &CustomResolverRow::edited, this, [this, i](const CustomResolver& changed) {
            // A copy of the whole list, in which one entry is replaced. The row's index fits its
            // entry because a change of ids or order gives new rows with new indexes.
            auto edited = m_catalogue.custom();
            if (i < edited.size()) {
                edited[i] = changed;
                m_catalogue.setCustom(std::move(edited));
            }
        });
        // The row is deleted later, so it may still be the sender here.
        connect(row, &CustomResolverRow::removeRequested, this,
            [this](const QUuid& id) { m_catalogue.remove(id); });
        m_list->addWidget(row);
        m_rows.push_back(row);
    }
}

QString resolverChoiceToolTip(const QString& tag)
{
    if (tag == QLatin1String("system"))
        return QStringLiteral("Asks the DNS servers this computer is configured with, from /etc/resolv.conf or "
                              "systemd-resolved.");
    // This tag belongs to the row titled "Host resolver". Tags are what the settings store, so
    // renaming one would leave earlier choices without a matching row.
    if (tag == QLatin1String("macos"))
        return QStringLiteral("Asks through the C library\u2019s resolver (libc): the answer any program on this "
                              "computer gets, cache and search domains included.");
    return {};
}

QString customResolversFooter(const std::optional<std::string>& verifiedOn)
{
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
    // The date is inserted as it comes, with no parsing or formatting.
    return start + QStringLiteral("was verified on ") + QString::fromStdString(*verifiedOn) + QLatin1Char('.');
}

// --- DNS -------------------------------------------------------------------------------------

DNSSettingsPane::DNSSettingsPane(AppSettings settings, ResolverCatalogue& catalogue, QWidget* parent)
    : SettingsPane(parent)
    , m_settings(std::move(settings))
    , m_catalogue(catalogue)
{
    setObjectName(QStringLiteral("dnsPane"));

    auto* lookup = new FormSection(QString(), widget());
    m_resolver = new QComboBox(lookup);
    m_resolver->setObjectName(QString::fromLatin1(AppSettings::dnsDefaultResolverKey));
    m_resolver->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    lookup->addLabeledRow(QStringLiteral("Default resolver"), m_resolver);
    m_timeout = new NumberField(m_settings, dnsTimeout);
    m_timeoutStepper = new Stepper(m_settings, dnsTimeout);
    lookup->addLabeledRow(QStringLiteral("Timeout"),
        numberControls(m_timeout, m_timeoutStepper, QStringLiteral("seconds"), lookup));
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
    m_interval = new NumberField(m_settings, propagationInterval);
    m_intervalStepper = new Stepper(m_settings, propagationInterval);
    propagation->addLabeledRow(QStringLiteral("Propagation refresh"),
        numberControls(m_interval, m_intervalStepper, QStringLiteral("seconds"), propagation));
    propagation->setFooter(QStringLiteral(
        "How often Propagation repeats the check while Auto-refresh is on. Every run sends the name to every "
        "resolver in the list, so the floor is 10 seconds."));
    form()->addWidget(propagation);

    auto* custom = new FormSection(QStringLiteral("Custom resolvers"), widget());
    m_editor = new CustomResolverEditor(m_catalogue, custom);
    custom->addRow(m_editor);
    form()->addWidget(custom);

    auto* note = new FormSection(QString(), widget());
    // This section serves only as a place for the footer text, so its panel is hidden.
    note->setPanelVisible(false);
    // Read once, when the pane is built; refresh() does not update this text.
    note->setFooter(customResolversFooter(m_catalogue.verifiedOn()));
    note->footer()->setObjectName(QStringLiteral("customResolversFooter"));
    form()->addWidget(note);
    finishForm();

    // activated is sent when the user picks a row, not when code changes the index. Refilling the
    // picker therefore cannot overwrite the stored choice.
    connect(m_resolver, &QComboBox::activated, this, [this](int index) {
        const QString tag = m_resolver->itemData(index).toString();
        // A separator carries no tag, and storing an empty one would lose the default resolver.
        if (!tag.isEmpty())
            m_settings.setValue(AppSettings::dnsDefaultResolverKey, tag);
    });
    // Renaming, adding or removing a custom resolver in the editor below shows in the picker at
    // once.
    connect(&m_catalogue, &ResolverCatalogue::customChanged, this, &DNSSettingsPane::fillResolverPicker);
    fillResolverPicker();
}

std::vector<std::pair<QString, QString>> DNSSettingsPane::resolverChoices() const
{
    std::vector<std::pair<QString, QString>> rows;
    rows.emplace_back(QStringLiteral("System"), QStringLiteral("system"));
    rows.emplace_back(QStringLiteral("Host resolver"), QStringLiteral("macos"));
    rows.emplace_back(QString(), QString());
    for (const auto& entry : m_catalogue.featured())
        rows.emplace_back(QString::fromStdString(entry.name + " (" + entry.ipv4 + ")"),
            QString::fromStdString("builtin:" + entry.id));
    // The second separator is left out along with the group, so the list does not end in a bare
    // line.
    if (!m_catalogue.custom().empty()) {
        rows.emplace_back(QString(), QString());
        // The title is made of name and address, but the tag holds the id. A default resolver
        // therefore stays selected when it is renamed or given another address.
        for (const auto& resolver : m_catalogue.custom())
            rows.emplace_back(QString::fromStdString(resolver.name + " (" + resolver.address + ")"),
                QString::fromStdString("custom:" + uuidText(resolver.id)));
    }
    return rows;
}

void DNSSettingsPane::fillResolverPicker()
{
    // Clearing drops the selection too, so it is worked out again from the settings at the end.
    m_resolver->clear();
    for (const auto& [title, tag] : resolverChoices()) {
        if (tag.isEmpty())
            m_resolver->insertSeparator(m_resolver->count());
        else
            m_resolver->addItem(title, tag);
        // The row just added is the last one, hence count() - 1. Separators have an empty tag and
        // so get no tip.
        if (const QString tip = resolverChoiceToolTip(tag); !tip.isEmpty())
            m_resolver->setItemData(m_resolver->count() - 1, tip, Qt::ToolTipRole);
    }
    // A stored text that is no row's tag selects nothing.
    const QString stored
        = m_settings.textValue(AppSettings::dnsDefaultResolverKey).value_or(QStringLiteral("system"));
    // Stays -1 when nothing matches, for example after the chosen custom resolver was removed. The
    // picker then shows no choice, and the stored text is left as it is.
    int selected = -1;
    for (int i = 0; i < m_resolver->count(); ++i) {
        // The data of a separator reads as an empty text, so without the second test an empty
        // stored value would select the first separator.
        if (m_resolver->itemData(i).toString() == stored && !stored.isEmpty()) {
            selected = i;
            break;
        }
    }
    m_resolver->setCurrentIndex(selected);
}

void DNSSettingsPane::refresh()
{
    // The editor is not refreshed here, as it follows the catalogue's change signal by itself.
    fillResolverPicker();
    m_timeout->refresh();
    m_timeoutStepper->refresh();
    m_dnssec->refresh();
    m_dnsInServer->refresh();
    m_interval->refresh();
    m_intervalStepper->refresh();
}

void DNSSettingsPane::disappear()
{
    m_timeout->commit();
    m_interval->commit();
    // Ports are the one part of a resolver that waits for a commit; names and addresses are handed
    // on with each keystroke.
    m_editor->commitPending();
    // Comes after the interval's commit, so that a number typed just before the pane was hidden is
    // clamped too.
    clampNumber(m_settings, propagationInterval);
}

} // namespace vantrel::app
