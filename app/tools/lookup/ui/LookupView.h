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

    // Null in the basic kind.
    Card* advancedCard() const { return m_advancedCard; }
    QComboBox* transportPicker() const { return m_transport; }
    QLineEdit* portField() const { return m_port; }
    QComboBox* classPicker() const { return m_class; }
    // The switch of an option row, by the row's title; null when there is none.
    QCheckBox* optionSwitch(const QString& title) const;
    QLineEdit* ednsSizeField() const { return m_ednsSize; }
    QToolButton* ednsStepUp() const { return m_stepUp; }
    QToolButton* ednsStepDown() const { return m_stepDown; }
    QWidget* ednsSizeControls() const { return m_ednsControls; }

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

    Card* m_advancedCard = nullptr;
    QComboBox* m_transport = nullptr;
    QLineEdit* m_port = nullptr;
    QComboBox* m_class = nullptr;
    std::map<QString, QCheckBox*> m_switches;
    QCheckBox* m_ednsSwitch = nullptr;
    QLineEdit* m_ednsSize = nullptr;
    QToolButton* m_stepUp = nullptr;
    QToolButton* m_stepDown = nullptr;
    QWidget* m_ednsControls = nullptr;

    std::vector<Section> m_sections;
    // The Name field's text when last seen, for the paste rule.
    QString m_shownName;
};

} // namespace vantrel::app
