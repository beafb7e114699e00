/*
 * Builds a window's content, a sidebar of tools beside a stack of tool views with the status bar
 * below, plus the toolbar that the main window installs. The model is the single source of truth:
 * a click or toggle is passed to it, and its change signals then update the sidebar, the shown
 * view and the buttons. Because those updates touch the same widgets that report user input,
 * m_syncing and a signal blocker keep them from being sent back to the model. Tool views are made
 * on first use and kept.
 */
#include "windows/WindowRoot.h"

#include "core/QtText.h"
#include "core/WindowModel.h"
#include "look/Icons.h"
#include "panels/FilePanelDialogs.h"
#include "toolset/ToolViews.h"
#include "views/AddFavouriteSheet.h"
#include "views/CommandPopover.h"
#include "views/FavouritesManagerSheet.h"
#include "views/IssuerFetchSheet.h"
#include "views/ViewSupport.h"
#include "windows/StatusBarView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::app {

namespace {

constexpr int sidebarMinimumWidth = 160;
constexpr int sidebarIdealWidth = 190;
constexpr int sidebarMaximumWidth = 260;
constexpr int toolRole = Qt::UserRole + 1;

// Turns a row back into its tool through the index that buildSidebar() stored. Headings carry no
// such value and give nullopt, as does a null item, so callers can tell them from tools.
std::optional<ToolKind> toolOf(const QListWidgetItem* item)
{
    if (!item)
        return std::nullopt;
    const QVariant value = item->data(toolRole);
    if (!value.isValid())
        return std::nullopt;
    return allToolKinds[std::size_t(value.toInt())];
}

// Rows with some room on the left; the selection still spans the whole row.
class SidebarDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Works on a copy. initStyleOption() fills in text, font and icon from the item, so it has
        // to run before the icon is replaced below, or it would put the stored one back.
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        const QVariant tool = index.data(toolRole);
        if ((o.state & QStyle::State_Selected) && tool.isValid()) {
            // The selected tool's symbol in its label's colour, which differs between an active and
            // an inactive selection.
            const QPalette::ColorGroup group = !(o.state & QStyle::State_Enabled) ? QPalette::Disabled
                : (o.state & QStyle::State_Active)                             ? QPalette::Active
                                                                               : QPalette::Inactive;
            const QColor label = o.palette.color(group, QPalette::HighlightedText);
            o.icon = symbolIcon(symbol(allToolKinds[std::size_t(tool.toInt())]), label, label);
        }
        const QWidget* view = o.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        // The background is painted over the full row first; only then is the rectangle narrowed
        // for icon and text. A tool row 190 wide leaves 172 for its content, 12 off the left and 6
        // off the right. Headings are recognised by not being selectable and sit 4 lower.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &o, painter, view);
        const bool heading = !(index.flags() & Qt::ItemIsSelectable);
        o.rect.adjust(heading ? 10 : 12, heading ? 4 : 0, -6, 0);
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, view);
    }
};

// These two labels also serve as the button's state: repaintIcons() compares the text with
// copiedText to choose the icon.
const QString copyReportText = QStringLiteral("Copy Report");
const QString copiedText = QStringLiteral("Copied");

} // namespace

WindowRoot::WindowRoot(WindowModel& model, EngineStatus& status, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("windowRoot"));
    // The smallest content size. MainWindow raises the height further when the sidebar's rows need
    // more.
    setMinimumSize(760, 480);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    // Dragging the handle stops at the sidebar's minimum width, so it cannot hide the sidebar
    // while the toggle action still says it is shown.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    outer->addWidget(m_splitter);

    m_sidebar = new QListWidget(m_splitter);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    m_sidebar->setMaximumWidth(sidebarMaximumWidth);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setIconSize(QSize(18, 18));
    // Headings and tool rows differ in height (28 and 26), so the list must not measure one row
    // and assume it for the rest.
    m_sidebar->setUniformItemSizes(false);
    m_sidebar->setTextElideMode(Qt::ElideRight);
    m_sidebar->setItemDelegate(new SidebarDelegate(m_sidebar));
    buildSidebar();

    m_detail = new QWidget(m_splitter);
    m_detail->setObjectName(QStringLiteral("detail"));
    m_detailColumn = new QVBoxLayout(m_detail);
    m_detailColumn->setContentsMargins(0, 0, 0, 0);
    m_detailColumn->setSpacing(0);
    m_toolViews = new QStackedWidget(m_detail);
    m_toolViews->setObjectName(QStringLiteral("toolViews"));
    m_detailColumn->addWidget(m_toolViews, 1);
    m_statusBar = new StatusBarView(model, status, m_detail);
    m_detailColumn->addWidget(m_statusBar);

    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detail);
    // When the window is resized the detail side takes the change and the sidebar keeps its width.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // Starts at 190 for the sidebar and 850 for the detail side.
    m_splitter->setSizes({ sidebarIdealWidth, 1040 - sidebarIdealWidth });

    m_toolBar = new QToolBar(QStringLiteral("Toolbar"), this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(18, 18));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    m_toggleSidebar = new QAction(QStringLiteral("Show Sidebar"), this);
    m_toggleSidebar->setObjectName(QStringLiteral("toggleSidebarAction"));
    m_toggleSidebar->setCheckable(true);
    // Set before the connection below, so taking over the model's value does not write it back.
    m_toggleSidebar->setChecked(model.sidebarVisible());
    m_toggleSidebar->setShortcut(QKeySequence(Qt::Key_F9));
    m_toggleSidebar->setToolTip(QStringLiteral("Show or hide the sidebar (F9)"));
    connect(m_toggleSidebar, &QAction::toggled, &m_model, &WindowModel::setSidebarVisible);
    m_toolBar->addAction(m_toggleSidebar);
    // The toolbar makes this button itself, so it is looked up through its action. It shows its
    // icon alone, unlike the toolbar's general style.
    if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(m_toggleSidebar))) {
        button->setObjectName(QStringLiteral("toggleSidebarButton"));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }

    // An empty widget that expands, pushing the buttons added after it to the right end.
    auto* spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);

    m_copyReport = new QToolButton(m_toolBar);
    m_copyReport->setObjectName(QStringLiteral("copyReportButton"));
    m_copyReport->setText(copyReportText);
    m_copyReport->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_copyReport->setToolTip(QStringLiteral("Copy the current report as text and rich text (Ctrl+Alt+C)"));
    m_copyReport->setAutoRaise(true);
    connect(m_copyReport, &QToolButton::clicked, this, &WindowRoot::copyReport);
    m_toolBar->addWidget(m_copyReport);
    m_toolBar->addWidget(new TerminalCommandButton(m_model, m_toolBar));

    // Handles tool changes from every origin, a sidebar click included. After a click the row is
    // already selected and selecting it again is harmless.
    connect(&m_model, &WindowModel::toolChanged, this, [this](ToolKind tool) {
        selectInSidebar(tool);
        showTool(tool);
    });
    connect(&m_model, &WindowModel::sidebarVisibleChanged, this, &WindowRoot::showSidebar);
    connect(&m_model, &WindowModel::statusTextChanged, this, &WindowRoot::refreshCopyReport);
    connect(&m_model, &WindowModel::reportChanged, this, &WindowRoot::refreshCopyReport);
    connect(m_sidebar, &QListWidget::itemSelectionChanged, this, &WindowRoot::sidebarSelectionChanged);

    // The first fill from the model comes after all widgets exist: showTool() reaches m_copyReport
    // through refreshCopyReport(), and showSidebar() and repaintIcons() use m_toggleSidebar.
    selectInSidebar(model.tool());
    showTool(model.tool());
    showSidebar(model.sidebarVisible());
    repaintIcons();
    // The issuer fetch sheet follows the model's pending prompt, whichever tool asked for it.
    new IssuerFetchSheetBinding(m_model, this);
    // So do the favourite sheets: the add sheet its pending draft, the manager its flag.
    new AddFavouriteSheetBinding(m_model, this);
    new FavouritesManagerBinding(m_model, this);
    tellOfUnreadableFavourites(m_model, this);
}

// Fills the list section by section, a heading followed by its tools. Icons and heading colours
// are left to repaintIcons(), which the constructor calls later and each palette change calls
// again.
void WindowRoot::buildSidebar()
{
    QFont headerFont = m_sidebar->font();
    headerFont.setWeight(QFont::DemiBold);
    headerFont.setPointSizeF(headerFont.pointSizeF() * 0.9);
    for (ToolSection s : allToolSections) {
        auto* heading = new QListWidgetItem(qtText(header(s)), m_sidebar);
        // Without flags a heading can be neither selected nor reached by keyboard, and the
        // delegate uses the same fact to place it.
        heading->setFlags(Qt::NoItemFlags);
        heading->setFont(headerFont);
        heading->setData(Qt::AccessibleDescriptionRole, QStringLiteral("section"));
        // The row heights here and below also feed MainWindow's minimum height, which adds up
        // every row. The width of 0 asks for nothing, as the list stretches rows to its own width.
        heading->setSizeHint(QSize(0, 28));
        for (ToolKind tool : tools(s)) {
            auto* row = new QListWidgetItem(qtText(title(tool)), m_sidebar);
            // Stores the position in allToolKinds, not the enum's value, because toolOf() and the
            // delegate index that array with it. Every tool in a section must therefore be listed
            // in allToolKinds; one that is not would get an index past its end.
            row->setData(toolRole,
                int(std::find(allToolKinds.begin(), allToolKinds.end(), tool) - allToolKinds.begin()));
            row->setToolTip(qtText(subtitle(tool)));
            row->setSizeHint(QSize(0, 26));
        }
    }
}

void WindowRoot::repaintIcons()
{
    // Our own palette: on a palette change the children hear of it after us. The icons are drawn
    // once per change, not on activation, so they take the active colours: a change made from
    // another window (Settings) reaches this one while it is inactive, whose highlight is pale.
    const QPalette p = palette();
    const QColor iconColor = p.color(QPalette::Active, QPalette::Highlight);
    const QColor selectedColor = p.color(QPalette::Active, QPalette::HighlightedText);
    const QColor headerColor = p.color(QPalette::Active, QPalette::PlaceholderText);
    const QColor buttonColor = p.color(QPalette::Active, QPalette::ButtonText);
    for (int i = 0; i < m_sidebar->count(); ++i) {
        QListWidgetItem* item = m_sidebar->item(i);
        if (auto tool = toolOf(item))
            item->setIcon(symbolIcon(symbol(*tool), iconColor, selectedColor));
        else
            item->setForeground(headerColor);
    }
    m_toggleSidebar->setIcon(symbolIcon("sidebar.left", buttonColor));
    // The icon follows the label, so whoever changes the text must call this afterwards.
    m_copyReport->setIcon(
        symbolIcon(m_copyReport->text() == copiedText ? "checkmark" : "doc.on.clipboard", buttonColor));
}

void WindowRoot::selectInSidebar(ToolKind tool)
{
    // Selecting a row emits itemSelectionChanged at once, inside setCurrentItem(). The flag makes
    // sidebarSelectionChanged() ignore it, so only the user's own selection reaches the model.
    m_syncing = true;
    for (int i = 0; i < m_sidebar->count(); ++i) {
        QListWidgetItem* item = m_sidebar->item(i);
        // A heading's nullopt never equals a tool, so headings are passed over. If no row matches,
        // the selection stays as it was.
        if (toolOf(item) == tool) {
            m_sidebar->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
            break;
        }
    }
    m_syncing = false;
}

void WindowRoot::sidebarSelectionChanged()
{
    if (m_syncing)
        return;
    const auto selected = m_sidebar->selectedItems();
    const auto tool = selected.isEmpty() ? std::nullopt : toolOf(selected.first());
    if (!tool) {
        // No selection is never taken: one tool is always shown.
        QTimer::singleShot(0, this, [this] { selectInSidebar(m_model.tool()); });
        return;
    }
    // Only the model is told here; the view is switched by the toolChanged handler.
    if (*tool != m_model.tool())
        m_model.setTool(*tool);
}

QWidget* WindowRoot::toolView() const
{
    return m_toolViews->currentWidget();
}

void WindowRoot::showTool(ToolKind tool)
{
    // A reference into the table of made views, so the assignment below also records the new view.
    // A later visit finds it there and shows the same widget with its state intact. This table is
    // indexed by the enum's value, unlike the sidebar rows.
    QWidget*& view = m_madeViews[std::size_t(tool)];
    if (!view) {
        view = createToolView(tool, m_model, m_toolViews);
        if (view->objectName().isEmpty())
            view->setObjectName(QStringLiteral("toolView"));
        m_toolViews->addWidget(view);
    }
    m_toolViews->setCurrentWidget(view);
    refreshCopyReport();
}

void WindowRoot::showSidebar(bool visible)
{
    m_sidebar->setVisible(visible);
    if (m_toggleSidebar->isChecked() != visible) {
        // Without the blocker, toggled would call setSidebarVisible() on the model that has just
        // announced this very change.
        const QSignalBlocker block(m_toggleSidebar);
        m_toggleSidebar->setChecked(visible);
    }
}

void WindowRoot::refreshCopyReport()
{
    m_copyReport->setEnabled(m_model.hasReport());
}

void WindowRoot::copyReport()
{
    const auto report = m_model.currentReport();
    // The qualification is needed because this member function hides the free function of the same
    // name.
    if (report)
        app::copyReport(*report);
    m_copyReport->setText(copiedText);
    repaintIcons();
    // Each press starts its own reset; the first to finish restores the label.
    QTimer::singleShot(copiedMilliseconds, this, [this] {
        // Text first, then icons: repaintIcons() would otherwise still see the copied label and
        // keep the checkmark.
        m_copyReport->setText(copyReportText);
        repaintIcons();
    });
}

void WindowRoot::changeEvent(QEvent* event)
{
    // A palette change that arrives before the sidebar is built has no icons to redraw; the
    // constructor draws them at its end.
    if (event->type() == QEvent::PaletteChange && m_sidebar)
        repaintIcons();
    QWidget::changeEvent(event);
}

} // namespace vantrel::app
