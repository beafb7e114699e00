#pragma once

#include "tools/lookup/DNSLookupState.h"
#include "views/DNSFormParts.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace vantrel::app {

class Card;
class ResolverCatalogue;

// The face of Lookup and Lookup (advanced): the query form (and, advanced, its options), the input
// problem, the transport note, the failure and the result sections of the last run. It holds no
// state of its own: every control writes a field of the DNSLookupState and every section shows
// one of its outputs.
class LookupView final : public DNSToolView
{
    Q_OBJECT

public:
    LookupView(DNSLookupState& state, WindowModel& model, QWidget* parent = nullptr);

    DNSLookupState& state() const { return m_state; }

    QLineEdit* nameField() const { return m_name; }
    QComboBox* typePicker() const { return m_type; }
    const ResolverRows& resolverRows() const { return m_resolvers; }

    // The Advanced card and its controls; all null in the basic kind.
    struct AdvancedOptions
    {
        Card* card = nullptr;
        QComboBox* transport = nullptr;
        QLineEdit* port = nullptr;
        QComboBox* dnsClass = nullptr;
        std::map<QString, QCheckBox*> switches; // by the row's title
        // The EDNS row's size controls, shown only while its switch is on.
        QWidget* ednsControls = nullptr;
        QLineEdit* ednsSize = nullptr;
        QToolButton* stepUp = nullptr;
        QToolButton* stepDown = nullptr;
    };
    const AdvancedOptions& advancedOptions() const { return m_options; }
    // The switch of an option row, by the row's title; null when there is none.
    QCheckBox* optionSwitch(const QString& title) const;

    // The sections under the form as they are now, top to bottom.
    std::vector<QWidget*> sections() const;

private:
    // One section of the column: what it was built from, and the widgets that show it.
    struct Section
    {
        QWidget* holder = nullptr;
        std::function<bool()> present;
        std::function<std::vector<QWidget*>()> build;
        std::function<bool()> changed; // compares with what was shown, and remembers it
    };

    void buildForm();
    void buildAdvanced();
    void addAdvancedSections();
    void addSection(std::function<bool()> present, std::function<std::vector<QWidget*>()> build,
        std::function<bool()> changed);
    void renderForm();
    void renderSections();
    void nameChanged();
    void lookUpRecord(const QString& name, dns::DNSRecordType type);
    QString systemTitle() const;

    DNSLookupState& m_state;
    std::shared_ptr<ResolverCatalogue> m_catalogue;
    bool m_advanced = false;

    QLineEdit* m_name = nullptr;
    QComboBox* m_type = nullptr;
    ResolverRows m_resolvers;

    AdvancedOptions m_options;

    std::vector<Section> m_sections;
    // The Name field's text when last seen, for the paste rule.
    QString m_shownName;
};

} // namespace vantrel::app
