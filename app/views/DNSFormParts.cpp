/*
 * Builds the form page that DNS tools share, from the tool bar's run button down to the row that
 * closes the form card. A tool first calls openForm, fills the two columns it gets back, then
 * calls closeForm, which puts those columns in the card and creates the remaining run controls.
 * From then on the ToolState drives the controls through showRunning. Until closeForm has run,
 * most pointers in m_run are null, so setCanRun and showRunning must wait for it.
 */
#include "views/DNSFormParts.h"

#include "core/QtText.h"
#include "core/RecentNames.h"
#include "core/ToolState.h"
#include "core/WindowModel.h"
#include "views/Cards.h"
#include "views/FavouritesMenu.h"
#include "views/FormRows.h"
#include "views/ViewSupport.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace vantrel::app {

void DNSRunControls::setCanRun(bool canRun) const
{
    runButton->setEnabled(canRun);
    toolbarButton->setEnabled(canRun);
}

// Visibility follows isRunning() while enabling follows canRun(), so the state alone decides
// whether a second run may start during the first.
void DNSRunControls::showRunning(const ToolState& state) const
{
    const bool running = state.isRunning();
    progress->setVisible(running);
    cancel->setVisible(running);
    setCanRun(state.canRun());
}

DNSToolView::DNSToolView(
    ToolState& state, WindowModel& model, const QString& contentName, DNSRunAction action, QWidget* parent)
    : QScrollArea(parent)
    , m_model(model)
    , m_toolState(state)
    , m_action(std::move(action))
{
    // Comes before any use of content(), which reaches the page through m_column.
    m_column = scrollingFormColumn(*this, contentName);
    QWidget* page = content();
    m_run.toolbarButton
        = new ActionButton(m_action.title, "play.fill", m_action.toolbarName, m_action.tip, page);
    // The action's run must hold a callable, since calling an empty std::function throws.
    connect(m_run.toolbarButton, &QToolButton::clicked, this, [this] { m_action.run(); });
    m_column->addWidget(actionRow({ m_run.toolbarButton }, page));
}

// The columns are made here but enter the card only in closeForm, so each opened form needs
// closing.
DNSToolView::Form DNSToolView::openForm(const QString& title, const QString& objectName)
{
    Form form;
    form.card = new Card(title, 0, nullptr, false, content());
    form.card->setObjectName(objectName);
    form.columns = twoFormColumns(form.left, form.right);
    m_column->addWidget(form.card);
    return form;
}

// Meant to be called once per view: another call would overwrite the controls in m_run and connect
// the state again.
void DNSToolView::closeForm(const Form& form, RecentNamesMenu::Action pickRecent,
    std::shared_ptr<RecentNames> recentNames,
    const std::function<std::vector<QWidget*>(QWidget* row)>& extras)
{
    Card& card = *form.card;
    card.addContent(form.columns);
    card.addContent(new FormDivider(Qt::Horizontal));

    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("formActions"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    // The store is settled before the menu is made, because the menu keeps only a reference to it
    // and m_run holds the owning pointer.
    m_run.recentNames = std::move(recentNames);
    if (!m_run.recentNames)
        m_run.recentNames = std::make_shared<RecentNames>(m_model.services().settings);
    m_run.recentMenu
        = new RecentNamesMenu(std::move(pickRecent), *m_run.recentNames, m_model.services().settings, row);
    line->addWidget(new FavouritesMenu(m_model, row), 0, Qt::AlignVCenter);
    line->addWidget(m_run.recentMenu, 0, Qt::AlignVCenter);
    if (extras) {
        for (QWidget* extra : extras(row))
            line->addWidget(extra, 0, Qt::AlignVCenter);
    }
    line->addStretch(1);

    m_run.progress = new QProgressBar(row);
    m_run.progress->setObjectName(m_action.progressName);
    // An equal minimum and maximum of 0 makes Qt show a moving busy bar instead of a percentage.
    m_run.progress->setRange(0, 0);
    m_run.progress->setTextVisible(false);
    m_run.progress->setFixedWidth(60);
    m_run.progress->setMaximumHeight(10);
    line->addWidget(m_run.progress, 0, Qt::AlignVCenter);

    m_run.cancel = new QPushButton(QStringLiteral("Cancel"), row);
    m_run.cancel->setObjectName(QStringLiteral("cancelButton"));
    // Qt ignores the shortcut of a hidden button, so Escape cancels only while Cancel is showing.
    m_run.cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_run.cancel, &QPushButton::clicked, row, [this] { m_toolState.cancel(); });
    line->addWidget(m_run.cancel, 0, Qt::AlignVCenter);

    m_run.runButton = new QPushButton(m_action.title, row);
    m_run.runButton->setObjectName(m_action.buttonName);
    m_run.runButton->setDefault(true);
    connect(m_run.runButton, &QPushButton::clicked, row, [this] { m_action.run(); });
    line->addWidget(m_run.runButton, 0, Qt::AlignVCenter);

    card.addRow(row, true);
    // Follows the last addRow so that the action row is padded too.
    padFormRows(card);

    // Only runningChanged is connected here; when canRun() changes without it, setCanRun has to be
    // called separately.
    connect(&m_toolState, &ToolState::runningChanged, this, [this] { m_run.showRunning(m_toolState); });
    // The signal reports later changes only, so this call sets the starting look.
    m_run.showRunning(m_toolState);
}

QComboBox* recordTypePicker(const std::vector<dns::DNSRecordType>& types)
{
    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("typePicker"));
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The item data carries the numeric type, which connectedTypePicker turns back into a
    // DNSRecordType; an A item holds 1.
    for (const dns::DNSRecordType type : types)
        picker->addItem(qtText(type.name()), int(type.rawValue));
    return picker;
}

void ResolverRows::show(
    const QString& systemTitle, const ResolverChoice& choice, const QString& otherAddress) const
{
    picker->setSystemTitle(systemTitle);
    picker->setChoice(choice);
    const bool other = std::holds_alternative<ResolverChoice::Other>(choice.value);
    addressRow->setVisible(other);
    // With Other… the address row follows, so the resolver row is not last; with any other choice
    // the address row is hidden and the resolver row ends the group.
    resolverRow->setLast(!other);
    // Keeps the cursor in place when the state hands back text while the user edits mid-address.
    setTextKeepingCursor(*address, otherAddress);
}

// The address row is not hidden here even when the choice is not Other…; show() does that.
ResolverRows addResolverRows(QVBoxLayout* column, const ResolverChoice& choice, const QString& systemTitle,
    ResolverCatalogue& catalogue, const QString& tip, const QString& addressPlaceholder)
{
    ResolverRows rows;
    rows.picker = new ResolverPicker(choice, systemTitle, catalogue);
    rows.resolverRow = columnRow(column, formRow(QStringLiteral("Resolver"), rows.picker, tip), true);
    rows.address = formField("addressField", addressPlaceholder, QStringLiteral("address"));
    rows.addressRow = columnRow(column, formRow(QStringLiteral("Address"), rows.address), true);
    return rows;
}

} // namespace vantrel::app
