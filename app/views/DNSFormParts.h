#pragma once

#include "core/ResolverChoice.h"
#include "dns/Vocabulary.h"
#include "views/DNSCards.h"
#include "views/FormRows.h"

#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <QScrollArea>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace vantrel::app {

class Card;
class CardRow;
class RecentNames;
class ResolverCatalogue;
class ToolState;
class WindowModel;

// What the run controls of a DNS tool say and do.
struct DNSRunAction
{
    QString title; // both run buttons' text
    QString toolbarName; // the tool bar button's object name
    QString buttonName; // the form's run button's object name
    QString progressName; // the busy indicator's object name
    QString tip; // the tool bar button's tip
    std::function<void()> run; // what both run buttons do
};

// The controls that start and stop a DNS tool: the tool bar's run button above the form and the
// row that closes the form card.
struct DNSRunControls
{
    QToolButton* toolbarButton = nullptr;
    QPushButton* runButton = nullptr;
    // Enables or disables both run buttons.
    void setCanRun(bool canRun) const;

    QProgressBar* progress = nullptr;
    QPushButton* cancel = nullptr;
    // The busy indicator and Cancel show while the state runs; the run buttons follow its canRun().
    void showRunning(const ToolState& state) const;

    RecentNamesMenu* recentMenu = nullptr;
    // The store the recent names menu reads, kept alive as long as the view.
    std::shared_ptr<RecentNames> recentNames;
};

// The scrolling page of a DNS tool (scrollingFormColumn): its column opens with the tool bar's run
// button, then the form card, which closes with the run controls; the tool's own parts follow. The
// run controls follow the state from the form's closing on.
class DNSToolView : public QScrollArea
{
    Q_OBJECT

public:
    const DNSRunControls& runControls() const { return m_run; }

protected:
    DNSToolView(ToolState& state, WindowModel& model, const QString& contentName, DNSRunAction action,
        QWidget* parent);

    // A form card at the end of the column, and the two columns its rows go in.
    struct Form
    {
        Card* card = nullptr;
        QVBoxLayout* left = nullptr;
        QVBoxLayout* right = nullptr;
        QWidget* columns = nullptr;
    };
    Form openForm(const QString& title, const QString& objectName);
    // Puts the columns in the card, then a divider and the row "formActions" with Favourites, the
    // recent names, the extras and, at the trailing end, the busy indicator, Cancel (Escape) and the
    // default run button; then gives every row of the card the form's padding. The recent names come
    // from `recentNames`, or from a store of the settings' own when it is null; the extras are made
    // with the row as their parent and may be empty.
    void closeForm(const Form& form, RecentNamesMenu::Action pickRecent,
        std::shared_ptr<RecentNames> recentNames,
        const std::function<std::vector<QWidget*>(QWidget* row)>& extras = {});

    // The widget the column lays out.
    QWidget* content() const { return m_column->parentWidget(); }

    WindowModel& m_model;
    QVBoxLayout* m_column = nullptr;
    DNSRunControls m_run;

private:
    ToolState& m_toolState;
    DNSRunAction m_action;
};

// The name field of a DNS tool's form, a formField: what is typed goes to the state, Return starts it
// (a name that cannot be asked shows why).
template <class State>
QLineEdit* connectedNameField(const char* objectName, const QString& placeholder, QObject* context, State& state)
{
    QLineEdit* field = formField(objectName, placeholder);
    QObject::connect(field, &QLineEdit::textEdited, context, [&state](const QString& text) { state.setName(text); });
    QObject::connect(field, &QLineEdit::returnPressed, context, [&state] { state.start(); });
    return field;
}

// The "typePicker" of a DNS tool's form: the types by name, as wide as the longest; a pick goes to
// the state.
QComboBox* recordTypePicker(const std::vector<dns::DNSRecordType>& types);
template <class State>
QComboBox* connectedTypePicker(const std::vector<dns::DNSRecordType>& types, QObject* context, State& state)
{
    QComboBox* picker = recordTypePicker(types);
    QObject::connect(picker, &QComboBox::activated, context, [picker, &state](int index) {
        state.setType(dns::DNSRecordType(std::uint16_t(picker->itemData(index).toInt())));
    });
    return picker;
}

// The Resolver row of a DNS tool's form and, under it, the Address row that only the Other…
// choice shows.
struct ResolverRows
{
    ResolverPicker* picker = nullptr;
    CardRow* resolverRow = nullptr;
    QLineEdit* address = nullptr; // "addressField"
    CardRow* addressRow = nullptr;

    // Shows the system's title, the choice and the address typed for Other….
    void show(const QString& systemTitle, const ResolverChoice& choice, const QString& otherAddress) const;
};

// Adds both rows at the end of `column`: the picker over the catalogue with its tip, the address
// field with its placeholder.
ResolverRows addResolverRows(QVBoxLayout* column, const ResolverChoice& choice, const QString& systemTitle,
    ResolverCatalogue& catalogue, const QString& tip, const QString& addressPlaceholder);

// Connects the rows to a state that keeps a resolver choice and an Other… address: a choice or a
// typed address goes to the state, Return in the address field starts it.
template <class State> void connectResolverRows(const ResolverRows& rows, QObject* context, State& state)
{
    QObject::connect(rows.picker, &ResolverPicker::choiceChosen, context,
        [&state](const ResolverChoice& choice) { state.setResolver(choice); });
    QObject::connect(rows.address, &QLineEdit::textEdited, context,
        [&state](const QString& text) { state.setOtherAddress(text); });
    QObject::connect(rows.address, &QLineEdit::returnPressed, context, [&state] { state.start(); });
}

} // namespace vantrel::app
