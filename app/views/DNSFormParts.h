#pragma once

#include "core/ResolverChoice.h"
#include "dns/Vocabulary.h"
#include "views/DNSCards.h"
#include "views/FormRows.h"

#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QProgressBar;
class QPushButton;
class QScrollArea;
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

// The controls that start and stop a DNS tool: the tool bar's run button above the form (the view
// makes it) and the row that closes the form card.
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

// Makes `view` the scrolling page of a DNS tool (scrollingFormColumn) and opens its column with the
// tool bar: the run button, "play.fill" with its title, object name and tip, doing `run`. The button
// lands in `controls`; the column is returned.
QVBoxLayout* openDNSPage(QScrollArea& view, const QString& contentName, DNSRunControls& controls,
    const QString& runTitle, const QString& runName, const QString& tip, std::function<void()> run);

// What the closing row of a DNS tool's form holds of its own.
struct DNSFormActions
{
    QString progressName; // the busy indicator's object name
    QString runTitle; // the run button's text
    QString runName; // the run button's object name
    std::function<void()> run; // what the run button does
    RecentNamesMenu::Action pickRecent; // what picking a recent name does
    // Made with the row as their parent; they follow the recent names menu. May be empty.
    std::function<std::vector<QWidget*>(QWidget* row)> extras;
};

// Closes a DNS tool's form card: a divider, then the row "formActions" with Favourites, the recent
// names, the extras and, at the trailing end, the busy indicator, Cancel (Escape; it cancels
// `state`) and the default run button; then gives every row of the card the form's padding. The
// recent names come from `recentNames`, or from a store of the settings' own when it is null.
void closeDNSForm(Card& card, DNSRunControls& controls, const DNSFormActions& actions, ToolState& state,
    WindowModel& model, std::shared_ptr<RecentNames> recentNames);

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
