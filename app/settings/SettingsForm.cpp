/*
 * Builds settings forms from titled sections and from controls bound to one stored setting each.
 * Number controls keep no value of their own: they read through shownNumber and write through
 * storeNumber, so a field and a stepper meet only in the stored setting. After a write each emits
 * valueStored, and NumberControls has the other read again. Refreshing does not emit valueStored,
 * so the two cannot set each other off in a loop.
 */
#include "settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace vantrel::app {

namespace {

// A 13 point font becomes 11.44 points.
QFont smaller(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.88);
    return font;
}

// Whole-number settings take plain digits with an optional sign, so "2.5" and "1,000" give no
// value. Floating ones try the user's locale first, then the C locale: where the comma is the
// decimal sign, "2,5" gives 2.5 in the first attempt.
std::optional<double> parseNumber(const QString& typed, bool floating)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    if (!floating) {
        const qlonglong n = text.toLongLong(&ok);
        if (ok)
            return double(n);
        return std::nullopt;
    }
    double d = QLocale().toDouble(text, &ok);
    if (!ok)
        d = QLocale::c().toDouble(text, &ok);
    // The conversion accepts "inf" and "nan" as numbers; neither can be stored or clamped
    // sensibly.
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// Halves round away from zero: 2.5 shows as 3 and -2.5 as -3.
QString wholeNumberText(double value)
{
    return QString::number(std::llround(value));
}

} // namespace

FormSection::FormSection(const QString& header, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!header.isEmpty()) {
        auto* title = new QLabel(header, this);
        title->setObjectName(QStringLiteral("sectionHeader"));
        title->setTextFormat(Qt::PlainText);
        QFont bold = title->font();
        bold.setWeight(QFont::DemiBold);
        title->setFont(bold);
        column->addWidget(title);
    }
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("sectionPanel"));
    m_panel->setFrameShape(QFrame::StyledPanel);
    // A plain frame paints its background role only with this on.
    m_panel->setAutoFillBackground(true);
    m_panel->setBackgroundRole(QPalette::Base);
    m_rows = new QVBoxLayout(m_panel);
    m_rows->setContentsMargins(12, 10, 12, 10);
    m_rows->setSpacing(10);
    column->addWidget(m_panel);
    m_footer = secondaryText(QString(), this);
    m_footer->setObjectName(QStringLiteral("sectionFooter"));
    m_footer->hide();
    column->addWidget(m_footer);
}

// The row becomes a child of the panel, which owns the layout, and is deleted with it.
void FormSection::addRow(QWidget* row)
{
    m_rows->addWidget(row);
}

void FormSection::addLabeledRow(const QString& label, QWidget* control)
{
    auto* row = new QWidget(m_panel);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, row);
    name->setTextFormat(Qt::PlainText);
    // With a buddy, an "&" before a letter of the label makes a shortcut that focuses the control.
    name->setBuddy(control);
    line->addWidget(name, 0, Qt::AlignVCenter);
    line->addStretch(1);
    line->addWidget(control, 0, Qt::AlignVCenter);
    m_rows->addWidget(row);
}

void FormSection::setFooter(const QString& text)
{
    m_footer->setText(text);
    // A hidden label takes no space in the column, so an empty footer leaves no gap.
    m_footer->setVisible(!text.isEmpty());
}

void FormSection::setPanelVisible(bool visible)
{
    m_panel->setVisible(visible);
}

QLabel* secondaryText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // A palette role instead of a fixed colour lets the text follow a change between light and
    // dark.
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setFont(smaller(label->font()));
    return label;
}

// A stored double that is infinite or not a number counts as absent and gives the default.
double shownNumber(const AppSettings& settings, const NumberSetting& setting)
{
    if (setting.floating) {
        const auto stored = settings.doubleValue(setting.key);
        return stored && std::isfinite(*stored) ? *stored : setting.defaultShown;
    }
    const auto stored = settings.integerValue(setting.key);
    return stored ? double(*stored) : setting.defaultShown;
}

// The stored type must match the one shownNumber reads. For an integer setting 2.6 is stored as 3.
void storeNumber(const AppSettings& settings, const NumberSetting& setting, double value)
{
    if (setting.floating)
        settings.setValue(setting.key, value);
    else
        settings.setValue(setting.key, qlonglong(std::llround(value)));
}

// With bounds 1 and 60, a stored 75 becomes 60. A setting never stored gets its default written,
// held to the bounds. The lower bound must not exceed the upper, as std::clamp requires.
void clampNumber(const AppSettings& settings, const NumberSetting& setting)
{
    const double value = std::clamp(shownNumber(settings, setting), setting.lower, setting.upper);
    storeNumber(settings, setting, value);
}

NumberField::NumberField(AppSettings settings, NumberSetting setting, QWidget* parent)
    : QLineEdit(parent)
    , m_settings(std::move(settings))
    , m_setting(setting)
{
    setObjectName(QString::fromLatin1(setting.key));
    setFixedWidth(60);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Return commits, then clamps; leaving the field only commits.
    connect(this, &QLineEdit::returnPressed, this, [this] {
        commit();
        clamp();
    });
    // Return also sends editingFinished, after returnPressed; the commit it causes finds the field
    // unmodified and does nothing.
    connect(this, &QLineEdit::editingFinished, this, [this] { commit(); });
    refresh();
}

// setText clears the modified flag, so commit has nothing to store until the user types again.
void NumberField::refresh()
{
    setText(wholeNumberText(shownNumber(m_settings, m_setting)));
}

bool NumberField::commit()
{
    // Only what the user typed is stored: a value shown rounded stays as it was.
    if (!isModified())
        return true;
    const auto typed = parseNumber(text(), m_setting.floating);
    if (!typed) {
        refresh();
        return false;
    }
    // Stored as typed, without regard to the bounds: with an upper bound of 60, 500 stays until
    // clamp runs.
    storeNumber(m_settings, m_setting, *typed);
    refresh();
    emit valueStored();
    return true;
}

// Writes and emits even if the user typed nothing, so Return in an untouched field can store the
// default.
void NumberField::clamp()
{
    clampNumber(m_settings, m_setting);
    refresh();
    emit valueStored();
}

Stepper::Stepper(AppSettings settings, NumberSetting setting, QWidget* parent)
    : QWidget(parent)
    , m_settings(std::move(settings))
    , m_setting(setting)
{
    setObjectName(QString::fromLatin1(setting.key) + QStringLiteral("Stepper"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_up = new QToolButton(this);
    m_up->setObjectName(QStringLiteral("up"));
    m_up->setArrowType(Qt::UpArrow);
    m_down = new QToolButton(this);
    m_down->setObjectName(QStringLiteral("down"));
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : { m_up, m_down }) {
        b->setFixedSize(18, 12);
        // Holding an arrow down repeats the click and so the step.
        b->setAutoRepeat(true);
        column->addWidget(b);
    }
    connect(m_up, &QToolButton::clicked, this, &Stepper::stepUp);
    connect(m_down, &QToolButton::clicked, this, &Stepper::stepDown);
    refresh();
}

// A value outside the bounds leaves the arrow that leads back enabled.
void Stepper::refresh()
{
    const double value = shownNumber(m_settings, m_setting);
    m_up->setEnabled(value < m_setting.upper);
    m_down->setEnabled(value > m_setting.lower);
}

void Stepper::stepUp()
{
    stepBy(m_setting.step);
}

void Stepper::stepDown()
{
    stepBy(-m_setting.step);
}

// Steps from the stored value, not the rounded text: a floating 2.5 with step 1 becomes 3.5 and
// shows as 4. From 75 with an upper bound of 60, one step down lands on 60.
void Stepper::stepBy(double delta)
{
    const double value
        = std::clamp(shownNumber(m_settings, m_setting) + delta, m_setting.lower, m_setting.upper);
    storeNumber(m_settings, m_setting, value);
    refresh();
    emit valueStored();
}

NumberControls::NumberControls(const AppSettings& settings, const NumberSetting& setting, bool withStepper,
    const QString& unit, QWidget* parent)
    : QWidget(parent)
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    m_field = new NumberField(settings, setting, this);
    line->addWidget(m_field, 0, Qt::AlignVCenter);
    if (withStepper) {
        m_stepper = new Stepper(settings, setting, this);
        line->addWidget(m_stepper, 0, Qt::AlignVCenter);
        connect(m_field, &NumberField::valueStored, m_stepper, &Stepper::refresh);
        connect(m_stepper, &Stepper::valueStored, m_field, &NumberField::refresh);
    }
    if (!unit.isEmpty()) {
        auto* label = new QLabel(unit, this);
        label->setTextFormat(Qt::PlainText);
        label->setForegroundRole(QPalette::PlaceholderText);
        line->addWidget(label, 0, Qt::AlignVCenter);
    }
}

void NumberControls::refresh()
{
    m_field->refresh();
    // Null when the controls were made without a stepper.
    if (m_stepper)
        m_stepper->refresh();
}

void NumberControls::commit()
{
    m_field->commit();
}

// The key is kept as a pointer, not copied, so its text must outlive the check box, as a string
// literal does.
SettingToggle::SettingToggle(AppSettings settings, const char* key, const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
    , m_settings(std::move(settings))
    , m_key(key)
{
    setObjectName(QString::fromLatin1(key));
    // Only a click stores: showing the pane writes nothing.
    connect(this, &QCheckBox::clicked, this, [this](bool on) { m_settings.setValue(m_key, on); });
    refresh();
}

// setChecked does not emit clicked, so reading the setting never stores it.
void SettingToggle::refresh()
{
    setChecked(m_settings.boolValue(m_key).value_or(false));
}

} // namespace vantrel::app
