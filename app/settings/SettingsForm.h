#pragma once

#include "core/AppSettings.h"

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vantrel::app {

// One group of a settings form: an optional header, rows on a rounded panel, an optional footer in
// the secondary colour.
class FormSection final : public QWidget
{
    Q_OBJECT

public:
    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);

    void addRow(QWidget* row);
    // The label on the left, the control on the right.
    void addLabeledRow(const QString& label, QWidget* control);
    void setFooter(const QString& text);
    QLabel* footer() const { return m_footer; }
    // Hides the panel for a section that has only a footer.
    void setPanelVisible(bool visible);

private:
    QFrame* m_panel = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_footer = nullptr;
};

// A caption-sized text in the secondary colour, wrapped.
QLabel* secondaryText(const QString& text, QWidget* parent = nullptr);

// The bounds, step and default of a number setting. Floating settings are stored as doubles,
// the others as integers.
struct NumberSetting
{
    const char* key;
    double lower;
    double upper;
    double step;
    double defaultShown;
    bool floating;
};

// The value a number setting's controls show: the stored number, else the default. Any stored
// value is shown, also outside the bounds.
double shownNumber(const AppSettings& settings, const NumberSetting& setting);
void storeNumber(const AppSettings& settings, const NumberSetting& setting, double value);
// Moves the shown value to the nearest bound and writes it back, also when it did not change.
void clampNumber(const AppSettings& settings, const NumberSetting& setting);

// A number field bound to a setting: shows whole numbers without grouping; its text is stored when
// committed (Return or leaving the field), and Return then clamps the value to the bounds. Text
// that is not a number leaves the stored value as it was.
class NumberField final : public QLineEdit
{
    Q_OBJECT

public:
    NumberField(AppSettings settings, NumberSetting setting, QWidget* parent = nullptr);

    // Shows the stored value again.
    void refresh();
    // Stores the text when the user changed it; false when the text is not a number (the stored
    // value is shown again).
    bool commit();
    void clamp();

signals:
    void valueStored();

private:
    AppSettings m_settings;
    NumberSetting m_setting;
};

// Up and down arrows that move a number setting by its step within its bounds, stored at once.
class Stepper final : public QWidget
{
    Q_OBJECT

public:
    Stepper(AppSettings settings, NumberSetting setting, QWidget* parent = nullptr);

    void refresh();
    void stepUp();
    void stepDown();

signals:
    void valueStored();

private:
    void stepBy(double delta);

    AppSettings m_settings;
    NumberSetting m_setting;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
};

// A number setting's field, its stepper (when asked for) and its unit side by side, 6 points apart;
// field and stepper each show what the other stored.
class NumberControls final : public QWidget
{
    Q_OBJECT

public:
    NumberControls(const AppSettings& settings, const NumberSetting& setting, bool withStepper,
        const QString& unit, QWidget* parent);

    NumberField* field() const { return m_field; }
    // Null without one.
    Stepper* stepper() const { return m_stepper; }

    // Shows the stored value again.
    void refresh();
    // Stores what was typed in the field.
    void commit();

private:
    NumberField* m_field = nullptr;
    Stepper* m_stepper = nullptr;
};

// A check box bound to a Boolean setting (absent is off); a click stores it.
class SettingToggle final : public QCheckBox
{
    Q_OBJECT

public:
    SettingToggle(AppSettings settings, const char* key, const QString& text, QWidget* parent = nullptr);

    void refresh();

private:
    AppSettings m_settings;
    const char* m_key;
};

} // namespace vantrel::app
