/*
 * Builds the form for appearance, engine and updates, and applies the first two as soon as they
 * are clicked. Two button groups use the enum values as button ids, so a click leads straight back
 * to the value to store. Writing the setting always comes first; then the appearance is applied to
 * the running application, or the engine status is told. The engine titles are separate from the
 * selection, since they change when the status reports new versions. The status and the update
 * checker may both be null.
 */
#include "settings/GeneralSettingsPane.h"

#include "FreshetUI/UpdateSettingsSection.h"
#include "core/EngineStatus.h"
#include "core/QtText.h"
#include "look/Appearance.h"
#include "settings/SettingsForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vantrel::app {

using protocol::EngineKind;

namespace {

// Falls back to the plain engine name while there is no status or no version for this engine.
QString engineTitle(EngineKind kind, const EngineStatus* status)
{
    const QString name = qtText(protocol::displayName(kind));
    if (!status)
        return name;
    const auto found = status->versions().find(kind);
    if (found == status->versions().end())
        return name;
    // Both engines run on the same library here, so the second one's version alone would read
    // like the first: its name tells them apart.
    const QString version = QString::fromStdString(found->second.shortText());
    // With the name "A", a version text "A 1" is shown as it is, while "B 1" becomes "B 1 (A)".
    return version.contains(name) ? version : version + QStringLiteral(" (") + name + QLatin1Char(')');
}

} // namespace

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
    // A QButtonGroup is exclusive unless told otherwise, so checking one button unchecks the
    // others.
    m_appearance = new QButtonGroup(this);
    const std::pair<Appearance, QString> appearances[] = { { Appearance::system, QStringLiteral("System") },
        { Appearance::light, QStringLiteral("Light") }, { Appearance::dark, QStringLiteral("Dark") } };
    // Indexed by int(value), so the order must follow the enum's values, 0 to 2. chooseAppearance
    // relies on the same order for the text it stores.
    const char* names[] = { "system", "light", "dark" };
    for (const auto& [value, title] : appearances) {
        auto* button = new QPushButton(title, segments);
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("appearance.") + QLatin1String(names[int(value)]));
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
        // Made without text; showEngineTitles supplies it at the end of the constructor.
        auto* radio = new QRadioButton(choices);
        radio->setObjectName(QStringLiteral("engine.") + qtText(protocol::rawValue(kind)));
        // The enum value is the id that refresh and chooseEngine use. It must not be -1, which
        // tells QButtonGroup to assign an id of its own.
        m_engine->addButton(radio, int(kind));
        choiceColumn->addWidget(radio);
    }
    engines->addLabeledRow(QStringLiteral("Engine:"), choices);
    engines->setFooter(QStringLiteral(
        "Both engines are built into the app, each in its own helper process. The choice applies to the next "
        "operation. The LibreSSL rules engine cannot name hybrid post-quantum key-exchange groups; see "
        "Connection."));
    form()->addWidget(engines);

    // The container is added to the form even without an update checker and simply stays empty
    // then, so its object name can be found either way.
    m_updateSection = new QWidget(widget());
    m_updateSection->setObjectName(QStringLiteral("updateSection"));
    auto* updateColumn = new QVBoxLayout(m_updateSection);
    updateColumn->setContentsMargins(0, 0, 0, 0);
    if (updates) {
        auto* section = new FormSection(freshet::UpdateSettingsSection::headerText(), m_updateSection);
        auto* rows = new freshet::UpdateSettingsSection(*updates, freshet::desktopUrlOpener(), section);
        section->addRow(rows);
        section->setFooter(rows->footerText());
        // The footer set above is only the starting text; this connection keeps it current when
        // the rows change it.
        connect(rows, &freshet::UpdateSettingsSection::footerChanged, section, &FormSection::setFooter);
        updateColumn->addWidget(section);
    }
    form()->addWidget(m_updateSection);
    finishForm();

    // idClicked follows a click and is not emitted by setChecked, so refresh can set the buttons
    // without storing the setting again or applying it a second time.
    connect(m_appearance, &QButtonGroup::idClicked, this, &GeneralSettingsPane::chooseAppearance);
    connect(m_engine, &QButtonGroup::idClicked, this, &GeneralSettingsPane::chooseEngine);
    if (m_status)
        connect(m_status, &EngineStatus::changed, this, &GeneralSettingsPane::showEngineTitles);
    showEngineTitles();
    refresh();
}

void GeneralSettingsPane::refresh()
{
    // button() returns null for an unknown id, so both settings must yield a value for which the
    // constructor made a button.
    m_appearance->button(int(m_settings.appearance()))->setChecked(true);
    m_engine->button(int(m_settings.preferredEngine()))->setChecked(true);
}

void GeneralSettingsPane::chooseAppearance(int id)
{
    static const char* values[] = { "system", "light", "dark" };
    // Keeps the id inside the three-entry table below, since QButtonGroup ids are plain integers.
    if (id < 0 || id > 2)
        return;
    m_settings.setValue(AppSettings::appearanceKey, QString::fromLatin1(values[id]));
    // The cast gives null when there is no application object or it is not a QApplication. The
    // choice is then stored but not applied.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyAppearance(*application, m_settings);
}

void GeneralSettingsPane::chooseEngine(int id)
{
    // Reverses the int(kind) used as the button id, so no lookup is needed.
    const auto kind = static_cast<EngineKind>(id);
    m_settings.setValue(AppSettings::engineKey, qtText(protocol::rawValue(kind)));
    // Called after the setting is stored, so a status that reads it now finds the new engine.
    if (m_status)
        m_status->noticeEngineSetting();
}

// Runs once at construction and again on every change of the status. It sets only the text, so the
// selected engine stays as it is.
void GeneralSettingsPane::showEngineTitles()
{
    for (EngineKind kind : protocol::allEngineKinds)
        m_engine->button(int(kind))->setText(engineTitle(kind, m_status));
}

} // namespace vantrel::app
