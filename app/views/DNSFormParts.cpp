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

void DNSRunControls::showRunning(const ToolState& state) const
{
    const bool running = state.isRunning();
    progress->setVisible(running);
    cancel->setVisible(running);
    setCanRun(state.canRun());
}

QVBoxLayout* openDNSPage(QScrollArea& view, const QString& contentName, DNSRunControls& controls,
    const QString& runTitle, const QString& runName, const QString& tip, std::function<void()> run)
{
    QVBoxLayout* column = scrollingFormColumn(view, contentName);
    QWidget* content = column->parentWidget();
    controls.toolbarButton = new ActionButton(runTitle, "play.fill", runName, tip, content);
    QObject::connect(controls.toolbarButton, &QToolButton::clicked, &view, std::move(run));
    column->addWidget(actionRow({ controls.toolbarButton }, content));
    return column;
}

void closeDNSForm(Card& card, DNSRunControls& controls, const DNSFormActions& actions, ToolState& state,
    WindowModel& model, std::shared_ptr<RecentNames> recentNames)
{
    card.addContent(new FormDivider(Qt::Horizontal));

    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("formActions"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    controls.recentNames = std::move(recentNames);
    if (!controls.recentNames)
        controls.recentNames = std::make_shared<RecentNames>(model.services().settings);
    controls.recentMenu
        = new RecentNamesMenu(actions.pickRecent, *controls.recentNames, model.services().settings, row);
    line->addWidget(new FavouritesMenu(model, row), 0, Qt::AlignVCenter);
    line->addWidget(controls.recentMenu, 0, Qt::AlignVCenter);
    if (actions.extras) {
        for (QWidget* extra : actions.extras(row))
            line->addWidget(extra, 0, Qt::AlignVCenter);
    }
    line->addStretch(1);

    controls.progress = new QProgressBar(row);
    controls.progress->setObjectName(actions.progressName);
    controls.progress->setRange(0, 0);
    controls.progress->setTextVisible(false);
    controls.progress->setFixedWidth(60);
    controls.progress->setMaximumHeight(10);
    line->addWidget(controls.progress, 0, Qt::AlignVCenter);

    controls.cancel = new QPushButton(QStringLiteral("Cancel"), row);
    controls.cancel->setObjectName(QStringLiteral("cancelButton"));
    controls.cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(controls.cancel, &QPushButton::clicked, row, [&state] { state.cancel(); });
    line->addWidget(controls.cancel, 0, Qt::AlignVCenter);

    controls.runButton = new QPushButton(actions.runTitle, row);
    controls.runButton->setObjectName(actions.runName);
    controls.runButton->setDefault(true);
    QObject::connect(controls.runButton, &QPushButton::clicked, row, [run = actions.run] { run(); });
    line->addWidget(controls.runButton, 0, Qt::AlignVCenter);

    card.addRow(row, true);
    padFormRows(card);
}

QComboBox* recordTypePicker(const std::vector<dns::DNSRecordType>& types)
{
    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("typePicker"));
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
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
    resolverRow->setLast(!other);
    setTextKeepingCursor(*address, otherAddress);
}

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
