#pragma once

#include "core/AppSettings.h"
#include "core/ResolverChoice.h"

#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

namespace vantrel::freshet {
class UpdateChecker;
} // namespace vantrel::freshet

namespace vantrel::app {

class EngineStatus;
class FormSection;
class NumberField;
class ResolverCatalogue;
class SettingToggle;
class Stepper;

// One tab of the Settings window: a form whose controls write their settings as they change.
// Hiding the pane (another tab, or the window closed) commits fields still being typed in and
// applies the pane's clamps; showing it reads every setting again.
class SettingsPane : public QScrollArea
{
    Q_OBJECT

public:
    explicit SettingsPane(QWidget* parent = nullptr);

    virtual void refresh() = 0;
    virtual void disappear() { }

protected:
    QVBoxLayout* form() const { return m_form; }
    // Ends the form: what follows the last section is empty space.
    void finishForm();
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVBoxLayout* m_form = nullptr;
    bool m_shown = false;
};

class GeneralSettingsPane final : public SettingsPane
{
    Q_OBJECT

public:
    // Without an engine status the engine choices carry their names only; without an update
    // checker the updates section stays empty.
    GeneralSettingsPane(AppSettings settings, EngineStatus* status, QWidget* parent = nullptr,
        freshet::UpdateChecker* updates = nullptr);

    void refresh() override;
    // Where the update checker's section goes; empty without a checker.
    QWidget* updateSection() const { return m_updateSection; }

private:
    void chooseAppearance(int id);
    void chooseEngine(int id);
    void showEngineTitles();

    AppSettings m_settings;
    EngineStatus* m_status;
    QButtonGroup* m_appearance = nullptr;
    QButtonGroup* m_engine = nullptr;
    QWidget* m_updateSection = nullptr;
};

class ConnectionSettingsPane final : public SettingsPane
{
    Q_OBJECT

public:
    explicit ConnectionSettingsPane(AppSettings settings, QWidget* parent = nullptr);

    void refresh() override;
    void disappear() override;

private:
    AppSettings m_settings;
    NumberField* m_timeout = nullptr;
    Stepper* m_timeoutStepper = nullptr;
    NumberField* m_defaultPort = nullptr;
    NumberField* m_recentLimit = nullptr;
    Stepper* m_recentStepper = nullptr;
    SettingToggle* m_classicalGroupsOnly = nullptr;
    SettingToggle* m_showSystemRoot = nullptr;
};

class ConversionSettingsPane final : public SettingsPane
{
    Q_OBJECT

public:
    explicit ConversionSettingsPane(AppSettings settings, QWidget* parent = nullptr);

    void refresh() override;

private:
    SettingToggle* m_pkcs12Legacy = nullptr;
    SettingToggle* m_encryptPEMKeys = nullptr;
};

// One custom resolver in the editor: name, address, port, the remove button and, below, what
// keeps the resolver from being asked. A fresh row (one just added) says nothing of its empty
// address until the user has typed in that field or left it. A port being typed is judged as
// typed, so a corrected port clears its message at once.
class CustomResolverRow final : public QWidget
{
    Q_OBJECT

public:
    CustomResolverRow(CustomResolver resolver, bool fresh = false, QWidget* parent = nullptr);

    const CustomResolver& resolver() const { return m_resolver; }
    // Shows a resolver changed elsewhere; fields that already show its values keep their cursor.
    void showResolver(const CustomResolver& resolver);
    // Commits a port still being typed in.
    void commitPort();
    QString problemText() const;

signals:
    void edited(const CustomResolver& resolver);
    void removeRequested(const QUuid& id);
    // The user typed in the address field or left it: the row is no longer fresh.
    void addressTouched(const QUuid& id);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showProblems();
    void touchAddress();

    CustomResolver m_resolver;
    bool m_fresh = false;
    std::optional<std::string> m_portTextProblem;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_port = nullptr;
    QLabel* m_problem = nullptr;
};

// The custom resolvers of the catalogue, one row each, and the Add Resolver button. Every edit
// writes the whole list back through the catalogue, which stores it at once.
class CustomResolverEditor final : public QWidget
{
    Q_OBJECT

public:
    explicit CustomResolverEditor(ResolverCatalogue& catalogue, QWidget* parent = nullptr);

    std::vector<CustomResolverRow*> rows() const { return m_rows; }
    void addResolver();
    void commitPending();

private:
    void sync();

    ResolverCatalogue& m_catalogue;
    QVBoxLayout* m_list = nullptr;
    std::vector<CustomResolverRow*> m_rows;
    // Resolvers added here whose address field the user has not touched yet.
    std::set<QUuid> m_fresh;
};

class DNSSettingsPane final : public SettingsPane
{
    Q_OBJECT

public:
    DNSSettingsPane(AppSettings settings, ResolverCatalogue& catalogue, QWidget* parent = nullptr);

    void refresh() override;
    void disappear() override;

    // The picker's rows: title and tag, a separator as an empty tag.
    std::vector<std::pair<QString, QString>> resolverChoices() const;

private:
    void fillResolverPicker();

    AppSettings m_settings;
    ResolverCatalogue& m_catalogue;
    QComboBox* m_resolver = nullptr;
    NumberField* m_timeout = nullptr;
    Stepper* m_timeoutStepper = nullptr;
    SettingToggle* m_dnssec = nullptr;
    SettingToggle* m_dnsInServer = nullptr;
    NumberField* m_interval = nullptr;
    Stepper* m_intervalStepper = nullptr;
    CustomResolverEditor* m_editor = nullptr;
};

// What the resolver picker's row of a tag asks, for its tool tip; empty for the rows whose title says it.
QString resolverChoiceToolTip(const QString& tag);

// The footer under the custom resolvers, with the built-in list's verification date.
QString customResolversFooter(const std::optional<std::string>& verifiedOn);

} // namespace vantrel::app
