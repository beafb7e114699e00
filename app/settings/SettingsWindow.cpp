/*
 * Runs the Settings window: a toolbar of four tabs above a single pane that is replaced whenever
 * the tab changes. One table ties each tab to its identifier, label and symbol, and an action's
 * object name leads back to its row. A click goes through select(), which records the tab and has
 * showPane() build the pane from the services. The setters only store what the window and the
 * General pane are later built with, so they are called before the first show(). The window has no
 * parent and calls back into its controller, which therefore deletes it.
 */
#include "settings/SettingsWindow.h"

#include "Freshet/UpdateChecker.h"
#include "core/EngineStatus.h"
#include "look/Icons.h"
#include "settings/ConnectionSettingsPane.h"
#include "settings/ConversionSettingsPane.h"
#include "settings/DNSSettingsPane.h"
#include "settings/GeneralSettingsPane.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>
#include <array>

namespace vantrel::app {

namespace {

struct TabRow
{
    SettingsTab tab;
    const char* rawValue; // also the toolbar item's identifier
    const char* label;
    const char* symbol;
};

// The order here is the order in the toolbar, and the first row is also what rowOf() falls back
// to. A new SettingsTab value needs a row here and a case in showPane().
constexpr std::array<TabRow, 4> tabRows = { {
    { SettingsTab::general, "general", "General", "gearshape" },
    { SettingsTab::connection, "connection", "Connection", "network" },
    { SettingsTab::conversion, "conversion", "Conversion", "arrow.left.arrow.right" },
    { SettingsTab::dns, "dns", "DNS", "globe" },
} };

// The reference points into the constant table, so it stays valid as long as the program runs.
const TabRow& rowOf(SettingsTab tab)
{
    for (const TabRow& row : tabRows) {
        if (row.tab == tab)
            return row;
    }
    return tabRows[0];
}

// An unknown identifier chooses General.
SettingsTab tabWithIdentifier(const QString& identifier)
{
    for (const TabRow& row : tabRows) {
        if (identifier == QLatin1String(row.rawValue))
            return row.tab;
    }
    return SettingsTab::general;
}

// The toolbar's icons are drawn in the text colour, so they follow a change of appearance.
class SettingsMainWindow final : public QMainWindow
{
public:
    using QMainWindow::QMainWindow;
    // Empty until createWindow() sets it, and calling an empty function would throw, so
    // changeEvent() tests it first.
    std::function<void()> paletteChanged;

protected:
    void changeEvent(QEvent* event) override
    {
        QMainWindow::changeEvent(event);
        if (event->type() == QEvent::PaletteChange && paletteChanged)
            paletteChanged();
    }
};

} // namespace

SettingsWindowController::SettingsWindowController(const AppServices& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
}

SettingsWindowController::~SettingsWindowController()
{
    // Takes the toolbar, its actions and the pane with it; before the first show() the pointer is
    // null and this does nothing.
    delete m_window;
}

void SettingsWindowController::setEngineStatus(EngineStatus* status)
{
    m_engineStatus = status;
}

void SettingsWindowController::setUpdateChecker(freshet::UpdateChecker* checker)
{
    m_updates = checker;
}

void SettingsWindowController::setApplicationCommands(ApplicationCommands commands)
{
    m_commands = std::move(commands);
}

void SettingsWindowController::show()
{
    if (!m_window)
        createWindow();
    m_window->show();
    // show() alone does not lift a window that is already open behind others.
    m_window->raise();
    m_window->activateWindow();
}

// Before the window exists only the tab is stored: select(SettingsTab::dns) followed by show()
// opens with the DNS action checked and its pane built. The checks are set even when the tab is
// unchanged. setChecked() does not emit triggered, so this does not call itself again.
void SettingsWindowController::select(SettingsTab tab)
{
    if (tab != m_tab) {
        m_tab = tab;
        if (m_window)
            showPane();
    }
    for (QAction* action : m_tabActions)
        action->setChecked(action->objectName() == QLatin1String(rowOf(m_tab).rawValue));
}

void SettingsWindowController::createWindow()
{
    auto* window = new SettingsMainWindow(
        nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window->setObjectName(QStringLiteral("settingsWindow"));
    window->setWindowTitle(QStringLiteral("Settings"));
    // Closing hides the window; the controller keeps it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Set before the icons and the pane are made, because updateToolbarIcons() returns early
    // without it.
    m_window = window;

    auto* toolbar = new QToolBar(window);
    toolbar->setObjectName(QStringLiteral("SettingsToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    // With this action and the context menu off, the user cannot hide the toolbar and lose the
    // tabs.
    toolbar->toggleViewAction()->setEnabled(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    auto* group = new QActionGroup(toolbar);
    group->setExclusive(true);
    m_tabActions.clear();
    for (const TabRow& row : tabRows) {
        auto* action = new QAction(QString::fromLatin1(row.label), toolbar);
        action->setObjectName(QString::fromLatin1(row.rawValue));
        action->setCheckable(true);
        action->setChecked(row.tab == m_tab);
        group->addAction(action);
        toolbar->addAction(action);
        connect(action, &QAction::triggered, this,
            [this, action] { select(tabWithIdentifier(action->objectName())); });
        m_tabActions.push_back(action);
    }
    window->addToolBar(Qt::TopToolBarArea, toolbar);
    installApplicationKeys(*window, m_commands);
    window->paletteChanged = [this] { updateToolbarIcons(); };
    updateToolbarIcons();

    auto* root = new QWidget(window);
    root->setObjectName(QStringLiteral("settingsRoot"));
    root->setFixedSize(560, 640);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    window->setCentralWidget(root);
    // The window keeps to its size hint, the fixed 560 by 640 root plus the toolbar, and cannot be
    // resized.
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    m_root = root;
    showPane();

    // Centred once; later shows leave it where the user put it.
    window->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame includes the title bar, and move() places the frame too. On an available area
        // of 1920 by 1040 at the origin, a frame of 560 by 700 lands at 680, 170.
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

void SettingsWindowController::showPane()
{
    if (!m_root)
        return;
    // The old pane hides first, so its clamps run before the new one reads the settings.
    if (m_pane) {
        m_pane->hide();
        // Deletion waits for the event loop, so the old pane is still alive while the new one is
        // built; it leaves the layout by hand.
        m_pane->deleteLater();
        m_root->layout()->removeWidget(m_pane);
    }
    SettingsPane* pane = nullptr;
    switch (m_tab) {
    case SettingsTab::general:
        pane = new GeneralSettingsPane(m_services.settings, m_engineStatus, m_root, m_updates);
        break;
    case SettingsTab::connection:
        pane = new ConnectionSettingsPane(m_services.settings, m_root);
        break;
    case SettingsTab::conversion:
        pane = new ConversionSettingsPane(m_services.settings, m_root);
        break;
    case SettingsTab::dns:
        // The application's one catalogue; without it the tab stays empty.
        if (m_services.resolvers)
            pane = new DNSSettingsPane(m_services.settings, *m_services.resolvers, m_root);
        break;
    }
    // m_pane may still refer to the old pane here; it turns null once that is deleted.
    if (!pane)
        return;
    m_root->layout()->addWidget(pane);
    m_pane = pane;
    // In a window not yet visible the pane appears together with its parent.
    if (m_window && m_window->isVisible())
        pane->show();
}

void SettingsWindowController::updateToolbarIcons()
{
    if (!m_window)
        return;
    const QColor color = m_window->palette().color(QPalette::WindowText);
    const QColor selected = m_window->palette().color(QPalette::Highlight);
    for (QAction* action : m_tabActions) {
        const TabRow& row = rowOf(tabWithIdentifier(action->objectName()));
        action->setIcon(symbolIcon(row.symbol, color, selected));
    }
}

} // namespace vantrel::app
